/*
 * Turns the chosen files and the values of a form into one compress edit, and runs that edit on
 * each file in turn as a background job. The form side holds plain values that the view changes
 * directly; building a job freezes them into an edit and pairs each file with its output folder.
 * The job then works only from its own copies, calling the edit runner once per file and scaling
 * that file's progress into the whole. Its first result and its notes stay in the job after the
 * run, where they can be read even when the run ends in an error.
 */
#include "ui/editor/compress/compress_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/engine/run_one.hpp"
#include "core/settings/settings.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/runner/run_edit.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/canvas/reorder.hpp"

namespace zk {

namespace fs = std::filesystem;

RunEditFn edit_runner() {
    return [](const Edit& edit, std::span<const fs::path> inputs, const fs::path& folder, const EditEnv& env,
              const CancelFlag& cancel, const ProgressFn& progress) {
        return run_edit(edit, inputs, folder, env, cancel, progress);
    };
}

CompressBatchJob::CompressBatchJob(std::vector<std::pair<fs::path, fs::path>> items, ToolInventory tools, Edit edit,
                                   RunEditFn run)
    : items_(std::move(items)), tools_(std::move(tools)), edit_(std::move(edit)), run_(std::move(run)) {}

// The outcome depends on the count. With one file an error ends the run at once; with several it
// is collected and the loop goes on. The path is returned only if no file failed and at least one
// copy was made.
EngineResult<fs::path> CompressBatchJob::run(const CancelFlag& cancel, const ProgressFn& progress) {
    const std::size_t n = items_.size();
    const ToolInventory tools = inventory_for_job(tools_);
    const EditEnv env{tools};
    std::vector<std::string> failures;
    std::size_t saved = 0;
    // These two fields are read after the run, so anything left from an earlier run has to go
    // first.
    first_made_.reset();
    notes_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [input, folder] = items_[i];
        // Maps a fraction within file i to the whole batch. With four files, the second one half
        // done gives (1 + 0.5) / 4 = 0.375.
        const auto share = [&](float f) { return Progress::at((static_cast<float>(i) + f) / static_cast<float>(n)); };
        if (progress) progress(share(0));
        // A busy step has no fraction to use, so it counts as 0 and the bar stays at the start of
        // this file's share.
        const ProgressFn step = [&](const Progress& p) {
            if (progress) progress(share(p.is_busy() ? 0.0f : p.fraction));
        };
        auto made = run_(edit_, std::span<const fs::path>(&input, 1), folder, env, cancel, step);
        if (!made) {
            if (n == 1) {
                // A cancel stays a cancel: shown as such and not logged as a failure.
                if (made.error().kind == EditError::Kind::Cancelled) return std::unexpected(EngineError::cancelled());
                return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, made.error().display()));
            }
            failures.push_back(fmt::format("{}: {}", input.string(), made.error().display()));
            continue;
        }
        if (!made->empty()) {
            ++saved;
            if (!first_made_) first_made_ = made->front();
            // A copy that came out larger is kept, and said so, as the
            // command line does.
            const std::string name = made->front().filename().string();
            if (const auto over = over_target_check(edit_, input, made->front()))
                notes_.push_back(fmt::format("{} is {}; the file was kept", name, over_target_text(*over)));
            for (const fs::path& path : *made)
                for (const std::string& note : take_job_notes(path))
                    notes_.push_back(fmt::format("{}: {}", path.filename().string(), note));
        }
    }
    // Checked before the results, so a batch cancelled midway reports a cancel even if some files
    // failed or were saved. The first saved path stays available through made_before_failure.
    if (cancel.load()) return std::unexpected(EngineError::cancelled());
    if (failures.empty() && first_made_) return *first_made_;
    const std::string what = failures.empty() ? std::string("nothing came out") : fmt::format("{}", fmt::join(failures, "; "));
    // The count is raised to 1 for the case where no file failed but nothing was made. With three
    // files and one failure the final text begins "saved 2 of 3; 1 of 3 could not be compressed".
    std::string message =
        fmt::format("{} of {} could not be compressed: {}", std::max<std::size_t>(failures.size(), 1), n, what);
    if (saved > 0) message = fmt::format("saved {} of {}; {}", saved, n, message);
    return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, std::move(message)));
}

