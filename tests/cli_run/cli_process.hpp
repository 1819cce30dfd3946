#pragma once
// The program started as a terminal starts it: leading a process group of
// its own, so that a signal to that group is what Ctrl+C sends; its two
// output streams are read while it runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace zk::test {

class GroupProcess {
public:
    GroupProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                 const std::map<std::string, std::string>& env) {
        const PipedChild child = start_piped({argv, env, cwd, false, true, true});
        if (child.out < 0) return;
        pid_ = child.pid;
        readers_.emplace_back([this, fd = child.out] { drain(fd, out_); });
        readers_.emplace_back([this, fd = child.err] { drain(fd, err_); });
    }
    GroupProcess(const GroupProcess&) = delete;
    GroupProcess& operator=(const GroupProcess&) = delete;
    ~GroupProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            wait();
        }
        for (auto& t : readers_)
            if (t.joinable()) t.join();
    }

    pid_t pid() const { return pid_; }
    // What a terminal's Ctrl+C does: the signal to the whole foreground group.
    void signal_group(int sig) const { ::kill(-pid_, sig); }

    std::string out() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() {
        std::lock_guard lock(mutex_);
        return err_;
    }

    // The exit code (-1 for a signal), once the program has ended and its
    // streams are read to their end.
    int wait() {
        if (!status_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            for (auto& t : readers_)
                if (t.joinable()) t.join();
        }
        return *status_;
    }

private:
    void drain(int fd, std::string& sink) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                sink.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::mutex mutex_;
    std::string out_, err_;
    std::vector<std::thread> readers_;
};

}  // namespace zk::test
