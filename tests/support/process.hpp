#pragma once
// Outside programs for fixtures and checks, started without a shell and
// independent of the process code under test; waiting with a deadline.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zk::test {

enum class ErrTo { Inherit, Out, Null };

struct RunOptions {
    RunOptions(ErrTo err = ErrTo::Inherit, bool capture = true, std::filesystem::path cwd = {})
        : err(err), capture(capture), cwd(std::move(cwd)) {}
    ErrTo err;                  // Out: merged into the captured output
    bool capture;               // false: standard output goes to /dev/null
    std::filesystem::path cwd;  // empty: the test's own
};

struct RunResult {
    int code = -1;  // the exit status; -1 when it did not start or was killed
    std::string out;
};

// Runs ARGV (a name without "/" is looked up on PATH) to its end.
inline RunResult run(const std::vector<std::string>& argv, const RunOptions& opt = {}) {
    RunResult r;
    if (argv.empty()) return r;
    int fds[2] = {-1, -1};
    if (opt.capture && ::pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opt.capture) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (opt.err == ErrTo::Out) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (opt.err == ErrTo::Null) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (opt.capture) {
        ::close(fds[1]);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        ::close(fds[0]);
    }
    if (rc != 0) return r;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A server for the test's own use (an X server, a bus, ...): started with
// the write end of a pipe on descriptor LINE_FD and its other output
// discarded; killed with the test program at the latest. LINE gets the first
// line it writes there (empty when it wrote none); gives its pid or -1.
inline pid_t start_daemon(const std::vector<std::string>& argv, int line_fd, std::string& line) {
    line.clear();
    int fds[2];
    if (argv.empty() || ::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(fds[1], line_fd);
        const int null = ::open("/dev/null", O_WRONLY);
        for (int fd : {1, 2})
            if (fd != line_fd) ::dup2(null, fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char c;
    while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    return pid;
}

// Whether PID names a process that has not ended (a zombie has ended).
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

// Polls F until it holds or LIMIT has passed; the last look is after it.
template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(step);
    }
    return f();
}

}  // namespace zk::test
