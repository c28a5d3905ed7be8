// SPDX-License-Identifier: GPL-3.0-or-later
#include "column_band.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpw::chart {
namespace {

// Rows of a band's image drawn at once: a strip of a wide chart's rows stays in the cache.
constexpr int StripRows = 48;

} // namespace

ColumnBand::ColumnBand(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis) {}

double ColumnBand::selectTest(const QPointF&, bool, QVariant*) const {
    return -1; // never selected
}

// Non-finite keys are skipped. With none left, foundRange stays false and the returned range means
// nothing.
QCPRange ColumnBand::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    foundRange = false;
    QCPRange range;
    for (double key : band_.keys) {
        if (!std::isfinite(key)) continue;
        range = foundRange ? QCPRange(std::min(range.lower, key), std::max(range.upper, key))
                           : QCPRange(key, key);
        foundRange = true;
    }
    return range;
}

// The key range passed in is ignored, so the result spans the whole band, not just the part in
// view.
QCPRange ColumnBand::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    foundRange = false;
    QCPRange range;
    for (std::size_t i = 0; i < band_.keys.size(); ++i) {
        if (std::isnan(band_.lows[i])) continue;
        range = foundRange ? QCPRange(std::min(range.lower, band_.lows[i]),
                                      std::max(range.upper, band_.highs[i]))
                           : QCPRange(band_.lows[i], band_.highs[i]);
        foundRange = true;
    }
    return range;
}

