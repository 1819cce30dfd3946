/*
 * Runs one action over a batch of files on several threads that share one BatchState. A worker
 * claims the next entry index from an atomic counter, calls the batch's engine on it and feeds the
 * progress into a mean over the batch. The first failure sets a stop flag and is reported at once;
 * workers then start no further entry, while runs already under way go on to their end. The
 * calling thread works too, and it sends the success only after the other threads have joined.
 */
#include "ui/overlay/convert_job.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/engine/routes.hpp"
#include "core/engine/run_one.hpp"
#include "ops/jobs/jobs.hpp"
#include "platform/log.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// What the workers of one batch share.
struct BatchState {
    const ConvertBatch& batch;
    JobSender& sender;
    const CancelFlag& cancel;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex fractions_mutex;
    // One slot per entry, sized before the first worker starts, so the vector never grows while
    // threads use it.
    std::vector<float> fractions;
    std::mutex notes_mutex;
    std::vector<std::string> notes;
};

void report_batch_progress(BatchState& s, std::size_t i, const Progress& p) {
    const std::size_t n = s.fractions.size();
    // A lone entry passes its own state through, Busy included. In a larger batch a busy entry
    // counts as 0: four entries at 1, 0.5, 0 and busy give 0.375.
    if (n == 1) {
        if (p.is_busy()) s.sender.progress(WheelItemState::Busy, 0);
        else s.sender.progress(WheelItemState::Progress, p.fraction);
        return;
    }
    float mean = 0;
    {
        std::lock_guard lock(s.fractions_mutex);
        s.fractions[i] = p.is_busy() ? 0 : std::clamp(p.fraction, 0.0F, 1.0F);
        mean = std::accumulate(s.fractions.begin(), s.fractions.end(), 0.0F) / float(n);
    }
    s.sender.progress(WheelItemState::Progress, mean);
}

// For a failed tool the user gets the error's own text; the log line in convert_file_job uses
// message() for every kind.
std::string failure_text(const EngineError& e) {
    return e.kind == EngineErrorKind::ToolFailed ? e.text : e.message();
}

void convert_file_job(BatchState& s) {
    const ConvertBatch& b = s.batch;
    const std::size_t n = b.entries.size();
    for (std::size_t i = s.next.fetch_add(1); i < n; i = s.next.fetch_add(1)) {
        if (s.stop.load()) return;
        const ConvertEntry& entry = b.entries[i];
        const std::span<const fs::path> inputs =
            b.all_at_once ? std::span<const fs::path>(b.selection) : std::span<const fs::path>(&entry.file, 1);
        auto made = b.engine(*b.action, inputs, entry.out_folder, b.inventory, s.cancel,
                             [&](const Progress& p) { report_batch_progress(s, i, p); });
        // Fills the slot even if the engine never reported its end. It comes before the failure
        // below, since progress after a final message is dropped.
        report_batch_progress(s, i, Progress::at(1));
        if (made) {
            std::vector<std::string> taken = take_job_notes(*made);
            std::lock_guard lock(s.notes_mutex);
            s.notes.insert(s.notes.end(), taken.begin(), taken.end());
            continue;
        }
        const EngineError& e = made.error();
        if (e.kind != EngineErrorKind::Cancelled) log_problem(fmt::format("\tconvert: {}", e.message()));
        // The exchange lets one worker alone report: a second one that fails finds the flag set
        // and leaves quietly. A cancelled run is also sent as a failure, but not logged.
        if (s.stop.exchange(true)) return;
        s.sender.failure(failure_text(e));
        return;
    }
}

}  // namespace

EngineResult<fs::path> run_engine_on_file(const Action& action, std::span<const fs::path> inputs,
                                          const fs::path& out_folder, const ToolInventory& inventory,
                                          const CancelFlag& cancel, const ProgressFn& progress) {
    auto made = TRY(run_operation_on_file(action, inputs, out_folder, inventory, cancel, progress));
    // An engine success with an empty list becomes an error here, which keeps front() below valid.
    if (made.empty()) return std::unexpected(product_error("no output was made"));
    return std::move(made.front());
}

void convert_files_scoped(const ConvertBatch& batch, JobSender& sender, const CancelFlag& cancel) {
    BatchState s{batch, sender, cancel};
    s.fractions.assign(batch.entries.size(), 0.0F);
    {
        // The block's end joins the threads. Only after that may the notes be read without their
        // lock, and s must outlive every worker that refers to it.
        std::vector<std::jthread> workers;
        // Counting starts at 1 because the calling thread is a worker itself: 4 workers mean 3
        // threads, and both 0 and 1 mean none.
        for (std::size_t w = 1; w < std::max<std::size_t>(batch.workers, 1); ++w)
            workers.emplace_back([&s] { convert_file_job(s); });
        convert_file_job(s);
    }
    if (s.stop.load()) return;
    std::vector<std::string> notes = std::move(s.notes);
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    if (notes.empty()) sender.success();
    else sender.success(fmt::format("{}{}", MADE_BUT, notes.front()));
}

std::size_t conversion_workers(const Action& action, const fs::path& first, const ToolInventory& inventory,
                               std::size_t processors, std::size_t entries) {
    std::optional<ToolKind> kind;
    // The route of the first file decides for the whole batch, and a built-in route wins over the
    // action's own tool.
    if (!builtin_route(action, first, inventory).none()) kind = ToolKind::Builtin;
    else if (const ToolRun* run = action.tool_run(); run && run->tool != ToolKind::Builtin) kind = run->tool;
    // A built-in row without a built-in converter for this file, or
    // LibreOffice: one at a time.
    if (!kind || kind == ToolKind::LibreOffice) return 1;
    return worker_count(kind, std::nullopt, processors, entries);
}

}  // namespace zk
