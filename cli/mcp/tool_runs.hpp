#pragma once
// The tools that make files, and the one that opens an editor window. Each
// runs its inputs one after the other through the job service; the answer
// names the paths made, never their contents.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mcp/call_tool.hpp"
#include "ops/edit/edit.hpp"
#include "platform/fonts/fonts.hpp"

namespace zk {

using Paths = std::vector<std::filesystem::path>;
using OutputDir = std::optional<std::filesystem::path>;

ToolAnswer run_convert_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                            std::string_view to);
ToolAnswer run_operation_tool(const ToolContext& context, std::string_view operation,
                              const nlohmann::json& arguments);
ToolAnswer run_extract_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir);
ToolAnswer run_zip_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir);
ToolAnswer run_edit_call(const ToolContext& context, const CatalogEntry& row, const nlohmann::json& arguments,
                         const Paths& inputs, const OutputDir& output_dir);

ToolAnswer open_editor_window(std::string_view name, const Paths& inputs);

}  // namespace zk
