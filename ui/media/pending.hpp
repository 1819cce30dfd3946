#pragma once
// A worker's one answer, polled by the window once per frame without
// waiting; the worker runs on a detached thread and a send to a dropped
// receiver is ignored.
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "ui/media/stream_channel.hpp"

namespace zk {

template <class T>
struct PendingResult {
    StreamReceiver<T> receiver;
    std::optional<T> answer;

    bool waiting() const { return static_cast<bool>(receiver); }

    // Takes a sent answer (replacing an older one) and drops the receiver;
    // drops it too when the worker went without answering. True while the
    // answer is still outstanding, so that the window asks for a repaint.
    bool poll() {
        if (!receiver) return false;
        std::optional<T> got;
        switch (receiver.try_take(got)) {
            case StreamTake::Value:
                answer = std::move(got);
                receiver.drop();
                return false;
            case StreamTake::Closed: receiver.drop(); return false;
            case StreamTake::Empty: return true;
        }
        return false;
    }
};

// Runs `work` on its own thread and gives the pending answer.
template <class T, class Work>
PendingResult<T> start_worker(Work work) {
    auto [sender, receiver] = make_stream_channel<T>(1);
    std::thread([s = std::move(sender), w = std::move(work)]() mutable { s.send(w()); }).detach();
    return PendingResult<T>{std::move(receiver), std::nullopt};
}

// A picture or facts, or the failure's text.
template <class T>
using Answer = std::variant<T, std::string>;

}  // namespace zk
