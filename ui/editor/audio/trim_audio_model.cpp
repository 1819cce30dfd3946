#include "ui/editor/audio/trim_audio_model.hpp"

#include <algorithm>
#include <cmath>

#include "ops/av/av_job.hpp"

namespace zk {

TrimAudioModel::TrimAudioModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                               std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)) {}

TrimAudioModel::TrimAudioModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                               AudioSources sources)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(sources)) {}

TrimAudioModel::TrimAudioModel(const EditorStart& start, AudioOutputHost* audio)
    : TrimAudioModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

// The length is what decodes: known once the whole waveform is read.
bool TrimAudioModel::ready() const { return has_sound() && preview_.waveform() && effective_end() > from_; }

bool TrimAudioModel::can_shorten_pauses() const { return can_shorten_(tools_); }

void TrimAudioModel::reset() {
    from_ = 0.0;
    to_.reset();
    auto_ = false;
    shorten_pauses_ = false;
    preview_.stop();
}

BuiltJob TrimAudioModel::build_job(const EditorContext& context) const {
    AudioTrim trim;
    trim.from = from_;
    trim.to = effective_end();
    trim.auto_ = false;  // the automatic trim has already become the two times
    trim.shorten_pauses = shorten_pauses_;
    return submit(context, Edit{trim});
}

void TrimAudioModel::manual_change() {
    auto_ = false;
    preview_.stop();
}

void TrimAudioModel::start_drag(float press_x, float left, float right) {
    const double d = duration();
    const float to_start = std::abs(press_x - time_to_x(left, right, from_, d));
    const float to_end = std::abs(press_x - time_to_x(left, right, effective_end(), d));
    grabbed_ = to_start > to_end ? RangeHandle::End : RangeHandle::Start;
}

void TrimAudioModel::drag_to(float x, float left, float right) {
    if (!grabbed_) return;
    const double d = duration();
    const double t = x_to_time(left, right, x, d);
    if (*grabbed_ == RangeHandle::End) to_ = std::min(std::max(t, from_ + AUDIO_STEP_SECONDS), d);
    else from_ = std::max(std::min(t, effective_end() - AUDIO_STEP_SECONDS), 0.0);
    manual_change();
}

void TrimAudioModel::type_start(double seconds) {
    from_ = std::max(std::min(seconds, effective_end() - AUDIO_STEP_SECONDS), 0.0);
    auto_ = false;
}

void TrimAudioModel::type_end(double seconds) {
    to_ = std::max(seconds, from_ + AUDIO_STEP_SECONDS);
    auto_ = false;
}

void TrimAudioModel::set_automatic(bool on) {
    if (on && !preview_.waveform()) return;  // the sound's ends are not known yet
    auto_ = on;
    if (!on) {
        from_ = 0.0;
        to_.reset();
        return;
    }
    const double known = preview_.duration();
    if (auto kept = kept_sound_span(preview_.peaks(), known > 0 ? std::optional(known) : std::nullopt)) {
        from_ = kept->first;
        to_ = kept->second;
    }
}

void TrimAudioModel::toggle_range_playback() {
    if (range_playing()) {
        preview_.stop();
        return;
    }
    preview_.play_audio_from(PLAYING_RANGE, from_, effective_end(), no_sample_hook);
}

}  // namespace zk
