#pragma once
// The shared log file zentaruko.log in the state folder: one line per event,
// "[SECONDS.MMM] TEXT", appended by every process without a lock, and
// started anew once it has grown past LOG_SIZE_LIMIT bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_stamp.hpp"

namespace zk {

inline constexpr std::uint64_t LOG_SIZE_LIMIT = 262'144;

std::optional<std::filesystem::path> log_file_path();

// Control characters but the tab, and backslashes, become escapes ("\n",
// "\x1b", "\\"), so no logged text can start a line of its own or forge a
// "problem:" line.
std::string escape_log_text(std::string_view text);
// One complete line, line feed included.
std::string format_log_line(std::string_view text, SystemTime now);

// Never fails towards the caller; a line that cannot be written is lost.
void append_log_line(std::string_view text);
void log_problem(std::string_view text);

// Whether a log line is a "problem: " or "panic: " line stamped at or after
// `since` (Unix seconds).
bool is_recent_problem_line(std::uint64_t since, std::string_view line);

}  // namespace zk
