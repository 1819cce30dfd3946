#pragma once
// Child processes: started from an argument list (never through a shell),
// each in its own process group, killed when their parent dies, with every
// descriptor but the three standard ones closed; and the one loop that runs
// every child to its end (time limit, cancel flag, streamed lines, kept
// tails, group kill).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io.hpp"

namespace zk {

enum class StdioMode {
    Null,     // /dev/null
    Pipe,     // a pipe to the parent
    Inherit,  // the parent's own descriptor
};

struct ProcessSpec {
    // An absolute path, or a bare name looked up in PATH by `find_in_path`.
    // A relative path with a slash is refused: it would depend on the
    // current folder.
    std::filesystem::path program;
    std::vector<std::string> args;  // arguments after argv[0]
    std::optional<std::filesystem::path> working_dir;
    // Added to (or replacing in) the parent's environment.
    std::vector<std::pair<std::string, std::string>> env_add;
    StdioMode in = StdioMode::Null;
    StdioMode out = StdioMode::Pipe;
    StdioMode err = StdioMode::Pipe;
    bool below_normal_priority = false;  // nice +10
    // SIGKILL when the parent dies. The signal follows the thread that
    // started the child, so start long runs from the thread that waits.
    bool die_with_parent = true;
    // Calls the process-wide child hook right after the start.
    bool call_child_hook = true;
    // One more descriptor the child keeps, as descriptor 4 (so that
    // "/proc/self/fd/4" names the file it has open); -1 for none.
    int pass_fd = -1;
};

struct ExitStatus {
    int code = -1;    // exit code when the child exited
    int signal = 0;   // the signal that ended it, else 0
    bool success() const { return signal == 0 && code == 0; }
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed with its group and reaped.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }

    // The parent's ends of the pipes (invalid when not piped). Take them
    // to hand them to reader threads; closing stdin_pipe sends end-of-file.
    UniqueFd& stdin_pipe() { return in_; }
    UniqueFd& stdout_pipe() { return out_; }
    UniqueFd& stderr_pipe() { return err_; }

    // Non-blocking: the status once the child has exited (and is reaped).
    IoResult<std::optional<ExitStatus>> try_wait();
    // Waits up to `timeout`; nothing when the child is still running.
    IoResult<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
    IoResult<ExitStatus> wait();

    // Readable once the child has exited, for poll; -1 when the system
    // gives no such descriptor or the child is reaped.
    int exit_descriptor() const { return pidfd_.get(); }

    // SIGKILL to the child's whole process group; errors are ignored.
    void kill_group();
    // Lets the child go on without us: its pipes are closed and it is
    // neither killed nor reaped by this handle.
    void detach();

private:
    friend IoResult<ChildProcess> start_process(const ProcessSpec& launch);
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd in_, out_, err_;
    std::optional<ExitStatus> status_;
};

// Starts the program. Fails with the system error of the failed step (a
// missing program gives ENOENT, a folder or non-executable file EACCES).
IoResult<ChildProcess> start_process(const ProcessSpec& launch);

// The first executable regular file NAME in PATH. Empty and relative PATH
// entries are skipped: they would mean the current folder.
std::optional<std::filesystem::path> find_in_path(std::string_view name);
std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view path_value);

// The process-wide hook that sees every child right after its start. It is
// installed once, before any child is started; a second install is refused.
using ChildHook = std::function<void(pid_t pid)>;
bool set_child_hook(ChildHook hook);

// Keeps PID among the children this process started (a child hook).
void remember_started_child(pid_t pid);

// Sends SIGKILL to the group of every remembered child that may still run;
// a number that another process has taken since is left alone.
void kill_started_groups();

// A killed program may still be between its last system calls and could
// create a file after ours are removed: waits, at most `limit`, until each
// remembered child is gone or only a zombie.
// The group counts too: what a child started stays in the child's group.
void wait_for_started_children(std::chrono::milliseconds limit);

// The processes of the group that are not zombies, from /proc.
std::vector<pid_t> live_group_members(pid_t group);
// Waits, at most `limit`, until the group has no such process left.
void wait_for_group_end(pid_t group, std::chrono::milliseconds limit);

// How a child's run is watched: its piped output collected (standard
// output from its start up to `out_limit` bytes, or its last `out_limit`
// bytes with `out_keep_tail`, or the run ended at the limit with
// `stop_at_out_limit`; standard error's last `err_tail` bytes), lines of
// standard output handed over as they come, a time limit and the cancel
// flag polled while waiting.
struct CaptureOptions {
    std::optional<std::chrono::milliseconds> timeout;  // none: no limit
    const std::atomic<bool>* cancel = nullptr;          // polled while waiting
    std::chrono::milliseconds poll_interval{60};
    std::size_t out_limit = 64u << 20;
    bool out_keep_tail = false;
    bool stop_at_out_limit = false;
    std::size_t err_tail = 64u << 10;
    std::string input;  // written to standard input when it is piped
    // Each line of standard output without its line end, on the waiting
    // thread, as soon as it is read; a last line without one at the end.
    std::function<void(std::string_view line)> on_out_line;
    // The child's whole group is killed as soon as the child exits, so that
    // nothing it left running stays behind or holds the pipes open.
    bool kill_group_on_exit = false;
};

enum class CaptureEnd { Exited, TimedOut, Cancelled, OutputLimit };

struct CapturedRun {
    CaptureEnd end = CaptureEnd::Exited;
    ExitStatus status;  // meaningful when end == Exited
    std::string out;
    std::string err;
};

// The one loop every child runs under: reads the started child's pipes and
// waits for its end under the options. A timed-out or cancelled run is
// killed with its group and reaped; so is a run whose pipes or wait fail,
// which gives the system error.
IoResult<CapturedRun> run_child(ChildProcess& child, const CaptureOptions& options);

// Starts the program with both output streams piped (standard input too
// when it is asked for and there is input) and runs it with `run_child`.
IoResult<CapturedRun> run_capture(ProcessSpec launch, const CaptureOptions& options);

}  // namespace zk
