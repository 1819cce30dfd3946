#include "cli/mcp/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/mcp/call_pool.hpp"
#include "cli/mcp/session.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"

namespace zk {

namespace {

// The protocol's own descriptors. Descriptors 0 and 1 are pointed at the
// null device and standard error, so that nothing this program or a child
// writes can ever land between two messages, and no child reads them.
struct Channel {
    UniqueFd in;
    UniqueFd out;
    UniqueFd wake;  // an eventfd: a writer failed
};

IoResult<Channel> open_channel() {
    Channel channel;
    channel.in = UniqueFd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!channel.in.valid()) return std::unexpected(IoError::from_errno(errno));
    channel.out = UniqueFd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!channel.out.valid()) return std::unexpected(IoError::from_errno(errno));
    channel.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!channel.wake.valid()) return std::unexpected(IoError::from_errno(errno));
    const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.valid()) return std::unexpected(IoError::from_errno(errno));
    if (::dup2(null.get(), STDIN_FILENO) < 0) return std::unexpected(IoError::from_errno(errno));
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 && ::dup2(null.get(), STDOUT_FILENO) < 0)
        return std::unexpected(IoError::from_errno(errno));
    return channel;
}

// Whole lines, one writer at a time. The first failure is kept, and the
// reader is woken so that the session ends.
class LineWriter {
public:
    LineWriter(int fd, int wake, bool (*stopped)()) : fd_(fd), wake_(wake), stopped_(stopped) {}

    IoResult<void> write_line(std::string line) {
        line += '\n';
        std::lock_guard lock(mutex_);
        if (answering_stopped() || (stopped_ && stopped_())) return {};
        if (failed_) return std::unexpected(*failed_);
        auto written = write_all(fd_, line);
        if (!written) {
            failed_ = written.error();
            const std::uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
        }
        return written;
    }

    std::optional<IoError> failure() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    int fd_;
    int wake_;
    bool (*stopped_)();
    mutable std::mutex mutex_;
    std::optional<IoError> failed_;
};

std::string run_call(const ToolRunner& runner, const PendingCall& pending) {
    try {
        return call_reply(pending, runner.call(pending.call));
    } catch (const std::exception& e) {
        return call_failure_reply(pending, e.what());
    } catch (...) {
        return call_failure_reply(pending, "unknown error");
    }
}

// The calls queued or running, by their request's id, so that a
// cancellation can reach its call's flag. A cancelled call sends no answer.
class RunningCalls {
public:
    void add(const std::shared_ptr<PendingCall>& call) {
        std::lock_guard lock(mutex_);
        calls_[key(call->id)] = call;
    }
    void cancel(const nlohmann::json& id) {
        std::lock_guard lock(mutex_);
        if (auto it = calls_.find(key(id)); it != calls_.end()) it->second->call.cancel->store(true);
    }
    // Whether the call is still to be answered; it is forgotten.
    bool finish(const std::shared_ptr<PendingCall>& call) {
        std::lock_guard lock(mutex_);
        if (auto it = calls_.find(key(call->id)); it != calls_.end() && it->second == call) calls_.erase(it);
        return !call->call.cancel->load();
    }

private:
    static std::string key(const nlohmann::json& id) { return id.dump(); }
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PendingCall>> calls_;
};

class SessionLoop {
public:
    SessionLoop(const ToolServer& server, const ToolRunner& runner, Channel& channel)
        : session_(server),
          runner_(runner),
          channel_(channel),
          writer_(channel.out.get(), channel.wake.get(), runner.stopped),
          pool_(call_limit()) {}

