#pragma once
// The trim audio editor without its drawing: the kept stretch from `from`
// to an end that follows the file's length until the user moves it, the
// automatic trim of the silent ends, the shortening of long pauses, the
// kept stretch played, and the `audio_trim` job with explicit times.
#include <optional>
#include <string>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/media/range_track.hpp"

namespace zk {

class TrimAudioModel : public AudioEditorModel {
public:
    static constexpr std::uint32_t PLAYING_RANGE = 2;

    TrimAudioModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    TrimAudioModel(const EditorStart& start, AudioOutputHost* audio);
    TrimAudioModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, AudioSources sources);

    TextKey title_key() const override { return 218; }
    EditorSize window_size() const override { return {640, 480}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    double from() const { return from_; }
    // `to` once the user moved the end, else the probed length.
    double effective_end() const { return to_ ? *to_ : duration(); }
    bool automatic() const { return auto_; }
    bool shorten_pauses() const { return shorten_pauses_; }
    bool can_shorten_pauses() const;
    std::optional<RangeHandle> grabbed() const { return grabbed_; }

    // A press anywhere on the waveform takes the nearer end (the start when
    // both are as near); a drag moves it, no closer than 0.05 s to the
    // other end and within the file.
    void start_drag(float press_x, float left, float right);
    void drag_to(float x, float left, float right);
    void stop_drag() { grabbed_.reset(); }

    // Typed times (already within 0 .. the length).
    void type_start(double seconds);
    void type_end(double seconds);

    // On: the first to the last sound with 50 ms either side (nothing
    // changes in a silent file; it stays off until the whole waveform is
    // read); off: the whole file.
    void set_automatic(bool on);
    void set_shorten_pauses(bool on) { shorten_pauses_ = on && can_shorten_pauses(); }

    bool range_playing() const { return preview_.playback_mode() == PLAYING_RANGE; }
    void toggle_range_playback();

private:
    void manual_change();

    std::optional<double> to_;
    double from_ = 0.0;
    bool auto_ = false;
    bool shorten_pauses_ = false;
    std::optional<RangeHandle> grabbed_;
    CapabilityCheck can_shorten_{"filter:silenceremove"};
};

}  // namespace zk
