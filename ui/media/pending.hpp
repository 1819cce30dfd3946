#pragma once
// A worker's one answer, polled by the window once per frame without
// waiting; the worker runs on a detached thread and a send to a dropped
// receiver is ignored.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "ui/workers/channel.hpp"

namespace zk {

template <class T>
struct PendingResult {
    std::optional<Receiver<T>> receiver;
    std::optional<T> answer;

    PendingResult() = default;
    explicit PendingResult(Receiver<T> r) : receiver(std::move(r)) {}

    bool waiting() const { return receiver.has_value(); }

    // Takes a sent answer (replacing an older one) and drops the receiver;
    // drops it too when the worker went without answering. True while the
    // answer is still outstanding, so that the window asks for a repaint.
    bool poll() {
        std::optional<T> got;
        switch (take_answer(receiver, got)) {
            case Receive::Value: answer = std::move(got); return false;
            case Receive::Closed: return false;
            case Receive::Empty: return true;
        }
        return false;
    }
};

// A picture or facts, or the failure's text.
template <class T>
using Answer = std::expected<T, std::string>;

}  // namespace zk
