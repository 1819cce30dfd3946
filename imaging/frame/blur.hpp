#pragma once
// Three rounds of running-sum box averages along the rows, then three down
// the columns: close to a Gaussian blur whose spread grows with the radius,
// at a cost that does not.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "codec/memory.hpp"

namespace zk {

// Vector storage whose new elements are left unset: the pixel loops write
// them first, on their own threads, which also spreads the first touch of
// large fresh memory over the cores.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_plane_bytes(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_plane_bytes(p, n * sizeof(T)); }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using FloatPlane = std::vector<float, UnsetAllocator<float>>;

// Blocks of floats kept between uses for the next, since fresh memory costs
// a page fault every 4 KiB: up to `most` blocks of at most `largest` floats
// each, the larger ones kept when there are more.
class KeptBlocks {
public:
    KeptBlocks(std::size_t most, std::size_t largest) : most_(most), largest_(largest) {}
    // A block of `floats` unset values, kept memory when a block is large enough.
    FloatPlane take(std::size_t floats);
    void give_back(FloatPlane block);

private:
    std::size_t most_, largest_;
    std::mutex lock_;
    std::vector<FloatPlane> free_;
};

// A blurred copy of a plane of width x height floats (row by row); edges
// repeat their outermost sample.
std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint32_t radius);

// The same blur written back into the plane; `scratch` is resized to the
// plane and may be kept for the next call, which saves a fresh allocation.
void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       FloatPlane& scratch);
// The same with scratch memory of at least the plane's size.
void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       std::span<float> scratch);
// The blurred plane written to `out` (which may be the plane itself).
void box_blur_into(std::span<const float> plane, std::span<float> out, std::uint32_t width, std::uint32_t height,
                   std::uint32_t radius, std::span<float> scratch);

}  // namespace zk
