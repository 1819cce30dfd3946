#pragma once
// Start-up timing lines of the desktop windows: "+MS ms: LABEL", the whole
// milliseconds since the process's start instant, in the shared log and,
// when ZENTARUKO_TIMING is present (any value, empty included), on standard
// error too. Safe from any thread.
#include <chrono>
#include <string>
#include <string_view>

namespace zk {

inline constexpr const char* TIMING_VARIABLE = "ZENTARUKO_TIMING";

// Fixes the start instant unless it is fixed already; window runners call
// it when they start, and the first timing line does it otherwise.
void fix_start_instant();

void log_timing(std::string_view label);

// "+" MS " ms: " LABEL, MS the whole milliseconds of `elapsed`.
std::string timing_text(std::chrono::steady_clock::duration elapsed, std::string_view label);

}  // namespace zk
