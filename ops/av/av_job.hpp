#pragma once
// One audio or video edit as one FFmpeg job: the argument template with its
// filter graph, the output's suffix and extension, and the length of the
// result for progress. Every value test of the edit's record and every test
// of the input runs here, so a job only exists when FFmpeg can be started.
// Nothing here starts a program or writes a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/media/encoding.hpp"
#include "core/media/media_facts.hpp"
#include "core/runner/runner.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/audio_params.hpp"
#include "ops/params/video_params.hpp"

namespace zk {

// The loudness summary of the measuring pass.
struct Loudness {
    double integrated = 0.0;  // LUFS
    double range = 0.0;       // LU
    double true_peak = 0.0;   // dBFS
    double threshold = 0.0;   // LUFS
    // The normaliser's own first pass, run only when a plain gain won't do.
    std::optional<LoudnormPass> first_pass;
};

// The lowest and highest sample of one 10 ms bin over all channels, full
// scale 1.0; low is at most 0 and high at least 0.
struct PeakPair {
    float low = 0.0f;
    float high = 0.0f;
    bool operator==(const PeakPair&) const = default;
};

// One list as long as the longest channel: the smallest minimum and the
// largest maximum at each index, both starting from 0, NaN ignored.
std::vector<PeakPair> merge_channel_peaks(const std::vector<std::vector<std::pair<float, float>>>& channels);

// What the runner learns before a job is built.
struct ProbeFacts {
    std::vector<MediaFacts> infos;     // one per input, in input order
    std::optional<Loudness> loudness;  // audio_normalize only
    std::vector<PeakPair> peaks;       // audio_trim with `auto` or `shorten_pauses`, audio_visualize
    // audio_normalize: dB under the peak limit that the sound is held to
    // before the encoder, after an encoder overshot the limit.
    double ceiling_cut = 0.0;
};

// What every branch of the builder reads.
struct JobInputs {
    std::span<const std::filesystem::path> inputs;
    const ProbeFacts& facts;
    std::span<const std::string> capabilities;
};

// The job of an audio or video edit; video_frames, audio_visualize and every
// other edit are "{} is not one job". `facts` holds one probe per input.
EditResult<ToolJob> build_ffmpeg_job(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                     const ProbeFacts& facts, std::span<const std::string> capabilities);

// The branches, one per edit.
EditResult<ToolJob> build_job(const VideoTrim& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoCrop& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoSpeed& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoSplit& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoJoin& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoRedact& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoResize& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoMute& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const VideoSubtitles& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioTrim& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioNormalize& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioBleep& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioChannels& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioFade& edit, const JobInputs& in);
EditResult<ToolJob> build_job(const AudioBitrate& edit, const JobInputs& in);

// Number texts of arguments, graphs and messages: "{}" is the shortest text
// that reads back as the same value; "{:.N}" exactly N decimals.
std::string num_text(double value);
std::string num_text(float value);
std::string fixed_text(double value, int decimals);
std::string int_text(std::uint64_t value);
// A time of an argument: three decimals, a negative time written as 0.
std::string time_text(double seconds);
// Each time as `time_text`, joined by commas.
std::string times_text(std::span<const double> seconds);

// The section (start, end) of a trim, or the field error on `from` or `to`.
EditResult<std::pair<double, double>> check_time_span(double start, std::optional<double> end,
                                                      std::optional<double> duration);

// The first and last 10 ms bin louder than -50 dB of full scale: from the
// first's start to the last's end; none when no bin is louder.
inline constexpr float SILENCE_LEVEL = 0.0031622776f;
std::optional<std::pair<double, double>> sound_span(std::span<const PeakPair> peaks);
// What an automatic trim keeps: that stretch with 50 ms more on either
// side, within 0 .. the duration.
std::optional<std::pair<double, double>> kept_sound_span(std::span<const PeakPair> peaks,
                                                         std::optional<double> duration);

// The stretches of start .. end that a shortening of pauses keeps: every
// run of bins no louder than -50 dB that is longer than `limit` seconds
// keeps `limit` of its length (half at each side), shorter ones stay whole.
std::vector<std::pair<double, double>> pieces_without_long_pauses(std::span<const PeakPair> peaks, double start,
                                                                  double end, double limit = 0.5);

// The tempo filter of a speed change, each piece within 0.5 to 2.
std::string atempo_chain(double factor);

// A speed factor with two decimals, trailing zeros and point dropped: 0.25,
// 1.5, 2.
std::string speed_factor_text(double factor);

// The size a resize of a W x H video makes: the wanted sides within 16 to
// 8192 (the smaller scale when both are given), each side rounded half away
// from zero, at most 8192, then raised to the next even number.
EditResult<Size> video_resize_size(std::uint32_t W, std::uint32_t H, std::optional<std::uint32_t> width,
                                   std::optional<std::uint32_t> height);

// The n - 1 cut times of n equal parts; none below 2 parts.
std::vector<double> equal_cut_points(double duration, std::uint32_t parts);

// One area to cover, in pixels, and its stretch of time in seconds.
struct RedactBox {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    double from = 0.0, to = 0.0;
};
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
// The picture's size matters to blurring only: its boxes are widened to the
// even grid of the chroma planes, never past the picture.
std::string redact_graph(std::span<const RedactBox> boxes, bool blur, float blur_strength, Rgb color,
                         std::uint32_t picture_w, std::uint32_t picture_h);

// The text with a backslash before every character of `set`.
std::string escape_chars(std::string_view text, std::string_view set);

// The subtitles file as the filter graph reads it: absolute, escaped for the
// filter's option and again for the graph.
std::string subtitle_path_text(const std::filesystem::path& path);

}  // namespace zk
