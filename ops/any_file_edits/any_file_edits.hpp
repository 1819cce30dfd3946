#pragma once
// The three edits that take any picture, video, sound file or PDF:
// compress, metadata and strip_metadata, and the test by which callers
// report a compressed result that missed its size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/metadata/metadata.hpp"
#include "core/runner/progress.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/any_file_params.hpp"

namespace zk {

// "STEM (compressed).EXT", the extension chosen for the file's kind.
// Video and sound need FFmpeg, PDF Ghostscript. A result that misses its
// target is still written and returned.
EditResult<std::filesystem::path> compress_file(const Compress& params, const std::filesystem::path& input,
                                                const std::filesystem::path& out_folder, const ToolInventory& tools,
                                                const CancelFlag& cancel, const ProgressFn& progress);

// "STEM (edited).EXT": the fields left after `remove_all` and
// `remove_camera`, with `set` applied and `remove` taken out.
EditResult<std::filesystem::path> edit_metadata(const MetadataChange& params, const std::filesystem::path& input,
                                                const std::filesystem::path& out_folder, const ToolInventory& tools);

// "STEM (no metadata).EXT": only the EXIF Orientation stays, so a photo
// keeps the way it is turned.
EditResult<std::filesystem::path> strip_metadata(const StripMetadata& params, const std::filesystem::path& input,
                                                 const std::filesystem::path& out_folder, const ToolInventory& tools);

// Takes out every entry whose field name is listed.
void remove_listed_entries(FileMetadata& metadata, const std::vector<std::string>& names);

// A compressed result larger than it should be. With a target, that is
// the target; without one, the input's own size (a "compressed" copy that
// came out larger than its original).
struct OverTarget {
    std::uint64_t bytes = 0;   // the result's size
    std::uint64_t target = 0;  // the size it should not have passed
    bool no_target = false;    // the limit is the input's size
    bool operator==(const OverTarget&) const = default;
};

// "2.35 MB, over the 2.00 MB target"; without a target
// "1.20 MB, larger than the 1.00 MB original".
std::string over_target_text(const OverTarget& over);

// Only for `compress`, and only when the sizes can be read; never fails.
std::optional<OverTarget> over_target_check(const Edit& edit, const std::filesystem::path& input,
                                            const std::filesystem::path& output);

// "999 bytes", "1.0 KB", "2.35 MB": kilo and mega are powers of ten.
std::string size_text(std::uint64_t bytes);

}  // namespace zk
