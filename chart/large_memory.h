#pragma once

#include <cstddef>
#include <vector>

namespace kpw::chart {

// Memory for the long arrays of a log (a year holds tens of megabytes). A block of at least
// LargeBlockBytes is mapped on its own, starting on a huge page (2 MiB), and the system may back
// each huge page of it with one page: a first touch of a fresh 4 KiB page costs as much as reading
// a kilobyte of the file, and a year's records would touch ten thousand of them. Smaller blocks
// come from the usual heap.
inline constexpr std::size_t LargeBlockBytes = std::size_t(1) << 20;

void* allocateLarge(std::size_t bytes);
void freeLarge(void* block, std::size_t bytes) noexcept;

// Gives the whole pages inside [begin, begin + bytes) their memory at once, as first writes
// would, without writing: one call instead of a fault per page for memory about to be filled.
// Only advice: nothing happens where the system cannot do it.
void prepareMemory(const void* begin, std::size_t bytes) noexcept;

template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { freeLarge(block, n * sizeof(T)); }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace kpw::chart
