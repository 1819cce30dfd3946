#pragma once
// The redact video editor without its drawing: boxes in the frame's pixels,
// each with its own stretch of time edited on a small track, the solid or
// blurred style, and the `video_redact` job.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/canvas/areas.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/editor/video/video_model.hpp"

namespace zk {

struct TimeSpan {
    double from = 0;
    double to = 0;
    bool operator==(const TimeSpan&) const = default;
};

enum class SpanPart : std::uint8_t { Start, End, Whole };

struct SpanDrag {
    SpanPart part = SpanPart::Whole;
    std::size_t box = 0;
    double t0 = 0;  // the pointer's time at the press
    double from = 0, to = 0;
};

// The boxes with their spans, kept one span per box.
struct RedactBoxes {
    std::vector<CanvasRect> boxes;
    std::vector<AreaOutline> outlines;  // kept in step by the area canvas, never read
    std::vector<TimeSpan> spans;
    std::optional<std::size_t> selected;
    std::optional<SpanDrag> span_drag;
    Color color{0, 0, 0, 255};
    bool blur = false;

    // After the area canvas ran: a new box gets the whole video; a removed
    // box (the one selected before) takes its own span with it.
    void canvas_ran(std::size_t count_before, std::optional<std::size_t> selected_before, double duration);
    void add_box(const CanvasRect& box, double duration);
    // Whether box i is filled on the frame at `t` (ends included).
    bool active_at(std::size_t i, double t) const;
    // A track's drag start, move and stop, the pointer at `x`.
    void track_press(std::size_t i, float x, float left, float width, double duration);
    void track_drag(std::size_t i, float x, float left, float width, double duration, double frame_time);
    void track_release() { span_drag.reset(); }
    void reset();
};

class RedactVideoModel : public VideoEditorModel {
public:
    RedactVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools);
    explicit RedactVideoModel(const EditorStart& start);

    TextKey title_key() const override { return 167; }
    EditorSize window_size() const override { return {620, 820}; }
    TextKey apply_key() const override { return 39; }
    bool ready() const override;
    void reset() override { boxes_.reset(); }
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;

    RedactBoxes& boxes() { return boxes_; }
    const RedactBoxes& boxes() const { return boxes_; }
    // Blur is offered only when FFmpeg has the filter.
    bool can_blur() const { return can_blur_(tools()); }
    float picture_width() const { return preview().aspect().first; }
    float picture_height() const { return preview().aspect().second; }

private:
    CapabilityCheck can_blur_{"filter:gblur"};
    RedactBoxes boxes_;
};

}  // namespace zk
