#include "cli/mcp/call_tool.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/listings/listings.hpp"
#include "cli/mcp/tool_list.hpp"
#include "cli/mcp/tool_runs.hpp"
#include "platform/folders.hpp"
#include "platform/locks.hpp"
#include "core/tools/tools.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view FIXED_TOOLS[] = {"list_operations", "inspect", "convert", "run_operation", "zip", "extract"};

const json* argument(const json& arguments, std::string_view name) {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &*it;
}

// Read afresh on each call, so a changed setting applies to the next one.
Output output_setting() {
    if (auto path = settings_path()) {
        if (auto settings = load_settings(*path)) return settings->output;
    }
    return Output{};
}

ToolAnswer list_operations(const ToolContext& context, const json& arguments) {
    const auto files = TRY(files_arg(arguments, false));
    json entries = json::array();
    for (const ListedOperation& listed : operations_listed(files, context.inventory)) {
        const Action& action = *listed.action;
        const auto [tool, to] = tool_name_of_route(action, cli_route_of_action(action));
        json entry = {{"id", action.id}, {"name", operation_name(action)}, {"tool", tool}};
        if (to) entry["to"] = *to;
        if (listed.with_kinds) {
            json accepts = json::array();
            for (InputKind kind : action.accepts) accepts.push_back(input_kind_name(kind));
            entry["accepts"] = std::move(accepts);
            if (!listed.available) entry["available"] = false;
        }
        entries.push_back(std::move(entry));
    }
    return json{{"files", files.size()}, {"operations", std::move(entries)}};
}

// The same entries as the command line's inspect.
ToolAnswer inspect(const ToolContext& context, const json& arguments) {
    const auto files = TRY(files_arg(arguments, true));
    json entries = json::array();
    for (json& entry : inspect_entry(files, context.inventory)) entries.push_back(std::move(entry));
    return json{{"files", std::move(entries)}};
}

// An argument the schema does not name is refused, as the command line
// refuses an unknown option: a misspelt `output_dir` would otherwise put
// the results somewhere the assistant did not ask for. The edit tools
// leave this to the edit's own reader, which also lets "edit" by.
std::expected<void, std::string> check_argument_names(const ToolCall& call) {
    if (!call.arguments.is_object() || find_catalog_entry(call.name)) return {};
    const std::vector<std::string>& known = tool_argument_names(call.name);
    for (const auto& [key, value] : call.arguments.items()) {
        if (std::ranges::find(known, key) != known.end()) continue;
        std::string takes;
        for (const std::string& name : known) takes += fmt::format("{}`{}`", takes.empty() ? "" : ", ", name);
        if (takes.empty()) return std::unexpected(fmt::format("unknown argument `{}`; this tool takes none", quoted_text(key)));
        return std::unexpected(fmt::format("unknown argument `{}`; this tool takes: {}", quoted_text(key), takes));
    }
    return {};
}

ToolAnswer dispatch(const ToolCall& call, const ToolContext& context) {
    const json& args = call.arguments;
    const std::string& name = call.name;
    if (name == "list_operations") return list_operations(context, args);
    if (name == "inspect") return inspect(context, args);
    if (name == "run_operation") {
        auto operation = TRY(required_string_arg(args, "operation"));
        return run_operation_tool(context, operation, args);
    }
    if (name == "open_editor") {
        auto tool = TRY(required_string_arg(args, "tool"));
        auto files = TRY(files_arg(args, false));
        return open_editor_window(tool, files);
    }
    std::optional<std::string> to;
    if (name == "convert") {
        auto text = TRY(required_string_arg(args, "to"));
        to = typed_extension(text);
    }
    auto files = TRY(files_arg(args, true));
    auto output_dir = TRY(output_dir_arg(args));
    if (to) return run_convert_tool(context, files, output_dir, *to);
    if (name == "zip") return run_zip_tool(context, files, output_dir);
    if (name == "extract") return run_extract_tool(context, files, output_dir);
    return run_edit_call(context, *find_catalog_entry(name), args, files, output_dir);
}

}  // namespace

bool is_tool_name(std::string_view name, bool open_editor_enabled) {
    if (find_catalog_entry(name)) return true;
    if (std::ranges::find(FIXED_TOOLS, name) != std::end(FIXED_TOOLS)) return true;
    return open_editor_enabled && name == "open_editor";
}

ToolAnswer call_tool(const ToolCall& call) {
    // Overlapping calls each hold the process's one lock; it is given up
    // when the last of them ends.
    const BusyLock busy = take_busy_lock();
    if (!is_tool_name(call.name, call.open_editor_enabled))
        return std::unexpected(fmt::format("no tool `{}`", quoted_text(call.name)));
    TRY(check_argument_names(call));
    const ToolContext context{output_setting(), tool_inventory(), *call.cancel};
    return dispatch(call, context);
}

std::expected<fs::path, std::string> path_arg_text(const json& element) {
    if (!element.is_string()) return std::unexpected("`files` holds paths as text");
    return fs::path(element.get<std::string>());
}

std::expected<std::vector<fs::path>, std::string> files_arg(const json& arguments, bool required) {
    std::vector<fs::path> files;
    const json* value = argument(arguments, "files");
    if (value && !value->is_null()) {
        if (!value->is_array()) return std::unexpected("`files` is a list of absolute paths");
        for (const json& element : *value) {
            auto path = TRY(path_arg_text(element));
            files.push_back(std::move(path));
        }
    }
    if (files.empty() && required) return std::unexpected("pass at least one file in `files`");
    for (const fs::path& path : files) {
        if (!path.is_absolute())
            return std::unexpected(fmt::format("`{}` is not an absolute path; pass the full path", quoted_text(path.native())));
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("`{}` does not exist", quoted_text(path.native())));
    }
    return files;
}

std::expected<std::optional<fs::path>, std::string> output_dir_arg(const json& arguments) {
    const json* value = argument(arguments, "output_dir");
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    const fs::path folder = value->get<std::string>();
    if (!folder.is_absolute())
        return std::unexpected(fmt::format("output_dir `{}` is not an absolute path", quoted_text(folder.native())));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("cannot make {}: {}", quoted_text(folder.native()), IoError::from_code(ec).message()));
    return folder;
}

std::expected<std::string, std::string> required_string_arg(const json& arguments, std::string_view name) {
    const json* value = argument(arguments, name);
    if (!value || !value->is_string()) return std::unexpected(fmt::format("`{}` is missing", name));
    return value->get<std::string>();
}

std::pair<std::string, std::optional<std::string>> tool_name_of_route(const Action& action, const CliRoute& route) {
    switch (route.kind) {
        case CliRouteKind::Convert: {
            const ToolRun* tool = action.tool_run();
            if (action.ring == Ring::Convert && tool && tool->out_ext && tool->suffix.empty())
                return {"convert", std::string(*tool->out_ext)};
            return {"run_operation", std::nullopt};
        }
        case CliRouteKind::Compress: return {"compress", std::nullopt};
        case CliRouteKind::Strip: return {"strip_metadata", std::nullopt};
        case CliRouteKind::Merge: return {"pdf_merge", std::nullopt};
        case CliRouteKind::Edit: {
            std::string name(route.edit);
            std::ranges::replace(name, ' ', '_');
            return {name, std::nullopt};
        }
        case CliRouteKind::Zip: return {"zip", std::nullopt};
        case CliRouteKind::Extract: return {"extract", std::nullopt};
        case CliRouteKind::EditorOnly:
        case CliRouteKind::NoCommand: break;
    }
    return {"open_editor", std::nullopt};
}

}  // namespace zk
