#pragma once
// One tools/call of the tool server: the frame every call goes through
// (busy lock, name check, the computer's tools, the user's output setting),
// the readers of the common arguments and the dispatch to the tools.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/mcp/tool_call.hpp"
#include "ops/jobs/routes.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/progress.hpp"
#include "core/settings/settings.hpp"

namespace zk {

// Made at the start of each call and handed to every tool run.
struct ToolContext {
    Output output;
    ToolInventory inventory;
    const CancelFlag& cancel;
};

// Blocking; takes and holds the busy lock for its own duration.
ToolAnswer call_tool(const ToolCall& call);

// The name of every tool, `open_editor` included only when offered.
bool is_tool_name(std::string_view name, bool open_editor_enabled);

std::expected<std::vector<std::filesystem::path>, std::string> files_arg(const nlohmann::json& arguments,
                                                                         bool required);
std::expected<std::filesystem::path, std::string> path_arg_text(const nlohmann::json& element);
// No folder, or the folder made with its parents.
std::expected<std::optional<std::filesystem::path>, std::string> output_dir_arg(const nlohmann::json& arguments);
std::expected<std::string, std::string> required_string_arg(const nlohmann::json& arguments, std::string_view name);

// The tool that does what the action does, and the target extension of a
// plain conversion.
std::pair<std::string, std::optional<std::string>> tool_name_of_route(const Action& action, const CliRoute& route);

}  // namespace zk
