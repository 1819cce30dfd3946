#include "cli/mcp/tool_list.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/catalog/catalog.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit_schema/edit_schema.hpp"
#include "platform/crash.hpp"

namespace zk {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

json text_property(std::string_view description) { return {{"description", description}, {"type", "string"}}; }

json files_property() {
    return {{"description", "Absolute paths."}, {"items", {{"type", "string"}}}, {"type", "array"}};
}

json output_dir_property() { return text_property("Absolute folder for the results; default: the user's setting."); }

bool same_integer(const json& a, const json& b) {
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!a.is_number_unsigned() && !b.is_number_unsigned()) return a.get<std::int64_t>() == b.get<std::int64_t>();
    const json& s = a.is_number_unsigned() ? b : a;
    const json& u = a.is_number_unsigned() ? a : b;
    return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
}

struct FixedTool {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    bool read_only;
};

constexpr FixedTool LIST_OPERATIONS{
    "list_operations", "List operations",
    "What Zentaruko can do with all of the given files together, each with the tool that does it (and the "
    "extension for `convert`). Without files, every operation and the kinds of file it takes.",
    true};
constexpr FixedTool INSPECT{
    "inspect", "Inspect files",
    "What is known about each file without changing it: kind, size in bytes, a PDF's page count and page sizes in "
    "points, a picture's or video's width and height in pixels, a video's or sound's length in seconds, and its "
    "metadata fields by the names `metadata` takes.",
    true};
constexpr FixedTool CONVERT{
    "convert", "Convert",
    "Convert each file to another format by its extension: png, jpg, webp, avif, mp4, webm, gif, mp3, wav, pdf, "
    "docx, xlsx, srt... `list_operations` says which a file can go to. Returns the paths of the new files.",
    false};
constexpr FixedTool RUN_OPERATION{
    "run_operation", "Run operation",
    "Run an operation of `list_operations` by its id, for those without a tool of their own: `tool.rotate_cw`, "
    "`tool.denoise`, `tool.pdf_grayscale`, `tool.split_pdf`, the conversions.",
    false};
constexpr FixedTool ZIP{"zip", "Zip", "Pack files and folders into one ZIP, named after the first.", false};
constexpr FixedTool EXTRACT{"extract", "Extract", "Unpack ZIP, TAR or TAR.GZ archives, each into a new folder.",
                            false};
constexpr FixedTool OPEN_EDITOR{
    "open_editor", "Open editor",
    "Open one of the Zentaruko app's editor windows on the user's screen, for them to finish by hand. Returns as "
    "soon as the window is open.",
    false};

ordered_json fixed_tool(const FixedTool& tool, json properties, const std::vector<std::string_view>& required) {
    return make_tool(tool.name, tool.title, tool.description, object_schema(std::move(properties), required),
                     tool.read_only);
}

// The title of a row whose title another row has too, with the kind it
// works on: "Trim video", "Trim sound".
std::string edit_title(const CatalogEntry& row) {
    const auto shared = std::ranges::count_if(EDIT_CATALOG, [&](const CatalogEntry& r) { return r.title == row.title; });
    if (shared < 2) return std::string(row.title);
    static constexpr std::pair<std::string_view, std::string_view> KINDS[] = {
        {"pdf_", "PDF"}, {"video_", "video"}, {"audio_", "sound"}, {"image_", "picture"}};
    for (const auto& [prefix, noun] : KINDS)
        if (row.name.starts_with(prefix)) return fmt::format("{} {}", row.title, noun);
    return std::string(row.title);
}

// Steps 1 to 9 of an edit tool; none when the edit has no schema.
std::optional<ordered_json> edit_tool(const CatalogEntry& row) {
    auto doc = schema_for_edit(row.name);
    if (!doc) return std::nullopt;
    if (!doc->is_object()) panic("a schema is an object");
    json schema = std::move(*doc);

    std::string description = schema.contains("description") && schema["description"].is_string()
                                  ? schema["description"].get<std::string>()
                                  : std::string(row.title);
    description += " Takes " + edit_kinds_text(row) + " files.";
    if (row.multi) description += " One result from all the files, in the order given.";
    if (row.tool) description += " Needs " + std::string(tool_display_name(*row.tool)) + ".";
    description += " The files given are never changed: each result is a new file.";

    schema.erase("$schema");
    schema.erase("title");
    schema.erase("description");
    json& properties = schema["properties"];
    if (!properties.is_object()) properties = json::object();
    properties["files"] = files_property();
    properties["output_dir"] = output_dir_property();
    schema["required"] = json::array({"files"});
    return make_tool(row.name, edit_title(row), description, std::move(schema), false);
}

}  // namespace

