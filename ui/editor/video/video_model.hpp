#pragma once
// What the video editors' models share: the preview of the one file, the
// tool inventory its job gets, whether the probe has reported a file with a
// picture (and sound), the log line of a file that cannot be edited, and
// the job of an edit on the file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/catalog.hpp"
#include "core/media/media_facts.hpp"
#include "ops/edit/edit.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/video_preview.hpp"

namespace zk {

// The preview an editor window shows: FFmpeg's probe, the sound device,
// the steady clock.
std::unique_ptr<VideoPreview> make_video_preview(const EditorStart& start);

class VideoEditorModel : public EditorModel {
public:
    VideoEditorModel(std::string_view tool, std::unique_ptr<VideoPreview> preview, std::filesystem::path input,
                     ToolInventory tools);
    VideoEditorModel(std::string_view tool, const EditorStart& start);

    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 22; }
    bool scrolls() const override { return false; }
    // A file that plays but is cut short says so before anything is tried.
    std::optional<TextKey> notice_words() const override;

    // The per-frame step of the preview; the repaint delay it wants. Once
    // the probe has failed or found no picture, says why in the log.
    std::optional<double> update();

    VideoPreview& preview() { return *preview_; }
    const VideoPreview& preview() const { return *preview_; }
    const std::filesystem::path& input() const { return input_; }
    // The probe's facts of a file with a picture; none before, or else.
    const MediaFacts* video_facts() const;
    bool has_sound() const;

protected:
    BuiltJob submit(const EditorContext& context, Edit edit) const;
    const ToolInventory& tools() const { return tools_; }

private:
    std::string tool_;
    std::unique_ptr<VideoPreview> preview_;
    std::filesystem::path input_;
    ToolInventory tools_;
    bool noted_ = false;
};

}  // namespace zk
