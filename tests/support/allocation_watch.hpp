#pragma once
// The largest single allocation made while a piece of code runs, to show that
// a refused request allocated nothing big. The header replaces the global
// allocation functions, so include it in exactly one file of a test program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace zk::test {

inline std::atomic<bool> watching_allocations{false};
inline std::atomic<std::size_t> largest_allocation{0};

template <class F>
std::size_t largest_allocation_during(F&& f) {
    largest_allocation = 0;
    watching_allocations = true;
    f();
    watching_allocations = false;
    return largest_allocation;
}

}  // namespace zk::test

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace zk::test {
inline void note_allocation(std::size_t size) {
    if (!watching_allocations) return;
    std::size_t seen = largest_allocation;
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
}
}  // namespace zk::test

void* operator new(std::size_t size) {
    zk::test::note_allocation(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Large pictures and planes are asked for aligned to huge pages.
void* operator new(std::size_t size, std::align_val_t align) {
    zk::test::note_allocation(size);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a + (size ? 0 : a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
