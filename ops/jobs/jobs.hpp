#pragma once
// Jobs over many files: the plan of what each job does, one job on one
// input, the worker pool sized by the outside program the jobs start (or one
// job over all files), and what each file came to, with its notes and
// size-target check. The front doors only word the answers and draw progress.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/runner/progress.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/edit/edit.hpp"
#include "ops/jobs/channel.hpp"
#include "ops/jobs/job_failure.hpp"
#include "platform/fonts/fonts.hpp"

namespace zk {

struct ConvertPlan {};  // the target extension stays in the context
struct RunPlan {
    const Action* action = nullptr;
};
struct CompressPlan {
    Compress edit;
};
struct ExtractPlan {
    // Refuse files that are not archives before opening them, with the
    // command line's wording; the tool server lets the archive reader say it.
    bool archives_only = true;
};
struct ZipPlan {};
struct EditPlan {
    Edit edit;
};

using JobPlan = std::variant<ConvertPlan, RunPlan, CompressPlan, ExtractPlan, ZipPlan, EditPlan>;

// Shared read-only by every job of a run.
struct JobContext {
    const JobPlan& plan;
    std::string to;  // the conversion's target extension
    const ToolInventory& tools;
    const CancelFlag& cancel;
    std::span<const FaceBytes> fonts;
    // The folder a result of the input goes to.
    std::function<std::filesystem::path(const std::filesystem::path& input)> folder_of;
    bool fail_fast = false;
};

// The fonts the plan's jobs read: text marks need them, no other edit does.
std::vector<FaceBytes> fonts_for_plan(const JobPlan& plan);

// Zip and edits over all files make one result from every input.
bool runs_once_over_all(const JobPlan& plan);

// One job on one input, on a worker thread.
JobResult run_batch_job(const JobContext& context, const std::filesystem::path& input, const CancelFlag& cancel,
                        const ProgressFn& progress);

// The first path an edit made, or its error as a job failure.
JobResult collect_job_results(EditResult<std::vector<std::filesystem::path>> result);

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

// The body of one worker: takes job indexes from `next` until they run out,
// the stop flag or the cancel flag is set, and reports on the channel. A
// failure under `fail_fast` sets the stop flag.
void batch_worker_loop(const JobContext& context, std::span<const std::filesystem::path> inputs,
                       std::atomic<std::size_t>& next, std::atomic<bool>& stop, Channel<WorkerMessage>& channel);

// The program the jobs of the run will start, judged on the inputs once.
std::optional<ToolKind> tool_of_run(const JobPlan& plan, std::span<const std::filesystem::path> inputs,
                                    std::string_view to, const ToolInventory& tools);

// Workers for the program: FFmpeg 2, Ghostscript up to 4, LibreOffice 1,
// built-in work up to 6 (of `processors`); a count asked for takes up to
// twice the processors, except for LibreOffice; never more than the jobs.
std::size_t worker_count(std::optional<ToolKind> tool, std::optional<std::uint64_t> jobs_option,
                         std::size_t processors, std::size_t jobs);

// The processors this machine reports (2 when it reports none).
std::size_t processor_count();

// What the calling thread hears while a run goes on: every worker message
// as it comes, and a tick at least every eighth of a second.
struct JobEvents {
    std::function<void(const WorkerMessage&)> message;
    std::function<void()> tick;
};

// The whole run on `workers` threads (one job over every input for zip and
// edits over all files, whatever `workers` says); the calling thread
// collects and hears the events. One result per job, in input order; a job
// that never ran is NotStarted, "cancelled" when the cancel flag is set.
std::vector<JobResult> run_plan_on_inputs(const JobContext& context, std::span<const std::filesystem::path> inputs,
                                          std::size_t workers, const JobEvents& events = {});

// What one job came to, as every answer reports it.
struct JobOutcome {
    std::filesystem::path input;
    JobResult result;
    std::optional<OverTarget> over_target;  // a kept result over its size target
    std::vector<std::string> notes;         // what the conversion noticed
};

// The edit whose results may miss a size target: compress, as a plan of
// its own or as an edit; none for other plans.
std::optional<Edit> size_checked_edit(const JobPlan& plan);

// The outcomes of a run's results: the input of each job (the first input
// for a run over all of them), the size check against CHECKED, and the
// notes each result left (taken, so asked once).
std::vector<JobOutcome> job_outcomes(std::span<const std::filesystem::path> inputs, std::vector<JobResult> results,
                                     const Edit* checked);

// 130 after a cancel; else 0 when nothing failed, 4 when every failure is a
// missing converter, 1 otherwise.
int batch_exit_code(std::span<const JobResult> results, bool cancelled);

}  // namespace zk
