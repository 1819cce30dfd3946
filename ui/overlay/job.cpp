/*
 * Runs a job body on a detached thread and connects it to the overlay through shared objects: a
 * message channel, a cancel flag and an end marker. The body reports through a JobSender, which
 * lets one final message pass and asks for a repaint after each message sent. The overlay polls
 * take_messages without blocking, and can wait a limited time for the thread's end.
 */
#include "ui/overlay/job.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace zk {

// Held by both the thread and the OverlayJob, so a detached thread can still signal its end after
// the handle is gone.
struct OverlayJob::End {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

JobSender::JobSender(std::shared_ptr<Channel<JobMessage>> channel, std::function<void()> repaint)
    : channel_(std::move(channel)), repaint_(std::move(repaint)) {}

void JobSender::send(JobMessage message, bool final) {
    // The exchange admits one final message even when several workers finish at once; later ones
    // find the flag set and are dropped.
    if (final ? finished_.exchange(true) : finished_.load()) return;
    channel_->send(std::move(message));
    if (repaint_) repaint_();
}

void JobSender::progress(WheelItemState state, float fraction) {
    send({JobMessageKind::Progress, state, fraction, {}}, false);
}

void JobSender::success(std::string warning) {
    send({JobMessageKind::Success, WheelItemState::Done, 1, std::move(warning)}, true);
}

void JobSender::failure(std::string message) {
    send({JobMessageKind::Failure, WheelItemState::Failed, 0, std::move(message)}, true);
}

OverlayJob OverlayJob::start(std::size_t item, JobBody body, std::function<void()> repaint) {
    OverlayJob job;
    job.item_ = item;
    // Whatever taking it gives, the job runs.
    job.busy_lock_ = take_busy_lock();
    job.messages_ = std::make_shared<Channel<JobMessage>>(1);
    job.cancel_ = std::make_shared<CancelFlag>(false);
    job.end_ = std::make_shared<End>();
    std::thread([channel = job.messages_, cancel = job.cancel_, end = job.end_, body = std::move(body),
                 repaint = std::move(repaint)] {
        // The sender lives on this thread's stack, so a body that starts workers must join them
        // before it returns.
        JobSender sender(channel, repaint);
        try {
            body(sender, *cancel);
        } catch (const std::exception& e) {
            log_problem(fmt::format("\tjob: {}", e.what()));
        } catch (...) {
            log_problem("\tjob: an exception without a text");
        }
        // Covers a body that threw as well as one that returned silently. A final message sent
        // before an exception stands.
        if (!sender.finished()) sender.failure(std::string(JOB_ENDED_UNEXPECTEDLY));
        channel->sender_done();
        {
            // Set under the mutex, so a waiter cannot check the flag, miss the notification and
            // then sleep until its limit.
            std::lock_guard lock(end->mutex);
            end->done = true;
        }
        end->cv.notify_all();
    }).detach();
    return job;
}

std::vector<JobMessage> OverlayJob::take_messages() {
    std::vector<JobMessage> out;
    std::optional<JobMessage> m;
    // A wait of zero makes this a poll that stops at the first answer other than a value. A
    // default-built job has no channel and gives an empty list.
    while (messages_ && messages_->receive(m, std::chrono::milliseconds(0)) == Channel<JobMessage>::Wait::Value)
        out.push_back(std::move(*m));
    return out;
}

bool OverlayJob::wait_for_end(std::chrono::milliseconds limit) const {
    // A job that was never started has no thread to wait for.
    if (!end_) return true;
    std::unique_lock lock(end_->mutex);
    return end_->cv.wait_for(lock, limit, [&] { return end_->done; });
}

}  // namespace zk
