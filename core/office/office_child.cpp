#include "core/office/office_child.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/text.hpp"

namespace zk {

namespace {

constexpr std::size_t STREAM_TAIL = 2048;

// Reads a pipe to its end, keeping only its last STREAM_TAIL bytes.
void read_tail(UniqueFd fd, std::string& tail) {
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        tail.append(buf, static_cast<std::size_t>(n));
        if (tail.size() > STREAM_TAIL) tail.erase(0, tail.size() - STREAM_TAIL);
    }
}

}  // namespace

IoResult<ChildRun> run_office_child(ProcessSpec launch, std::chrono::milliseconds limit, const CancelFlag& cancel,
                                    std::chrono::milliseconds poll) {
    launch.in = StdioMode::Null;
    launch.out = StdioMode::Pipe;
    launch.err = StdioMode::Pipe;
    auto started = start_process(launch);
    if (!started) return std::unexpected(started.error());
    ChildProcess& child = *started;
    ChildRun run;
    std::string out, err;
    std::thread out_reader(read_tail, std::move(child.stdout_pipe()), std::ref(out));
    std::thread err_reader(read_tail, std::move(child.stderr_pipe()), std::ref(err));

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        auto st = child.try_wait();
        if (!st) {
            run.end = ChildEnd::WaitFailed;
            run.wait_error = st.error();
            break;
        }
        if (*st) {
            run.status = **st;
            break;
        }
        if (cancel.load()) {
            run.end = ChildEnd::Cancelled;
            break;
        }
        if (std::chrono::steady_clock::now() - start >= limit) {
            run.end = ChildEnd::TimedOut;
            break;
        }
        std::this_thread::sleep_for(poll);
    }
    // Whatever the child left running in its group would hold the pipes
    // open and keep the readers waiting: the whole group goes in every case.
    child.kill_group();
    if (run.end != ChildEnd::Exited) (void)child.wait();
    out_reader.join();
    err_reader.join();
    run.out = to_valid_utf8(out);
    run.err = to_valid_utf8(err);
    return run;
}

}  // namespace zk
