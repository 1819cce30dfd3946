#include "cli/mcp/call_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zk {

CallPool::CallPool(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

std::size_t call_limit() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : cores;
}

void CallPool::submit(std::function<void()> work, const std::function<void(std::string_view)>& cannot_start) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(work));
    // Each idle thread takes one piece; start another only for the rest.
    if (queue_.size() > idle_ && threads_.size() < limit_) {
        try {
            threads_.emplace_back([this] { loop(); });
        } catch (const std::system_error& e) {
            if (threads_.empty()) {
                queue_.pop_back();
                lock.unlock();
                cannot_start(e.what());
                return;
            }
            // The threads already there take it in turn.
        }
    }
    wake_.notify_one();
}

void CallPool::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty() && !closing_) {
            ++idle_;
            wake_.wait(lock);
            --idle_;
        }
        if (queue_.empty()) return;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        work();
        lock.lock();
        --running_;
    }
}

void CallPool::drain() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads) t.join();
}

std::size_t CallPool::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t CallPool::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace zk
