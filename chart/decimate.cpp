// SPDX-License-Identifier: GPL-3.0-or-later
#include "decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kpw::chart {
namespace {

constexpr double Break = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t PrefetchColumns = 4;

std::size_t firstAtOrAfter(std::span<const double> keys, double key) {
    return std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
}

// The first of keys[lo, hi) at or after the key (hi if none), looked for at the guess first and
// then in doubling steps from it: where records come evenly, a column's edge lies a column's
// worth of records after the edge before it, a step or two from the guess instead of a search
// of the whole view through memory that is not in the cache.
std::size_t firstAtOrAfterNear(std::span<const double> keys, std::size_t lo, std::size_t hi,
                               std::size_t guess, double key) {
    guess = std::clamp(guess, lo, hi);
    if (guess < hi && keys[guess] < key) {
        lo = guess + 1; // keys[lo - 1] < key: the answer lies in [lo, hi]
        for (std::size_t step = 1; lo + step <= hi; step *= 2) {
            const std::size_t probe = lo + step - 1;
            if (keys[probe] >= key) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = guess; // keys[hi] >= key, or hi is the end: the answer lies in [lo, hi]
        for (std::size_t step = 1; hi - lo >= step; step *= 2) {
            const std::size_t probe = hi - step;
            if (keys[probe] < key) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    const auto begin = keys.begin() + std::ptrdiff_t(lo);
    return std::size_t(std::lower_bound(begin, keys.begin() + std::ptrdiff_t(hi), key) -
                       keys.begin());
}

// Whether a gap starts at some record in (after, upTo].
bool gapBetween(const std::vector<std::uint32_t>& gaps, std::size_t after, std::size_t upTo) {
    const auto it = std::upper_bound(gaps.begin(), gaps.end(), std::uint32_t(after));
    return it != gaps.end() && *it <= upTo;
}

// A level stretch needs only its two ends: a point that continues the same value moves the
// stretch's end instead of adding one (thresholds are level for months).
void add(Points& out, double key, double value) {
    const std::size_t n = out.values.size();
    if (n >= 2 && out.values[n - 1] == value && out.values[n - 2] == value) {
        out.keys[n - 1] = key;
        return;
    }
    out.keys.push_back(key);
    out.values.push_back(value);
}

} // namespace

double columnEdge(double from, double to, int columns, int i) {
    return i >= columns ? std::nextafter(to, INFINITY) : from + i * ((to - from) / columns);
}

int columnOf(double key, double from, double to, int columns) {
    int c = int(
        std::clamp(std::floor((key - from) / ((to - from) / columns)), 0.0, double(columns - 1)));
    // The floor may disagree with the edges in the last bit: the edges decide.
    while (c + 1 < columns && columnEdge(from, to, columns, c + 1) <= key)
        ++c;
    while (c > 0 && columnEdge(from, to, columns, c) > key)
        --c;
    return c;
}

Columns makeColumns(std::span<const double> keys, std::span<const std::uint32_t> gapStarts,
                    double from, double to, int columns) {
    Columns c;
    c.from = from;
    c.to = to;
    c.count = columns;
    if (keys.empty() || columns <= 0 || !(to > from)) return c;
    c.begin = firstAtOrAfter(keys, from);
    c.end = firstAtOrAfter(keys, std::nextafter(to, INFINITY));
    if (c.begin > 0) --c.begin;
    if (c.end < keys.size()) ++c.end;
    c.each = c.end - c.begin <= std::size_t(2 * columns);
    if (c.each) return c;
    // Each column edge is looked for from the edge before it, near where the column before says.
    c.start.resize(std::size_t(columns) + 1);
    std::size_t step = (c.end - c.begin) / std::size_t(columns);
    for (int i = 0; i <= columns; ++i) {
        const double edge = columnEdge(from, to, columns, i);
        const std::size_t previous = i > 0 ? c.start[std::size_t(i) - 1] : c.begin;
        c.start[std::size_t(i)] =
            firstAtOrAfterNear(keys, previous, c.end, previous + (i > 0 ? step : 0), edge);
        if (i > 0) step = c.start[std::size_t(i)] - previous;
#if defined(__GNUC__)
        // The keys about the edge a few columns on are asked from memory now, while the edges
        // up to it are looked for: in a year's view each edge's keys lie in memory of their own.
        const std::size_t ahead = c.start[std::size_t(i)] + PrefetchColumns * step;
        if (ahead < c.end) __builtin_prefetch(keys.data() + ahead);
#endif
    }
    // With many records per column, the inner edges move to the nearest summary block of a
    // quarter column or less: a column is then read from a few blocks in memory order, and no
    // edge moves by more than an eighth of a column.
    const std::size_t perColumn = (c.end - c.begin) / std::size_t(columns);
    for (std::size_t level = 0; MinMax::blockSize(level) * 4 <= perColumn; ++level)
        c.level = int(level);
    if (c.level >= 0) {
        const std::size_t size = MinMax::blockSize(std::size_t(c.level));
        for (std::size_t i = 1; i < std::size_t(columns); ++i) {
            const std::size_t snapped = (c.start[i] + size / 2) / size * size;
            c.start[i] = std::clamp(snapped, c.start[i - 1], c.start[std::size_t(columns)]);
        }
    }

    // The pieces: the record before the view as it is, per column its stretches between gaps,
    // the records after the view as they are; a break before whatever follows a gap.
    bool any = false;
    std::size_t last = 0; // the last record drawn
    const auto breakBefore = [&](std::size_t i) {
        if (!any) return;
        const auto g = std::upper_bound(gapStarts.begin(), gapStarts.end(), std::uint32_t(last));
        if (g != gapStarts.end() && *g <= i) c.pieces.push_back({i, i, (keys[last] + keys[i]) / 2});
    };
    const auto stretch = [&](std::size_t s, std::size_t e) {
        breakBefore(s);
        c.pieces.push_back({s, e, e - s == 1 ? keys[s] : (keys[s] + keys[e - 1]) / 2});
        any = true;
        last = e - 1;
    };
    c.pieces.reserve(std::size_t(columns) + 2);
    if (keys[c.begin] < from) stretch(c.begin, c.begin + 1);
    for (int col = 0; col < columns; ++col) {
        const std::size_t a = c.start[std::size_t(col)];
        const std::size_t b = c.start[std::size_t(col) + 1];
        // A column may hold several stretches between gaps; each gets its own low and high.
        for (std::size_t s = a; s < b;) {
            std::size_t e = b;
            const auto g = std::upper_bound(gapStarts.begin(), gapStarts.end(), std::uint32_t(s));
            if (g != gapStarts.end() && *g < b) e = *g;
            stretch(s, e);
            s = e;
        }
    }
    for (std::size_t i = c.start.back(); i < c.end; ++i)
        stretch(i, i + 1);
    return c;
}

Columns makeColumns(const TemperatureLog& log, double from, double to, int columns) {
    return makeColumns(log.records().keys, log.gapStarts(), from, to, columns);
}

void decimate(const TemperatureLog& log, int series, double from, double to, int columns,
              Points& out) {
    decimate(log, series, makeColumns(log, from, to, columns), out);
}

namespace {

// Walks the columns of a series and hands each stretch to the sink as (key, low, high): a single
// record with low == high, a break as NaN in both.
template <typename Sink>
void walkColumns(const TemperatureLog& log, int series, const Columns& columns, Sink&& sink) {
    const Records& records = log.records();
    const auto& keys = records.keys;
    const auto& values = records.values[series];
    const std::vector<std::uint32_t>& gaps = log.gapStarts();
    const std::size_t begin = columns.begin;
    const std::size_t end = columns.end;
    if (begin >= end) return;

    bool any = false;
    std::size_t last = 0; // the last record drawn
    auto breakBefore = [&](std::size_t i) {
        if (any && gapBetween(gaps, last, i)) sink((keys[last] + keys[i]) / 2, Break, Break);
    };
    auto single = [&](std::size_t i) {
        breakBefore(i);
        sink(keys[i], values[i], values[i]); // NaN where the record holds no number
        any = true;
        last = i;
    };

    if (columns.each) {
        for (std::size_t i = begin; i < end; ++i)
            single(i);
        return;
    }
    const MinMax& summary = log.summary(series);
    for (const Columns::Piece& piece : columns.pieces) {
        if (piece.begin == piece.end) {
            sink(piece.key, Break, Break);
        } else if (piece.end - piece.begin == 1) {
            sink(piece.key, values[piece.begin], values[piece.begin]);
        } else {
            const auto [lo, hi] = columns.level >= 0
                                      ? summary.rangeAtLevel(values, piece.begin, piece.end,
                                                             std::size_t(columns.level))
                                      : summary.range(values, piece.begin, piece.end);
            if (lo > hi)
                sink(piece.key, Break, Break); // only NaN in the stretch
            else
                sink(piece.key, lo, hi);
        }
    }
}

} // namespace

void decimate(const TemperatureLog& log, int series, const Columns& columns, Points& out) {
    out.clear();
    walkColumns(log, series, columns, [&out](double key, double lo, double hi) {
        add(out, key, lo);
        if (hi != lo && !std::isnan(hi)) add(out, key, hi);
    });
}

void decimateBand(const TemperatureLog& log, int series, const Columns& columns, Band& out) {
    out.clear();
    walkColumns(log, series, columns, [&out](double key, double lo, double hi) {
        // A level stretch needs only its two ends, as in Add.
        const std::size_t n = out.keys.size();
        if (n >= 2 && out.lows[n - 1] == lo && out.lows[n - 2] == lo && out.highs[n - 1] == hi &&
            out.highs[n - 2] == hi) {
            out.keys[n - 1] = key;
            return;
        }
        out.keys.push_back(key);
        out.lows.push_back(lo);
        out.highs.push_back(hi);
    });
}

void decimateMarks(std::span<const double> keys, double from, double to, int columns,
                   std::vector<double>& out) {
    out.clear();
    if (keys.empty() || columns <= 0 || !(to > from)) return;
    std::size_t i = firstAtOrAfter(keys, from);
    while (i < keys.size() && keys[i] <= to) {
        out.push_back(keys[i]);
        // Skip to the first mark of the next column: its edge lies beyond this key.
        const int column = columnOf(keys[i], from, to, columns);
        i = std::max(i + 1, firstAtOrAfter(keys, columnEdge(from, to, columns, column + 1)));
    }
}

} // namespace kpw::chart
