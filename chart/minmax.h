// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace kpw::chart {

// Minimum and maximum of any run of a series in a few steps, whatever its length: a pyramid of
// block summaries (blocks of 16, 32, 64, ... values). NaN values are left out.
class MinMax {
  public:
    // Summarises the values appended since the last call.
    void extend(std::span<const float> values);
    // Room for the summaries of this many values, so that extending them piece by piece does
    // not copy them again and again.
    void reserve(std::size_t values);
    // Whether the sums of the smallest blocks are kept too (for the series whose mean is shown).
    void keepSums(bool on) { keepSums_ = on; }
    void clear() {
        levels_.clear();
        sumBefore_.clear();
        countBefore_.clear();
    }

    // Lowest and highest value of values[begin, end); {+inf, -inf} when all are NaN.
    std::pair<float, float> range(std::span<const float> values, std::size_t begin,
                                  std::size_t end) const;

    // The same from the blocks of one level only (16 << level values each), with single values
    // at the ends: a drawing walks one level's blocks in order, column after column.
    // Inline: a drawing asks it for every column of every series.
    std::pair<float, float> rangeAtLevel(std::span<const float> values, std::size_t begin,
                                         std::size_t end, std::size_t level) const {
        if (level >= levels_.size()) return range(values, begin, end);
        // Comparisons with NaN are false, so NaN never enters; of equal values the first stays.
        float lo = std::numeric_limits<float>::infinity();
        float hi = -lo;
        const auto take = [&lo, &hi](float low, float high) {
            lo = low < lo ? low : lo;
            hi = high > hi ? high : hi;
        };
        end = std::min(end, values.size());
        // Blocks are powers of two long: shifts and masks, no division per block.
        const std::size_t shift = SmallestShift + level;
        const std::size_t size = std::size_t(1) << shift;
        const std::pair<float, float>* blocks = levels_[level].data();
        const std::size_t count = levels_[level].size();
        std::size_t i = begin;
        for (; i < end && (i & (size - 1)) != 0; ++i)
            take(values[i], values[i]);
        for (; i + size <= end && (i >> shift) < count; i += size)
            take(blocks[i >> shift].first, blocks[i >> shift].second);
        for (; i < end; ++i)
            take(values[i], values[i]);
        return {lo, hi};
    }
    // Values per block of a level.
    static std::size_t blockSize(std::size_t level) {
        return std::size_t(1) << (SmallestShift + level);
    }

    // The sum and the count of the numbers (NaN left out) of values[begin, end), from the sums
    // of the smallest blocks where they are kept: the mean of a view without a walk over all of
    // its values.
    std::pair<double, std::size_t> sum(std::span<const float> values, std::size_t begin,
                                       std::size_t end) const;

  private:
    static constexpr std::size_t SmallestShift = 4; // the smallest block holds 16 values
    std::vector<std::vector<std::pair<float, float>>> levels_;
    // Per smallest block: the sum and the count of the numbers in the blocks before it.
    std::vector<double> sumBefore_;
    std::vector<std::uint32_t> countBefore_;
    bool keepSums_ = true;
};

} // namespace kpw::chart
