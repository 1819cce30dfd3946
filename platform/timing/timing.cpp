#include "platform/timing/timing.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace zk {
namespace {

std::chrono::steady_clock::time_point start_instant() {
    // A function-local static is initialised exactly once, whichever thread comes first.
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

void fix_start_instant() { (void)start_instant(); }

std::string timing_text(std::chrono::steady_clock::duration elapsed, std::string_view label) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return fmt::format("+{} ms: {}", ms, label);
}

void log_timing(std::string_view label) {
    const auto start = start_instant();
    const std::string text = timing_text(std::chrono::steady_clock::now() - start, label);
    append_log_line(text);
    if (std::getenv(TIMING_VARIABLE)) {
        const std::string line = text + "\n";
        // One write, so that lines of several threads do not interleave.
        (void)fwrite(line.data(), 1, line.size(), stderr);
        fflush(stderr);
    }
}

}  // namespace zk
