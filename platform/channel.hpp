#pragma once
// An unbounded channel from many sending threads to one receiver: a sender
// never waits, and the receiver learns when every sender has gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zk {

template <class T>
class Channel {
public:
    explicit Channel(std::size_t senders) : senders_(senders) {}

    void send(T value) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    // One sender is done; after the last one the channel closes.
    void sender_done() {
        {
            std::lock_guard lock(mutex_);
            if (senders_ > 0) --senders_;
        }
        ready_.notify_one();
    }

    enum class Wait { Value, Timeout, Closed };

    // Waits at most `limit` for a value; Closed once every sender has gone
    // and nothing is left.
    Wait receive(std::optional<T>& out, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return !queue_.empty() || senders_ == 0; });
        return take(out);
    }

    // Waits for a value without a limit.
    Wait receive(std::optional<T>& out) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
        return take(out);
    }

private:
    Wait take(std::optional<T>& out) {
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return Wait::Value;
        }
        return senders_ == 0 ? Wait::Closed : Wait::Timeout;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    std::size_t senders_;
};

}  // namespace zk
