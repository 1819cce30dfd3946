#include "ops/savers/savers.hpp"

#include "ops/edit/edit_env.hpp"

namespace zk {

namespace fs = std::filesystem;

EditResult<fs::path> save_metadata_copy(const fs::path& input, const fs::path& out_folder, std::string_view suffix,
                                        const FileMetadata& metadata, const ToolInventory& tools) {
    return save_via_work_file(input, out_folder, suffix, lower_extension(input),
                              [&](const fs::path& work) -> EditResult<void> {
                                  if (auto written = write_metadata(metadata, tools, input, work); !written)
                                      return std::unexpected(edit_error_from_engine(written.error()));
                                  return {};
                              });
}

EditResult<fs::path> save_with_metadata(const fs::path& input, const fs::path& out_folder,
                                        const FileMetadata& metadata, const ToolInventory& tools) {
    return save_metadata_copy(input, out_folder, EDITED_SUFFIX, metadata, tools);
}

}  // namespace zk