// Dividing bytes by 2e6 gives half the size in decimal megabytes: 90,000,000 bytes give 45, and
// 5,000,000 give 2.5, rounded to 3. An empty list or tiny files end at 1.
double megabyte_target_default(std::span<const std::uint64_t> sizes) {
    const std::uint64_t largest = sizes.empty() ? 0 : *std::ranges::max_element(sizes);
    const double half = std::max(static_cast<double>(largest) / 2e6, 0.1);
    return std::max(std::round(half), 1.0);
}

CompressEditor::CompressEditor(std::vector<fs::path> files_, ToolInventory tools_,
                               std::optional<Receiver<std::vector<std::optional<MediaFacts>>>> receiver)
    : probe_receiver(std::move(receiver)), files(std::move(files_)), tools(std::move(tools_)) {
    for (const auto& file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // A size that cannot be read is stored as 0, which keeps this list in step with files and
        // adds nothing to the total shown.
        file_sizes.push_back(ec ? 0 : size);
    }
}

std::unique_ptr<Editor> CompressEditor::make(const EditorStart& start) {
    return std::make_unique<CompressEditor>(start.files, start.tools, compress_probe_worker(start.files, start.tools));
}

// Only the form values go back; the files, their sizes and the probe's answer stay, so the editor
// remains ready without probing again.
void CompressEditor::reset() {
    image_size = 0;
    video_height = 0;
    strong = false;
    target_on = false;
    target_value = 50;
    target_in_percent = true;
}

bool CompressEditor::poll_probe() {
    std::optional<std::vector<std::optional<MediaFacts>>> answer;
    const Receive got = take_answer(probe_receiver, answer);
    // Assigned only when an answer came, so later polls do not wipe one already stored.
    if (answer) probes = std::move(answer);
    return got == Receive::Empty;
}

void CompressEditor::set_target_unit(bool percent) {
    // Choosing the current unit again must not overwrite a value the user has set.
    if (percent == target_in_percent) return;
    target_in_percent = percent;
    target_value = percent ? 50.0 : megabyte_target_default(file_sizes);
}

// At most one of the two targets is set, and neither while the target is off. image_size carries
// three meanings: 0 leaves the size alone, 1 asks for half, and anything larger is the longest
// side in pixels, so 1920 becomes max_side 1920.
Compress CompressEditor::compress_params() const {
    Compress c;
    if (target_on && target_in_percent) c.target_percent = target_value;
    if (target_on && !target_in_percent) c.target_mb = target_value;
    if (image_size > 1) c.max_side = image_size;
    c.half = image_size == 1;
    if (video_height != 0) c.video_height = video_height;
    c.strong = strong;
    return c;
}

BuiltJob CompressEditor::build_job(const EditorContext& context) const {
    std::vector<std::pair<fs::path, fs::path>> items;
    for (const auto& file : files) items.emplace_back(file, output_dir_for(context.settings.output, file));
    return std::make_unique<CompressBatchJob>(std::move(items), tools, Edit{compress_params()});
}

bool CompressEditor::has_kind(InputKind kind) const {
    return std::ranges::any_of(files, [&](const fs::path& f) { return input_kind_of(f) == kind; });
}

// Images alone never raise this. It does not feed into ready(), so it warns without blocking the
// job.
bool CompressEditor::tools_missing() const {
    const bool media = has_kind(InputKind::Video) || has_kind(InputKind::Audio);
    return (media && !tool_path(tools, ToolKind::FFmpeg)) ||
           (has_kind(InputKind::Pdf) && !tool_path(tools, ToolKind::Ghostscript));
}

std::string CompressEditor::header_text(Language language) const {
    if (files.size() == 1) return row_file_name(files.front());
    return ui_text_n(language, 250, files.size());
}

}  // namespace zk
