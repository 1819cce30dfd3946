#include "platform/process/process.hpp"
#include "platform/try.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

extern char** environ;

namespace zk {

namespace {

std::mutex g_hook_mutex;
ChildHook g_hook;
bool g_hook_set = false;

IoError last_error() { return IoError::from_errno(errno); }

// A descriptor at 3 or above, so that the child's dup2 onto 0..2 never
// overwrites a source it still needs.
IoResult<UniqueFd> above_stdio(int fd) {
    if (fd > 2) return UniqueFd(fd);
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) return std::unexpected(IoError::from_errno(err));
    return UniqueFd(moved);
}

struct PipePair {
    UniqueFd read, write;
};

IoResult<PipePair> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    auto r = above_stdio(fds[0]);
    if (!r) {
        ::close(fds[1]);
        return std::unexpected(r.error());
    }
    auto w = TRY(above_stdio(fds[1]));
    return PipePair{std::move(*r), std::move(w)};
}

bool is_executable_file(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) {
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    return s;
}

std::vector<std::string> build_environment(const ProcessSpec& launch) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : launch.env_add)
            if (k == name) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : launch.env_add) env.push_back(k + "=" + v);
    return env;
}

// What the child runs with, made before it starts.
struct ChildStart {
    const char* path;
    char* const* argv;
    char* const* envp;
    const int* stdio;  // three descriptors, -1 for the parent's own
    int report_fd;
    const char* cwd;
    bool nice_down;
    bool die_with_parent;
    pid_t parent;
    int pass_fd;
};

// The child runs in the parent's memory on a stack of its own until it
// execs, so nothing here is instrumented: a sanitizer would mark that
// stack in memory the parent goes on using.
#define ZK_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

ZK_CHILD_CODE [[noreturn]] void child_fail(int report_fd) {
    int err = errno;
    ssize_t ignored = ::write(report_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

// Only async-signal-safe calls from here to execve, and no write to the
// parent's memory but errno: the parent may have other threads holding
// locks.
ZK_CHILD_CODE [[noreturn]] void child_after_start(const ChildStart& start) {
    int report_fd = start.report_fd;
    int pass_fd = start.pass_fd;
    // Signals stay blocked, as the parent started the child, until our
    // handlers are gone and the child has left our group: a Ctrl+C meant
    // for us that lands here must not run our handler, which would tell
    // the parent it came twice (and would run in the parent's memory).
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        ::signal(sig, SIG_DFL);
    }
    // Out of the way of the descriptors moved into place below.
    if (pass_fd >= 0 && (pass_fd = ::fcntl(pass_fd, F_DUPFD_CLOEXEC, 10)) < 0) child_fail(report_fd);
    if (::setpgid(0, 0) != 0) child_fail(report_fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.die_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report_fd);
        // The parent may have died before the request took effect.
        if (::getppid() != start.parent) ::_exit(127);
    }
    for (int i = 0; i < 3; ++i)
        if (start.stdio[i] >= 0 && ::dup2(start.stdio[i], i) < 0) child_fail(report_fd);
    if (report_fd != 3) {
        if (::dup2(report_fd, 3) < 0) child_fail(report_fd);
        report_fd = 3;
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    // dup2 leaves the copy open across exec.
    if (pass_fd >= 0 && ::dup2(pass_fd, 4) < 0) child_fail(report_fd);
    const unsigned first_closed = pass_fd >= 0 ? 5u : 4u;
    if (::syscall(SYS_close_range, first_closed, ~0u, 0u) != 0) {
        long max = ::sysconf(_SC_OPEN_MAX);
        if (max < 0 || max > 65536) max = 65536;
        for (int fd = static_cast<int>(first_closed); fd < max; ++fd) ::close(fd);
    }
    if (start.cwd && ::chdir(start.cwd) != 0) child_fail(report_fd);
    if (start.nice_down) {
        errno = 0;
        int cur = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0) ::setpriority(PRIO_PROCESS, 0, cur + 10 > 19 ? 19 : cur + 10);
    }
    ::execve(start.path, start.argv, start.envp);
    child_fail(report_fd);
}

ZK_CHILD_CODE int child_main(void* start) { child_after_start(*static_cast<const ChildStart*>(start)); }

// Enough for the few calls above, sanitizer hooks included; only the pages
// touched are ever made.
constexpr std::size_t CHILD_STACK = 256u << 10;

