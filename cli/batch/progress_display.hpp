#pragma once
// What a batch shows on standard error while it runs: a line per finished
// job and, on a terminal only, one working line rewritten in place that
// names the first running files with their progress. Only the collecting
// thread uses it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/jobs/job_failure.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct RunningJob {
    std::string name;  // the input's final component
    Progress progress;
};

// "[DONE/TOTAL] working: a.mp4 12%, b.mp4, 1 more", cut to 76 characters
// and "..." when it would reach 80.
std::string working_line(std::size_t done, std::size_t total, const std::map<std::size_t, RunningJob>& running);

class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(std::string_view)>;

    // Shown unless quiet, where only failures are written; the working line
    // only when `terminal`. Writes go
    // to `sink` (standard error when empty), each line in one write.
    ProgressDisplay(bool quiet, bool terminal, std::size_t total, Sink sink = {});

    void job_started(std::size_t index, const std::filesystem::path& input);
    void job_progress(std::size_t index, const Progress& progress);
    // "[i/n] INPUT -> OUTPUT" or "[i/n] INPUT: MESSAGE"; a failure also when quiet.
    void job_finished(std::size_t index, const std::filesystem::path& input, const JobResult& result);
    // Draws the working line when it is due (every 200 ms at most).
    void maybe_redraw(Clock::time_point now = Clock::now());
    // Clears the working line, then the text and a line feed; nothing when quiet.
    void print_above_progress(std::string_view text);
    void clear_progress_line();
    // The line of a job that takes all the files: "INPUT -> OUTPUT" or
    // "INPUT: MESSAGE", the failure also when quiet.
    void print_job_line(const std::filesystem::path& input, const JobResult& result);

private:
    void write(std::string_view text);
    // The text that clears the working line; the line counts as cleared.
    std::string clearing();

    bool shown_;
    bool terminal_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::map<std::size_t, RunningJob> running_;
    std::size_t width_ = 0;
    std::optional<Clock::time_point> last_drawn_;
    Sink sink_;
};

// Standard error is a terminal.
bool stderr_is_terminal();

// The input as a job line shows it: the path as expanded, as text.
std::string input_text(const std::filesystem::path& input);

}  // namespace zk
