#pragma once
// The video area of the video editors, without the window system: the
// file's facts, the frame at the playhead (one FFmpeg child per request,
// newer seeks queued), playback paced by a clock with its sound, frame
// steps and the thumbnail strip. The window calls `update_video_preview`
// once per frame and draws `frame()` and `thumbnails()`; nothing here ever
// waits.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/media/media_facts.hpp"
#include "platform/process/process.hpp"
#include "ui/media/audio_player.hpp"
#include "ui/media/file_problem.hpp"
#include "ui/media/pending.hpp"
#include "ui/media/streams.hpp"

namespace zk {

inline constexpr std::uint32_t SEEK_FRAME_SIDE = 960;
inline constexpr std::uint32_t PLAYBACK_FRAME_SIDE = 640;
inline constexpr std::uint32_t THUMBNAIL_COUNT = 12;
inline constexpr std::uint32_t THUMBNAIL_HEIGHT = 54;

// Seconds on a monotonic scale; a fake one in tests.
using NowFn = std::function<double()>;

// "-v error -ss S -i FILE -an -sn -vf fps=R,scale=... -f image2pipe -c:v bmp -".
std::vector<std::string> playback_args(const std::filesystem::path& input, double position, double rate);

// The playback in progress. Dropping it kills FFmpeg and waits for it,
// drops the frame receiver (the reader ends), frees the held frame and
// stops the sound.
struct VideoPlayback {
    VideoPlayback() = default;
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;
    ~VideoPlayback();

    ChildProcess child;
    std::thread reader;
    StreamReceiver<TimedFrame> frames;
    std::optional<AudioPlayer> audio;
    std::optional<TimedFrame> held;
    double started_at = 0.0;      // the clock when playback started
    double start_position = 0.0;  // the position it started from
};

// One pacing pass at `clock`: the newest due frame to show (late ones are
// skipped), whether the stream ended with nothing to show, and when to
// look again.
struct PaceStep {
    std::optional<TimedFrame> show;
    bool ended = false;
    double repaint_in = 1.0 / 60.0;
};
PaceStep take_due_frames(std::optional<TimedFrame>& held, StreamReceiver<TimedFrame>& frames, double clock);

class VideoPreview {
public:
    // `audio` may be null (no sound device): playback is then silent. A
    // picture (by its name) holds no video: it is answered at once, without
    // FFmpeg.
    VideoPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, NowFn now);
    // With the probe's answer coming from elsewhere (a test's channel).
    VideoPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, NowFn now,
                 Receiver<Answer<MediaFacts>> probe);
    VideoPreview(const VideoPreview&) = delete;
    VideoPreview& operator=(const VideoPreview&) = delete;

    // The per-frame step; gives the delay of the next repaint wanted, if any.
    std::optional<double> update_video_preview();

    // The facts, once the probe answered with them.
    const MediaFacts* facts() const;
    // The probe's failure text, once it failed.
    const std::string* probe_failure() const;
    bool probe_answered() const { return probe_.answer.has_value(); }
    // What the file itself says is wrong (gone, empty, cut short), checked
    // on a worker once the probe has answered; `problem_checked` tells
    // whether that check is done.
    std::optional<FileProblem> file_problem() const { return problem_.answer.value_or(std::nullopt); }
    bool problem_checked() const { return problem_started_ && !problem_.waiting(); }

    double duration() const;
    double frame_time() const;
    double playback_rate() const;
    // The display size when known, else 16 x 9.
    std::pair<float, float> aspect() const;
    double position() const { return position_; }
    bool playing() const { return playback_ != nullptr; }
    double rate = 1.0;  // speed factor; sound plays only at 1

    // The frame on show and a counter that moves whenever it changes.
    const std::optional<Picture>& frame() const { return frame_; }
    std::uint64_t frame_serial() const { return frame_serial_; }
    const std::vector<Picture>& thumbnails() const { return thumbnails_; }
    bool frame_request_in_flight() const { return frame_request_.waiting(); }
    std::optional<double> queued_seek() const { return queued_seek_; }

    void toggle_video_playback();
    void step_video_frames(int n);
    void seek_video(double t);
    void request_frame_at(double t);
    void stop_frame_stream();
    // Seeks to the pointer's place on a track from left to right.
    void seek_from_pointer(float pointer_x, float left, float right);
    // Shift+arrows step a second's worth of frames.
    int step_size(bool shift) const;

    // The playback child, for tests.
    pid_t playback_pid() const { return playback_ ? playback_->child.pid() : -1; }

private:
    void show(Picture picture);
    bool start_playback();

    std::filesystem::path input_;
    ToolInventory tools_;
    AudioOutputHost* audio_;
    NowFn now_;
    std::optional<double> queued_seek_;
    std::optional<Picture> frame_;
    std::uint64_t frame_serial_ = 0;
    std::unique_ptr<VideoPlayback> playback_;
    PendingResult<Answer<MediaFacts>> probe_;
    PendingResult<std::optional<FileProblem>> problem_;
    bool problem_started_ = false;
    enum class Strip { NotStarted, Waiting, Done } strip_ = Strip::NotStarted;
    PendingResult<std::vector<Picture>> strip_answer_;
    PendingResult<Answer<Picture>> frame_request_;
    std::vector<Picture> thumbnails_;
    double position_ = 0.0;
};

}  // namespace zk
