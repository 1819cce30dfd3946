#include <array>
#include <utility>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/listings/listings.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct ProgramUse {
    ToolKind tool;
    std::string_view used_for;
};

constexpr std::array<ProgramUse, 3> PROGRAMS{{
    {ToolKind::FFmpeg, "video, sound, WebP and AVIF pictures, rotating"},
    {ToolKind::Ghostscript, "compressing PDFs, grayscale, PDF pages to pictures"},
    {ToolKind::LibreOffice, "old .doc and .ppt files, presentations to formats other than PDF"},
}};

constexpr std::string_view BUILTIN =
    "pictures, documents, spreadsheets, Word, Excel and PowerPoint files to PDF, subtitles, PDF merge and split, "
    "archives";

// A float of the file's own precision, written as its shortest text
// (595.28, not the digits of its widening to a double).
json f32_number(float value) { return json(std::stod(shortest_decimal(value))); }

// A member that holds a whole number of 0 or more.
std::optional<std::uint64_t> whole_number(const json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto n = it->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

// " (stored 1600x1200)" beside a size the orientation turned.
std::string stored_text(const json& entry) {
    const auto w = whole_number(entry, "stored_width"), h = whole_number(entry, "stored_height");
    return w && h ? fmt::format(" (stored {}x{})", *w, *h) : std::string();
}

}  // namespace

json list_converters(const ToolInventory& tools) {
    json entries = json::array();
    for (const auto& program : PROGRAMS) {
        const auto path = tool_path(tools, program.tool);
        json entry{{"name", tool_display_name(program.tool)},
                   {"found", path.has_value()},
                   {"path", path ? json(to_valid_utf8(path->native())) : json(nullptr)},
                   {"used_for", program.used_for}};
        if (program.tool == ToolKind::FFmpeg && path)
            entry["libass"] = has_capability(tools.capabilities, "filter:subtitles");
        entries.push_back(std::move(entry));
    }
    return json{{"builtin", BUILTIN}, {"tools", std::move(entries)}};
}

std::string converters_text(const json& answer) {
    std::string out;
    for (const auto& entry : answer.value("tools", json::array())) {
        const std::string name = entry.value("name", "");
        if (const auto path = entry.find("path"); path != entry.end() && path->is_string())
            out += fmt::format("{:12} {}\n", name, path->get<std::string>());
        else
            out += fmt::format("{:12} not found (needed for {})\n", name, entry.value("used_for", ""));
        if (const auto libass = entry.find("libass"); libass != entry.end() && libass->is_boolean())
            out += fmt::format("{:12} {} subtitles (`video subtitles`)\n", "",
                               libass->get<bool>() ? "with libass: draws" : "no libass: cannot draw");
    }
    return out + "Built in:    " + answer.value("builtin", "") + "\n";
}

IoResult<void> print_converters(bool as_json, const json& answer) {
    return as_json ? print_answer(answer) : write_stdout(converters_text(answer));
}

json facts_json(const FileFacts& facts) {
    json out{{"kind", facts.kind}, {"bytes", facts.bytes}};
    if (facts.pages) out["pages"] = *facts.pages;
    if (!facts.page_sizes.empty()) {
        json sizes = json::array();
        for (const auto& [w, h] : facts.page_sizes) sizes.push_back(json::array({f32_number(w), f32_number(h)}));
        out["page_sizes"] = std::move(sizes);
    }
    if (facts.size) out["size"] = json::array({facts.size->first, facts.size->second});
    if (facts.stored_size) {
        out["stored_width"] = facts.stored_size->first;
        out["stored_height"] = facts.stored_size->second;
    }
    if (facts.duration) out["duration"] = *facts.duration;
    if (facts.has_audio) out["has_audio"] = *facts.has_audio;
    if (!facts.fields.empty()) {
        json fields = json::array();
        for (const auto& f : facts.fields)
            fields.push_back(json{{"name", f.name}, {"value", f.value}, {"editable", f.editable}});
        out["fields"] = std::move(fields);
    }
    return out;
}

std::vector<json> inspect_entry(std::span<const fs::path> files, const ToolInventory& tools) {
    std::vector<json> entries;
    for (const auto& file : files) {
        const auto facts = read_file_facts(file, tools);
        json entry = facts ? facts_json(*facts) : json{{"error", facts.error().display()}};
        entry["file"] = to_valid_utf8(file.native());
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string inspect_text(const json& answer) {
    std::vector<std::string> lines;
    for (const auto& entry : answer.value("files", json::array())) {
        std::vector<std::string> parts{entry.value("kind", "?")};
        if (const auto error = entry.find("error"); error != entry.end() && error->is_string())
            parts = {fmt::format("error: {}", error->get<std::string>())};
        if (const auto bytes = whole_number(entry, "bytes")) parts.push_back(fmt::format("{} bytes", *bytes));
        if (const auto pages = whole_number(entry, "pages")) {
            const auto n = *pages;
            parts.push_back(fmt::format("{} page{}", n, n == 1 ? "" : "s"));
        }
        if (const auto size = entry.find("size"); size != entry.end() && size->is_array() && size->size() >= 2)
            parts.push_back(fmt::format("{}x{} px{}", (*size)[0].dump(), (*size)[1].dump(), stored_text(entry)));
        if (const auto duration = entry.find("duration"); duration != entry.end() && duration->is_number())
            parts.push_back(fmt::format("{:.2f} s", duration->get<double>()));
        lines.push_back(fmt::format("{}: {}", entry.value("file", ""), fmt::join(parts, ", ")));
        for (const auto& field : entry.value("fields", json::array())) {
            const bool editable = field.value("editable", false);
            lines.push_back(fmt::format("    {} = {}{}", field.value("name", ""), field.value("value", ""),
                                        editable ? "" : " (remove only)"));
        }
    }
    return fmt::format("{}\n", fmt::join(lines, "\n"));
}

IoResult<void> print_inspect_results(bool as_json, const json& answer) {
    return as_json ? print_answer(answer) : write_stdout(inspect_text(answer));
}

}  // namespace zk
