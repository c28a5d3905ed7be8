// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decimate.h"
#include "plot.h"

namespace kpw::chart {

// A series drawn as the band between its low and high per pixel column. The band is written
// as one vertical run of pixels per pixel column into an image that is drawn once: the raster
// engine fills a year's jagged polygon, or thousands of strokes from each column's low to its
// high, many times slower. Between two keys the band's edges are interpolated; each column
// reaches its neighbour's run so steep edges have no holes; nothing crosses a break (NaN).
class ColumnBand : public QCPAbstractPlottable {
  public:
    ColumnBand(QCPAxis* keyAxis, QCPAxis* valueAxis);

    Band& data() { return band_; }
    const Band& data() const { return band_; }

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

  protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

  private:
    Band band_;
    // Reused between drawings: per pixel column of the image its run (top, bottom, stretch).
    std::vector<int> top_;
    std::vector<int> bottom_;
    std::vector<int> stretch_;
    QImage image_;
};

} // namespace kpw::chart
