#include "ui/kit/timing.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/log.hpp"

namespace zk {
namespace {

std::chrono::steady_clock::time_point start_instant() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

void fix_start_instant() { (void)start_instant(); }

void log_timing(std::string_view label) {
    const auto start = start_instant();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string text = fmt::format("+{} ms: {}", ms.count(), label);
    append_log_line(text);
    if (std::getenv("ZENTARUKO_TIMING")) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace zk
