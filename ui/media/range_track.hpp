#pragma once
// The trim range drawn over a waveform or a thumbnail strip, which handle
// the pointer can take, and the waveform bars and playhead of the audio
// preview.
#include <optional>
#include <utility>
#include <vector>

#include "ops/av/av_job.hpp"
#include "ui/media/shapes.hpp"

namespace zk {

// left + (right - left) x clamp(t / duration, 0, 1); left without a duration.
float time_to_x(float left, float right, double t, double duration);
// clamp((x - left) / (right - left), 0, 1) x duration.
double x_to_time(float left, float right, float x, double duration);

void paint_range_track(MediaShapes& out, MediaRect rect, double start, double end, double duration, Color color);

enum class RangeHandle { Start, End };
std::optional<RangeHandle> nearest_range_handle(float left, float right, float pointer_x, double start, double end,
                                                double duration);


// One bar every 3 px, as high as the loudest pair it covers.
void paint_waveform(MediaShapes& out, MediaRect rect, const std::vector<PeakPair>& peaks, Color color);
// The rectangle a frame of the given proportions takes centred in the box
// with `margin` on each side, at most 4 times its proportion units.
MediaRect fit_frame_rect(MediaRect box, float aspect_w, float aspect_h, float margin);

void paint_playhead(MediaShapes& out, MediaRect rect, double position, double duration, Color color);

}  // namespace zk
