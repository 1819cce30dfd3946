// The call pool runs no more at once than its limit and queues the rest;
// every piece queued before the drain runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "cli/mcp/call_pool.hpp"
#include "tests/support/mcp_process.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace zk;

TEST(McpCallPool, RunsAtMostItsLimitAndQueuesTheRest) {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> running{0}, most{0}, done{0};
    CallPool pool(2);
    for (int i = 0; i < 5; ++i)
        pool.submit(
            [&] {
                const int now = ++running;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return open; });
                --running;
                ++done;
            },
            [](std::string_view) { FAIL() << "a thread could not start"; });
    ASSERT_TRUE(test::eventually([&] { return pool.running() == 2; }, test::HANG_GUARD));
    EXPECT_EQ(pool.queued(), 3u);
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    pool.drain();
    EXPECT_EQ(done, 5);
    EXPECT_EQ(most, 2);
}

}  // namespace
