#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kpw::chart {

// Minimum and maximum of any run of a series in a few steps, whatever its length: a pyramid of
// block summaries (blocks of 16, 32, 64, ... values). NaN values are left out.
class MinMax {
  public:
    // Summarises the values appended since the last call.
    void extend(const std::vector<float>& values);
    void clear() { levels_.clear(); }

    // Lowest and highest value of values[begin, end); {+inf, -inf} when all are NaN.
    std::pair<float, float> range(const std::vector<float>& values, std::size_t begin,
                                  std::size_t end) const;

    // The same from the blocks of one level only (16 << level values each), with single values
    // at the ends: a drawing walks one level's blocks in order, column after column.
    std::pair<float, float> rangeAtLevel(const std::vector<float>& values, std::size_t begin,
                                         std::size_t end, std::size_t level) const;
    // Values per block of a level.
    static std::size_t blockSize(std::size_t level) { return std::size_t(16) << level; }

  private:
    std::vector<std::vector<std::pair<float, float>>> levels_;
};

} // namespace kpw::chart
