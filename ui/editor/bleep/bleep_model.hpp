#pragma once
// The bleep editor without its drawing: the sections marked on the Bleep
// track, the sound preview heard as it is or with the beeps, and the
// `audio_bleep` job made from the sections.
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/bleep/bleep_track.hpp"

namespace zk {

// The beep: a 1 kHz tone at 0.3 of full scale. Its phase is the fraction of
// 1000 t taken in 64 bits, so that the tone stays clean however far into a
// long file t is.
float bleep_tone(double t);

// Every frame of the interleaved stereo block (first frame at `start`
// seconds) whose time lies in a section, `from` included and `to` not,
// replaced by the tone on both sides.
void apply_bleeps(std::span<float> samples, double start, std::uint32_t rate, std::span<const Span> sections);
// The preview's filter over its own copy of the sections.
SampleHook bleep_sample_filter(std::vector<Span> sections);

enum class BleepPlayback : std::uint32_t { None = 0, Original = 2, WithBleeps = 3 };

class BleepModel : public AudioEditorModel {
public:
    BleepModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    BleepModel(const EditorStart& start, AudioOutputHost* audio);

    TextKey title_key() const override { return 221; }
    EditorSize window_size() const override { return {640, 560}; }
    TextKey apply_key() const override { return 222; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;

    BleepTrackState track() { return {sections_, selected_, drag_}; }
    const std::vector<Span>& sections() const { return sections_; }
    std::optional<std::size_t> selected() const { return selected_; }
    const BleepDrag& drag() const { return drag_; }

    // What plays now; None once the sound has ended.
    BleepPlayback playback() const;
    // The preview buttons: stop their own playback, or play from the
    // playhead (from 0 near the end) to the end.
    void toggle_playback(BleepPlayback which);
    void stop_playback();

private:
    std::vector<Span> sections_;
    std::optional<std::size_t> selected_;
    BleepDrag drag_;
};

}  // namespace zk
