#pragma once

#include <cstddef>
#include <cstdint>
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
    std::pair<float, float> rangeAtLevel(std::span<const float> values, std::size_t begin,
                                         std::size_t end, std::size_t level) const;
    // Values per block of a level.
    static std::size_t blockSize(std::size_t level) { return std::size_t(16) << level; }

    // The sum and the count of the numbers (NaN left out) of values[begin, end), from the sums
    // of the smallest blocks where they are kept: the mean of a view without a walk over all of
    // its values.
    std::pair<double, std::size_t> sum(std::span<const float> values, std::size_t begin,
                                       std::size_t end) const;

  private:
    std::vector<std::vector<std::pair<float, float>>> levels_;
    // Per smallest block: the sum and the count of the numbers in the blocks before it.
    std::vector<double> sumBefore_;
    std::vector<std::uint32_t> countBefore_;
    bool keepSums_ = true;
};

} // namespace kpw::chart
