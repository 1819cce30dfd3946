#include "ui/editor/framework/job.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/engine/run_one.hpp"
#include "ops/runner/run_edit.hpp"
#include "ui/media/file_problem.hpp"
#include "ui/workers/workers.hpp"
#include "platform/log.hpp"

namespace zk {

EditJob::EditJob(ToolInventory tools, std::vector<FaceBytes> fonts, std::vector<std::filesystem::path> inputs,
                 std::filesystem::path output_folder, Edit edit)
    : tools_(std::move(tools)),
      fonts_(std::move(fonts)),
      inputs_(std::move(inputs)),
      output_folder_(std::move(output_folder)),
      edit_(std::move(edit)) {}

namespace {

std::mutex g_later_mutex;
std::optional<LaterInventory> g_later;

bool same_inventory(const ToolInventory& a, const ToolInventory& b) {
    return a.capabilities == b.capabilities && a.ffmpeg == b.ffmpeg && a.ghostscript == b.ghostscript &&
           a.libreoffice == b.libreoffice && a.office_worker == b.office_worker;
}

// The later inventory when `held` is the located one it stands in for.
std::optional<LaterInventory> later_for(const ToolInventory& held) {
    std::lock_guard lock(g_later_mutex);
    if (!g_later || !same_inventory(g_later->located, held)) return std::nullopt;
    return g_later;
}

}  // namespace

void inventory_comes_later(std::optional<LaterInventory> later) {
    std::lock_guard lock(g_later_mutex);
    g_later = std::move(later);
}

ToolInventory inventory_for_job(const ToolInventory& held) {
    const auto later = later_for(held);
    return later ? later->wait() : held;
}

ToolInventory inventory_now(const ToolInventory& held) {
    const auto later = later_for(held);
    if (!later) return held;
    return later->if_ready().value_or(held);
}

bool CapabilityCheck::operator()(const ToolInventory& held) const {
    if (known_) return *known_;
    if (const auto later = later_for(held)) {
        const auto ready = later->if_ready();
        if (!ready) return false;
        known_ = has_capability(ready->capabilities, name_);
    } else {
        known_ = has_capability(held.capabilities, name_);
    }
    return *known_;
}

EngineResult<std::filesystem::path> EditJob::run(const CancelFlag& cancel, const ProgressFn& progress) {
    const ToolInventory tools = inventory_for_job(tools_);
    const EditEnv env{tools, fonts_};
    for (const std::filesystem::path& input : inputs_)
        if (auto refused = not_a_regular_file_text(input)) {
            failure_words_ = edit_failure_words(std::span(&input, 1), EditError::failed(*refused));
            return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, *refused));
        }
    failure_words_.reset();
    auto made = run_edit(edit_, inputs_, output_folder_, env, cancel, progress);
    if (made) {
        if (made->empty()) return std::unexpected(EngineError::not_a_conversion(std::string(edit_name(edit_))));
        notes_.clear();
        for (const std::filesystem::path& path : *made)
            for (std::string& note : take_job_notes(path)) notes_.push_back(std::move(note));
        return made->front();
    }
    const EditError& e = made.error();
    failure_words_ = edit_failure_words(inputs_, e);
    switch (e.kind) {
    case EditError::Kind::MissingTool: return std::unexpected(EngineError::tool_not_found(e.text));
    case EditError::Kind::Cancelled: return std::unexpected(EngineError::cancelled());
    default: return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, e.display()));
    }
}

BuiltJob submit_job(const EditorContext& context, Edit edit, std::vector<std::filesystem::path> inputs,
                    ToolInventory tools, std::vector<FaceBytes> fonts) {
    if (inputs.empty()) return std::unexpected(std::string(NO_INPUT_FILE));
    std::filesystem::path folder = output_dir_for(context.settings.output, inputs.front());
    return std::make_unique<EditJob>(std::move(tools), std::move(fonts), std::move(inputs), std::move(folder),
                                     std::move(edit));
}

std::optional<TextKey> edit_failure_words(std::span<const std::filesystem::path> inputs, const EditError& error) {
    if (error.kind != EditError::Kind::Failed) return std::nullopt;
    for (const std::filesystem::path& input : inputs)
        if (const auto problem = media_file_problem(input, error.text)) return file_problem_key(*problem);
    if (!error.tool.empty()) return TEXT_NOT_MADE;
    return std::nullopt;
}

std::string job_failure_text(const EngineError& error) {
    if (error.kind == EngineErrorKind::ToolFailed) return error.text;
    return error.message();
}

void editor_job_worker(std::unique_ptr<EditorJob> job, Sender<EditorJobMessage> sender,
                       std::shared_ptr<CancelFlag> cancel, const std::function<void()>& repaint) {
    const ProgressFn progress = [&](const Progress& p) {
        sender.send(EditorJobMessage{p});
        if (repaint) repaint();
    };
    auto answer = job->run(*cancel, progress);
    JobFinished finished;
    if (!answer) {
        finished.made = job->made_before_failure();
        finished.words = answer.error().kind == EngineErrorKind::Cancelled ? TEXT_CANCELLED : job->failure_words();
    } else {
        finished.notes = job->notes();
    }
    job.reset();  // its clean-up ends before the window hears the answer
    if (answer) {
        finished.result = std::move(*answer);
    } else {
        if (answer.error().kind != EngineErrorKind::Cancelled)
            log_problem(fmt::format("editor: {}", answer.error().message()));
        finished.result = job_failure_text(answer.error());
    }
    sender.send(EditorJobMessage{std::move(finished)});
    sender.close();
    if (repaint) repaint();
}

}  // namespace zk