    int run() {
        const int code = read_lines();
        // Calls that were accepted all answer before the process ends.
        pool_.drain();
        if (code == 0 && session_.established()) {
            if (auto failure = writer_.failure()) {
                mcp_log(fmt::format("stopped: cannot write an answer: {}", failure->message()));
                return 1;
            }
        }
        return code;
    }

private:
    // 0 at the end of input (or once an answer could not be written after
    // the handshake), 1 once a failure has been logged.
    int read_lines() {
        std::string line;
        bool overlong = false;
        char chunk[1 << 16];
        for (;;) {
            pollfd fds[2] = {{channel_.in.get(), POLLIN, 0}, {channel_.wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return stopped(errno);
            }
            if (fds[1].revents & POLLIN) return 0;
            const ssize_t n = ::read(channel_.in.get(), chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return stopped(errno);
            }
            if (n == 0) break;
            std::string_view data(chunk, static_cast<std::size_t>(n));
            for (;;) {
                const std::size_t end = data.find('\n');
                const std::string_view piece = data.substr(0, end);
                // A line past the limit is dropped as it comes, never kept whole.
                if (!overlong && line.size() + piece.size() > MAX_LINE_BYTES) {
                    overlong = true;
                    line = std::string();
                }
                if (!overlong) line.append(piece);
                if (end == std::string_view::npos) break;
                data.remove_prefix(end + 1);
                if (auto code = take(line, overlong)) return *code;
                line.clear();
                overlong = false;
            }
        }
        // A last line without its line feed still counts.
        if (!line.empty() || overlong) {
            if (auto code = take(line, overlong)) return *code;
        }
        if (!session_.established()) {
            mcp_log("handshake failed: connection closed: initialize request");
            return 1;
        }
        return 0;
    }

    static int stopped(int error) {
        mcp_log(fmt::format("stopped: {}", IoError::from_errno(error).message()));
        return 1;
    }

    // One line; a result when the session ends with it.
    std::optional<int> take(const std::string& line, bool overlong) {
        const bool was_established = session_.established();
        SessionStep step = overlong ? session_.take_overlong_line() : session_.take_line(line);
        switch (step.kind) {
            case SessionStep::Kind::None: return std::nullopt;
            case SessionStep::Kind::Failed: mcp_log("handshake failed: " + step.failure); return 1;
            case SessionStep::Kind::Reply: {
                auto written = writer_.write_line(std::move(step.line));
                if (written) return std::nullopt;
                if (!was_established) {
                    mcp_log(fmt::format("handshake failed: Send message error {}, when {}",
                                        written.error().message(), step.when));
                    return 1;
                }
                return 0;
            }
            case SessionStep::Kind::Cancel: running_.cancel(step.call.id); return std::nullopt;
            case SessionStep::Kind::Call: {
                if (runner_.prepare && !prepared_) {
                    runner_.prepare();
                    prepared_ = true;
                }
                auto pending = std::make_shared<PendingCall>(std::move(step.call));
                running_.add(pending);
                pool_.submit(
                    [this, pending] {
                        // A call cancelled while it waited for a thread never starts.
                        std::string line = pending->call.cancel->load() ? std::string() : run_call(runner_, *pending);
                        if (running_.finish(pending)) (void)writer_.write_line(std::move(line));
                    },
                    [this, pending](std::string_view why) {
                        if (!running_.finish(pending)) return;
                        (void)writer_.write_line(call_failure_reply(
                            *pending, fmt::format("no worker thread could be started: {}", why)));
                    });
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    McpSession session_;
    const ToolRunner& runner_;
    bool prepared_ = false;
    Channel& channel_;
    LineWriter writer_;
    RunningCalls running_;
    CallPool pool_;
};

int run_mcp_session(bool open_editor, const ToolRunner& runner, Channel& channel) {
    const ToolServer server(open_editor);
    SessionLoop loop(server, runner, channel);
    return loop.run();
}

}  // namespace

void mcp_log(std::string_view message) {
    log_problem(fmt::format("mcp: {}", message));
    write_stderr(fmt::format("zentaruko-cli mcp: {}\n", message));
}

int serve_mcp(bool open_editor, const ToolRunner& runner) {
    auto channel = open_channel();
    if (!channel) {
        mcp_log(fmt::format("cannot start: {}", channel.error().message()));
        return 1;
    }
    return run_mcp_session(open_editor, runner, *channel);
}

}  // namespace zk
