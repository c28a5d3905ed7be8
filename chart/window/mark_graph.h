#pragma once

#include "plot.h"

#include <QRect>
#include <optional>

namespace kpw::chart {

// The pixels an aliased raster-engine stroke of an upright line from a to b (device pixels) with
// a flat-capped pen of the given width covers inside the clip: every row from top to bottom of
// the columns from left to right. Nothing when the stroke covers no pixel.
std::optional<QRect> uprightStrokePixels(QPointF a, QPointF b, double penWidth, const QRect& clip);

// Marks on the time axis, drawn as upright impulse lines. Aliased, in a dense view, there is a
// mark in most pixel columns, and the raster engine strokes them one by one at a cost of their
// own (bench/RESULTS.md). With an opaque solid pen wider than a pixel, on an image or
// pixmap drawn without scaling, the marks are filled instead: the pixels each stroke would
// cover, neighbours joined into one rectangle. Anything else is drawn as QCPGraph draws it.
class MarkGraph : public QCPGraph {
  public:
    MarkGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

  protected:
    void draw(QCPPainter* painter) override;

  private:
    bool fills(QCPPainter* painter) const;
    QVector<QPointF> lines_; // reused between drawings
};

} // namespace kpw::chart
