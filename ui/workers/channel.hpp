#pragma once
// A channel from one sending thread to the window's frame loop: the sender
// never waits, the receiver takes without waiting, and each side learns
// when the other has gone. Sending or going wakes the window's loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/wake.hpp"

namespace zk {

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() { close(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) {
        if (!s_) return false;
        std::lock_guard lock(s_->mutex);
        if (s_->receiver_gone) return false;
        s_->queue.push_back(std::move(value));
        s_->changed.notify_all();
        wake_window();
        return true;
    }

    void close() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            s_->sender_gone = true;
        }
        s_->changed.notify_all();
        s_.reset();
        wake_window();
    }

private:
    std::shared_ptr<channel_detail::Shared<T>> s_;
};

enum class Receive { Value, Empty, Closed };

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            drop();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Receiver() { drop(); }

    // Never waits: Closed once the sender has gone and nothing is left.
    Receive try_receive(std::optional<T>& out) {
        std::lock_guard lock(s_->mutex);
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            return Receive::Value;
        }
        return s_->sender_gone ? Receive::Closed : Receive::Empty;
    }

    // Waits at most `limit` for the sender to go; true when it went.
    bool wait_sender_gone(std::chrono::milliseconds limit) {
        std::unique_lock lock(s_->mutex);
        return s_->changed.wait_for(lock, limit, [&] { return s_->sender_gone; });
    }

private:
    void drop() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        s_->receiver_gone = true;
        s_->queue.clear();
    }
    std::shared_ptr<channel_detail::Shared<T>> s_;
};

// A worker's one answer without waiting: Value once it came, Closed when
// there is no receiver or its sender went without one; the receiver is
// dropped then. Empty while the answer is awaited.
template <class T>
Receive take_answer(std::optional<Receiver<T>>& receiver, std::optional<T>& out) {
    if (!receiver) return Receive::Closed;
    const Receive got = receiver->try_receive(out);
    if (got != Receive::Empty) receiver.reset();
    return got;
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace zk
