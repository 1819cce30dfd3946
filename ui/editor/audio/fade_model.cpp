#include "ui/editor/audio/fade_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/editor/audio/sample_filters.hpp"

namespace zk {

FadeModel::FadeModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                     std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)) {}

FadeModel::FadeModel(const EditorStart& start, AudioOutputHost* audio)
    : FadeModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

bool FadeModel::ready() const { return has_sound() && (fade_in_ > 0 || fade_out_ > 0); }

void FadeModel::reset() {
    fade_in_ = 0;
    fade_out_ = 0;
    preview_.stop();
}

void FadeModel::autoapply_prepare() {
    fade_in_ = 1;
    fade_out_ = 1;
}

BuiltJob FadeModel::build_job(const EditorContext& context) const {
    AudioFade edit;
    edit.fade_in = fade_in_;
    edit.fade_out = fade_out_;
    return submit(context, Edit{edit});
}

double FadeModel::longest() const { return std::min(duration(), FADE_LONGEST); }

void FadeModel::change(double& field, double seconds) {
    if (!std::isfinite(seconds)) return;
    // The slider's end itself stays reachable when it is off the step grid.
    const double most = longest();
    double next = std::clamp(std::round(seconds / FADE_STEP) * FADE_STEP, 0.0, most);
    if (seconds >= most) next = most;
    if (next == field) return;
    field = next;
    stop_if_playing(1);
}

void FadeModel::set_fade_in(double seconds) { change(fade_in_, seconds); }
void FadeModel::set_fade_out(double seconds) { change(fade_out_, seconds); }

std::vector<PeakPair> FadeModel::faded_peaks(const std::vector<PeakPair>& peaks) const {
    const double d = duration();
    const double n = peaks.empty() ? 1.0 : double(peaks.size());
    std::vector<PeakPair> out;
    out.reserve(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const auto g = static_cast<float>(fade_gain(d * double(i) / n, fade_in_, fade_out_, d));
        out.push_back({peaks[i].low * g, peaks[i].high * g});
    }
    return out;
}

void FadeModel::press_play() {
    if (playing()) {
        preview_.stop();
        return;
    }
    preview_.play_audio_from(1, preview_.play_start(), std::nullopt, fade_sample_filter(fade_in_, fade_out_, duration()));
}

std::string seconds_text(double seconds) { return fmt::format("{:.1f} s", seconds + 0.0); }

}  // namespace zk
