#include "ui/media/range_track.hpp"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

constexpr float HANDLE_REACH = 20.0f;
constexpr Color SHADE{0, 0, 0, 150};

LineSegment segment(float x0, float y0, float x1, float y1, float width, Color color) {
    LineSegment s;
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1, s.width = width, s.color = color;
    return s;
}

float abs_peak(PeakPair p) {
    float h = 0.0f;
    for (float v : {p.low, p.high})
        if (!std::isnan(v)) h = std::max(h, std::abs(v));
    return h;
}

}  // namespace

float time_to_x(float left, float right, double t, double duration) {
    if (!(duration > 0.0)) return left;
    const double f = std::clamp(t / duration, 0.0, 1.0);
    return left + static_cast<float>((right - left) * (std::isnan(f) ? 0.0 : f));
}

double x_to_time(float left, float right, float x, double duration) {
    if (!(right > left)) return 0.0;
    return std::clamp(static_cast<double>(x - left) / (right - left), 0.0, 1.0) * std::max(duration, 0.0);
}

void paint_range_track(MediaShapes& out, MediaRect r, double start, double end, double duration, Color color) {
    out.push_back(PushClip{{r.left - 10, r.top, r.right + 10, r.bottom}});
    const float xs = time_to_x(r.left, r.right, start, duration);
    const float xe = time_to_x(r.left, r.right, end, duration);
    out.push_back(FillRect{{r.left, r.top, xs, r.bottom}, 0, SHADE});
    out.push_back(FillRect{{xe, r.top, r.right, r.bottom}, 0, SHADE});
    out.push_back(StrokeRect{{xs, r.top + 1, xe, r.bottom - 1}, 4, 3, color});
    const float cy = (r.top + r.bottom) / 2;
    for (float x : {xs, xe}) {
        out.push_back(FillRect{{x - 7, r.top, x + 7, r.bottom}, 4, color});
        for (float dx : {-2.5f, 2.5f}) out.push_back(segment(x + dx, cy - 9, x + dx, cy + 9, 1.5f, WHITE));
    }
    out.push_back(PopClip{});
}

std::optional<RangeHandle> nearest_range_handle(float left, float right, float pointer_x, double start, double end,
                                                double duration) {
    const float ds = std::abs(pointer_x - time_to_x(left, right, start, duration));
    const float de = std::abs(pointer_x - time_to_x(left, right, end, duration));
    if (ds < HANDLE_REACH) return de < HANDLE_REACH && de < ds ? RangeHandle::End : RangeHandle::Start;
    if (de < HANDLE_REACH) return RangeHandle::End;
    return std::nullopt;
}

void paint_waveform(MediaShapes& out, MediaRect r, const std::vector<PeakPair>& peaks, Color color) {
    if (peaks.empty()) return;
    const std::size_t l = peaks.size();
    const std::size_t bars = static_cast<std::size_t>(std::max(1.0f, std::floor((r.right - r.left - 12) / 3)));
    const float top = r.top + 8, bottom = r.bottom - 8;
    const float cy = (top + bottom) / 2;
    for (std::size_t i = 0; i < bars; ++i) {
        const std::size_t from = std::min(l * i / bars, l - 1);
        const std::size_t to = std::min(std::max(l * (i + 1) / bars, from + 1), l);
        float h = 0.0f;
        for (std::size_t k = from; k < to; ++k) h = std::max(h, abs_peak(peaks[k]));
        const float half = std::max((bottom - top) / 2 * std::min(h, 1.0f), 0.75f);
        const float x = r.left + 6 + 3.0f * static_cast<float>(i) + 1;
        out.push_back(segment(x, cy - half, x, cy + half, 1.6f, color));
    }
}

MediaRect fit_frame_rect(MediaRect box, float aspect_w, float aspect_h, float margin) {
    const float w = box.right - box.left, h = box.bottom - box.top;
    const float s = std::max(0.0f, std::min({(w - 2 * margin) / aspect_w, (h - 2 * margin) / aspect_h, 4.0f}));
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    return {cx - aspect_w * s / 2, cy - aspect_h * s / 2, cx + aspect_w * s / 2, cy + aspect_h * s / 2};
}

void paint_playhead(MediaShapes& out, MediaRect r, double position, double duration, Color color) {
    const float x = time_to_x(r.left, r.right, position, duration);
    out.push_back(segment(x, r.top, x, r.bottom, 2.0f, color));
}

}  // namespace zk
