#pragma once
// A Ghostscript started before its arguments are known. It reads them from
// a pipe, as a file of arguments ("@/proc/self/fd/4"), and waits there:
// loading its libraries and its first setup take about as long as we take
// to start and read the PDF, and so overlap it instead of following it.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/io.hpp"
#include "platform/process/process.hpp"

namespace zk {

class GhostscriptAhead {
public:
    // Started at below-normal priority, as every run of the tool is.
    static IoResult<GhostscriptAhead> start(const std::filesystem::path& program);

    GhostscriptAhead(GhostscriptAhead&&) noexcept = default;
    GhostscriptAhead& operator=(GhostscriptAhead&&) noexcept = default;
    // A child that never got its arguments is killed with its group.
    ~GhostscriptAhead() = default;

    const std::filesystem::path& program() const { return program_; }
    pid_t pid() const { return child_.pid(); }

    // Hands the arguments over and gives up the child, for the caller's run
    // loop; nothing when they cannot be handed (the child, which may have
    // ended already, is then still this value's, to be killed with it).
    std::optional<ChildProcess> give(std::span<const std::string> args);

private:
    GhostscriptAhead() = default;
    std::filesystem::path program_;
    UniqueFd args_;  // our end of the pipe
    // Last, so that it is killed before its pipe closes.
    ChildProcess child_;
};

// The arguments as Ghostscript reads them from a file of arguments: each in
// double quotes. Nothing when one holds what such a file cannot carry as it
// stands (a quote, a backslash, a line end or a NUL).
std::optional<std::string> ghostscript_argument_file(std::span<const std::string> args);

}  // namespace zk
