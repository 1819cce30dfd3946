#pragma once
// Savers of the edits that write one file: each goes through
// save_via_work_file, so only a complete result stands under its name.
#include <filesystem>
#include <string_view>

#include "core/catalog/catalog.hpp"
#include "core/metadata/metadata.hpp"
#include "ops/edit/edit_error.hpp"

namespace zk {

inline constexpr std::string_view EDITED_SUFFIX = " (edited)";

// A copy of the input, in its own format and lower-case extension, whose
// metadata is exactly `metadata`, under "STEM SUFFIX.EXT".
EditResult<std::filesystem::path> save_metadata_copy(const std::filesystem::path& input,
                                                     const std::filesystem::path& out_folder, std::string_view suffix,
                                                     const FileMetadata& metadata, const ToolInventory& tools);

// The saver of the metadata edit: "STEM (edited).EXT".
EditResult<std::filesystem::path> save_with_metadata(const std::filesystem::path& input,
                                                     const std::filesystem::path& out_folder,
                                                     const FileMetadata& metadata, const ToolInventory& tools);

}  // namespace zk
