#pragma once
// The trim editor without its drawing: the kept stretch (start and an end
// that follows the clip's length until moved), the range handle a drag
// holds, typed times, the cut and the sound, and the `video_trim` job.
#include <optional>

#include "ui/canvas/pointer.hpp"
#include "ui/editor/video/video_model.hpp"
#include "ui/media/range_track.hpp"

namespace zk {

class TrimVideoModel : public VideoEditorModel {
public:
    TrimVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools)
        : VideoEditorModel("trim_video", std::move(preview), std::move(input), std::move(tools)) {}
    explicit TrimVideoModel(const EditorStart& start) : VideoEditorModel("trim_video", start) {}

    TextKey title_key() const override { return 126; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    double from() const { return from_; }
    // The end set, else the known duration.
    double effective_end() const;
    bool exact() const { return exact_; }
    bool keep_audio() const { return keep_audio_; }
    std::optional<RangeHandle> grabbed() const { return grabbed_; }

    // The filmstrip's pointer over the span from left to right: a drag that
    // starts near a handle takes it and moves it (showing the frame there),
    // any other click or drag seeks.
    void pointer(const CanvasPointer& p, float left, float right);
    // Typed times, kept one frame apart.
    void type_start(double t);
    void type_end(double t);
    void set_exact(bool exact) { exact_ = exact; }
    void set_keep_audio(bool keep) { keep_audio_ = keep; }

private:
    void move_start(double t);
    void move_end(double t);

    double from_ = 0.0;
    std::optional<double> to_;
    bool exact_ = true;
    bool keep_audio_ = true;
    std::optional<RangeHandle> grabbed_;
};

}  // namespace zk