void ColumnBand::draw(QCPPainter* painter) {
    QCPAxis* x = keyAxis();
    QCPAxis* y = valueAxis();
    const std::size_t n = band_.keys.size();
    if (!x || !y || n == 0) return;
    const QRect clip = clipRect();
    const double scale = painter->transform().m11(); // a device pixel ratio or export scale
    const int width = int(std::ceil(clip.width() * scale));
    const int height = int(std::ceil(clip.height() * scale));
    if (width <= 0 || height <= 0) return;
    top_.assign(std::size_t(width), std::numeric_limits<int>::max());
    bottom_.assign(std::size_t(width), std::numeric_limits<int>::min());
    stretch_.assign(std::size_t(width), -1);
    const auto px = [&](std::size_t i) {
        return (x->coordToPixel(band_.keys[i]) - clip.left()) * scale;
    };
    const auto py = [&](double v) { return (y->coordToPixel(v) - clip.top()) * scale; };
    // Marks pixel column c as covering the rows between the two values' pixels.
    const auto cover = [&](int c, double a, double b, int stretch) {
        if (c < 0 || c >= width) return;
        const int t = int(std::floor(std::min(a, b)));
        const int e = int(std::floor(std::max(a, b)));
        top_[std::size_t(c)] = std::min(top_[std::size_t(c)], t);
        bottom_[std::size_t(c)] = std::max(bottom_[std::size_t(c)], e);
        stretch_[std::size_t(c)] = stretch;
    };
    int stretch = 0;
    // A key's pixels, worked out once: as the next key of one step and the key of the next.
    bool known = false;
    double x1 = 0;
    double lo1 = 0;
    double hi1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(band_.lows[i])) {
            ++stretch;
            known = false;
            continue;
        }
        const double x0 = known ? x1 : px(i);
        const double lo0 = known ? lo1 : py(band_.lows[i]);
        const double hi0 = known ? hi1 : py(band_.highs[i]);
        known = false;
        const int c0 = int(std::floor(x0));
        cover(c0, lo0, hi0, stretch);
        if (i + 1 >= n || std::isnan(band_.lows[i + 1])) continue;
        // The pixel columns up to the next key: the edges interpolated at each column's centre.
        x1 = px(i + 1);
        lo1 = py(band_.lows[i + 1]);
        hi1 = py(band_.highs[i + 1]);
        known = true;
        const int first = std::max(c0 + 1, 0);
        const int last = std::min(int(std::floor(x1)) - 1, width - 1);
        for (int c = first; c <= last; ++c) {
            const double t = (c + 0.5 - x0) / (x1 - x0);
            cover(c, lo0 + t * (lo1 - lo0), hi0 + t * (hi1 - hi0), stretch);
        }
    }
    // Neighbouring columns of one stretch meet halfway, as a stroke between them would.
    for (int c = 1; c < width; ++c) {
        const std::size_t l = std::size_t(c - 1);
        const std::size_t r = std::size_t(c);
        if (stretch_[l] < 0 || stretch_[l] != stretch_[r]) continue;
        if (top_[r] > bottom_[l] + 1) { // the right column lies lower on the screen
            const int middle = (bottom_[l] + top_[r]) / 2;
            bottom_[l] = std::max(bottom_[l], middle);
            top_[r] = std::min(top_[r], middle + 1);
        } else if (top_[l] > bottom_[r] + 1) {
            const int middle = (bottom_[r] + top_[l]) / 2;
            bottom_[r] = std::max(bottom_[r], middle);
            top_[l] = std::min(top_[l], middle + 1);
        }
    }
    int rowsFrom = height;
    int rowsTo = -1;
    for (int c = 0; c < width; ++c) {
        if (stretch_[std::size_t(c)] < 0) continue; // top above bottom: no row is drawn
        top_[std::size_t(c)] = std::max(top_[std::size_t(c)], 0);
        bottom_[std::size_t(c)] = std::min(bottom_[std::size_t(c)], height - 1);
        rowsFrom = std::min(rowsFrom, top_[std::size_t(c)]);
        rowsTo = std::max(rowsTo, bottom_[std::size_t(c)]);
    }
    if (rowsFrom > rowsTo) return;
    // Only the rows the band reaches are written and drawn, each row once from left to right:
    // a pixel is the band's colour where its column's run holds the row, clear elsewhere.
    // Written column by column instead, every pixel of a run lands in a line of memory of its
    // own, which costs more than the whole of the rows.
    // Drawn at the device's scale, the rows go in strips small enough to stay in the cache from
    // being written to being drawn. At another scale (an export) the rows do not fall on whole
    // pixels of the device: they are drawn as one image.
    const bool strips = scale == 1;
    const int imageRows = strips ? std::min(height, StripRows) : height;
    if (image_.width() != width || image_.height() != imageRows)
        image_ = QImage(width, imageRows, QImage::Format_ARGB32_Premultiplied);
    const qsizetype line = image_.bytesPerLine();
    uchar* bits = image_.bits();
    const QRgb color = qPremultiply(brush().color().rgba());
    const int* top = top_.data();
    const int* bottom = bottom_.data();
    const int stripRows = strips ? imageRows : rowsTo - rowsFrom + 1;
    for (int from = rowsFrom; from <= rowsTo; from += stripRows) {
        const int to = std::min(rowsTo, from + stripRows - 1);
        const int first = strips ? from : 0; // the row of the view in the image's first row
        for (int row = from; row <= to; ++row) {
            auto* out = reinterpret_cast<QRgb*>(bits + (row - first) * line);
            int c = 0;
#if defined(__SSE2__)
            const __m128i r = _mm_set1_epi32(row);
            const __m128i paint = _mm_set1_epi32(int(color));
            for (; c + 4 <= width; c += 4) {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + c));
                // Outside the run: the row above its top or below its bottom.
                const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(t, r), _mm_cmpgt_epi32(r, b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                                 _mm_andnot_si128(outside, paint));
            }
#endif
            for (; c < width; ++c)
                out[c] = top[c] <= row && row <= bottom[c] ? color : 0;
        }
        const QRect source(0, from - first, width, to - from + 1);
        painter->drawImage(
            QRectF(clip.left(), clip.top() + from / scale, width / scale, source.height() / scale),
            image_, source);
    }
}

void ColumnBand::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    painter->setPen(pen());
    painter->setBrush(brush());
    painter->drawRect(rect);
}

} // namespace kpw::chart
