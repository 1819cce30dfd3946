#pragma once
// The built-in picture codec: formats it writes, upright loading, encoding
// by format and the engine's picture conversion.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/picture.hpp"
#include "platform/io.hpp"

namespace zk {

enum class ImageFormat : std::uint8_t {
    Png = 0,
    Jpeg = 1,
    WebP = 2,
    Bmp = 3,
    Tiff = 4,
    Gif = 5,
    Ico = 6,
    Pdf = 7,
    Avif = 8,
    None = 255,
};

// NoPictureData: a file of a known format that ends before any of its
// picture (a header alone); no other reader can do better with it.
enum class CodecErrorKind : std::uint8_t { Image, Io, NoOutputFormat, NoPictureData };

struct CodecError {
    CodecErrorKind kind = CodecErrorKind::Image;
    std::string detail;  // Image: the decoder's or encoder's own message
    IoError io;          // Io

    std::string message() const;
    static CodecError image(std::string detail);
    static CodecError from_io(IoError err);
    static CodecError no_output_format();
    static CodecError no_picture_data();
};

template <class T>
using CodecResult = std::expected<T, CodecError>;

ImageFormat image_format_of(std::string_view extension);

struct LoadedPicture {
    Picture picture;
    ImageFormat source_format = ImageFormat::None;
    std::optional<Orientation> orientation;  // the EXIF orientation applied
    // Frames of an animation (GIF, WebP, PNG) or pages of a TIFF file; the
    // picture is the first.
    std::uint32_t frames = 1;
    // What the decoder had to make up for a damaged file ("the picture ends
    // early: rows 241–480 are grey"); empty when the file is whole.
    std::string damage;
};

CodecResult<LoadedPicture> load_oriented_picture(const std::filesystem::path& path);

// The refusal of a picture of several frames or pages by work that makes
// one picture: "{path}: the file holds {n} pages; this edit makes one
// picture and would keep only the first" (frames of an animation when the
// file is no TIFF).
std::string single_picture_refusal(const std::filesystem::path& input, const LoadedPicture& loaded);

// A frame's size after a resize (the same size when none applies).
using FrameFit = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>;

// A smaller copy of a picture of several frames or pages that keeps them
// all, in its own format: an animated WebP re-encoded lossy with its times
// and loop count, a TIFF's pages JPEG-compressed (Deflate where a page has
// transparency). Other formats fail with NoOutputFormat.
CodecResult<std::string> recompress_frames(const std::filesystem::path& input, std::uint8_t quality,
                                           const FrameFit& fit);

// The engine's built-in picture route: operation 0 converts, 2 turns a
// quarter turn clockwise; target None keeps the source format.
inline constexpr std::uint8_t PICTURE_CONVERT = 0;
inline constexpr std::uint8_t PICTURE_ROTATE_CLOCKWISE = 2;
struct PictureRequest {
    std::uint8_t operation = 0;
    ImageFormat target = ImageFormat::None;
    std::uint8_t quality = 90;
};

// The result's notes: what a damaged input lost (see LoadedPicture::damage).
CodecResult<std::vector<std::string>> convert_picture(const std::filesystem::path& input,
                                                      const std::filesystem::path& output, PictureRequest request);

// Writes the picture at the path (created or truncated). Quality is used by
// JPEG only.
CodecResult<void> encode_image(Picture picture, const std::filesystem::path& path, ImageFormat format,
                               std::uint8_t quality);

// The file bytes encode_image would write, built in memory; the picture is
// only read.
CodecResult<std::string> encode_picture_bytes(const Picture& picture, ImageFormat format, std::uint8_t quality);

// A BMP file held in memory (what FFmpeg writes to a pipe), within the
// decoding memory limit.
CodecResult<Picture> decode_bmp_bytes(std::span<const std::uint8_t> bytes);

// Width and height as the picture's header gives them (as stored: no EXIF
// orientation applied). Only the header is read, never the pixels; the
// format is found from the content, else from the extension.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
CodecResult<PictureSize> read_picture_size(const std::filesystem::path& path);
// The same from a file's bytes held in memory.
CodecResult<PictureSize> picture_size_of(std::span<const std::uint8_t> bytes, std::string_view extension);

// The size load_oriented_picture gives the picture (the stored size turned
// by the EXIF orientation it applies) and the stored size. The file is read
// whole but not decoded.
struct UprightSize {
    PictureSize shown;
    PictureSize stored;
};
CodecResult<UprightSize> read_upright_picture_size(const std::filesystem::path& path);

// load_oriented_picture for a preview: a JPEG is decoded at a reduced size whose longer
// side stays at least `least_side` (never all its pixels); `full` is the
// upright size of the whole picture.
struct ReducedPicture {
    LoadedPicture loaded;
    PictureSize full;
};
CodecResult<ReducedPicture> load_reduced_picture(const std::filesystem::path& path, std::uint32_t least_side);

// 8-bit RGBA from a file whose format is taken from its extension; no EXIF
// orientation is applied and any failure is simply no picture.
std::optional<Picture> decode_image_file(const std::filesystem::path& path);

}  // namespace zk
