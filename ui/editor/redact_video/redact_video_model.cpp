#include "ui/editor/redact_video/redact_video_model.hpp"

#include <algorithm>
#include <cmath>

#include "ops/params/video_params.hpp"
#include "ui/media/range_track.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

void RedactBoxes::canvas_ran(std::size_t count_before, std::optional<std::size_t> selected_before,
                             double duration) {
    if (boxes.size() > count_before) {
        spans.insert(spans.end(), boxes.size() - count_before, TimeSpan{0, std::max(duration, 0.0)});
    } else if (boxes.size() < count_before && selected_before && *selected_before < spans.size()) {
        spans.erase(spans.begin() + std::ptrdiff_t(*selected_before));
    }
    spans.resize(boxes.size(), TimeSpan{0, std::max(duration, 0.0)});
    if (span_drag && span_drag->box >= boxes.size()) span_drag.reset();
}

void RedactBoxes::add_box(const CanvasRect& box, double duration) {
    boxes.push_back(box);
    outlines.resize(boxes.size());
    spans.push_back(TimeSpan{0, std::max(duration, 0.0)});
}

bool RedactBoxes::active_at(std::size_t i, double t) const {
    return i < spans.size() && spans[i].from <= t && t <= spans[i].to;
}

void RedactBoxes::track_press(std::size_t i, float x, float left, float width, double duration) {
    if (i >= spans.size()) return;
    selected = i;
    const TimeSpan s = spans[i];
    SpanDrag drag{SpanPart::Whole, i, x_to_time(left, left + width, x, duration), s.from, s.to};
    if (auto handle = nearest_range_handle(left, left + width, x, s.from, s.to, duration))
        drag.part = *handle == RangeHandle::Start ? SpanPart::Start : SpanPart::End;
    span_drag = drag;
}

void RedactBoxes::track_drag(std::size_t i, float x, float left, float width, double duration, double frame_time) {
    if (!span_drag || span_drag->box != i || i >= spans.size()) return;
    const double t = x_to_time(left, left + width, x, duration);
    TimeSpan& s = spans[i];
    switch (span_drag->part) {
        case SpanPart::Start: s.from = std::min(t, s.to - frame_time); break;
        case SpanPart::End: s.to = std::max(t, s.from + frame_time); break;
        case SpanPart::Whole: {
            const double length = span_drag->to - span_drag->from;
            s.from = std::clamp(span_drag->from + (t - span_drag->t0), 0.0, std::max(duration - length, 0.0));
            s.to = s.from + length;
            break;
        }
    }
}

void RedactBoxes::reset() {
    boxes.clear();
    outlines.clear();
    spans.clear();
    selected.reset();
    blur = false;
    color = Color{0, 0, 0, 255};
}

RedactVideoModel::RedactVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input,
                                   ToolInventory tools)
    : VideoEditorModel("redact_video", std::move(preview), std::move(input), std::move(tools)) {}

RedactVideoModel::RedactVideoModel(const EditorStart& start)
    : RedactVideoModel(make_video_preview(start), start.files.front(), start.tools) {}

bool RedactVideoModel::ready() const {
    // Boxes laid out in the 16 x 9 stand-in space would be wrong areas of
    // the real picture: the probe must give its size.
    const MediaFacts* f = video_facts();
    return !boxes_.boxes.empty() && f && f->size && f->size->first > 0 && f->size->second > 0;
}

void RedactVideoModel::autoapply_prepare() {
    if (!boxes_.boxes.empty() || !preview().facts()) return;
    boxes_.add_box(CanvasRect{10, 10, 90, 70}, preview().duration());
}

BuiltJob RedactVideoModel::build_job(const EditorContext& context) const {
    VideoRedact redact;
    for (std::size_t i = 0; i < boxes_.boxes.size(); ++i) {
        const PixelRect r = pixel_crop_rect(boxes_.boxes[i], picture_width(), picture_height());
        const TimeSpan s = i < boxes_.spans.size() ? boxes_.spans[i] : TimeSpan{};
        redact.areas.push_back(TimedArea{r.x, r.y, r.w, r.h, s.from, s.to});
    }
    redact.blur = boxes_.blur;
    redact.color = color_to_hex(boxes_.color);
    return submit(context, Edit{redact});
}

}  // namespace zk