// The child shares our memory until it execs, and this thread waits until
// then: no copy of a large address space to make, and none to drop at the
// exec. Signals are blocked around the start, so no handler of ours runs
// in the child.
pid_t start_child(const ChildStart& start) {
    void* stack = ::mmap(nullptr, CHILD_STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE,
                         -1, 0);
    if (stack == MAP_FAILED) return -1;
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + CHILD_STACK, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              const_cast<ChildStart*>(&start));
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, CHILD_STACK);
    errno = err;
    return pid;
}

}  // namespace

std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view path_value) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        auto colon = path_value.find(':');
        std::string_view dir = path_value.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return std::filesystem::path(candidate);
        }
        if (colon == std::string_view::npos) break;
        path_value.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
    const char* p = std::getenv("PATH");
    return find_in_path(name, p ? std::string_view(p) : std::string_view("/usr/local/bin:/usr/bin:/bin"));
}

bool set_child_hook(ChildHook hook) {
    std::lock_guard lock(g_hook_mutex);
    if (g_hook_set) return false;
    g_hook = std::move(hook);
    g_hook_set = true;
    return true;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      status_(std::exchange(o.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        this->~ChildProcess();
        new (this) ChildProcess(std::move(o));
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (running()) {
        kill_group();
        (void)wait();
    }
}

void ChildProcess::detach() {
    in_.reset();
    out_.reset();
    err_.reset();
    pidfd_.reset();
    pid_ = -1;
}

IoResult<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return std::unexpected(IoError::custom(std::errc::no_such_process, "no child process"));
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return std::unexpected(last_error());
    if (r == 0) return std::optional<ExitStatus>{};
    status_ = decode_status(raw);
    pidfd_.reset();
    return status_;
}

IoResult<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto st = try_wait();
        if (!st || *st) return st;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::optional<ExitStatus>{};
        if (pidfd_.valid()) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) return std::unexpected(last_error());
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

IoResult<ExitStatus> ChildProcess::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return std::unexpected(IoError::custom(std::errc::no_such_process, "no child process"));
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return std::unexpected(last_error());
    status_ = decode_status(raw);
    pidfd_.reset();
    return *status_;
}

void ChildProcess::kill_group() {
    if (pid_ <= 0) return;
    // The group id stays taken while any member lives, so this cannot hit
    // an unrelated group even after the leader was reaped.
    ::kill(-pid_, SIGKILL);
    if (!status_) ::kill(pid_, SIGKILL);
}

IoResult<ChildProcess> start_process(const ProcessSpec& launch) {
    std::filesystem::path program = launch.program;
    const std::string& ptext = program.native();
    if (ptext.empty()) return std::unexpected(IoError::from_errno(ENOENT));
    if (ptext.find('/') == std::string::npos) {
        auto found = find_in_path(ptext);
        if (!found) return std::unexpected(IoError::from_errno(ENOENT));
        program = *found;
    } else if (!program.is_absolute()) {
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "program path is not absolute"));
    }

    // Everything the child needs is made before it starts.
    std::vector<std::string> arg_texts;
    arg_texts.reserve(launch.args.size() + 1);
    arg_texts.push_back(program.native());
    for (const auto& a : launch.args) arg_texts.push_back(a);
    std::vector<char*> argv;
    for (auto& a : arg_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts = build_environment(launch);
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd = launch.working_dir ? launch.working_dir->native() : std::string();

    UniqueFd null_fd;
    auto need_null = [&]() -> IoResult<int> {
        if (!null_fd.valid()) {
            int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (fd < 0) return std::unexpected(last_error());
            auto moved = TRY(above_stdio(fd));
            null_fd = std::move(moved);
        }
        return null_fd.get();
    };

    ChildProcess child;
    UniqueFd child_ends[3];
    int stdio[3] = {-1, -1, -1};
    const StdioMode modes[3] = {launch.in, launch.out, launch.err};
    UniqueFd* parent_ends[3] = {&child.in_, &child.out_, &child.err_};
    for (int i = 0; i < 3; ++i) {
        switch (modes[i]) {
        case StdioMode::Inherit:
            stdio[i] = -1;
            break;
        case StdioMode::Null: {
            auto fd = TRY(need_null());
            stdio[i] = fd;
            break;
        }
        case StdioMode::Pipe: {
            auto p = TRY(make_pipe());
            if (i == 0) {
                child_ends[i] = std::move(p.read);
                *parent_ends[i] = std::move(p.write);
            } else {
                child_ends[i] = std::move(p.write);
                *parent_ends[i] = std::move(p.read);
            }
            stdio[i] = child_ends[i].get();
            break;
        }
        }
    }
    auto report = TRY(make_pipe());

    const ChildStart start{argv[0],
                           argv.data(),
                           envp.data(),
                           stdio,
                           report.write.get(),
                           launch.working_dir ? cwd.c_str() : nullptr,
                           launch.below_normal_priority,
                           launch.die_with_parent,
                           ::getpid(),
                           launch.pass_fd};
    const pid_t pid = start_child(start);
    if (pid < 0) return std::unexpected(IoError::from_errno(errno));

    child.pid_ = pid;
    // Both sides set the group so that a kill right after start reaches it.
    ::setpgid(pid, pid);
    for (auto& e : child_ends) e.reset();
    report.write.reset();

    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report.read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        (void)child.wait();
        child.pid_ = -1;
        return std::unexpected(IoError::from_errno(child_errno));
    }

    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) {
        ::fcntl(pfd, F_SETFD, FD_CLOEXEC);
        child.pidfd_.reset(pfd);
    }

    if (launch.call_child_hook) {
        ChildHook hook;
        {
            std::lock_guard lock(g_hook_mutex);
            hook = g_hook;
        }
        if (hook) hook(pid);
    }
    return child;
}

