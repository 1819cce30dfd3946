#pragma once
// What an audio or video file holds, read from FFmpeg's own report of the
// file (and ffprobe's answer for the duration when it lies beside FFmpeg).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct MediaFacts {
    std::optional<double> duration;  // seconds, above 0
    std::optional<double> frame_rate;
    std::optional<std::string> audio_codec;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> sample_rate;
    // Width and height as shown: swapped for a quarter or three-quarter turn.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint32_t rotation = 0;  // clockwise degrees, 0..359
    bool has_video = false;      // an attached cover picture does not count
    bool has_audio = false;
};

// Runs FFmpeg on the file without an output and reads its report. The run
// has a time limit and stops when `cancel` is set.
EngineResult<MediaFacts> media_stream_info(const ToolInventory& inventory, const std::filesystem::path& input,
                                           const CancelFlag& cancel);
EngineResult<MediaFacts> media_stream_info(const ToolInventory& inventory, const std::filesystem::path& input);

// The report reader on its own: FFmpeg's error output for "-i FILE".
EngineResult<MediaFacts> media_facts_from_report(std::string_view report);

// "Duration: 00:01:02.50, start: ..." (trimmed) gives 62.5; nothing when it
// does not read or is not above 0.
std::optional<double> parse_duration_line(std::string_view line);

struct DurationProbe {
    enum class Kind { NotAsked, None, Seconds };
    Kind kind = Kind::NotAsked;
    double seconds = 0.0;

    bool operator==(const DurationProbe&) const = default;
};

// The duration for progress: through ffprobe when it lies beside the
// inventory's FFmpeg, else through the given FFmpeg's report.
DurationProbe probe_duration(bool wanted, const ToolInventory& inventory, const std::filesystem::path& ffmpeg,
                             const std::filesystem::path& input, const CancelFlag& cancel);
DurationProbe probe_duration(bool wanted, const ToolInventory& inventory, const std::filesystem::path& ffmpeg,
                             const std::filesystem::path& input);

// The number after `prefix` on the first line that starts with it.
std::optional<double> find_prefixed_value(std::string_view text, std::string_view prefix);

// Interleaved audio samples reduced to one (minimum, maximum) pair per
// channel for every `bin_frames` sample frames.
struct PeakBins {
    static constexpr std::pair<float, float> EMPTY{3.40282347e38f, -3.40282347e38f};

    explicit PeakBins(std::size_t channels = 1, std::size_t bin_frames = 1)
        : running(channels, EMPTY), channel_count(channels), bin_frames(bin_frames), bins(channels) {}

    std::vector<std::pair<float, float>> running;
    std::size_t next_channel = 0;
    std::size_t channel_count = 1;
    std::size_t frames_in_bin = 0;
    std::size_t bin_frames = 1;
    std::vector<std::vector<std::pair<float, float>>> bins;
};

void add_peak_sample(PeakBins& peaks, float sample);
// The same for many samples at once, in stream order.
void add_peak_samples(PeakBins& peaks, std::span<const float> samples);
void flush_peak_bins(PeakBins& peaks);

}  // namespace zk
