#pragma once
// Carrying out the audio and video edits: probing the inputs, the loudness
// and peak passes, the frames and the waveform, and the one FFmpeg job of
// every other edit. Every FFmpeg run obeys the cancel flag.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"
#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/media/media_facts.hpp"
#include "core/runner/progress.hpp"
#include "ops/av/av_job.hpp"

namespace zk {

namespace fs = std::filesystem;

// One of the rows video_trim to audio_bitrate, after `run_edit`'s checks:
// the path of the file made, or of the folder of several files.
EditResult<fs::path> run_av_edit(const Edit& edit, std::span<const fs::path> inputs, const fs::path& out_folder,
                                 const ToolInventory& tools, const CancelFlag& cancel, const ProgressFn& progress);

// What every run reads besides its record.
struct AvRun {
    std::span<const fs::path> inputs;
    fs::path out_folder;
    const ToolInventory& tools;
    const CancelFlag& cancel;
    const ProgressFn& progress;
};

// One audio or video edit, after the edit runner's own checks.
EditResult<fs::path> run_av_record(const VideoTrim& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoCrop& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoSpeed& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoSplit& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoFrames& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoJoin& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoRedact& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoResize& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoMute& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const VideoSubtitles& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioTrim& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioNormalize& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioBleep& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioChannels& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioVisualize& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioFade& edit, const AvRun& run);
EditResult<fs::path> run_av_record(const AudioBitrate& edit, const AvRun& run);

// The loudness summary of the whole sound. A run that fails, or a summary
// without finite values, is a failure; digital silence is "there is no
// sound in this file", sound that still reads -70 LUFS (under 0.4 s of it)
// says that it is too little to measure.
EngineResult<Loudness> measure_loudness(const ToolInventory& tools, const fs::path& input, const CancelFlag& cancel);
// The true peak of a written file in dBTP, as FFmpeg's meter reports it;
// minus infinity for digital silence.
EngineResult<double> written_true_peak(const ToolInventory& tools, const fs::path& path, const CancelFlag& cancel);
// Whether the measurement's failure is that silence ("there is no sound in this file").
bool is_silence_error(const EngineError& error);
// The values of the last "Summary:" of FFmpeg's report; none when one of
// the four is missing.
std::optional<Loudness> loudness_from_report(std::string_view report);
// The loudness normaliser's first pass towards the edit's targets.
EngineResult<LoudnormPass> measure_loudnorm_pass(const ToolInventory& tools, const fs::path& input,
                                                 const AudioNormalize& targets, const CancelFlag& cancel);
// The values of the normaliser's JSON report; none when one is missing.
std::optional<LoudnormPass> loudnorm_pass_from_report(std::string_view report);

// The peaks of the sound in 10 ms bins. A run that fails is a failure, even
// after some bins were read.
EngineResult<std::vector<PeakPair>> read_peaks(const ToolInventory& tools, const fs::path& input,
                                               const CancelFlag& cancel);

// Two-channel 32-bit little-endian float samples in, one pair per 80
// sample pairs out; the pieces may split a sample anywhere.
class PeakReader {
public:
    void feed(std::string_view bytes);
    std::vector<PeakPair> finish();

private:
    PeakBins bins_{2, 80};
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
};

// i x every for i = 0 .. count - 1, those before the duration.
std::vector<double> frame_moments(double every, std::size_t count, double duration);

// One PNG per moment, placed as NAME (frames).png or a folder NAME (frames).
EngineResult<fs::path> save_frames(const fs::path& input, const fs::path& out_folder, std::span<const double> moments,
                                   double frame_rate, std::string_view stem, const ToolInventory& tools,
                                   const CancelFlag& cancel, const ProgressFn& progress);
// The same for the moments i x every of a video this long, taken in one
// decoding pass.
EngineResult<fs::path> save_frame_series(const fs::path& input, const fs::path& out_folder, double every,
                                         double duration, std::span<const double> moments, double frame_rate,
                                         std::string_view stem,
                                         const ToolInventory& tools, const CancelFlag& cancel,
                                         const ProgressFn& progress);

// The picture size of a visualization's shape.
PictureSize shape_size(Shape shape);

// The arguments of the waveform video's FFmpeg run (with "{in}" for the
// sound and "{out}"): the bright and the dim picture looped, the dim one slid
// away behind the playing edge over `length` seconds, with the sound.
std::vector<std::string> waveform_video_args(const fs::path& lit, const fs::path& dim, double length,
                                             std::span<const std::string> capabilities);

// Bars of the peaks on black, centred on the middle line.
Picture draw_waveform_bars(std::span<const PeakPair> peaks, std::uint32_t width, std::uint32_t height,
                           std::uint32_t bars, Rgb color, float brightness);
EngineResult<void> write_png(Picture picture, const fs::path& path);
// NAME (waveform).png in the output folder.
EngineResult<fs::path> save_waveform_picture(const fs::path& input, const fs::path& out_folder,
                                             std::span<const PeakPair> peaks, std::uint32_t width,
                                             std::uint32_t height, Rgb color);

}  // namespace zk
