// SPDX-License-Identifier: GPL-3.0-or-later
#include "minmax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kpw::chart {
namespace {

// blockSize in the header spells out the same 16, so the two must change together.
constexpr std::size_t BaseShift = 4; // the smallest block holds 16 values
constexpr float Inf = std::numeric_limits<float>::infinity();

// Two separate tests, not an else: starting from {+inf, -inf}, the first number has to set both
// ends. An empty block's {+inf, -inf} changes nothing.
void take(std::pair<float, float>& range, float lo, float hi) {
    // Comparisons with NaN are false, so NaN never enters.
    if (lo < range.first) range.first = lo;
    if (hi > range.second) range.second = hi;
}

// Lowest and highest number of one smallest block, as take() over its values in order gives them.
std::pair<float, float> blockRange(const float* values) {
    std::pair<float, float> r{Inf, -Inf};
#if defined(__SSE__)
    // Four values at a time: min(v, lo) keeps lo where v is NaN, as take() does. Only a zero
    // may come out otherwise (-0 and +0 are equal, and the one met first is kept): then the
    // block is taken in order.
    __m128 lo = _mm_set1_ps(Inf);
    __m128 hi = _mm_set1_ps(-Inf);
    for (std::size_t i = 0; i < (std::size_t(1) << BaseShift); i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        lo = _mm_min_ps(v, lo);
        hi = _mm_max_ps(v, hi);
    }
    alignas(16) float los[4];
    alignas(16) float his[4];
    _mm_store_ps(los, lo);
    _mm_store_ps(his, hi);
    for (int k = 0; k < 4; ++k)
        take(r, los[k], his[k]);
    if (r.first != 0 && r.second != 0) return r;
    r = {Inf, -Inf};
#endif
    for (std::size_t i = 0; i < (std::size_t(1) << BaseShift); ++i)
        take(r, values[i], values[i]);
    return r;
}

} // namespace

void MinMax::reserve(std::size_t values) {
    std::size_t count = values >> BaseShift;
    if (keepSums_ && sumBefore_.capacity() < count + 1) {
        sumBefore_.reserve(count + 1);
        countBefore_.reserve(count + 1);
    }
    for (std::size_t level = 0; count > 0; ++level, count /= 2) {
        if (level == levels_.size()) levels_.emplace_back();
        if (levels_[level].capacity() < count) levels_[level].reserve(count);
    }
}

void MinMax::extend(std::span<const float> values) {
    std::size_t count = values.size() >> BaseShift;
    if (levels_.empty()) levels_.emplace_back();
    if (keepSums_ && sumBefore_.empty()) {
        sumBefore_.push_back(0);
        countBefore_.push_back(0);
    }
    if (keepSums_ && sumBefore_.capacity() < count + 1) {
        sumBefore_.reserve(count + 1 + count / 2);
        countBefore_.reserve(sumBefore_.capacity());
    }
    for (std::size_t level = 0; count > 0; ++level) {
        if (level == levels_.size()) levels_.emplace_back();
        auto& blocks = levels_[level];
        // Room at once for a whole read and half as much again for the appends after it.
        if (blocks.capacity() < count) blocks.reserve(count + count / 2);
        for (std::size_t b = blocks.size(); b < count; ++b) {
            std::pair<float, float> r{Inf, -Inf};
            if (level == 0) {
                const std::size_t begin = b << BaseShift;
                r = blockRange(values.data() + begin);
                if (keepSums_) {
                    // In a double a year of temperatures adds up to the same sum, block by block
                    // or one by one, far below the tenth of a degree that is shown.
                    double sum = 0;
                    std::uint32_t numbers = 0;
                    for (std::size_t i = begin; i < begin + (std::size_t(1) << BaseShift); ++i) {
                        if (std::isnan(values[i])) continue;
                        sum += double(values[i]);
                        ++numbers;
                    }
                    sumBefore_.push_back(sumBefore_.back() + sum);
                    countBefore_.push_back(countBefore_.back() + numbers);
                }
            } else {
                const auto& below = levels_[level - 1];
                take(r, below[2 * b].first, below[2 * b].second);
                take(r, below[2 * b + 1].first, below[2 * b + 1].second);
            }
            blocks.push_back(r);
        }
        count /= 2;
    }
}

std::pair<float, float> MinMax::range(std::span<const float> values, std::size_t begin,
                                      std::size_t end) const {
    std::pair<float, float> r{Inf, -Inf};
    end = std::min(end, values.size());
    std::size_t i = begin;
    constexpr std::size_t Base = std::size_t(1) << BaseShift;
    while (i < end && (i % Base) != 0) {
        take(r, values[i], values[i]);
        ++i;
    }
    while (i + Base <= end) {
        // The largest block that starts here, fits before the end and has been summarised.
        std::size_t level = 0;
        while (level + 1 < levels_.size()) {
            const std::size_t shift = BaseShift + level + 1;
            const std::size_t size = std::size_t(1) << shift;
            if ((i & (size - 1)) != 0 || i + size > end ||
                (i >> shift) >= levels_[level + 1].size())
                break;
            ++level;
        }
        const std::size_t b = i >> (BaseShift + level);
        if (level >= levels_.size() || b >= levels_[level].size()) break;
        take(r, levels_[level][b].first, levels_[level][b].second);
        i += Base << level;
    }
    for (; i < end; ++i)
        take(r, values[i], values[i]);
    return r;
}

std::pair<double, std::size_t> MinMax::sum(std::span<const float> values, std::size_t begin,
                                           std::size_t end) const {
    end = std::min(end, values.size());
    double total = 0;
    std::size_t count = 0;
    const auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            // One NaN added in would turn the whole total into NaN.
            if (std::isnan(values[i])) continue;
            total += double(values[i]);
            ++count;
        }
    };
    if (begin >= end) return {0, 0};
    constexpr std::size_t Base = std::size_t(1) << BaseShift;
    // The whole blocks inside the range that have been summarised, the values at its ends.
    const std::size_t firstBlock = (begin + Base - 1) >> BaseShift;
    // The entries less the leading zero are the summarised blocks. Without sums this is 0, so
    // everything is added singly; the test for empty keeps the unsigned size - 1 from wrapping.
    const std::size_t lastBlock =
        std::min(end >> BaseShift, sumBefore_.empty() ? 0 : sumBefore_.size() - 1);
    // No whole block inside: for 18 to 30 firstBlock is 2 and lastBlock 1, and the steps below
    // would read values outside the range.
    if (firstBlock >= lastBlock) {
        add(begin, end);
        return {total, count};
    }
    add(begin, firstBlock << BaseShift);
    // For 10 to 100 this is entry 6 less entry 1, the values 16..95; 10..15 and 96..99 are added
    // singly.
    total += sumBefore_[lastBlock] - sumBefore_[firstBlock];
    count += countBefore_[lastBlock] - countBefore_[firstBlock];
    add(lastBlock << BaseShift, end);
    return {total, count};
}

} // namespace kpw::chart
