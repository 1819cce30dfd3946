#include "core/office/office_child.hpp"

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

constexpr std::size_t STREAM_TAIL = 2048;

}  // namespace

IoResult<ChildRun> run_office_child(ProcessSpec launch, std::chrono::milliseconds limit, const CancelFlag& cancel,
                                    std::chrono::milliseconds poll) {
    launch.in = StdioMode::Null;
    launch.out = StdioMode::Pipe;
    launch.err = StdioMode::Pipe;
    auto started = TRY(start_process(launch));

    CaptureOptions watch;
    watch.timeout = limit;
    watch.cancel = &cancel;
    watch.poll_interval = poll;
    watch.out_limit = STREAM_TAIL;
    watch.out_keep_tail = true;
    watch.err_tail = STREAM_TAIL;
    // Whatever the child left running in its group would hold the pipes
    // open or stay behind: the whole group goes in every case.
    watch.kill_group_on_exit = true;
    auto watched = run_child(started, watch);

    ChildRun run;
    if (!watched) {
        run.end = ChildEnd::WaitFailed;
        run.wait_error = watched.error();
        return run;
    }
    switch (watched->end) {
        // The tail is kept rather than the run stopped, so the limit only
        // trims what is kept.
        case CaptureEnd::Exited:
        case CaptureEnd::OutputLimit: run.end = ChildEnd::Exited; break;
        case CaptureEnd::TimedOut: run.end = ChildEnd::TimedOut; break;
        case CaptureEnd::Cancelled: run.end = ChildEnd::Cancelled; break;
    }
    run.status = watched->status;
    run.out = to_valid_utf8(watched->out);
    run.err = to_valid_utf8(watched->err);
    return run;
}

}  // namespace zk