namespace {

// A line longer than this is cut: a child that never ends its line must not
// fill the memory.
constexpr std::size_t MAX_LINE = 1u << 20;

void keep_tail(std::string& buf, std::string_view chunk, std::size_t tail) {
    if (chunk.size() >= tail) {
        buf.assign(chunk.substr(chunk.size() - tail));
        return;
    }
    buf.append(chunk);
    if (buf.size() > tail) buf.erase(0, buf.size() - tail);
}

// A write to a pipe whose reader is gone gives EPIPE here instead of a
// SIGPIPE that would end the whole program.
ssize_t write_without_sigpipe(int fd, std::string_view bytes) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    const int err = errno;
    if (n < 0 && err == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

// The output side of one run: what is kept of each stream and the line
// being assembled for the line callback.
class RunStreams {
public:
    RunStreams(ChildProcess& child, const CaptureOptions& options, CapturedRun& run)
        : child_(child), options_(options), run_(run), pending_in_(options.input) {
        UniqueFd& in = child_.stdin_pipe();
        if (in.valid()) {
            if (pending_in_.empty()) in.reset();
            else ::fcntl(in.get(), F_SETFL, O_NONBLOCK);
        }
    }

    bool outputs_open() { return child_.stdout_pipe().valid() || child_.stderr_pipe().valid(); }
    // Standard output went past its limit with `stop_at_out_limit`.
    bool limit_hit() const { return limit_hit_; }

    // Waits up to `wait_ms` for the pipes (and the child's exit when
    // `watch_exit`), then moves what is ready.
    IoResult<void> step(long wait_ms, bool watch_exit) {
        pollfd fds[4];
        int slots[4];  // 0 out, 1 err, 2 in, 3 exit
        nfds_t n = 0;
        auto add = [&](int fd, short events, int slot) {
            if (fd < 0) return;
            fds[n] = {fd, events, 0};
            slots[n++] = slot;
        };
        add(child_.stdout_pipe().get(), POLLIN, 0);
        add(child_.stderr_pipe().get(), POLLIN, 1);
        add(child_.stdin_pipe().get(), POLLOUT, 2);
        if (watch_exit) add(child_.exit_descriptor(), POLLIN, 3);
        const int r = ::poll(fds, n, static_cast<int>(wait_ms));
        if (r < 0) return errno == EINTR ? IoResult<void>{} : std::unexpected(last_error());
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (slots[i] == 0 || slots[i] == 1) {
                if (auto rd = read_some(slots[i] == 0); !rd) return rd;
            } else if (slots[i] == 2) {
                write_some(fds[i].revents);
            }
        }
        return {};
    }

    // What the pipes still hold once the group is gone, without waiting.
    void drain_ready() {
        for (int round = 0; round < 1024 && outputs_open(); ++round) {
            bool any = false;
            for (bool is_out : {true, false}) {
                UniqueFd& fd = is_out ? child_.stdout_pipe() : child_.stderr_pipe();
                if (!fd.valid()) continue;
                pollfd p{fd.get(), POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || p.revents == 0) continue;
                any = true;
                if (!read_some(is_out)) fd.reset();
            }
            if (!any) break;
        }
    }

private:
    IoResult<void> read_some(bool is_out) {
        UniqueFd& fd = is_out ? child_.stdout_pipe() : child_.stderr_pipe();
        const ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
        if (got < 0) return errno == EINTR || errno == EAGAIN ? IoResult<void>{} : std::unexpected(last_error());
        if (got == 0) {
            fd.reset();
            if (is_out && options_.on_out_line && !line_.empty()) options_.on_out_line(line_);
            return {};
        }
        const std::string_view chunk(buf_, static_cast<std::size_t>(got));
        if (!is_out) {
            keep_tail(run_.err, chunk, options_.err_tail);
            return {};
        }
        if (options_.stop_at_out_limit && run_.out.size() + chunk.size() > options_.out_limit) limit_hit_ = true;
        if (options_.out_keep_tail)
            keep_tail(run_.out, chunk, options_.out_limit);
        else if (run_.out.size() < options_.out_limit)
            run_.out.append(chunk.substr(0, options_.out_limit - run_.out.size()));
        if (options_.on_out_line) split_lines(chunk);
        return {};
    }

    void split_lines(std::string_view chunk) {
        while (!chunk.empty()) {
            const auto nl = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, nl);
            line_.append(piece.substr(0, MAX_LINE - std::min(MAX_LINE, line_.size())));
            if (nl == std::string_view::npos) return;
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            options_.on_out_line(line_);
            line_.clear();
            chunk.remove_prefix(nl + 1);
        }
    }

