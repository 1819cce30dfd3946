#pragma once
// A bounded channel from one reader thread to one consumer: the sender waits
// while the channel is full (so that FFmpeg waits on its pipe and memory
// stays bounded), the consumer takes without waiting, and each side learns
// when the other has gone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zk {

namespace stream_detail {
template <class T>
struct Shared {
    explicit Shared(std::size_t c) : capacity(c == 0 ? 1 : c) {}
    std::mutex mutex;
    std::condition_variable room;
    std::deque<T> queue;
    std::size_t capacity;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace stream_detail

template <class T>
class StreamSender {
public:
    StreamSender() = default;
    explicit StreamSender(std::shared_ptr<stream_detail::Shared<T>> s) : s_(std::move(s)) {}
    StreamSender(StreamSender&&) noexcept = default;
    StreamSender& operator=(StreamSender&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~StreamSender() { close(); }

    // Waits for room; false when the receiver is gone (the value is dropped).
    bool send(T value) {
        if (!s_) return false;
        std::unique_lock lock(s_->mutex);
        s_->room.wait(lock, [&] { return s_->receiver_gone || s_->queue.size() < s_->capacity; });
        if (s_->receiver_gone) return false;
        s_->queue.push_back(std::move(value));
        return true;
    }

    void close() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            s_->sender_gone = true;
        }
        s_.reset();
    }

private:
    std::shared_ptr<stream_detail::Shared<T>> s_;
};

enum class StreamTake { Value, Empty, Closed };

template <class T>
class StreamReceiver {
public:
    StreamReceiver() = default;
    explicit StreamReceiver(std::shared_ptr<stream_detail::Shared<T>> s) : s_(std::move(s)) {}
    StreamReceiver(StreamReceiver&&) noexcept = default;
    StreamReceiver& operator=(StreamReceiver&& o) noexcept {
        if (this != &o) {
            drop();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~StreamReceiver() { drop(); }

    explicit operator bool() const { return s_ != nullptr; }

    // Never waits: Closed once the sender has gone and nothing is left.
    StreamTake try_take(std::optional<T>& out) {
        if (!s_) return StreamTake::Closed;
        std::lock_guard lock(s_->mutex);
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            s_->room.notify_all();
            return StreamTake::Value;
        }
        return s_->sender_gone ? StreamTake::Closed : StreamTake::Empty;
    }

    // A sender waiting for room ends its send with false.
    void drop() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver_gone = true;
            s_->queue.clear();
        }
        s_->room.notify_all();
        s_.reset();
    }

private:
    std::shared_ptr<stream_detail::Shared<T>> s_;
};

template <class T>
std::pair<StreamSender<T>, StreamReceiver<T>> make_stream_channel(std::size_t capacity) {
    auto s = std::make_shared<stream_detail::Shared<T>>(capacity);
    return {StreamSender<T>(s), StreamReceiver<T>(s)};
}

}  // namespace zk
