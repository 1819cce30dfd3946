#pragma once
// Runs FFmpeg, Ghostscript and the other outside programs on files: argument
// lists from the catalogue's templates, progress from FFmpeg's report, the
// end of the error output as the failure message, cancellation by group kill
// (all through the process layer's one run loop), work files from
// core/output's exclusive helpers.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/ghostscript_ahead.hpp"
#include "core/runner/progress.hpp"
#include "platform/process/process.hpp"

namespace zk {

namespace fs = std::filesystem;

// How an output path reaches the program.
enum class OutputForm {
    Single,       // one file, named literally
    PagePattern,  // a "%03d" pattern already escaped with `escape_percent`
};

// The kind's fixed leading arguments followed by the expanded template. An
// element exactly "{in}" becomes every input, "{out}" the output; paths are
// made absolute. FFmpeg gets "file:" paths and only the file and pipe
// protocols, and single picture outputs are never read as a pattern;
// Ghostscript gets "%" doubled in a single output path.
std::vector<std::string> tool_arguments(ToolKind kind, std::span<const std::string_view> tmpl,
                                        std::span<const fs::path> inputs, const fs::path& output,
                                        OutputForm form = OutputForm::Single);
std::vector<std::string> tool_arguments(ToolKind kind, std::span<const std::string> tmpl,
                                        std::span<const fs::path> inputs, const fs::path& output,
                                        OutputForm form = OutputForm::Single);

// The names a program gets for its inputs and its output. Ghostscript reads
// parts of a path as devices or pipes ("%pipe%x", "|x", "%handle%x") and
// refuses the whole path, in any folder and even with "%" doubled, so it
// never sees the user's names: links of our own in a private 0700 temporary
// folder lead to the real inputs and to the output (a work file, or the work
// folder of a per-page run). Other programs get the paths as given. The
// links go with the value.
class ToolNames {
public:
    static EngineResult<ToolNames> make(ToolKind kind, std::span<const fs::path> inputs, const fs::path& output);
    ToolNames(ToolNames&& other) noexcept;
    ToolNames& operator=(ToolNames&&) = delete;
    ~ToolNames();
    std::span<const fs::path> inputs() const { return inputs_; }
    const fs::path& output() const { return output_; }
    bool linked() const { return !folder_.empty(); }

private:
    ToolNames() = default;
    fs::path folder_;
    std::vector<fs::path> inputs_;
    fs::path output_;
};

// A start ready to go: standard input from /dev/null, output and error piped.
ProcessSpec make_tool_command(const fs::path& program, std::vector<std::string> args,
                              bool below_normal_priority);

// The fraction an "out_time_us=" progress line gives, raised to 0 and
// lowered to 0.99; nothing for other lines, unreadable values or no duration.
std::optional<float> progress_fraction(std::string_view line, std::optional<double> duration);

// The message of a failed run from its collected error output: the last
// non-empty line that names a cause (FFmpeg's closing "Conversion failed!"
// and the like are passed over while an earlier line says more), without
// FFmpeg's "[component] " tag, at most 140 characters.
std::string tool_error_text(std::string_view error_output);

// ToolFailed "FFmpeg" with the line of output that a caller collected
// itself which names the cause (as tool_error_text picks it), trimmed and
// whole; "no output" when there is none.
EngineError ffmpeg_error_from_output(std::string_view output);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Runs the program to its end, reporting Busy, FFmpeg's fractions and 1.0 on
// success. Fails with ToolFailed (start failure, non-zero exit, a signal named), Cancelled
// (the child's group is killed and reaped) or Io.
EngineResult<void> run_tool_process(ToolKind kind, const fs::path& program,
                                    std::vector<std::string> args, std::optional<double> duration,
                                    const CancelFlag& cancel, const ProgressFn& progress);

// The process's one Ghostscript started ahead: the next run of that
// program takes it instead of starting one (its arguments must fit a file of
// arguments, or it is killed and the run starts its own). Dropping it kills
// a child that no run took.
void keep_ghostscript_ahead(GhostscriptAhead ahead);
std::optional<GhostscriptAhead> take_ghostscript_ahead(const fs::path& program);
void drop_ghostscript_ahead();

// Whether what a program printed says it could not write for want of room:
// "No space left", or Ghostscript's "ioerror", after which it still exits 0.
bool tool_says_disk_full(ToolKind kind, std::string_view said);
// "no space left on the disk", as the system says it.
EngineError disk_full_error();

// As run_tool_process for a program that writes `output` from `inputs`: a
// clean exit that leaves it empty or missing fails with what the program
// said, or "nothing was written". Ghostscript's exit code says nothing of
// its writes: a run that printed "ioerror" or "No space left" fails with
// "no space left on the disk", and a PDF it made from PDFs must open with
// their pages (short on a full disk: the same failure). `input_pages` are
// their pages when the caller has counted them, else they are read here.
EngineResult<void> run_tool_to_file(ToolKind kind, const fs::path& program, std::vector<std::string> args,
                                    std::span<const fs::path> inputs, std::optional<std::size_t> input_pages,
                                    const fs::path& output,
                                    std::optional<double> duration, const CancelFlag& cancel,
                                    const ProgressFn& progress);

// A per-page run: the program writes numbered files into `work_folder`,
// which are then placed as one file or a folder of files. Ghostscript's
// pages of PDF inputs must be as many as theirs and none empty. The folder is
// this run's own: one made by `create_work_dir`, or, when nothing is at
// the path yet, made here exclusively. It is removed unless it becomes the
// result.
EngineResult<fs::path> run_tool_action(ToolKind kind, std::span<const std::string_view> tmpl,
                                       std::string_view suffix, const fs::path& program,
                                       std::span<const fs::path> inputs, const fs::path& work_folder,
                                       const fs::path& out_folder, std::string_view stem,
                                       std::string_view ext, std::optional<double> duration,
                                       const CancelFlag& cancel, const ProgressFn& progress);

// A self-contained outside-program job, built by compress and the edits.
struct ToolJob {
    ToolKind tool = ToolKind::FFmpeg;
    std::vector<std::string> args;  // the argument template
    std::vector<fs::path> inputs;   // at least one
    std::string suffix;             // added to the output stem
    std::string out_ext;            // without dot
    bool per_page = false;          // numbered files through "%03d"
    std::optional<double> duration; // seconds, for FFmpeg's progress
    // The PDF inputs' pages together, when the caller has counted them
    // already: what a Ghostscript output must hold.
    std::optional<std::size_t> input_pages;
};

// The output path: a file, or a folder for per-page jobs.
EngineResult<fs::path> run_tool_job(const ToolJob& job, const fs::path& out_folder,
                                    const ToolInventory& inventory, const CancelFlag& cancel,
                                    const ProgressFn& progress);

// A job on one input that writes one file named STEM + suffix + "." + out_ext.
ToolJob compress_tool_job(const fs::path& input, std::vector<std::string> args,
                          std::string out_ext, ToolKind tool, std::optional<double> duration,
                          std::string suffix);

// A short run with both streams collected (probes, listings), under a time
// limit and the cancel flag. A start failure is the system error.
struct ToolCapture {
    std::chrono::milliseconds timeout{60000};
    std::size_t err_tail = 256u << 10;
    std::size_t out_limit = 64u << 20;
    bool stop_at_out_limit = false;  // end the run (OutputLimit) instead of dropping the rest
};
IoResult<CapturedRun> capture_tool(const fs::path& program, std::vector<std::string> args,
                                   const CancelFlag& cancel, const ToolCapture& limits = {});

// The path of an input or output as FFmpeg must get it: absolute, "file:".
std::string ffmpeg_path_arg(const fs::path& path);

// "-i" and the input for a command built without a template, with what
// every FFmpeg input gets: only the file and pipe protocols, and a picture
// name never read as a frame pattern.
std::vector<std::string> ffmpeg_input_args(const fs::path& input);

}  // namespace zk
