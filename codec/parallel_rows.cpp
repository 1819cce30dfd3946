/*
 * Splits pixel work over short-lived threads that are joined before the call returns. One function
 * cuts rows into fixed bands, and the other lets workers claim numbered pieces while the calling
 * thread consumes them in order. Both take their thread count from one process-wide atomic setting
 * and run on the calling thread alone when one thread is enough.
 */
#include "codec/parallel_rows.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zk {

namespace {
std::atomic<unsigned> chosen_threads{0};
}

void set_pixel_threads(unsigned count) { chosen_threads = count; }

unsigned pixel_threads() {
    const unsigned chosen = chosen_threads;
    // hardware_concurrency may return 0 when the count is unknown.
    return chosen ? chosen : std::max(1u, std::thread::hardware_concurrency());
}

void for_row_bands(std::uint32_t rows, std::uint64_t cost_per_row,
                   const std::function<void(std::uint32_t, std::uint32_t)>& work) {
    if (rows == 0) return;
    constexpr std::uint64_t WORK_PER_THREAD = 1'000'000;
    const std::uint64_t total = std::uint64_t(rows) * std::max<std::uint64_t>(cost_per_row, 1);
    const std::uint64_t by_work = std::max<std::uint64_t>(1, total / WORK_PER_THREAD);
    // No more bands than rows, so none is empty. 1000 rows at cost 4000 make 4 million units, thus
    // at most 4 bands.
    const unsigned bands = static_cast<unsigned>(std::min<std::uint64_t>({pixel_threads(), rows, by_work}));
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(bands - 1);
    // Multiplying before dividing spreads the remainder: 10 rows in 4 bands start at 0, 2, 5 and
    // 7.
    auto band_start = [&](unsigned b) { return static_cast<std::uint32_t>(std::uint64_t(rows) * b / bands); };
    for (unsigned b = 1; b < bands; ++b) pool.emplace_back([&, b] { work(band_start(b), band_start(b + 1)); });
    work(0, band_start(1));
}

bool for_pieces_in_order(std::uint32_t count, unsigned ahead, const std::function<void(std::uint32_t)>& make,
                         const std::function<bool(std::uint32_t)>& hand) {
    const unsigned threads = std::min<std::uint32_t>(pixel_threads(), count);
    if (threads <= 1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            make(i);
            if (!hand(i)) return false;
        }
        return true;
    }
    // With 0 no make could ever start, and the caller would wait for piece 0 forever.
    ahead = std::max(ahead, 1u);
    std::mutex lock;
    std::condition_variable can_make, made;
    // Touched only under the lock: vector<bool> packs neighbouring flags into shared words.
    std::vector<bool> done(count, false);
    std::uint32_t next = 0, handed = 0;
    bool stop = false;
    auto worker = [&] {
        std::unique_lock held(lock);
        for (;;) {
            // With ahead 2 and 3 pieces handed, pieces 3 and 4 may start but 5 waits.
            can_make.wait(held, [&] { return stop || next >= count || next < handed + ahead; });
            if (stop || next >= count) return;
            const std::uint32_t i = next++;
            held.unlock();
            make(i);
            held.lock();
            done[i] = true;
            made.notify_one();
        }
    };
    bool ok = true;
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::uint32_t i = 0; i < count && ok; ++i) {
            {
                std::unique_lock held(lock);
                made.wait(held, [&] { return done[i]; });
            }
            // Runs without the lock, so workers go on meanwhile; the piece still counts against
            // `ahead` until handed grows.
            ok = hand(i);
            std::lock_guard held(lock);
            ++handed;
            stop = !ok;
            // Wakes every waiting worker, since after a stop or the last claim all of them have to
            // leave.
            can_make.notify_all();
        }
    }
    return ok;
}

}  // namespace zk
