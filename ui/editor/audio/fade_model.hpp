#pragma once
#include <optional>
#include <string>
// The fade editor without its drawing: the two fade lengths, the faded
// waveform, the play button through the fade filter and the `audio_fade`
// job.
#include <vector>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

inline constexpr double FADE_LONGEST = 30;
inline constexpr double FADE_STEP = 0.1;

class FadeModel : public AudioEditorModel {
public:
    FadeModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    FadeModel(const EditorStart& start, AudioOutputHost* audio);

    TextKey title_key() const override { return 190; }
    EditorSize window_size() const override { return {600, 560}; }
    TextKey apply_key() const override { return 22; }
    // A sound to fade and a fade longer than 0.
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;

    double fade_in() const { return fade_in_; }
    double fade_out() const { return fade_out_; }
    // The sliders' end: the duration, at most 30 s.
    double longest() const;
    // Within 0 .. longest(), on 0.1 s steps; a change stops the playback.
    void set_fade_in(double seconds);
    void set_fade_out(double seconds);

    // Bin i of n stands for t = duration x i / n; its pair times the gain there.
    std::vector<PeakPair> faded_peaks(const std::vector<PeakPair>& peaks) const;

    // Stops, or plays the whole file in mode 1 through the fade filter of
    // the lengths now.
    void press_play();
    bool playing() const { return preview_.playback_mode() == 1; }

private:
    void change(double& field, double seconds);

    double fade_in_ = 0;
    double fade_out_ = 0;
};

// "1.5 s".
std::string seconds_text(double seconds);

}  // namespace zk
