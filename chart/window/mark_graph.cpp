#include "mark_graph.h"

#include <QPaintEngine>

#include <cmath>

namespace kpw::chart {

std::optional<QRect> uprightStrokePixels(QPointF a, QPointF b, double penWidth, const QRect& clip) {
    // Worked out in the order and with the roundings of the raster engine's own aliased stroke
    // of an upright line, so that the same pixels come out, edges and clipping included.
    if (a == b || a.x() != b.x() || clip.isEmpty()) return std::nullopt;
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.y()))
        return std::nullopt;
    double width = penWidth / QLineF(a, b).length(); // relative to the length
    if (!(width > 0)) return std::nullopt;
    // The line is cut to the clip, widened across the line by half the width.
    const double across = std::abs(b.y() - a.y()) * width * 0.5;
    const QRectF reach(QPointF(clip.left(), clip.top()) - QPointF(across, 0),
                       QPointF(clip.right() + 1, clip.bottom() + 1) + QPointF(across, 0));
    const double x = a.x();
    if (x < reach.left() || x > reach.right()) return std::nullopt;
    double y1 = a.y();
    double y2 = b.y();
    const double ymin = reach.top();
    const double ymax = reach.bottom();
    if (y1 < ymin) {
        if (y2 <= ymin) return std::nullopt;
        y1 = ymin;
    } else if (y1 > ymax) {
        if (y2 >= ymax) return std::nullopt;
        y1 = ymax;
    }
    if (y2 < ymin)
        y2 = ymin;
    else if (y2 > ymax)
        y2 = ymax;
    const double full = (a.y() - b.y()) * (a.y() - b.y());
    const double cut = (y1 - y2) * (y1 - y2);
    if (cut == 0) return std::nullopt;
    width *= std::sqrt(full / cut); // the width stays the pen's along the shorter line
    const auto level = [](double from, double to) { return int((to - from) * 64.) == 0; };
    if (level(y1, y2)) return std::nullopt; // shorter than a 64th of a pixel
    if (y1 > y2) std::swap(y1, y2);
    const double half = 0.5 * width * (y2 - y1);
    const auto bound = [](double low, double v, double high) {
        return std::max(low, std::min(high, v));
    };
    const double left = bound(clip.left(), x - half, clip.right() + 1);
    const double right = bound(clip.left(), x + half, clip.right() + 1);
    y1 = bound(clip.top(), y1, clip.bottom() + 1);
    y2 = bound(clip.top(), y2, clip.bottom() + 1);
    if (level(left, right) || level(y1, y2)) return std::nullopt;
    // A pixel is covered where its centre lies inside.
    const int top = int(y1 + 0.5);
    const int bottom = y2 < 0.5 ? -1 : int(y2 - 0.5);
    const int first = int(left + 0.5);
    const int last = right < 0.5 ? -1 : int(right - 0.5);
    if (last < first || bottom < top) return std::nullopt;
    return QRect(QPoint(first, top), QPoint(last, bottom));
}

MarkGraph::MarkGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

bool MarkGraph::fills(QCPPainter* painter) const {
    const QPen& p = pen();
    const QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* device = painter->device();
    const QTransform& transform = painter->deviceTransform();
    return keyAxis() && valueAxis() && keyAxis()->orientation() == Qt::Horizontal &&
           lineStyle() == lsImpulse && scatterStyle().isNone() && !selected() &&
           p.style() == Qt::SolidLine && p.brush().style() == Qt::SolidPattern &&
           p.color().alpha() == 255 && !p.isCosmetic() && p.widthF() > 1 &&
           !painter->antialiasing() && painter->opacity() == 1 &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver && engine &&
           engine->type() == QPaintEngine::Raster && device &&
           (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap) &&
           transform.type() <= QTransform::TxTranslate &&
           transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy());
}

void MarkGraph::draw(QCPPainter* painter) {
    applyDefaultAntialiasingHint(painter);
    if (!fills(painter)) {
        QCPGraph::draw(painter);
        return;
    }
    if (keyAxis()->range().size() <= 0 || data()->isEmpty()) return;
    // The clip in device pixels, as the raster engine bounds its strokes by it.
    const int dx = int(painter->deviceTransform().dx());
    const int dy = int(painter->deviceTransform().dy());
    QRect clip(0, 0, painter->device()->width(), painter->device()->height());
    if (painter->hasClipping()) {
        const QRegion region = painter->clipRegion();
        if (region.rectCount() > 1) {
            QCPGraph::draw(painter);
            return;
        }
        clip &= region.boundingRect().translated(dx, dy);
    }
    getLines(&lines_, QCPDataRange(0, dataCount()));
    const QColor color = pen().color();
    const QPointF shift(dx, dy);
    std::optional<QRect> run;
    for (qsizetype i = 0; i + 1 < lines_.size(); i += 2) {
        const auto pixels =
            uprightStrokePixels(lines_[i] + shift, lines_[i + 1] + shift, pen().widthF(), clip);
        if (!pixels) continue;
        // Opaque fills of one colour: overlapping marks join into one rectangle.
        if (run && pixels->top() == run->top() && pixels->bottom() == run->bottom() &&
            pixels->left() <= run->right() + 1 && pixels->right() >= run->left() - 1) {
            *run = run->united(*pixels);
            continue;
        }
        if (run) painter->fillRect(run->translated(-dx, -dy), color);
        run = pixels;
    }
    if (run) painter->fillRect(run->translated(-dx, -dy), color);
}

} // namespace kpw::chart
