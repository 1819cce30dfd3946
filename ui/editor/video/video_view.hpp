#pragma once
// The window of a video editor's model: every frame the preview's update,
// then the frame area (or the probe's status, which ends the frame), then
// the editor's own controls below it.
#include <algorithm>

#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/video/filmstrip.hpp"

namespace zk {

// What a video editor window shows, for the benches and tests that watch it.
class ShowsVideo {
public:
    virtual ~ShowsVideo() = default;
    virtual const VideoPreview& shown_video() const = 0;
};

template <class Model>
class VideoModelEditor : public ModelEditor<Model>, public ShowsVideo {
public:
    using ModelEditor<Model>::ModelEditor;

    const VideoPreview& shown_video() const override { return this->model_.preview(); }

    void ui(const EditorContext& context) final {
        repaint_video(this->model_.update());
        // The controls' own height when they took more the frame before, so
        // that the panel never needs a scroll bar.
        const float kept = std::max(reserve(), controls_height_);
        const std::optional<FrameArea> area = video_panel_top(this->model_.preview(), textures_, context, kept);
        if (!area) return;
        over_frame(*area, context.palette);
        const float top = ImGui::GetCursorPosY();
        controls(context.palette, context.language);
        controls_height_ = ImGui::GetCursorPosY() - top + ImGui::GetStyle().ItemSpacing.y;
    }

protected:
    // The height kept below the frame for the controls, at the least.
    virtual float reserve() const = 0;
    virtual void controls(const Palette& palette, Language language) = 0;
    // What an editor draws over the frame or edits on it, before the controls.
    virtual void over_frame(const FrameArea&, const Palette&) {}

    VideoTextures textures_;

private:
    float controls_height_ = 0;
};

}  // namespace zk
