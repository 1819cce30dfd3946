#include "ui/editor/video/speed_model.hpp"

#include <cmath>

#include "ops/av/av_job.hpp"

namespace zk {

std::string speed_text(double factor) { return speed_factor_text(factor) + "\u00d7"; }

double speed_from_slider(double x) {
    for (double p : SPEED_PRESETS)
        if (std::abs(std::log2(p) - x) < SPEED_SNAP) return p;
    return std::round(std::exp2(x) * 100) / 100;
}

bool SpeedModel::ready() const { return video_facts() && std::abs(factor_ - 1.0) > 1e-9; }

void SpeedModel::reset() {
    factor_ = 1.0;
    preview().rate = 1.0;
    keep_pitch_ = true;
}

bool SpeedModel::preset_selected(double preset) const { return std::abs(factor_ - preset) < 1e-9; }

void SpeedModel::choose(double factor) {
    // A playback keeps the pace and sound it started with: a new speed ends
    // it where it is.
    if (preview().playing() && factor != factor_) preview().seek_video(preview().position());
    factor_ = factor;
    preview().rate = factor;
}

BuiltJob SpeedModel::build_job(const EditorContext& context) const {
    VideoSpeed speed;
    speed.factor = factor_;
    speed.keep_pitch = keep_pitch_;
    return submit(context, Edit{speed});
}

}  // namespace zk
