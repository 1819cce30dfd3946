#pragma once
// Outside programs for fixtures and checks, started without a shell and
// independent of the process code under test: run to their end, started
// with their streams in files and waited for with a deadline, servers.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zk::test {

enum class ErrTo { Inherit, Out, Null, Capture };

struct RunOptions {
    RunOptions(ErrTo err = ErrTo::Inherit, bool capture = true, std::filesystem::path cwd = {})
        : err(err), capture(capture), cwd(std::move(cwd)) {}
    ErrTo err;                  // Out: merged into the captured output; Capture: kept apart
    bool capture;               // false: standard output goes to /dev/null
    std::filesystem::path cwd;  // empty: the test's own
};

struct RunResult {
    int code = -1;  // the exit status; -1 when it did not start or was killed
    std::string out;
    std::string err;  // with ErrTo::Capture
};

namespace detail {

// Everything a descriptor gives until its end, then closed.
inline std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fd);
    return text;
}

}  // namespace detail

// This process's environment with CHANGES set over it, as NAME=VALUE entries.
inline std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (const auto eq = entry.find('='); eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) vars[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
    return entries;
}

// Runs ARGV (a name without "/" is looked up on PATH) to its end.
inline RunResult run(const std::vector<std::string>& argv, const RunOptions& opt = {}) {
    RunResult r;
    if (argv.empty()) return r;
    int fds[2] = {-1, -1}, err_fds[2] = {-1, -1};
    if (opt.capture && ::pipe2(fds, O_CLOEXEC) != 0) return r;
    if (opt.err == ErrTo::Capture && ::pipe2(err_fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opt.capture) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (opt.err == ErrTo::Out) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (opt.err == ErrTo::Null) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (opt.err == ErrTo::Capture) posix_spawn_file_actions_adddup2(&fa, err_fds[1], 2);
    if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // Standard error is read on a thread of its own, so neither pipe can fill up and stall the other.
    std::thread err_reader;
    if (opt.err == ErrTo::Capture) {
        ::close(err_fds[1]);
        err_reader = std::thread([&r, fd = err_fds[0]] { r.err = detail::read_to_end(fd); });
    }
    if (opt.capture) {
        ::close(fds[1]);
        r.out = detail::read_to_end(fds[0]);
    }
    if (err_reader.joinable()) err_reader.join();
    if (rc != 0) return r;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The first executable NAME in an absolute PATH entry.
inline std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

// Runs a program (a path, or a name on PATH) with both streams kept apart.
inline RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, ErrTo::Capture);
}

// Where a program started by `start_program` reads and writes: input from
// /dev/null, output to a file (or /dev/null), error to its own file or into
// the output; its folder and its whole environment when given.
struct StartOptions {
    std::filesystem::path in;           // empty: /dev/null
    std::filesystem::path out;          // empty: /dev/null
    std::filesystem::path err;          // empty: into the output
    bool append = false;                // add to the files instead of replacing them
    std::filesystem::path cwd;          // empty: the test's own
    std::vector<std::string> env;       // NAME=VALUE entries; empty: this process's
};

// Starts ARGV (argv[0] a path) without a shell; gives its pid or -1.
inline pid_t start_program(const std::vector<std::string>& argv, const StartOptions& opt = {}) {
    if (argv.empty()) return -1;
    const int mode = O_WRONLY | O_CREAT | (opt.append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, opt.in.empty() ? "/dev/null" : opt.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, opt.out.empty() ? "/dev/null" : opt.out.c_str(), mode, 0600);
    if (opt.err.empty()) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, opt.err.c_str(), mode, 0600);
    if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : opt.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), opt.env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// A child on pipes: standard output and error always, standard input when
// asked (else /dev/null), in a process group of its own when asked (as a
// terminal starts a program), with the environment changed by `env`.
struct PipedStart {
    std::vector<std::string> argv;  // argv[0] a path, or a name looked up in PATH with `search_path`
    std::map<std::string, std::string> env;
    std::filesystem::path cwd;  // empty: the test's own
    bool stdin_pipe = false;
    bool own_group = false;
    bool search_path = false;
};
struct PipedChild {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // our ends; -1 when not made
};

inline PipedChild start_piped(const PipedStart& start) {
    PipedChild child;
    int in[2] = {-1, -1}, out[2], err[2];
    if (start.argv.empty() || (start.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0)
        return child;
    std::vector<std::string> env_text = environment_with(start.env);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : start.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (start.stdin_pipe) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!start.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, start.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (start.own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    const int rc = start.search_path ? ::posix_spawnp(&child.pid, args[0], &fa, &attr, args.data(), envp.data())
                                     : ::posix_spawn(&child.pid, args[0], &fa, &attr, args.data(), envp.data());
    if (rc != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (start.stdin_pipe) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Waits for PID, killing it once DEADLINE has passed; gives its exit code,
// or -1 when it was killed or never started.
inline int wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    if (pid <= 0) return -1;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(step);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// The pids of processes whose command line mentions `marker` (and, when
// `name` is given, whose name or command line holds it too); zombies left out.
inline std::vector<int> processes_mentioning(const std::string& marker, const std::string& name = "") {
    std::vector<int> pids;
    // The non-throwing steps: processes end while /proc is read, and an
    // exception in a watching thread would end the whole test program.
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Plain reads: a stream buffer throws when the process ends mid-read (ESRCH).
        auto read_all = [](const std::filesystem::path& p) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            return fd < 0 ? std::string() : detail::read_to_end(fd);
        };
        const std::string cmdline = read_all(entry.path() / "cmdline");
        if (cmdline.find(marker) == std::string::npos) continue;
        if (!name.empty()) {
            const std::string comm = read_all(entry.path() / "comm");
            if (comm.find(name) == std::string::npos && cmdline.find(name) == std::string::npos) continue;
        }
        const std::string stat = read_all(entry.path() / "stat");
        const auto paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
        pids.push_back(std::stoi(pid));
    }
    return pids;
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

// Waits up to `timeout` for a process mentioning `marker` to appear.
inline bool wait_for_process(const std::string& marker, const std::string& name, std::chrono::milliseconds timeout) {
    return eventually([&] { return !processes_mentioning(marker, name).empty(); }, timeout,
                      std::chrono::milliseconds(50));
}

// Whether every process mentioning `marker` is gone within `timeout`: a
// killed process takes a moment to finish exiting, longer on a busy machine.
inline bool processes_gone(const std::string& marker, const std::string& name = "",
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return eventually([&] { return processes_mentioning(marker, name).empty(); }, timeout);
}

// What `body` gives, run in a forked child of this process as the user
// nobody (65534) when this process is root, else as itself: for what the
// system refuses an ordinary user but lets root do.
template <class F>
std::string as_unprivileged_user(F body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string out = body();
        for (std::string_view rest = out; !rest.empty();) {
            const ssize_t n = ::write(fds[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out = detail::read_to_end(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return out;
}

}  // namespace zk::test
