#pragma once
// A file's metadata as a flat list of entries that people can read, change
// and remove one by one, and the writer that makes a copy carrying exactly
// that list: pictures (EXIF fields and whole blocks), PDF information and
// XMP, and the tags and chapters of anything FFmpeg reads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"

namespace zk {

enum class MetadataKind : std::uint8_t { Picture, OtherPicture, Media, Pdf };

struct MetadataGroup {
    enum class Kind : std::uint8_t { File, Image, Exif, Gps, Interop, Track, Chapter };
    Kind kind = Kind::File;
    std::string track_kind;   // Track: FFmpeg's word, such as "Video"
    std::uint64_t number = 0; // Track and Chapter, from 1

    // "file", "image", "exif", "gps", "interop", "track1-video", "chapter2".
    std::string name() const;
    bool operator==(const MetadataGroup&) const = default;
};

enum class ExifContext : std::uint8_t { Tiff, Exif, Gps, Interop };

// One whole EXIF field as stored: its raw value bytes in the stated order.
struct ExifField {
    std::uint16_t tag = 0;
    ExifContext context = ExifContext::Tiff;
    std::uint8_t ifd = 0;        // 0: the primary image
    std::uint16_t format = 0;    // the EXIF value type
    std::uint32_t components = 0;
    std::string data;
    bool little_endian = false;  // byte order of `data`
    bool operator==(const ExifField&) const = default;
};
struct TextTag {
    bool operator==(const TextTag&) const = default;
};
struct WholeBlock {
    bool operator==(const WholeBlock&) const = default;
};
using EntrySource = std::variant<ExifField, TextTag, WholeBlock>;

struct MetadataEntry {
    std::string key;
    std::string value;  // for a block, "N bytes"
    MetadataGroup group;
    EntrySource source = TextTag{};
    bool editable = false;
};

struct FileMetadata {
    std::vector<MetadataEntry> entries;
    std::vector<std::pair<double, double>> chapters;  // seconds (media only)
    std::uint64_t stream_count = 0;                   // media only
    bool little_endian = false;                       // EXIF byte order (Picture only)
    MetadataKind metadata_kind = MetadataKind::Media;
};

// Lists the file's metadata. The FFmpeg run has a time limit and stops when
// `cancel` is set.
EngineResult<FileMetadata> read_metadata(const ToolInventory& inventory, const std::filesystem::path& input,
                                         const CancelFlag& cancel);
EngineResult<FileMetadata> read_metadata(const ToolInventory& inventory, const std::filesystem::path& input);

// Writes a copy of the input at `output` (created or truncated) whose
// metadata is exactly what `metadata` lists. The input is never changed.
EngineResult<void> write_metadata(const FileMetadata& metadata, const ToolInventory& inventory,
                                  const std::filesystem::path& input, const std::filesystem::path& output,
                                  const CancelFlag& cancel);
EngineResult<void> write_metadata(const FileMetadata& metadata, const ToolInventory& inventory,
                                  const std::filesystem::path& input, const std::filesystem::path& output);

// Strip-all: only the EXIF Orientation field of the primary image stays.
void keep_orientation_only(FileMetadata& metadata);
// Remove-camera-data: camera, lens, owner and serial fields and all GPS.
void drop_identifying_tags(FileMetadata& metadata);

// Whether some whole-block entry has exactly this key.
bool has_block_entry(const std::vector<MetadataEntry>& entries, std::string_view key);

// The names the entries are listed under, in order: "group/key", the second
// and later of one name with "#2", "#3" and so on.
std::vector<std::string> metadata_field_names(const FileMetadata& metadata);

// The reader of FFmpeg's "-i" report on its own (the `Media` route): fails
// with "not an audio or video file" when no stream is listed.
EngineResult<FileMetadata> media_metadata_from_report(std::string_view report, const std::filesystem::path& input);

// The FFMETADATA side file for the media route.
std::string ffmetadata_escape(std::string_view text);
std::string ffmetadata_text(const FileMetadata& metadata);
// Whole milliseconds, rounded half away from zero, saturating; 0 for NaN.
std::int64_t chapter_millis(double seconds);

// FFmpeg's arguments for the media route.
std::vector<std::string> media_metadata_args(const std::filesystem::path& input, const std::filesystem::path& side_file,
                                             const std::filesystem::path& output, std::uint64_t stream_count);

}  // namespace zk
