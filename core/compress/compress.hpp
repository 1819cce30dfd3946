#pragma once
// Compress: a smaller copy of a picture, video, audio file or PDF named
// "NAME (compressed).ext", from a preset and an optional size target.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"
#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/media/media_facts.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct LoadedPdf;

enum class TargetKind : std::uint8_t { Megabytes = 0, Percent = 1, None = 2 };

// The validated options compress works from.
struct CompressOptions {
    double target_value = 0.0;
    TargetKind target_kind = TargetKind::None;
    std::uint32_t picture_size = 0;  // 0 keep, 1 half, else the longest side
    std::uint32_t video_height = 0;  // 0 keep, else an even maximum height
    bool strong = false;
    bool operator==(const CompressOptions&) const = default;
};

inline constexpr std::string_view COMPRESSED_SUFFIX = " (compressed)";

// The target in bytes for an input of the given size; none without a target.
std::optional<std::uint64_t> target_bytes(const CompressOptions& options, std::uint64_t input_size);

EngineResult<std::filesystem::path> compress_media(const ToolInventory& inventory, const std::filesystem::path& input,
                                                   const std::filesystem::path& out_folder, std::uint64_t input_size,
                                                   const std::optional<MediaFacts>& facts,
                                                   const CompressOptions& options, const CancelFlag& cancel,
                                                   const ProgressFn& progress);

// Writes a copy of the picture with encode_image and returns the file's size.
EngineResult<std::uint64_t> encode_and_measure(const Picture& picture, const std::filesystem::path& path,
                                               ImageFormat format, std::uint8_t quality);

// The size a picture gets from the picture-size option (unchanged when none
// applies).
void compress_picture_size(std::uint32_t w, std::uint32_t h, std::uint32_t picture_size, std::uint32_t& out_w,
                           std::uint32_t& out_h);

// The FFmpeg arguments (with "{in}" and "{out}") of the video and audio runs.
std::vector<std::string> video_compress_args(const ToolInventory& inventory, const std::optional<MediaFacts>& facts,
                                             const CompressOptions& options, std::optional<std::uint64_t> target);
struct AudioCompressPlan {
    std::vector<std::string> args;
    std::string ext;
};
AudioCompressPlan audio_compress_plan(const std::filesystem::path& input, const std::optional<MediaFacts>& facts,
                                      const CompressOptions& options, std::optional<std::uint64_t> target);

// Ghostscript steps in the order they are tried.
struct PdfStep {
    std::string_view preset;  // "/printer", "/ebook", "/screen"
    std::uint32_t dpi = 0;
    bool operator==(const PdfStep&) const = default;
};
std::vector<PdfStep> pdf_steps(const CompressOptions& options);
std::vector<std::string> pdf_step_args(const PdfStep& step);

// What a PDF's pictures weigh, measured once before Ghostscript runs.
struct PdfPictureFacts {
    std::uint64_t bytes = 0;  // as stored
    double pixels = 0;
    double dpi = 0;           // as shown, taking a picture to fill its page
    bool jpeg = false;        // kept as it is unless downsampled
    bool mono = false;        // one bit a sample
};
struct PdfPictureShare {
    std::uint64_t file_bytes = 0;
    std::vector<PdfPictureFacts> pictures;
    bool measured = true;  // false when the file did not open
};
// Nothing but the file's size when it does not open.
PdfPictureShare measure_pdf_pictures(const std::filesystem::path& input);
// The same of a document already loaded.
PdfPictureShare measure_pdf_pictures(const LoadedPdf& pdf, std::uint64_t file_bytes);

// The size a step is expected to give: the pictures downsampled as
// Ghostscript does (above 1.5 times the step's resolution) and re-encoded
// at the preset's quality, the rest as it is.
double predicted_pdf_size(const PdfPictureShare& share, const PdfStep& step);

// The order in which the steps run towards the target: first the earliest
// step expected to reach it (else the one expected to come smallest), then,
// each only when the one before missed, the later steps expected to come
// smaller still. Unmeasured pictures give every step in turn.
std::vector<std::size_t> pdf_step_order(const std::vector<PdfStep>& steps, const PdfPictureShare& share,
                                        std::uint64_t target);

}  // namespace zk
