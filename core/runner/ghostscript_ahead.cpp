/*
 * Starts Ghostscript with a pipe as its argument file and hands the process over once its
 * arguments are known. A successful give closes the pipe and moves the child out, so it works
 * once. When give returns nothing, the caller starts a fresh process instead.
 */
#include "core/runner/ghostscript_ahead.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace zk {

IoResult<GhostscriptAhead> GhostscriptAhead::start(const std::filesystem::path& program) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
    UniqueFd read_end(ends[0]);
    GhostscriptAhead ahead;
    ahead.args_ = UniqueFd(ends[1]);
    ProcessSpec launch;
    launch.program = program;
    launch.args = {"@/proc/self/fd/4"};
    launch.pass_fd = read_end.get();
    launch.below_normal_priority = true;
    auto child = start_process(launch);
    if (!child) return std::unexpected(child.error());
    ahead.program_ = program;
    ahead.child_ = std::move(*child);
    return ahead;
}

std::optional<ChildProcess> GhostscriptAhead::give(std::span<const std::string> args) {
    const auto text = ghostscript_argument_file(args);
    if (!text || !args_.valid() || !child_.running()) return std::nullopt;
    // A child that ended meanwhile closed its end: the write fails and a
    // plain start will say what is wrong.
    if (!write_all(args_.get(), *text)) return std::nullopt;
    // Closing our end gives the reader its end of file; without it Ghostscript would go on waiting
    // for more arguments.
    args_.reset();
    return std::move(child_);
}

std::optional<std::string> ghostscript_argument_file(std::span<const std::string> args) {
    std::string text;
    for (const std::string& arg : args) {
        // The length 5 is spelled out because a plain literal would end at the NUL.
        if (arg.find_first_of(std::string_view("\"\\\n\r\0", 5)) != std::string::npos) return std::nullopt;
        if (!text.empty()) text += ' ';
        text += '"';
        text += arg;
        text += '"';
    }
    text += '\n';
    return text;
}

}  // namespace zk
