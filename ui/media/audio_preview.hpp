#pragma once
// The sound area of the audio editors, without the window system: the
// file's facts, the waveform peaks, the playhead and playback from it. The
// window calls `poll_audio_preview` once per frame, draws `shown_peaks()` with
// paint_waveform and the playhead, and reports clicks on the waveform
// through `seek_from_pointer`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/media/frame_grab.hpp"
#include "core/media/media_facts.hpp"
#include "ui/media/audio_player.hpp"
#include "ui/media/pending.hpp"
#include "ui/media/range_track.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

// What the status box shows instead of the waveform.
enum class AudioStatus { None, Loading, CantOpen, NoSound };
struct AudioStatusText {
    AudioStatus status = AudioStatus::None;
    std::string detail;  // the failure text with CantOpen
};

// Where a preview's facts and waveform come from.
struct AudioSources {
    Receiver<MediaAnswer> probe;
    Receiver<WaveformNews> waveform;
};

class AudioPreview {
public:
    // `audio` may be null (no sound device): play then does nothing. A
    // refused file is never read; the refusal is why it can't be opened.
    AudioPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                 std::optional<std::string> refusal = std::nullopt);
    // Takes the facts and the waveform from the given channels instead of
    // starting its own workers.
    AudioPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, AudioSources sources);

    // The per-frame step; gives the delay of the next repaint wanted, if any.
    std::optional<double> poll_audio_preview();
    AudioStatusText status() const;

    const MediaFacts* facts() const;
    // The length of what decodes once the waveform is read; the probe's
    // until then; 0 without either.
    double duration() const;
    double position() const { return position_; }
    // Moves the playhead (within 0 .. the duration) without playing.
    void set_position(double seconds);
    bool playing() const { return mode_ != 0 && player_.has_value(); }
    // The number the running playback was started with; 0 when none runs.
    // 1 is the whole file from the play row; editors number their own.
    std::uint32_t playback_mode() const { return player_ ? mode_ : 0; }
    const std::filesystem::path& input() const { return input_; }

    // The channels merged, made once; empty until the waveform is ready.
    const std::vector<PeakPair>& peaks();
    // Each channel's own (minimum, maximum) pairs; null until the waveform is ready.
    const WaveformPeaks* waveform() const;
    // The sound has parts of its waveform read while the rest is still
    // being read: the window draws them instead of the loading text.
    bool waveform_filling() const;
    // What the window draws: the whole waveform merged, or while it fills
    // the parts read so far in their places (not read yet: 0).
    const std::vector<PeakPair>& shown_peaks();
    // The same per channel; null when there is nothing to draw.
    const WaveformPeaks* shown_waveform() const;
    // Grows each time shown_peaks() changes.
    std::size_t shown_version() const { return parts_ + (waveform() ? 1 : 0); }

    // Stops what plays and plays in `mode` (0 when no player starts).
    void play_audio_from(std::uint32_t mode, double start, std::optional<double> end, SampleHook hook);
    // Where a play press starts: the playhead, or 0 within 50 ms of the end
    // (or without a duration).
    double play_start() const;
    // The play/pause button: stops, or plays the whole file in mode 1 from
    // play_start().
    void toggle_play();
    void seek_from_pointer(float pointer_x, float left, float right);
    void stop();

private:
    std::filesystem::path input_;
    ToolInventory tools_;
    AudioOutputHost* audio_;
    void take_part(WaveformPart part);

    std::optional<Receiver<WaveformNews>> waveform_receiver_;
    std::optional<Answer<WaveformPeaks>> waveform_;
    WaveformPeaks partial_;
    std::size_t parts_ = 0;
    std::optional<std::vector<PeakPair>> partial_peaks_;
    PendingResult<Answer<MediaFacts>> probe_;
    std::optional<AudioPlayer> player_;
    std::optional<std::vector<PeakPair>> peaks_;
    std::optional<std::string> refusal_;
    std::vector<PeakPair> no_peaks_;
    double position_ = 0.0;
    std::uint32_t mode_ = 0;
};

}  // namespace zk
