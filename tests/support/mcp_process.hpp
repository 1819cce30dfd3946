#pragma once
// The real `zentaruko-cli mcp` on three pipes: lines written to it one at a
// time, its answers read line by line, its standard input closed when the
// test says, its exit code and standard error at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace zk::test {

// A guard against a hang, never a measure of speed.
inline constexpr std::chrono::seconds HANG_GUARD{120};

class McpProcess {
public:
    McpProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& cwd = {}) {
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const PipedChild child = start_piped({std::move(argv), env, cwd, true, false, false});
        pid_ = child.pid;
        in_ = child.in;
        out_ = child.out;
        err_ = child.err;
    }
    ~McpProcess() {
        close_input();
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }
    McpProcess(const McpProcess&) = delete;
    McpProcess& operator=(const McpProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes the bytes as they are (add the line feed yourself).
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool send_line(const std::string& line) { return send(line + "\n"); }

    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The next answer line without its line feed; none at the end of output
    // (or when the guard ran out).
    std::optional<std::string> read_line() {
        const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            if (out_ < 0) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(out_);
                out_ = -1;
                if (!buffer_.empty()) {
                    std::string rest = std::move(buffer_);
                    buffer_.clear();
                    return rest;
                }
            }
        }
    }

    // Every answer line up to the end of output.
    std::vector<std::string> read_all() {
        std::vector<std::string> lines;
        while (auto line = read_line()) lines.push_back(std::move(*line));
        return lines;
    }

    // The exit code (-1 after a signal) once the process has ended.
    int wait() {
        if (!status_) {
            const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
            int status = 0;
            for (;;) {
                const pid_t r = ::waitpid(pid_, &status, WNOHANG);
                if (r == pid_) break;
                if (r < 0 && errno != EINTR) return -1;
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return *status_;
    }

    // Standard error up to its end (call after the process has ended).
    std::string error_text() {
        std::string text;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(err_, chunk, sizeof chunk);
            if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        return text;
    }

    // The process's children, zombies included.
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            std::ifstream in(task.path() / "children");
            pid_t child;
            while (in >> child) out.push_back(child);
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

}  // namespace zk::test
