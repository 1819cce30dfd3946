#pragma once
// The normalize editor without its drawing: the one loudness measurement,
// the three settings, the preview's gain and ceiling, the hear choice and
// the `audio_normalize` job.
#include <optional>
#include <string>
#include <vector>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

enum class MeasureState { Measuring, Measured, Failed };

// The slider ranges and steps.
inline constexpr double NORMALIZE_LUFS_LEAST = -30, NORMALIZE_LUFS_MOST = -5, NORMALIZE_LUFS_STEP = 1;
inline constexpr double NORMALIZE_LRA_LEAST = 1, NORMALIZE_LRA_MOST = 20, NORMALIZE_LRA_STEP = 1;
inline constexpr double NORMALIZE_PEAK_LEAST = -9, NORMALIZE_PEAK_MOST = 0, NORMALIZE_PEAK_STEP = 0.5;
// The preview's gain stays within this many dB either way.
inline constexpr double NORMALIZE_PREVIEW_DB = 30;
// What a measurer that went without answering leaves in the status line.
inline constexpr std::string_view MEASURER_WENT = "the loudness measurement ended without an answer";

class NormalizeModel : public AudioEditorModel {
public:
    NormalizeModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                   Receiver<LoudnessAnswer> measurement);
    NormalizeModel(const EditorStart& start, AudioOutputHost* audio);

    TextKey title_key() const override { return 171; }
    EditorSize window_size() const override { return {600, 720}; }
    TextKey apply_key() const override { return 172; }
    // The sound probed and measured (a silent file too).
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    // The frame's step: the preview's and the measurement's answers; the
    // delay of the repaint wanted, if any.
    std::optional<double> poll();

    MeasureState measure_state() const { return state_; }
    const Loudness* loudness() const { return state_ == MeasureState::Measured ? &loudness_ : nullptr; }
    bool silent() const;

    double lufs() const { return lufs_; }
    double lra() const { return lra_; }
    double peak() const { return peak_; }
    bool hear_normalized() const { return hear_normalized_; }
    // Each clamped to its range and put on its step. The target and the
    // peak limit change what the hear preview sounds like, so they stop it;
    // the range does not enter the preview.
    void set_lufs(double v);
    void set_lra(double v);
    void set_peak(double v);
    void set_hear_normalized(bool v);

    // lufs - integrated within +-30 dB once measured (finite); else 0.
    float gain_db() const;
    float gain() const;
    float ceiling() const;
    // Each pair times the gain, within -ceiling .. ceiling.
    std::vector<PeakPair> normalized_peaks(const std::vector<PeakPair>& peaks) const;

    // The play button: stops the hear preview, or plays in mode 1 through
    // the normalising filter (or none, hearing the original).
    void press_play();
    bool hearing() const { return preview_.playback_mode() == 1; }

    // "Measuring loudness…", the failure, "Now and after: …" or the silence text.
    std::string status_line(Language language) const;

private:
    std::optional<Receiver<LoudnessAnswer>> measure_rx_;
    MeasureState state_ = MeasureState::Measuring;
    Loudness loudness_{};
    std::string failure_;
    double lufs_ = -16.0;
    double lra_ = 11.0;
    double peak_ = -1.5;
    bool hear_normalized_ = true;
};

}  // namespace zk
