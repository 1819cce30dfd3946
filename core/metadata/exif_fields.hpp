#pragma once
// EXIF blocks to entries and entries back to an EXIF block, through libexif.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata/metadata.hpp"

namespace zk {

struct ExifListing {
    std::vector<MetadataEntry> entries;
    bool little_endian = false;
};

// The primary image's fields of a TIFF structure ("II*\0" or "MM\0*"
// first). Lenient: the fields read before an error are kept. Strict: a block
// with any damage lists nothing.
ExifListing exif_listing(std::string_view tiff, bool strict);

// The TIFF structure holding the EXIF fields of the entries, in the given
// byte order; an empty text when no entry carries a field.
std::expected<std::string, std::string> build_exif_block(const std::vector<MetadataEntry>& entries,
                                                         bool little_endian);

// The EXIF TIFF structure of a TIFF file (the file itself) or of a HEIF/AVIF
// file (its "Exif" item); nothing when there is none.
std::optional<std::string> locate_file_exif(std::string_view file);

}  // namespace zk
