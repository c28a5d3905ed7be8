#include "decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kpw::chart {
namespace {

constexpr double Break = std::numeric_limits<double>::quiet_NaN();

std::size_t firstAtOrAfter(std::span<const double> keys, double key) {
    return std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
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

Columns makeColumns(std::span<const double> keys, double from, double to, int columns) {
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
    // Column edges found from the previous edge onwards: a year's search stays in the part of
    // the keys that the view covers.
    c.start.resize(std::size_t(columns) + 1);
    auto from_it = keys.begin() + std::ptrdiff_t(c.begin);
    const auto stop = keys.begin() + std::ptrdiff_t(c.end);
    for (int i = 0; i <= columns; ++i) {
        const double edge = columnEdge(from, to, columns, i);
        from_it = std::lower_bound(from_it, stop, edge);
        c.start[std::size_t(i)] = std::size_t(from_it - keys.begin());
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
    return c;
}

void decimate(const TemperatureLog& log, int series, double from, double to, int columns,
              Points& out) {
    decimate(log, series, makeColumns(log.records().keys, from, to, columns), out);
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
    // The record before the view is drawn as it is, so is the one after it.
    if (keys[begin] < columns.from) single(begin);
    for (int c = 0; c < columns.count; ++c) {
        const std::size_t a = columns.start[std::size_t(c)];
        const std::size_t b = columns.start[std::size_t(c) + 1];
        // A column may hold several stretches between gaps; each gets its own low and high.
        std::size_t s = a;
        while (s < b) {
            std::size_t e = b;
            auto g = std::upper_bound(gaps.begin(), gaps.end(), std::uint32_t(s));
            if (g != gaps.end() && *g < b) e = *g;
            if (e - s == 1) {
                single(s);
                s = e;
                continue;
            }
            breakBefore(s);
            const auto [lo, hi] =
                columns.level >= 0
                    ? log.summary(series).rangeAtLevel(values, s, e, std::size_t(columns.level))
                    : log.summary(series).range(values, s, e);
            const double x = (keys[s] + keys[e - 1]) / 2;
            if (lo > hi)
                sink(x, Break, Break); // only NaN in the stretch
            else
                sink(x, lo, hi);
            any = true;
            last = e - 1;
            s = e;
        }
    }
    for (std::size_t i = columns.start.back(); i < end; ++i)
        single(i);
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
