#include "ui/editor/video/video_model.hpp"

#include <fmt/format.h>

#include "platform/log.hpp"
#include "ui/editor/framework/clock.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/kit/audio_device.hpp"

namespace zk {

std::unique_ptr<VideoPreview> make_video_preview(const EditorStart& start) {
    return std::make_unique<VideoPreview>(start.files.front(), start.tools, &default_audio_host(),
                                          [] { return SteadyClock{}.now(); });
}

VideoEditorModel::VideoEditorModel(std::string_view tool, std::unique_ptr<VideoPreview> preview,
                                   std::filesystem::path input, ToolInventory tools)
    : tool_(tool), preview_(std::move(preview)), input_(std::move(input)), tools_(std::move(tools)) {}

VideoEditorModel::VideoEditorModel(std::string_view tool, const EditorStart& start)
    : VideoEditorModel(tool, make_video_preview(start), start.files.front(), start.tools) {}

std::optional<double> VideoEditorModel::update() {
    auto repaint = preview_->update_video_preview();
    if (!noted_ && preview_->probe_answered()) {
        noted_ = true;
        if (const auto* failed = preview_->probe_failure())
            log_problem(fmt::format("{}: cannot open {}: {}", tool_, input_.string(), *failed));
        else if (!preview_->facts()->has_video)
            log_problem(fmt::format("{}: {} has no video stream", tool_, input_.string()));
    }
    return repaint;
}

std::optional<TextKey> VideoEditorModel::notice_words() const {
    const auto problem = preview_->file_problem();
    if (!problem || !preview_->facts()) return std::nullopt;
    return file_problem_key(*problem);
}

const MediaFacts* VideoEditorModel::video_facts() const {
    const MediaFacts* f = preview_->facts();
    return f && f->has_video ? f : nullptr;
}

bool VideoEditorModel::has_sound() const {
    const MediaFacts* f = preview_->facts();
    return f && f->has_audio;
}

BuiltJob VideoEditorModel::submit(const EditorContext& context, Edit edit) const {
    return submit_job(context, std::move(edit), {input_}, tools_);
}

}  // namespace zk
