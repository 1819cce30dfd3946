#include "core/engine/routes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "codec/codec.hpp"

namespace zk {

namespace {

template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, ImageFormat>, 8> PICTURE_ROWS{{
    {"img.png", ImageFormat::Png},
    {"img.jpg", ImageFormat::Jpeg},
    {"img.webp", ImageFormat::WebP},
    {"img.bmp", ImageFormat::Bmp},
    {"img.tiff", ImageFormat::Tiff},
    {"img.gif", ImageFormat::Gif},
    {"img.ico", ImageFormat::Ico},
    {"img.pdf", ImageFormat::Pdf},
}};

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 3> SUBTITLE_ROWS{{
    {"sub.srt", 0}, {"sub.vtt", 1}, {"sub.txt", 2}}};

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> SHEET_ROWS{{
    {"sheet.xlsx", 0}, {"sheet.ods", 1}, {"sheet.csv", 2}, {"sheet.tsv", 3}}};

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 7> DOCUMENT_ROWS{{
    {"doc.docx", 0}, {"doc.odt", 1}, {"doc.rtf", 2}, {"doc.txt", 3}, {"doc.html", 4}, {"doc.md", 5}, {"doc.epub", 6}}};

constexpr std::uint8_t DOCUMENT_TARGET_PDF = 7;

// The text documents the built-in document reader takes.
bool builtin_document_input(std::string_view ext) {
    return ext == "docx" || ext == "odt" || ext == "rtf" || ext == "txt" || ext == "md";
}

}  // namespace

bool is_ooxml_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    return ext == "docx" || ext == "xlsx" || ext == "pptx";
}

BuiltinRoute builtin_route(const Action& action, const std::filesystem::path& input, const ToolInventory& inventory) {
    const std::string ext = lower_extension(input);
    const InputKind kind = input_kind_of(input);
    const std::string_view id = action.id;

    const auto picture_source_ok = [&] {
        const ImageFormat source = image_format_of(ext);
        return source != ImageFormat::None && source != ImageFormat::Pdf;
    };
    if (auto target = lookup(PICTURE_ROWS, id)) {
        if (!picture_source_ok()) return {};
        // An FFmpeg with the WebP encoder does WebP better than we do.
        if (id == "img.webp" && tools_present(action, inventory)) return {};
        return {ROUTE_PICTURE, static_cast<std::uint8_t>(*target), 90};
    }
    if (id == "tool.rotate_cw") {
        if (!picture_source_ok()) return {};
        return {ROUTE_ROTATE, 255, 90};
    }
    if (auto target = lookup(SUBTITLE_ROWS, id))
        return kind == InputKind::Subtitle ? BuiltinRoute{ROUTE_SUBTITLE, *target, 0} : BuiltinRoute{};
    if (auto target = lookup(SHEET_ROWS, id))
        return kind == InputKind::Spreadsheet ? BuiltinRoute{ROUTE_SHEET, *target, 0} : BuiltinRoute{};
    if (auto target = lookup(DOCUMENT_ROWS, id))
        return builtin_document_input(ext) ? BuiltinRoute{ROUTE_DOCUMENT, *target, 0} : BuiltinRoute{};
    if (id == "office.pdf") {
        if (is_ooxml_file(input)) {
            if (inventory.libreoffice) return {};
            if (inventory.office_worker) return {ROUTE_OFFICE_WORKER, 0, 0};
            if (kind == InputKind::Presentation) return {};
            return {ROUTE_DOCUMENT, DOCUMENT_TARGET_PDF, 0};
        }
        if (builtin_document_input(ext) || kind == InputKind::Spreadsheet)
            return {ROUTE_DOCUMENT, DOCUMENT_TARGET_PDF, 0};
        return {};
    }
    return {};
}

bool action_applies(const Action& action, Ring ring, std::span<const std::filesystem::path> files,
                    const ToolInventory& inventory) {
    if (action.ring != ring) return false;
    if (const auto* tool = action.tool_run(); tool && tool->multi_input && files.size() < 2) return false;
    if (const auto* editor = action.open_editor()) {
        switch (editor->file_count) {
            case EditorFiles::ExactlyOne:
                if (files.size() != 1) return false;
                break;
            case EditorFiles::TwoOrMore:
                if (files.size() < 2) return false;
                break;
            case EditorFiles::AnyNumber: break;
        }
    }
    // With no files only the counts above decide, whatever the tools.
    if (files.empty()) return true;
    const bool tools = tools_present(action, inventory);
    return std::all_of(files.begin(), files.end(), [&](const std::filesystem::path& file) {
        return action.accepts_kind(input_kind_of(file)) && !same_format(action, file) &&
               (tools || !builtin_route(action, file, inventory).none());
    });
}

std::vector<const Action*> applicable_actions(Ring ring, std::span<const std::filesystem::path> files,
                                              const ToolInventory& inventory) {
    std::vector<const Action*> out;
    for (const auto& action : ACTION_CATALOGUE)
        if (action_applies(action, ring, files, inventory)) out.push_back(&action);
    return out;
}

std::vector<const Action*> actions_for_file(const std::filesystem::path& path, Ring ring,
                                            const ToolInventory& inventory) {
    return applicable_actions(ring, std::span(&path, 1), inventory);
}

std::string_view extension_alias(std::string_view ext) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ALIASES{{
        {"jpe", "jpg"}, {"jpeg", "jpg"}, {"tif", "tiff"}, {"htm", "html"}, {"aif", "aiff"}, {"markdown", "md"}}};
    return lookup(ALIASES, ext).value_or(ext);
}

bool extensions_match(std::string_view a, std::string_view b) { return extension_alias(a) == extension_alias(b); }

std::optional<ToolKind> tool_kind_for_file(const Action& action, const std::filesystem::path& path,
                                           const ToolInventory& inventory) {
    const auto* tool = action.tool_run();
    if (!tool) return std::nullopt;
    if (!builtin_route(action, path, inventory).none()) return std::nullopt;
    return choose_tool_plan(*tool, inventory.capabilities).tool;
}

}  // namespace zk
