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

  private:
    std::vector<std::vector<std::pair<float, float>>> levels_;
};

} // namespace kpw::chart
