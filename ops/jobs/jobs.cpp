/*
 * Runs a plan over a list of inputs and reports what each job came to. Zip plans and edits over
 * all files run once on the calling thread; other plans go to a pool whose workers claim input
 * indexes from a shared counter and send messages over a channel to the calling thread, which
 * fills one slot per input. Exceptions and errors from the layers below are turned into job
 * failures along the way. The remaining functions choose the worker count beforehand, and pair
 * results with inputs or reduce them to an exit code afterwards.
 */
#include "ops/jobs/jobs.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "core/archive/archive.hpp"
#include "core/engine/routes.hpp"
#include "core/engine/run_one.hpp"
#include "ops/jobs/routes.hpp"
#include "ops/runner/run_edit.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Longest wait for a message before the collector ticks anyway, kept just under the eighth of a
// second that JobEvents states.
constexpr auto COLLECT_WAIT = std::chrono::milliseconds(120);

// Joins several lambdas into one visitor for std::visit. A lambda naming the plan type wins over a
// generic const auto& one, so the generic one serves as the fallback.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Only an EditPlan can qualify, by the multi flag of its catalogue entry; for other plans get_if
// gives null and the answer is false.
bool takes_all_files(const JobPlan& plan) {
    const auto* edit = std::get_if<EditPlan>(&plan);
    return edit && catalog_entry(edit->edit).multi;
}

// Turns anything thrown into a Failed result. An exception leaving a worker's thread function
// would end the whole process, and the worker would never report JobDone or sign off the channel.
JobResult guarded_job(const JobContext& context, const fs::path& input, const ProgressFn& progress) {
    try {
        return run_batch_job(context, input, context.cancel, progress);
    } catch (const std::exception& e) {
        return std::unexpected(error_with_message(FailureKind::Failed, e.what()));
    } catch (...) {
        return std::unexpected(error_with_message(FailureKind::Failed, "the job ended abnormally"));
    }
}

// Needs at least one input: the result folder is taken from the first. Progress is dropped,
// because no single input's index would fit it.
JobResult run_all_files_edit(const JobContext& context, const Edit& edit, std::span<const fs::path> inputs) {
    const EditEnv env{context.tools, context.fonts};
    try {
        return collect_job_results(run_edit(edit, inputs, context.folder_of(inputs.front()), env, context.cancel,
                                            [](const Progress&) {}));
    } catch (const std::exception& e) {
        return std::unexpected(error_with_message(FailureKind::Failed, e.what()));
    }
}

// Serves both a run over all inputs and a single-input job, so the list must not be empty; the
// first input decides the folder.
JobResult run_zip(const JobContext& context, std::span<const fs::path> inputs) {
    const std::vector<fs::path> paths(inputs.begin(), inputs.end());
    auto made = error_text(compress_to_zip(paths, context.folder_of(inputs.front())));
    if (!made) return std::unexpected(error_with_message(FailureKind::Failed, made.error()));
    return *made;
}

// Runs the per-file jobs on worker threads; the calling thread collects.
void run_on_workers(const JobContext& context, std::span<const fs::path> inputs, std::size_t workers,
                    const JobEvents& events, std::vector<std::optional<JobResult>>& slots) {
    // The next unclaimed input index, shared by the workers.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // Expects one sender_done per worker asked for, and closes after the last. With 4 asked for
    // and the third thread failing to start, two are signed off at once and the two running
    // threads account for the rest.
    Channel<WorkerMessage> channel(workers);
    // Declared after the counter, the flag and the channel so that it is destroyed first: jthread
    // joins on destruction, while everything the workers refer to still exists.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&] { batch_worker_loop(context, inputs, next, stop, channel); });
        } catch (const std::system_error&) {
            // Fewer workers than asked for still do every job.
            for (std::size_t missing = i; missing < workers; ++missing) channel.sender_done();
            break;
        }
    }
    if (threads.empty()) batch_worker_loop(context, inputs, next, stop, channel);

    // Collects until the channel closes. A timeout matches neither check and falls through to the
    // tick, so the caller can redraw while long jobs stay silent.
    for (;;) {
        std::optional<WorkerMessage> message;
        const auto got = channel.receive(message, COLLECT_WAIT);
        if (got == Channel<WorkerMessage>::Wait::Closed) break;
        if (got == Channel<WorkerMessage>::Wait::Value) {
            // The listener must hear the message before the next step moves the result out of it.
            // Slots are written by this thread alone and need no lock.
            if (events.message) events.message(*message);
            if (auto* done = std::get_if<JobDone>(&*message)) slots[done->index] = std::move(done->result);
        }
        if (events.tick) events.tick();
    }
}

}  // namespace

std::vector<FaceBytes> fonts_for_plan(const JobPlan& plan) {
    if (const auto* edit = std::get_if<EditPlan>(&plan); edit && std::holds_alternative<ImageAnnotate>(edit->edit))
        return text_mark_fonts();
    return {};
}

