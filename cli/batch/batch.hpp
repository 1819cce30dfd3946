#pragma once
// The making commands of `zentaruko-cli` over all their files: the plan of
// what each job does, the inputs, one job per file on worker threads sized
// by the outside program the jobs start (or one job over all files), the
// answer in input order and the exit code.
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/args/args.hpp"
#include "cli/batch/channel.hpp"
#include "cli/batch/progress_display.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/progress.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_error.hpp"
#include "platform/fonts/fonts.hpp"

namespace zk {

struct ConvertPlan {};  // the target extension stays in the context
struct RunPlan {
    const Action* action = nullptr;
};
struct CompressPlan {
    Compress edit;
};
struct ExtractPlan {};
struct ZipPlan {};
struct EditPlan {
    Edit edit;
};

using JobPlan = std::variant<ConvertPlan, RunPlan, CompressPlan, ExtractPlan, ZipPlan, EditPlan>;

// What the command line asks of each file; a usage error before anything runs.
std::expected<JobPlan, CliError> job_plan_of(const CliArgs& args);

// The `--params` file read as the parameters of CHOSEN's edit.
std::expected<Edit, CliError> edit_from_params_file(const std::filesystem::path& file, const Edit& chosen);

// The compress edit of `--strong`, `--target`, `--max-side`, `--half` and `--height`.
Compress compress_edit_of(const CliArgs& args);

// Shared read-only by every job of a run.
struct BatchContext {
    const CliArgs& args;
    const JobPlan& plan;
    std::string to;  // empty without --to
    const ToolInventory& tools;
    const CancelFlag& cancel;
    std::span<const FaceBytes> fonts;
};

struct JobStarted {
    std::size_t index = 0;
};
struct JobProgress {
    std::size_t index = 0;
    Progress progress;
};
struct JobDone {
    std::size_t index = 0;
    JobResult result;
};
using WorkerMessage = std::variant<JobStarted, JobProgress, JobDone>;

// One job on one input, on a worker thread.
JobResult run_batch_job(const BatchContext& context, const std::filesystem::path& input, const CancelFlag& cancel,
                        const ProgressFn& progress);

// The first path an edit made, or its error as a job failure.
JobResult collect_job_results(EditResult<std::vector<std::filesystem::path>> result);

// The body of one worker: takes job indexes from `next` until they run out,
// the stop flag or the cancel flag is set, and reports on the channel. A
// failure under `--fail-fast` sets the stop flag.
void batch_worker_loop(const BatchContext& context, std::span<const std::filesystem::path> inputs,
                       std::atomic<std::size_t>& next, std::atomic<bool>& stop,
                       Channel<WorkerMessage>& channel);

// The program the jobs of the run will start, judged on the inputs once.
std::optional<ToolKind> tool_of_run(const JobPlan& plan, std::span<const std::filesystem::path> inputs,
                                    std::string_view to, const ToolInventory& tools);

// Workers for the program: FFmpeg 2, Ghostscript up to 4, LibreOffice 1,
// built-in work up to 6 (of `processors`); `-j N` asks for N up to twice
// the processors, except for LibreOffice; never more than the jobs.
std::size_t worker_count(std::optional<ToolKind> tool, std::optional<std::uint64_t> jobs_option,
                         std::size_t processors, std::size_t jobs);

// 130 after Ctrl+C; else 0 when nothing failed, 4 when every failure is a
// missing converter, 1 otherwise.
int batch_exit_code(std::span<const JobResult> results, bool cancelled);

// The whole run: its exit code (0, 1, 4 or 130) or the error that ends it
// before any job.
std::expected<int, CliError> run_making_command(const CliArgs& args);

}  // namespace zk
