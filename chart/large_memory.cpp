#include "large_memory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace kpw::chart {
namespace {

constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
constexpr std::size_t PageBytes = 4096;

// Whole small pages: the huge pages are those that fit in the block, the rest of it is made of
// small pages, so a block a little longer than its huge pages is not zeroed to twice its size.
std::size_t roundUp(std::size_t bytes) {
    return (bytes + PageBytes - 1) & ~(PageBytes - 1);
}

} // namespace

void* allocateLarge(std::size_t bytes) {
    if (bytes < LargeBlockBytes) return ::operator new(bytes);
    const std::size_t size = roundUp(bytes);
    // Mapped with a huge page of room to spare, then cut to a block that starts on a huge page.
    const std::size_t mapped = size + HugePageBytes;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + HugePageBytes - 1) & ~std::uintptr_t(HugePageBytes - 1);
    if (aligned > start) ::munmap(map, aligned - start);
    const std::size_t after = mapped - (aligned - start) - size;
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + size), after);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: where huge pages are off, the block is made of small pages as before.
    ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void prepareMemory(const void* begin, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    constexpr int PopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int PopulateWrite = 23; // Linux 5.14
#endif
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + PageBytes - 1) & ~std::uintptr_t(PageBytes - 1);
    const std::uintptr_t end = (start + bytes) & ~std::uintptr_t(PageBytes - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, PopulateWrite);
}

void freeLarge(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < LargeBlockBytes) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, roundUp(bytes));
}

} // namespace kpw::chart
