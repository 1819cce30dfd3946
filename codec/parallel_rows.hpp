#pragma once
// Row bands of the pixel loops on several threads. Every caller computes each
// row (or column) on its own, so a result never depends on how many threads
// ran or where the bands were cut.
#include <cstdint>
#include <functional>

namespace zk {

// Threads the pixel loops may use; 0 restores the default of every core.
void set_pixel_threads(unsigned count);
unsigned pixel_threads();

// Calls work(first, end) on contiguous bands that cover [0, rows) exactly
// once. Jobs below about a million units of work (rows x cost_per_row) stay on
// the calling thread.
void for_row_bands(std::uint32_t rows, std::uint64_t cost_per_row,
                   const std::function<void(std::uint32_t first, std::uint32_t end)>& work);

// Calls make(i) for every i in [0, count) on the pixel threads and hand(i) on
// the calling thread in order of i, each as soon as make(i) is done. A make
// starts only while fewer than `ahead` pieces wait to be handed, so what
// the pieces hold stays bounded. Once a hand returns false no further make
// starts, and the result is false when the running ones have ended.
bool for_pieces_in_order(std::uint32_t count, unsigned ahead, const std::function<void(std::uint32_t)>& make,
                         const std::function<bool(std::uint32_t)>& hand);

}  // namespace zk
