#include "codec/memory.hpp"

#include <sys/mman.h>

#include <new>

namespace zk {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
}

void* allocate_plane_bytes(std::size_t bytes) {
    if (bytes < 4 * HUGE_PAGE) return ::operator new(bytes);
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = ::operator new(rounded, std::align_val_t(HUGE_PAGE));
    // Only advice: a kernel that refuses either leaves the memory as it was.
    madvise(p, rounded, MADV_HUGEPAGE);
    madvise(p, rounded, MADV_POPULATE_WRITE);
    return p;
}

void free_plane_bytes(void* p, std::size_t bytes) noexcept {
    if (bytes < 4 * HUGE_PAGE) return ::operator delete(p);
    ::operator delete(p, std::align_val_t(HUGE_PAGE));
}

}  // namespace zk