    void write_some(short revents) {
        UniqueFd& in = child_.stdin_pipe();
        if (revents & (POLLERR | POLLHUP)) {
            in.reset();
            return;
        }
        const ssize_t n = write_without_sigpipe(in.get(), pending_in_);
        if (n > 0) pending_in_.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) in.reset();
        if (pending_in_.empty()) in.reset();
    }

    ChildProcess& child_;
    const CaptureOptions& options_;
    CapturedRun& run_;
    std::string_view pending_in_;
    std::string line_;
    bool limit_hit_ = false;
    char buf_[8192];
};

}  // namespace

IoResult<CapturedRun> run_child(ChildProcess& child, const CaptureOptions& options) {
    CapturedRun run;
    RunStreams streams(child, options, run);
    const auto start = std::chrono::steady_clock::now();
    const long poll_ms = std::max<long>(1, options.poll_interval.count());
    bool exited = false;

    // Ends the run early: the group goes, the child is reaped, and what the
    // pipes already hold is still read.
    auto stop = [&](CaptureEnd end) {
        run.end = end;
        child.stdin_pipe().reset();
        child.kill_group();
        (void)child.wait();
        // What the child started (LibreOffice's soffice.bin) may still be
        // in its last system calls, and the caller removes the files next.
        wait_for_group_end(child.pid(), std::chrono::seconds(1));
        streams.drain_ready();
        return run;
    };
    auto fail = [&](const IoError& error) -> IoResult<CapturedRun> {
        stop(CaptureEnd::Cancelled);
        return std::unexpected(error);
    };

    for (;;) {
        // Once the child has exited and its group is gone, only the pipes'
        // rest is read; a limit or cancel then ends the reading, not the run.
        const bool settled = exited && options.kill_group_on_exit;
        const bool cancelled = options.cancel && options.cancel->load();
        long wait_ms = poll_ms;
        bool timed_out = false;
        if (options.timeout) {
            const long left = options.timeout->count() -
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start).count();
            timed_out = left <= 0;
            wait_ms = std::min(wait_ms, std::max(left, 0L));
        }
        if (cancelled || timed_out) {
            if (!settled) return stop(cancelled ? CaptureEnd::Cancelled : CaptureEnd::TimedOut);
            streams.drain_ready();
            return run;
        }
        if (!exited) {
            auto st = child.try_wait();
            if (!st) return fail(st.error());
            if (*st) {
                exited = true;
                run.status = **st;
                if (options.kill_group_on_exit) child.kill_group();
            }
        }
        if (exited && !streams.outputs_open()) {
            child.stdin_pipe().reset();
            return run;
        }
        if (auto stepped = streams.step(wait_ms, !exited); !stepped) return fail(stepped.error());
        if (streams.limit_hit()) return stop(CaptureEnd::OutputLimit);
    }
}

IoResult<CapturedRun> run_capture(ProcessSpec launch, const CaptureOptions& options) {
    if (launch.in == StdioMode::Pipe && options.input.empty()) launch.in = StdioMode::Null;
    launch.out = StdioMode::Pipe;
    launch.err = StdioMode::Pipe;
    auto started = TRY(start_process(launch));
    return run_child(started, options);
}

}  // namespace zk