bool runs_once_over_all(const JobPlan& plan) { return std::holds_alternative<ZipPlan>(plan) || takes_all_files(plan); }

// Keeps only the first path, so a successful edit must have made at least one. Rewrapping it as a
// single-path result lets failure_of_edit_error do the mapping of errors to kinds.
JobResult collect_job_results(EditResult<std::vector<fs::path>> result) {
    EditResult<fs::path> first = result ? EditResult<fs::path>(std::move(result->front()))
                                        : EditResult<fs::path>(std::unexpected(std::move(result.error())));
    return failure_of_edit_error(first);
}

// Visits the plan and brings each operation's own result type to a JobResult. Exceptions are not
// caught here; guarded_job does that for the pool.
JobResult run_batch_job(const JobContext& context, const fs::path& input, const CancelFlag& cancel,
                        const ProgressFn& progress) {
    const fs::path folder = context.folder_of(input);
    const EditEnv env{context.tools, context.fonts};
    // TRY returns from this lambda with the failure, if there is one; otherwise the first of the
    // paths made is the job's result.
    const auto first_path = [](auto made) -> JobResult {
        auto paths = TRY(std::move(made));
        return std::move(paths.front());
    };
    return std::visit(
        Overloaded{
            [&](const ConvertPlan&) -> JobResult {
                // Looked up for each input, so files of different kinds can reach the same
                // extension by different actions, and one without a route fails alone.
                const auto action = TRY(find_conversion(input, context.to, context.tools));
                return first_path(run_cli_operation_on_file(*action, input, folder, context.tools, cancel, progress));
            },
            [&](const RunPlan& p) -> JobResult {
                return first_path(run_cli_operation_on_file(*p.action, input, folder, context.tools, cancel, progress));
            },
            [&](const CompressPlan& p) -> JobResult {
                return collect_job_results(run_edit(Edit(p.edit), std::span(&input, 1), folder, env, cancel, progress));
            },
            [&](const ExtractPlan& p) -> JobResult {
                // Without archives_only the file goes straight to the extractor, whose own error
                // text then becomes the message.
                if (p.archives_only && input_kind_of(input) != InputKind::Archive)
                    return std::unexpected(error_with_message(FailureKind::Unsupported, "not an archive Zentaruko unpacks"));
                auto made = error_text(extract_archive_noted(input, folder));
                if (!made) return std::unexpected(error_with_message(FailureKind::Failed, made.error()));
                return *made;
            },
            [&](const ZipPlan&) -> JobResult { return run_zip(context, std::span(&input, 1)); },
            [&](const EditPlan& p) -> JobResult {
                return collect_job_results(run_edit(p.edit, std::span(&input, 1), folder, env, cancel, progress));
            },
        },
        context.plan);
}

// Both flags are checked only between jobs: stop never interrupts a running job, while the cancel
// flag is also handed to the job itself.
void batch_worker_loop(const JobContext& context, std::span<const fs::path> inputs, std::atomic<std::size_t>& next,
                       std::atomic<bool>& stop, Channel<WorkerMessage>& channel) {
    while (!stop.load() && !context.cancel.load()) {
        // The atomic increment gives each index to exactly one worker. Workers may push the
        // counter past the end, which just ends their loops.
        const std::size_t index = next.fetch_add(1);
        if (index >= inputs.size()) break;
        channel.send(JobStarted{index});
        JobResult result = guarded_job(context, inputs[index],
                                       [&](const Progress& p) { channel.send(JobProgress{index, p}); });
        // Must come before the send, which moves the result away.
        drop_repeated_input(result, inputs[index]);
        // Stopping here rather than when the collector reads the result:
        // this worker must not take another job in between.
        if (!result && context.fail_fast) stop = true;
        channel.send(JobDone{index, std::move(result)});
    }
    // Sent however the loop ended; the collector keeps waiting until every worker has signed off.
    channel.sender_done();
}

// The answer sizes the pool through worker_count. Conversions and actions are judged by the first
// input alone, compress by all inputs; nullopt leads to the limit for built-in work.
std::optional<ToolKind> tool_of_run(const JobPlan& plan, std::span<const fs::path> inputs, std::string_view to,
                                    const ToolInventory& tools) {
    if (inputs.empty()) return std::nullopt;
    const fs::path& first = inputs.front();
    return std::visit(
        Overloaded{
            [&](const ConvertPlan&) -> std::optional<ToolKind> {
                // With no conversion for the first input there is no program to name; the error
                // itself surfaces later, when the job runs.
                const auto action = find_conversion(first, to, tools);
                if (!action) return std::nullopt;
                return tool_kind_for_file(**action, first, tools);
            },
            [&](const RunPlan& p) { return tool_kind_for_file(*p.action, first, tools); },
            [&](const CompressPlan&) -> std::optional<ToolKind> {
                const auto any = [&](std::initializer_list<InputKind> kinds) {
                    return std::ranges::any_of(inputs, [&](const fs::path& p) {
                        return std::ranges::find(kinds, input_kind_of(p)) != kinds.end();
                    });
                };
                // Media is asked about before PDF, so a mix of videos and PDFs counts as FFmpeg
                // work.
                if (any({InputKind::Video, InputKind::Audio})) return ToolKind::FFmpeg;
                if (any({InputKind::Pdf})) return ToolKind::Ghostscript;
                return std::nullopt;
            },
            [&](const EditPlan& p) { return catalog_entry(p.edit).tool; },
            [&](const auto&) -> std::optional<ToolKind> { return std::nullopt; },
        },
        plan);
}

