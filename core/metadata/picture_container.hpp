#pragma once
// The segments of a JPEG, the chunks of a PNG and of a WebP file, as a
// reader and writer that keep everything they do not change byte for byte.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/engine_error.hpp"

namespace zk {

enum class ContainerKind : std::uint8_t { Jpeg, Png, WebP };

struct JpegSegment {
    std::uint8_t marker = 0;
    bool has_length = true;  // false for standalone markers
    std::string payload;     // without marker and length
    std::uint64_t payload_pos = 0;  // where the payload began in the file read
};

struct JpegParts {
    std::vector<JpegSegment> head;  // segments before the first scan
    std::string scan;               // from the first SOS marker to EOI inclusive
    std::string trailer;            // bytes after EOI (secondary images and the like)
    std::uint64_t trailer_pos = 0;  // where the trailer began in the file read
};

// A PNG chunk or a RIFF chunk of a WebP file.
struct Chunk {
    std::string type;  // four characters
    std::string data;
};

struct PictureContainer {
    ContainerKind kind = ContainerKind::Jpeg;
    JpegParts jpeg;
    std::vector<Chunk> chunks;
    std::string png_trailer;  // bytes after IEND
};

// What a JPEG segment is for the metadata code.
enum class JpegSegmentKind : std::uint8_t {
    Image,     // not an application segment: always kept
    Jfif,      // APP0 "JFIF"
    Exif,      // APP1 "Exif\0\0"
    Xmp,       // APP1 standard or extended XMP
    Icc,       // APP2 "ICC_PROFILE"
    Mpf,       // APP2 "MPF"
    Adobe,     // APP14 "Adobe": colour transform, needed to decode
    Iptc,      // APP13
    Comment,   // COM
    OtherApp,  // any other application segment
};

JpegSegmentKind jpeg_segment_kind(const JpegSegment& segment);
// The block key a removable segment is listed under ("XMP", "IPTC",
// "Comment", "APP4", ...); empty for segments that are not listed.
std::string jpeg_block_key(const JpegSegment& segment);

// Parsers on bytes; the error is the parser's message.
std::expected<PictureContainer, std::string> parse_picture_container(std::string bytes);
std::optional<ContainerKind> container_kind_of(std::string_view bytes);
std::expected<std::string, std::string> serialize_jpeg(const JpegParts& parts);
std::string serialize_png(const std::vector<Chunk>& chunks, std::string_view trailer);
std::string serialize_webp(const std::vector<Chunk>& chunks);

// Reads and parses the file: Io when unreadable, "{}: not a JPEG, PNG or
// WebP file", or "{}: {}" with the parser's message.
EngineResult<PictureContainer> read_picture_container(const std::filesystem::path& input);

// The TIFF structure of the container's EXIF block (without "Exif\0\0").
std::optional<std::string> container_exif(const PictureContainer& container);

// The images a JPEG's multi-picture index names after the primary one.
struct MpfImage {
    std::uint64_t offset = 0;  // in the trailer
    std::uint64_t size = 0;
};
struct MpfIndex {
    std::size_t segment = 0;         // index into head
    std::vector<MpfImage> images;    // secondary images, in index order
    std::uint64_t covered_end = 0;   // end of the last image in the trailer
};
// Nothing when there is no index or it names images outside the trailer.
std::optional<MpfIndex> jpeg_mpf_index(const JpegParts& parts);

// A JPEG byte writer that also rewrites the multi-picture index: `images`
// follow the primary picture in this order and the index is made to point at
// them. `mpf_segment` is the index segment in `parts.head`, if any.
std::expected<std::string, std::string> serialize_jpeg_with_images(const JpegParts& parts,
                                                                   std::optional<std::size_t> mpf_segment,
                                                                   const std::vector<std::string>& images,
                                                                   std::string_view tail);

// The canvas of a WebP bitstream chunk ("VP8 " or "VP8L"): width, height and
// whether it has alpha.
struct WebpCanvas {
    std::uint32_t width = 0, height = 0;
    bool alpha = false;
};
std::optional<WebpCanvas> webp_canvas(const std::vector<Chunk>& chunks);

}  // namespace zk
