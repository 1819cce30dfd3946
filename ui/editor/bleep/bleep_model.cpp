#include "ui/editor/bleep/bleep_model.hpp"

#include <cmath>
#include <numbers>


namespace zk {

float bleep_tone(double t) {
    // In 32 bits, t past a quarter of an hour has too few digits left for
    // a thousandth of a second, and the tone turns into noise.
    const double cycles = 1000.0 * t;
    const double phase = cycles - std::floor(cycles);
    return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * phase));
}

void apply_bleeps(std::span<float> samples, double start, std::uint32_t rate, std::span<const Span> sections) {
    if (rate == 0 || sections.empty()) return;
    const std::size_t frames = samples.size() / 2;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = start + static_cast<double>(n) / rate;
        for (const Span& s : sections) {
            if (s.from <= t && t < s.to) {
                samples[2 * n] = samples[2 * n + 1] = bleep_tone(t);
                break;
            }
        }
    }
}

SampleHook bleep_sample_filter(std::vector<Span> sections) {
    return [sections = std::move(sections)](std::span<float> samples, double start, std::uint32_t rate) {
        apply_bleeps(samples, start, rate, sections);
    };
}

BleepModel::BleepModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                       std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)) {}

BleepModel::BleepModel(const EditorStart& start, AudioOutputHost* audio)
    : BleepModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

bool BleepModel::ready() const { return has_sound() && !sections_.empty(); }

void BleepModel::reset() {
    sections_.clear();
    selected_.reset();
    drag_ = std::monostate{};
    stop_playback();
}

void BleepModel::autoapply_prepare() {
    if (sections_.empty()) sections_.push_back({0.6, 1.0});
}

BuiltJob BleepModel::build_job(const EditorContext& context) const {
    AudioBleep bleep;
    bleep.at = sections_;
    return submit(context, Edit{bleep});
}

BleepPlayback BleepModel::playback() const {
    const std::uint32_t mode = preview_.playback_mode();
    if (mode == std::uint32_t(BleepPlayback::Original)) return BleepPlayback::Original;
    if (mode == std::uint32_t(BleepPlayback::WithBleeps)) return BleepPlayback::WithBleeps;
    return BleepPlayback::None;
}

void BleepModel::stop_playback() { preview_.stop(); }

void BleepModel::toggle_playback(BleepPlayback which) {
    if (playback() == which) {
        stop_playback();
        return;
    }
    SampleHook filter = which == BleepPlayback::WithBleeps ? bleep_sample_filter(sections_) : no_sample_hook;
    preview_.play_audio_from(std::uint32_t(which), preview_.play_start(), std::nullopt, std::move(filter));
}

}  // namespace zk