// With 8 processors and plenty of jobs this gives 6 workers for built-in work, 4 for Ghostscript,
// 2 for FFmpeg and 1 for LibreOffice.
std::size_t worker_count(std::optional<ToolKind> tool, std::optional<std::uint64_t> jobs_option,
                         std::size_t processors, std::size_t jobs) {
    std::size_t count = std::min<std::size_t>(processors, 6);
    if (tool == ToolKind::FFmpeg) count = 2;
    else if (tool == ToolKind::Ghostscript) count = std::min<std::size_t>(processors, 4);
    else if (tool == ToolKind::LibreOffice) count = 1;
    // A requested count replaces the program's default, even upwards: 20 asked for on 8 processors
    // gives 16, for FFmpeg too.
    if (jobs_option && tool != ToolKind::LibreOffice)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(*jobs_option, 2 * static_cast<std::uint64_t>(processors)));
    // A request for 0 becomes 1, and 16 workers for 3 jobs become 3. The inner max keeps the upper
    // bound at 1 or more, since std::clamp requires it not to be below the lower one.
    return std::clamp<std::size_t>(count, 1, std::max<std::size_t>(jobs, 1));
}

// hardware_concurrency may return 0 when the number cannot be determined.
std::size_t processor_count() {
    const std::size_t processors = std::thread::hardware_concurrency();
    return processors == 0 ? 2 : processors;
}

// Plans that run once fill a single slot on this thread and raise no events; the others get one
// slot per input, which keeps results in input order whatever order the jobs finish in.
std::vector<JobResult> run_plan_on_inputs(const JobContext& context, std::span<const fs::path> inputs,
                                          std::size_t workers, const JobEvents& events) {
    std::vector<std::optional<JobResult>> slots;
    if (std::holds_alternative<ZipPlan>(context.plan)) {
        slots.push_back(run_zip(context, inputs));
    } else if (takes_all_files(context.plan)) {
        slots.push_back(run_all_files_edit(context, std::get<EditPlan>(context.plan).edit, inputs));
    } else {
        slots.resize(inputs.size());
        run_on_workers(context, inputs, workers, events, slots);
    }
    std::vector<JobResult> results;
    results.reserve(slots.size());
    for (auto& slot : slots) {
        // A slot is still empty when no worker took its job, because of a cancel or because
        // fail_fast stopped the run after a failure.
        if (slot) results.push_back(std::move(*slot));
        else
            results.push_back(std::unexpected(error_with_message(FailureKind::NotStarted,
                                                                 context.cancel.load() ? "cancelled" : "not started")));
    }
    return results;
}

// Any edit plan gives back its edit, whichever edit it is; the convert, run, extract and zip plans
// give none.
std::optional<Edit> size_checked_edit(const JobPlan& plan) {
    if (const auto* c = std::get_if<CompressPlan>(&plan)) return Edit(c->edit);
    if (const auto* edit = std::get_if<EditPlan>(&plan)) return edit->edit;
    return std::nullopt;
}

// Pairs result i with input i, so there must be at least as many inputs as results; a run over all
// files has one result, which goes with the first input.
std::vector<JobOutcome> job_outcomes(std::span<const fs::path> inputs, std::vector<JobResult> results,
                                     const Edit* checked) {
    std::vector<JobOutcome> outcomes;
    outcomes.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The result moves into the outcome here, so the steps below read it from there and not
        // from the list.
        JobOutcome outcome{inputs[i], std::move(results[i]), std::nullopt, {}};
        if (outcome.result) {
            if (checked) outcome.over_target = over_target_check(*checked, outcome.input, *outcome.result);
            outcome.notes = take_job_notes(*outcome.result);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// Cancelling outranks every result. Two missing converters among successes give 4; one missing
// converter and one unsupported file give 1.
int batch_exit_code(std::span<const JobResult> results, bool cancelled) {
    if (cancelled) return 130;
    // all_missing starts true and means something only once a failure is seen, which is why
    // any_failure is tested first.
    bool any_failure = false, all_missing = true;
    for (const auto& r : results) {
        if (r) continue;
        any_failure = true;
        all_missing = all_missing && r.error().kind == FailureKind::MissingConverter;
    }
    if (!any_failure) return 0;
    return all_missing ? 4 : 1;
}

}  // namespace zk
