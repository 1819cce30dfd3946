#include "codec/parallel_rows.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zk {

namespace {
std::atomic<unsigned> chosen_threads{0};
}

void set_pixel_threads(unsigned count) { chosen_threads = count; }

unsigned pixel_threads() {
    const unsigned chosen = chosen_threads;
    return chosen ? chosen : std::max(1u, std::thread::hardware_concurrency());
}

void for_row_bands(std::uint32_t rows, std::uint64_t cost_per_row,
                   const std::function<void(std::uint32_t, std::uint32_t)>& work) {
    if (rows == 0) return;
    constexpr std::uint64_t WORK_PER_THREAD = 1'000'000;
    const std::uint64_t total = std::uint64_t(rows) * std::max<std::uint64_t>(cost_per_row, 1);
    const std::uint64_t by_work = std::max<std::uint64_t>(1, total / WORK_PER_THREAD);
    const unsigned bands = static_cast<unsigned>(std::min<std::uint64_t>({pixel_threads(), rows, by_work}));
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(bands - 1);
    auto band_start = [&](unsigned b) { return static_cast<std::uint32_t>(std::uint64_t(rows) * b / bands); };
    for (unsigned b = 1; b < bands; ++b) pool.emplace_back([&, b] { work(band_start(b), band_start(b + 1)); });
    work(0, band_start(1));
}

}  // namespace zk