bool same_json(const json& a, const json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return same_integer(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same_json(a[i], b[i])) return false;
            return true;
        }
        case json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                const auto other = b.find(it.key());
                if (other == b.end() || !same_json(*it, *other)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

void simplify_schema(json& value) {
    if (value.is_array()) {
        for (json& item : value) simplify_schema(item);
        return;
    }
    if (!value.is_object()) return;
    if (auto format = value.find("format"); format != value.end() && format->is_string()) value.erase(format);
    for (auto& [key, item] : value.items()) simplify_schema(item);
    const auto prefix = value.find("prefixItems");
    if (prefix == value.end() || !prefix->is_array() || prefix->empty()) return;
    const json& first = prefix->front();
    for (const json& item : *prefix)
        if (!same_json(item, first)) return;
    json items = first;
    value.erase(prefix);
    value["items"] = std::move(items);
}

ordered_json make_tool(std::string_view name, std::string_view title, std::string_view description, json schema,
                       bool read_only) {
    simplify_schema(schema);
    if (!schema.is_object()) schema = json::object();
    ordered_json tool;
    tool["name"] = name;
    tool["title"] = title;
    tool["description"] = description;
    // Built from a byte-ordered object, so its keys keep that order.
    tool["inputSchema"] = ordered_json(schema);
    ordered_json& hints = tool["annotations"];
    hints["title"] = title;
    hints["readOnlyHint"] = read_only;
    hints["destructiveHint"] = false;
    hints["idempotentHint"] = read_only;
    hints["openWorldHint"] = false;
    return tool;
}

json object_schema(json properties, const std::vector<std::string_view>& required) {
    json names = json::array();
    for (std::string_view name : required) names.push_back(name);
    return {{"properties", std::move(properties)}, {"required", std::move(names)}, {"type", "object"}};
}

std::vector<ordered_json> tool_list(bool open_editor_enabled) {
    std::vector<ordered_json> tools;
    tools.push_back(fixed_tool(LIST_OPERATIONS, {{"files", files_property()}}, {}));
    tools.push_back(fixed_tool(INSPECT, {{"files", files_property()}}, {"files"}));
    tools.push_back(fixed_tool(CONVERT,
                               {{"files", files_property()},
                                {"to", text_property("The extension to convert to, e.g. `jpg`.")},
                                {"output_dir", output_dir_property()}},
                               {"files", "to"}));
    tools.push_back(fixed_tool(RUN_OPERATION,
                               {{"operation", text_property("The operation id, e.g. `tool.rotate_cw`.")},
                                {"files", files_property()},
                                {"output_dir", output_dir_property()}},
                               {"operation", "files"}));
    for (const CatalogEntry& row : EDIT_CATALOG)
        if (auto tool = edit_tool(row)) tools.push_back(std::move(*tool));
    tools.push_back(fixed_tool(ZIP, {{"files", files_property()}, {"output_dir", output_dir_property()}}, {"files"}));
    tools.push_back(
        fixed_tool(EXTRACT, {{"files", files_property()}, {"output_dir", output_dir_property()}}, {"files"}));
    if (open_editor_enabled)
        tools.push_back(fixed_tool(OPEN_EDITOR,
                                   {{"tool", text_property("The editor: crop, trim_video, redact, annotate...")},
                                    {"files", files_property()}},
                                   {"tool"}));
    return tools;
}

const std::vector<std::string>& tool_argument_names(std::string_view tool) {
    // Read from the very schemas the assistants are given.
    static const auto names = [] {
        std::map<std::string, std::vector<std::string>, std::less<>> out;
        for (const ordered_json& listed : tool_list(true)) {
            std::vector<std::string>& args = out[listed["name"].get<std::string>()];
            for (const auto& [key, value] : listed["inputSchema"]["properties"].items()) args.push_back(key);
        }
        return out;
    }();
    static const std::vector<std::string> none;
    const auto it = names.find(tool);
    return it == names.end() ? none : it->second;
}

}  // namespace zk
