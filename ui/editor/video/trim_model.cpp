#include "ui/editor/video/trim_model.hpp"

#include <algorithm>

namespace zk {

double TrimVideoModel::effective_end() const { return to_ ? *to_ : preview().duration(); }

bool TrimVideoModel::ready() const { return video_facts() && effective_end() > from_; }

void TrimVideoModel::reset() {
    from_ = 0.0;
    to_.reset();
    exact_ = true;
    keep_audio_ = true;
    preview().seek_video(0.0);
}

void TrimVideoModel::move_start(double t) {
    from_ = std::max(std::min(t, effective_end() - preview().frame_time()), 0.0);
    preview().seek_video(from_);
}

void TrimVideoModel::move_end(double t) {
    to_ = std::max(t, from_ + preview().frame_time());
    preview().seek_video(*to_);
}

void TrimVideoModel::type_start(double t) { move_start(t); }
void TrimVideoModel::type_end(double t) { move_end(t); }

void TrimVideoModel::pointer(const CanvasPointer& p, float left, float right) {
    const double duration = preview().duration();
    if (p.drag_started) {
        const auto at = p.press_origin ? p.press_origin : p.position;
        if (at) grabbed_ = nearest_range_handle(left, right, at->x, from_, effective_end(), duration);
    }
    if (p.dragging && grabbed_ && p.position) {
        const double t = x_to_time(left, right, p.position->x, duration);
        if (*grabbed_ == RangeHandle::End) move_end(t);
        else move_start(t);
    } else if ((p.clicked || p.dragging) && p.position) {
        preview().seek_from_pointer(p.position->x, left, right);
    }
    if (p.drag_stopped) grabbed_.reset();
}

BuiltJob TrimVideoModel::build_job(const EditorContext& context) const {
    VideoTrim trim;
    trim.from = from_;
    trim.to = effective_end();
    trim.exact = exact_;
    trim.keep_audio = keep_audio_;
    return submit(context, Edit{trim});
}

}  // namespace zk
