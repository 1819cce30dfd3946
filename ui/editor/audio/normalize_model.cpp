#include "ui/editor/audio/normalize_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/media/encoding.hpp"
#include "ui/editor/audio/sample_filters.hpp"
#include "ui/editor/framework/form_texts.hpp"

namespace zk {

namespace {

constexpr TextKey TEXT_NOW_AND_AFTER = 177;
constexpr TextKey TEXT_SILENT = 178;
constexpr TextKey TEXT_MEASURING = 179;

// On the step's grid within the range; never a negative zero.
double on_step(double v, double least, double most, double step) {
    if (!std::isfinite(v)) return least;
    return std::clamp(std::round(v / step) * step, least, most) + 0.0;
}

}  // namespace

NormalizeModel::NormalizeModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                               Receiver<LoudnessAnswer> measurement)
    : AudioEditorModel(std::move(input), std::move(tools), audio), measure_rx_(std::move(measurement)) {}

NormalizeModel::NormalizeModel(const EditorStart& start, AudioOutputHost* audio)
    : NormalizeModel(start.files.front(), start.tools, audio, loudness_worker(start.files.front(), start.tools)) {}

bool NormalizeModel::silent() const { return state_ == MeasureState::Measured && !std::isfinite(loudness_.integrated); }

bool NormalizeModel::ready() const { return has_sound() && state_ == MeasureState::Measured; }

void NormalizeModel::reset() {
    lufs_ = -16.0;
    lra_ = 11.0;
    peak_ = -1.5;
    hear_normalized_ = true;
    preview_.stop();
    preview_.set_position(0);
}

BuiltJob NormalizeModel::build_job(const EditorContext& context) const {
    AudioNormalize edit;
    edit.lufs = lufs_;
    edit.lra = lra_;
    edit.peak = peak_;
    return submit(context, Edit{edit});
}

std::optional<double> NormalizeModel::poll() {
    std::optional<double> repaint = preview_.poll_audio_preview();
    std::optional<LoudnessAnswer> got;
    switch (take_answer(measure_rx_, got)) {
        case Receive::Value:
            if (*got) {
                state_ = MeasureState::Measured;
                loudness_ = **got;
            } else {
                state_ = MeasureState::Failed;
                failure_ = got->error();
            }
            break;
        case Receive::Empty: repaint = std::min(repaint.value_or(0.05), 0.05); break;
        case Receive::Closed:
            // A measurer that went without a word would leave "Measuring…" for ever.
            if (state_ == MeasureState::Measuring) {
                state_ = MeasureState::Failed;
                failure_ = MEASURER_WENT;
            }
            break;
    }
    return repaint;
}

void NormalizeModel::set_lufs(double v) {
    const double next = on_step(v, NORMALIZE_LUFS_LEAST, NORMALIZE_LUFS_MOST, NORMALIZE_LUFS_STEP);
    if (next == lufs_) return;
    lufs_ = next;
    stop_if_playing(1);
}

void NormalizeModel::set_lra(double v) { lra_ = on_step(v, NORMALIZE_LRA_LEAST, NORMALIZE_LRA_MOST, NORMALIZE_LRA_STEP); }

void NormalizeModel::set_peak(double v) {
    const double next = on_step(v, NORMALIZE_PEAK_LEAST, NORMALIZE_PEAK_MOST, NORMALIZE_PEAK_STEP);
    if (next == peak_) return;
    peak_ = next;
    stop_if_playing(1);
}

void NormalizeModel::set_hear_normalized(bool v) {
    if (v == hear_normalized_) return;
    hear_normalized_ = v;
    preview_.stop();
}

float NormalizeModel::gain_db() const {
    if (state_ != MeasureState::Measured) return 0.0f;
    const double db = lufs_ - loudness_.integrated;
    if (!std::isfinite(db)) return 0.0f;
    return static_cast<float>(std::clamp(db, -NORMALIZE_PREVIEW_DB, NORMALIZE_PREVIEW_DB));
}

float NormalizeModel::gain() const { return std::pow(10.0f, gain_db() / 20.0f); }

float NormalizeModel::ceiling() const { return static_cast<float>(std::pow(10.0, peak_ / 20.0)); }

std::vector<PeakPair> NormalizeModel::normalized_peaks(const std::vector<PeakPair>& peaks) const {
    const float g = gain(), c = ceiling();
    std::vector<PeakPair> out;
    out.reserve(peaks.size());
    for (const PeakPair& p : peaks) out.push_back({std::max(p.low * g, -c), std::min(p.high * g, c)});
    return out;
}

void NormalizeModel::press_play() {
    if (hearing()) {
        preview_.stop();
        return;
    }
    SampleHook filter = hear_normalized_ ? normalize_sample_filter(gain(), ceiling()) : SampleHook(no_sample_hook);
    preview_.play_audio_from(1, preview_.play_start(), std::nullopt, std::move(filter));
}

std::string NormalizeModel::status_line(Language language) const {
    switch (state_) {
        case MeasureState::Measuring: return std::string(ui_text(language, TEXT_MEASURING));
        case MeasureState::Failed: return failure_;
        case MeasureState::Measured: break;
    }
    if (silent()) return std::string(ui_text(language, TEXT_SILENT));
    // What the file will reach: a plain gain stops at 30 dB, the dynamic
    // normaliser reaches the target.
    const double reached =
        plain_gain_fits(loudness_.integrated, loudness_.true_peak, lufs_, peak_)
            ? loudness_.integrated + std::clamp(lufs_ - loudness_.integrated, -NORMALIZE_PREVIEW_DB, NORMALIZE_PREVIEW_DB)
            : lufs_;
    const std::string values =
        fmt::format("{:.1f} LUFS \u00B7 {:.1f} dBTP \u2192 {:.0f} LUFS \u00B7 \u2264 {:.1f} dBTP",
                    loudness_.integrated + 0.0, loudness_.true_peak + 0.0, reached + 0.0, peak_);
    return text_with_value(language, TEXT_NOW_AND_AFTER, values);
}

}  // namespace zk
