#include "decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kpw::chart {
namespace {

constexpr double Break = std::numeric_limits<double>::quiet_NaN();

std::size_t FirstAtOrAfter(const std::vector<double>& keys, double key) {
    return std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
}

// Whether a gap starts at some record in (after, upTo].
bool GapBetween(const std::vector<std::uint32_t>& gaps, std::size_t after, std::size_t upTo) {
    const auto it = std::upper_bound(gaps.begin(), gaps.end(), std::uint32_t(after));
    return it != gaps.end() && *it <= upTo;
}

void Add(Points& out, double key, double value) {
    out.keys.push_back(key);
    out.values.push_back(value);
}

} // namespace

void Decimate(const TemperatureLog& log, int series, double from, double to, int columns,
              Points& out) {
    out.clear();
    const Records& records = log.records();
    const std::vector<double>& keys = records.keys;
    const std::vector<float>& values = records.values[series];
    const std::vector<std::uint32_t>& gaps = log.gapStarts();
    if (keys.empty() || columns <= 0 || !(to > from)) return;
    std::size_t begin = FirstAtOrAfter(keys, from);
    std::size_t end = FirstAtOrAfter(keys, std::nextafter(to, INFINITY));
    if (begin > 0) --begin;
    if (end < keys.size()) ++end;
    if (begin >= end) return;

    bool any = false;
    std::size_t last = 0; // the last record drawn
    auto breakBefore = [&](std::size_t i) {
        if (any && GapBetween(gaps, last, i)) Add(out, (keys[last] + keys[i]) / 2, Break);
    };

    if (end - begin <= std::size_t(2 * columns)) {
        for (std::size_t i = begin; i < end; ++i) {
            breakBefore(i);
            Add(out, keys[i], values[i]); // NaN where the record holds no number
            any = true;
            last = i;
        }
        return;
    }

    const double width = (to - from) / columns;
    std::size_t a = begin;
    // The record before the view is drawn as it is, so is the one after it.
    if (keys[a] < from) {
        Add(out, keys[a], values[a]);
        any = true;
        last = a;
        ++a;
    }
    const std::size_t stop = keys[end - 1] > to ? end - 1 : end;
    for (int c = 0; c < columns && a < stop; ++c) {
        const double columnEnd =
            (c + 1 == columns) ? std::nextafter(to, INFINITY) : from + (c + 1) * width;
        const std::size_t b = std::min(stop, FirstAtOrAfter(keys, columnEnd));
        // A column may hold several stretches between gaps; each gets its own low and high.
        std::size_t s = a;
        while (s < b) {
            std::size_t e = b;
            auto g = std::upper_bound(gaps.begin(), gaps.end(), std::uint32_t(s));
            if (g != gaps.end() && *g < b) e = *g;
            breakBefore(s);
            const auto [lo, hi] = log.summary(series).range(values, s, e);
            const double x = (keys[s] + keys[e - 1]) / 2;
            if (e - s == 1) {
                Add(out, keys[s], values[s]);
            } else if (lo > hi) {
                Add(out, x, Break);
            } else {
                Add(out, x, lo);
                if (hi != lo) Add(out, x, hi);
            }
            any = true;
            last = e - 1;
            s = e;
        }
        a = b;
    }
    for (std::size_t i = std::max(a, stop); i < end; ++i) {
        breakBefore(i);
        Add(out, keys[i], values[i]);
        any = true;
        last = i;
    }
}

void DecimateMarks(const std::vector<double>& keys, double from, double to, int columns,
                   std::vector<double>& out) {
    out.clear();
    if (keys.empty() || columns <= 0 || !(to > from)) return;
    const double width = (to - from) / columns;
    std::size_t i = FirstAtOrAfter(keys, from);
    while (i < keys.size() && keys[i] <= to) {
        out.push_back(keys[i]);
        // Skip to the first mark of the next column.
        const double column = std::floor((keys[i] - from) / width);
        i = std::max(i + 1, FirstAtOrAfter(keys, from + (column + 1) * width));
    }
}

} // namespace kpw::chart
