#include "ui/settings_window/report_model.hpp"

#include <fmt/format.h>

#include "core/update/update.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {
constexpr std::string_view SYSTEM_TEXT = "linux x86_64";

void keep_last(std::deque<std::string>& lines, std::size_t n) {
    while (lines.size() > n) lines.pop_front();
}

std::string joined(const std::deque<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}
}  // namespace

std::deque<std::string> log_lines(std::string_view text) {
    std::deque<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

RecentProblems count_recent_problems(std::string_view log_text, std::uint64_t now) {
    const std::uint64_t cutoff = now >= REPORT_WINDOW_SECONDS ? now - REPORT_WINDOW_SECONDS : 0;
    RecentProblems out;
    for (auto& line : log_lines(log_text)) {
        if (!is_recent_problem_line(cutoff, line)) continue;
        ++out.count;
        out.last.push_back(std::move(line));
        keep_last(out.last, REPORT_PROBLEM_LINES);
    }
    return out;
}

ReportData build_report_data(std::string_view log_text, std::uint64_t now, Language language) {
    ReportData r;
    r.subject = fmt::format("Zentaruko {} on {}: problem report", RUNNING_VERSION, SYSTEM_TEXT);
    r.prompt = std::string(ui_text(language, 308));
    auto recent = count_recent_problems(log_text, now);
    r.count = recent.count;
    r.problems = std::move(recent.last);
    r.header = fmt::format("Zentaruko {}\n{}", RUNNING_VERSION, SYSTEM_TEXT);
    r.log_tail = log_lines(log_text);
    keep_last(r.log_tail, REPORT_LOG_LINES);
    return r;
}

ReportData read_report_data(std::uint64_t now, Language language) {
    std::string text;
    std::optional<std::filesystem::path> file = log_file_path();
    if (file) {
        if (auto read = read_state_file(*file, REPORT_LOG_READ_LIMIT)) text = to_valid_utf8(*read);
        else file.reset();
    }
    ReportData report = build_report_data(text, now, language);
    report.log_file = std::move(file);
    return report;
}

std::string build_report_body(const ReportData& report) {
    std::string out = report.prompt + "\n\n\n";
    if (!report.problems.empty())
        out += fmt::format("Problems recorded in the last 7 days: {}\n{}\n\n", report.count, joined(report.problems));
    out += report.header;
    if (!report.log_tail.empty()) out += "\n\nLog:\n" + joined(report.log_tail);
    return out;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    auto put = [&](unsigned char c) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) out.push_back(static_cast<char>(c));
        else out += fmt::format("%{:02X}", c);
    };
    for (unsigned char c : text) {
        if (c == '\n') put('\r');
        put(c);
    }
    return out;
}

void drop_first_line(std::deque<std::string>& lines) {
    if (!lines.empty()) lines.pop_front();
}

std::string report_mail_link(ReportData report, std::string_view address) {
    const std::string start = fmt::format("mailto:{}?subject={}&body=", address, percent_encode(report.subject));
    for (;;) {
        std::string link = start + percent_encode(build_report_body(report));
        if (link.size() <= MAIL_LINK_MAX_BYTES) return link;
        if (!report.log_tail.empty()) drop_first_line(report.log_tail);
        else if (!report.problems.empty()) drop_first_line(report.problems);
        // Prompt and header stay whole, however long the link gets.
        else return link;
    }
}

}  // namespace zk
