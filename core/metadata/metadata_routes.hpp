#pragma once
// The PDF and media routes of reading and writing metadata.
#include <filesystem>

#include "core/metadata/metadata.hpp"

namespace zk {

EngineResult<FileMetadata> read_pdf_metadata(const std::filesystem::path& input);
EngineResult<void> write_pdf_metadata(const FileMetadata& metadata, const std::filesystem::path& input,
                                      const std::filesystem::path& output);

EngineResult<FileMetadata> read_media_metadata(const ToolInventory& inventory, const std::filesystem::path& input,
                                               const CancelFlag& cancel);
EngineResult<void> write_media_metadata(const FileMetadata& metadata, const ToolInventory& inventory,
                                        const std::filesystem::path& input, const std::filesystem::path& output,
                                        const CancelFlag& cancel);

}  // namespace zk
