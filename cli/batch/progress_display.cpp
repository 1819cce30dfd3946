#include "cli/batch/progress_display.hpp"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

constexpr auto REDRAW_EVERY = std::chrono::milliseconds(200);
constexpr std::size_t LINE_LIMIT = 80;
constexpr std::size_t CUT_TO = 76;

std::string job_name(const std::filesystem::path& input) {
    const auto name = input.filename();
    return to_valid_utf8(name.empty() ? input.native() : name.native());
}

}  // namespace

std::string input_text(const std::filesystem::path& input) { return to_valid_utf8(input.native()); }

std::string working_line(std::size_t done, std::size_t total, const std::map<std::size_t, RunningJob>& running) {
    std::vector<std::string> pieces;
    for (const auto& [index, job] : running) {
        if (pieces.size() == 2) break;
        if (job.progress.is_busy()) {
            pieces.push_back(job.name);
        } else {
            const double percent = std::clamp(static_cast<double>(job.progress.fraction), 0.0, 1.0) * 100;
            pieces.push_back(fmt::format("{} {:.0f}%", job.name, percent));
        }
    }
    if (running.size() > 2) pieces.push_back(fmt::format("{} more", running.size() - 2));
    std::string line = fmt::format("[{}/{}] working: {}", done, total, fmt::join(pieces, ", "));
    std::u32string chars = decode_utf8(line);
    if (chars.size() >= LINE_LIMIT) {
        chars.resize(CUT_TO);
        line.clear();
        for (char32_t c : chars) append_utf8(line, c);
        line += "...";
    }
    return line;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressDisplay::ProgressDisplay(bool quiet, bool terminal, std::size_t total, Sink sink)
    : shown_(!quiet), terminal_(terminal), total_(total), sink_(std::move(sink)) {}

void ProgressDisplay::write(std::string_view text) {
    if (sink_) sink_(text);
    else write_stderr(text);
}

void ProgressDisplay::job_started(std::size_t index, const std::filesystem::path& input) {
    running_[index] = RunningJob{job_name(input), Progress::busy()};
}

void ProgressDisplay::job_progress(std::size_t index, const Progress& progress) {
    if (auto it = running_.find(index); it != running_.end()) it->second.progress = progress;
}

void ProgressDisplay::job_finished(std::size_t index, const std::filesystem::path& input, const JobResult& result) {
    running_.erase(index);
    ++done_;
    // Quiet leaves out what went well; a failure is always told.
    if (result && !shown_) return;
    if (result) write(clearing() + fmt::format("[{}/{}] {} -> {}\n", done_, total_, input_text(input), display_path(*result)));
    else write(clearing() + fmt::format("[{}/{}] {}: {}\n", done_, total_, input_text(input), result.error().message));
    last_drawn_.reset();
}

void ProgressDisplay::maybe_redraw(Clock::time_point now) {
    if (!shown_ || !terminal_ || running_.empty()) return;
    if (last_drawn_ && now - *last_drawn_ < REDRAW_EVERY) return;
    last_drawn_ = now;
    const std::string line = working_line(done_, total_, running_);
    const std::size_t width = decode_utf8(line).size();
    std::string text = "\r" + line;
    if (width_ > width) text.append(width_ - width, ' ');
    write(text);
    width_ = width;
}

std::string ProgressDisplay::clearing() {
    if (width_ == 0) return {};
    std::string text = "\r" + std::string(width_, ' ') + "\r";
    width_ = 0;
    return text;
}

void ProgressDisplay::clear_progress_line() {
    if (const std::string text = clearing(); !text.empty()) write(text);
}

void ProgressDisplay::print_above_progress(std::string_view text) {
    if (!shown_) return;
    write(clearing() + std::string(text) + "\n");
}

void ProgressDisplay::print_job_line(const std::filesystem::path& input, const JobResult& result) {
    if (result) print_above_progress(fmt::format("{} -> {}", input_text(input), display_path(*result)));
    else write(clearing() + fmt::format("{}: {}\n", input_text(input), result.error().message));
}

}  // namespace zk
