#pragma once
// Pictures and sound levels of a media file through FFmpeg: one frame at a
// time, a strip of thumbnails, and the waveform's 10 ms peaks. FFmpeg
// writes BMP pictures or raw floats to its standard output; the pictures are
// decoded here under a memory limit.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/media/media_facts.hpp"

namespace zk {

// A frame or a decoded picture above this many bytes is refused before any
// memory is taken for it: a damaged stream must not allocate gigabytes.
inline constexpr std::uint64_t FRAME_BYTES_LIMIT = 512ull << 20;

// The bytes of one BMP picture as 8-bit RGBA; ToolFailed "FFmpeg" with the
// decoder's message.
EngineResult<Picture> decode_frame_image(std::span<const std::uint8_t> bytes);

// The total length a BMP file header announces (bytes 2..5, little-endian);
// nothing when fewer than 6 bytes are given.
std::optional<std::uint32_t> bmp_stream_length(std::span<const std::uint8_t> head);

// Cuts BMP files written back to back into their pictures. A length below 6
// or above the limit, a cut last file or an undecodable one ends the list.
std::vector<Picture> split_bmp_stream(std::span<const std::uint8_t> bytes);

// "scale='min(N,iw)':'min(N,ih)':force_original_aspect_ratio=decrease:flags=bilinear"
std::string fit_scale_filter(std::uint32_t side);

// Seconds with three decimals, a negative time (or NaN) written as 0.
std::string seek_seconds_text(double seconds);

std::vector<std::string> grab_video_frame_args(const std::filesystem::path& input, double seconds,
                                               std::uint32_t side);
// The frame at the time, fitted within side x side and never enlarged.
EngineResult<Picture> grab_video_frame(const ToolInventory& tools, const std::filesystem::path& input,
                                       double seconds, std::uint32_t side);

std::vector<std::string> grab_video_thumbnails_args(const std::filesystem::path& input, std::uint32_t count,
                                                    double duration, std::uint32_t height, bool key_frames_only);
// Up to `count` pictures `height` px high spread over the duration (fewer
// when the file yields fewer).
EngineResult<std::vector<Picture>> grab_video_thumbnails(const ToolInventory& tools,
                                                         const std::filesystem::path& input, std::uint32_t count,
                                                         double duration, std::uint32_t height,
                                                         bool key_frames_only);

// Per channel (two), one (minimum, maximum) pair per 80 frames at 8 kHz.
struct WaveformPeaks {
    std::vector<std::vector<std::pair<float, float>>> channels;
};

std::vector<std::string> waveform_peaks_args(const std::filesystem::path& input);
// One piece of a long sound from `from`, `length` seconds long or to the end.
std::vector<std::string> waveform_piece_args(const std::filesystem::path& input, double from,
                                             std::optional<double> length);
// A stretch of a waveform still being read: per channel, the pairs from
// bin `first` on, of a sound expected to be `total` bins long.
struct WaveformPart {
    std::size_t first = 0;
    std::size_t total = 0;
    std::vector<std::vector<std::pair<float, float>>> channels;
};
using WaveformPartHook = std::function<void(WaveformPart)>;

// A sound of a minute or more is read in pieces side by side and joined;
// `on_part` gets each piece's pairs as they are read (one call at a time,
// from the pieces' threads), so that the picture can fill in meanwhile.
EngineResult<WaveformPeaks> waveform_peaks(const ToolInventory& tools, const std::filesystem::path& input,
                                           const WaveformPartHook& on_part = {});
// The waveform this process read of the file, while the file stays as it was.
std::optional<WaveformPeaks> waveform_read_before(const std::filesystem::path& input);

// The peak reading on its own: the next bytes of 32-bit little-endian
// stereo floats are read straight into space() and taken with commit (a
// sample may be split anywhere), or fed from elsewhere; then finish.
class WaveformReader {
public:
    WaveformReader();
    std::span<std::uint8_t> space();
    void commit(std::size_t bytes);
    void feed(std::span<const std::uint8_t> bytes);
    bool any() const;
    // The whole pairs made so far, per channel.
    const std::vector<std::vector<std::pair<float, float>>>& bins() const { return bins_.bins; }
    WaveformPeaks finish();

private:
    PeakBins bins_{2, 80};
    std::unique_ptr<float[]> buffer_;
    std::size_t carried_ = 0;  // bytes of a split sample at the buffer's start
};

}  // namespace zk
