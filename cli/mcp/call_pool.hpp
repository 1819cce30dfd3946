#pragma once
// The worker threads of the tool calls: at most a fixed number run at once,
// the rest wait in arrival order. Threads are started as the work needs
// them, up to the limit.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace zk {

class CallPool {
public:
    explicit CallPool(std::size_t limit);
    ~CallPool() { drain(); }
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;

    // Queues the work. When no thread runs and none can be started, the
    // work is dropped and `cannot_start` is told why, on this thread.
    void submit(std::function<void()> work, const std::function<void(std::string_view)>& cannot_start);
    // Waits until all queued and running work has ended; the threads end.
    void drain();

    std::size_t running() const;
    std::size_t queued() const;

private:
    void loop();
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool closing_ = false;
};

// One call per core of the machine (two when it does not say).
std::size_t call_limit();

}  // namespace zk
