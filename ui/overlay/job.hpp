#pragma once
// The overlay's running job: a thread of its own that reports over a
// channel, the cancel flag the overlay sets on Escape, and the busy lock
// held while it runs. A job always ends with exactly one final message:
// one that returns without it, or throws, ends with "the job ended
// unexpectedly", so the wheel never runs forever.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runner/progress.hpp"
#include "platform/channel.hpp"
#include "platform/locks.hpp"
#include "ui/overlay/overlay_app.hpp"

namespace zk {

inline constexpr std::string_view JOB_ENDED_UNEXPECTEDLY = "the job ended unexpectedly";

// The job's end of the channel, shared by its workers; every message asks
// the window for a frame. After the final message nothing more is sent.
class JobSender {
public:
    JobSender(std::shared_ptr<Channel<JobMessage>> channel, std::function<void()> repaint);
    void progress(WheelItemState state, float fraction);
    // A success; a warning is shown with it (a file made with notes).
    void success(std::string warning = {});
    void failure(std::string message);
    bool finished() const { return finished_.load(); }

private:
    void send(JobMessage message, bool final);
    std::shared_ptr<Channel<JobMessage>> channel_;
    std::function<void()> repaint_;
    std::atomic<bool> finished_{false};
};

using JobBody = std::function<void(JobSender& sender, const CancelFlag& cancel)>;

class OverlayJob {
public:
    // Takes the busy lock and starts the body on a thread of its own.
    static OverlayJob start(std::size_t item, JobBody body, std::function<void()> repaint);

    std::size_t item() const { return item_; }
    // Every waiting message, without blocking.
    std::vector<JobMessage> take_messages();
    void cancel() { cancel_->store(true); }
    // Once its final message has come: the job no longer counts as busy.
    void release_busy_lock() { busy_lock_.release(); }
    // Whether the thread has returned, waiting up to `limit` for it.
    bool wait_for_end(std::chrono::milliseconds limit) const;

private:
    struct End;
    BusyLock busy_lock_;
    std::shared_ptr<Channel<JobMessage>> messages_;
    std::shared_ptr<CancelFlag> cancel_;
    std::shared_ptr<End> end_;
    std::size_t item_ = 0;
};

}  // namespace zk
