#pragma once
// The window of a video editor's model: every frame the preview's update,
// then the frame area (or the probe's status, which ends the frame), then
// the editor's own controls below it.
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/video/filmstrip.hpp"

namespace zk {

template <class Model>
class VideoModelEditor : public ModelEditor<Model> {
public:
    using ModelEditor<Model>::ModelEditor;

    void ui(const EditorContext& context) final {
        repaint_video(this->model_.update());
        if (!video_panel_top(this->model_.preview(), textures_, context, reserve())) return;
        controls(context.palette, context.language);
    }

protected:
    // The height kept below the frame for the controls.
    virtual float reserve() const = 0;
    virtual void controls(const Palette& palette, Language language) = 0;

    VideoTextures textures_;
};

}  // namespace zk
