#pragma once
// The problem report apart from drawing: the failures the log recorded in
// the last seven days, the end of the log, the body that "Copy log" puts on
// the clipboard and the mail link, kept short enough for mail programs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/texts/texts.hpp"

namespace zk {

// Where reports go; one place to change it.
inline constexpr std::string_view SUPPORT_ADDRESS = "support@zentaruko.app";
inline constexpr std::size_t REPORT_PROBLEM_LINES = 20;
inline constexpr std::size_t REPORT_LOG_LINES = 40;
// Longer links are cut off or refused by some mail programs.
inline constexpr std::size_t MAIL_LINK_MAX_BYTES = 1800;
inline constexpr std::uint64_t REPORT_WINDOW_SECONDS = 7 * 24 * 3600;
// The log starts anew past 256 KiB; a file far larger is not ours to read.
inline constexpr std::uint64_t REPORT_LOG_READ_LIMIT = 4 * 1024 * 1024;

struct ReportData {
    std::string subject;
    std::string prompt;
    std::deque<std::string> problems;  // the last REPORT_PROBLEM_LINES, oldest first
    std::string header;
    std::deque<std::string> log_tail;  // the last REPORT_LOG_LINES, oldest first
    std::size_t count = 0;             // every recent problem line
    std::optional<std::filesystem::path> log_file;  // when the log could be read
};

struct RecentProblems {
    std::size_t count = 0;
    std::deque<std::string> last;
};

// The log's lines: split at LF, a CR before it dropped, no final empty line.
std::deque<std::string> log_lines(std::string_view text);
// Problem and panic lines no older than seven days before `now` (seconds
// since 1970; a clock earlier than that counts every line).
RecentProblems count_recent_problems(std::string_view log_text, std::uint64_t now);
// The record of a log text (already decoded) at `now`.
ReportData build_report_data(std::string_view log_text, std::uint64_t now, Language language);
// The same from the log file as it is now: read without following a link
// and at most REPORT_LOG_READ_LIMIT bytes, invalid UTF-8 replaced; a log
// that is missing or cannot be read gives a report without log lines.
ReportData read_report_data(std::uint64_t now, Language language);
std::string build_report_body(const ReportData& report);
// LF as CR LF, then every byte but ASCII letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view text);
void drop_first_line(std::deque<std::string>& lines);
// "mailto:" link of at most MAIL_LINK_MAX_BYTES: the oldest log lines go
// first, then the oldest problem lines; prompt and header always stay.
std::string report_mail_link(ReportData report, std::string_view address = SUPPORT_ADDRESS);

}  // namespace zk
