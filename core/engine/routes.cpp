/*
 * Decides which catalogue actions fit a selection of files and whether our own converters or an
 * external program carry them out. builtin_route is the centre: from the action's converter, the
 * input file and the installed tools it picks a built-in step, or an empty route when there is
 * none. action_applies offers an action if its tools are present or each file has such a route,
 * and tool_kind_for_file names a tool only where the route is empty. Nothing here runs a
 * conversion or keeps state.
 */
#include "core/engine/routes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/document/document.hpp"
#include "core/sheet/sheet.hpp"
#include "core/subtitle/subtitle.hpp"

namespace zk {

namespace {

// A linear search in which the first match wins. The comparison is exact, so keys and tables have
// to be in lower case.
template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

// The targets of the built-in converters by the row's output extension.
constexpr std::array<std::pair<std::string_view, SubtitleFormat>, 3> SUBTITLE_TARGETS{{
    {"srt", SubtitleFormat::SubRip}, {"vtt", SubtitleFormat::WebVtt}, {"txt", SubtitleFormat::PlainText}}};

constexpr std::array<std::pair<std::string_view, SheetFormat>, 4> SHEET_TARGETS{{
    {"xlsx", SheetFormat::Xlsx}, {"ods", SheetFormat::Ods}, {"csv", SheetFormat::Csv}, {"tsv", SheetFormat::Tsv}}};

// The outputs outnumber the inputs in builtin_document_input: HTML, EPUB and PDF can be written by
// this route but are not read by it.
constexpr std::array<std::pair<std::string_view, DocumentTarget>, 8> DOCUMENT_TARGETS{{
    {"docx", DocumentTarget::Docx}, {"odt", DocumentTarget::Odt}, {"rtf", DocumentTarget::Rtf},
    {"txt", DocumentTarget::Text}, {"html", DocumentTarget::Html}, {"md", DocumentTarget::Markdown},
    {"epub", DocumentTarget::Epub}, {"pdf", DocumentTarget::Pdf}}};

// A table's target for the row's output, or no route.
template <class T, std::size_t N>
BuiltinRoute target_route(const std::array<std::pair<std::string_view, T>, N>& table, const ToolRun& run) {
    // An output extension that is not in the table gives the empty route, so a new format needs a
    // table row before the built-in converter can be chosen for it.
    if (auto target = lookup(table, run.out_ext.value_or(""))) return *target;
    return {};
}

// The text documents the built-in document reader takes.
bool builtin_document_input(std::string_view ext) {
    return ext == "docx" || ext == "odt" || ext == "rtf" || ext == "txt" || ext == "md";
}

}  // namespace

bool is_ooxml_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    return ext == "docx" || ext == "xlsx" || ext == "pptx";
}

// An empty route is no error: it means that no built-in converter takes this file and the action
// depends on its external program.
BuiltinRoute builtin_route(const Action& action, const std::filesystem::path& input, const ToolInventory& inventory) {
    const ToolRun* run = action.tool_run();
    if (!run) return {};
    const std::string ext = lower_extension(input);
    const InputKind kind = input_kind_of(input);
    // PDF counts as an image format but is refused as a source. It remains allowed as a target,
    // since the Picture case below rejects only None there.
    const auto picture_source_ok = [&] {
        const ImageFormat source = image_format_of(ext);
        return source != ImageFormat::None && source != ImageFormat::Pdf;
    };

    switch (run->builtin) {
        case BuiltinConverter::None:
        case BuiltinConverter::PageSplit: return {};
        case BuiltinConverter::PictureFallback:
            // The row's program does this format better than we do (animations),
            // except for a JPEG: one still photo, which our own encoder writes at
            // the row's quality without a program started per file.
            if (tools_present(action, inventory) && image_format_of(ext) != ImageFormat::Jpeg) return {};
            [[fallthrough]];
        case BuiltinConverter::Picture: {
            const ImageFormat target = image_format_of(run->out_ext.value_or(""));
            if (!picture_source_ok() || target == ImageFormat::None) return {};
            return PictureStep{false, target, 90};
        }
        case BuiltinConverter::Rotate:
            if (!picture_source_ok()) return {};
            // None is deliberate here: a rotation has no target format of its own, whereas in the
            // Picture case a None target means no route.
            return PictureStep{true, ImageFormat::None, 90};
        case BuiltinConverter::Subtitle:
            return kind == InputKind::Subtitle ? target_route(SUBTITLE_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::Sheet:
            return kind == InputKind::Spreadsheet ? target_route(SHEET_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::Document:
            return builtin_document_input(ext) ? target_route(DOCUMENT_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::OfficePdf:
            // The order sets the preference for Office files: LibreOffice if installed (the empty
            // route leaves the file to it), then the office worker, then our own PDF writer. That
            // writer does not take presentations, so a pptx with neither program has no route.
            if (is_ooxml_file(input)) {
                if (inventory.libreoffice) return {};
                if (inventory.office_worker) return OfficeWorkerStep{};
                if (kind == InputKind::Presentation) return {};
                return DocumentTarget::Pdf;
            }
            // These inputs go to our own PDF writer even when LibreOffice is installed.
            if (builtin_document_input(ext) || kind == InputKind::Spreadsheet) return DocumentTarget::Pdf;
            return {};
    }
    return {};
}

// The cheap checks on ring and file count come first; they alone decide for an empty selection,
// which is why the per-file checks stay below that return.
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
    // One unsuitable file rules the action out for the whole selection. Without the tools each
    // file needs a built-in route of its own, so a mixed selection can fail although some of its
    // files could be converted.
    return std::all_of(files.begin(), files.end(), [&](const std::filesystem::path& file) {
        return action.accepts_kind(input_kind_of(file)) && !same_format(action, file) &&
               (tools || !builtin_route(action, file, inventory).none());
    });
}

// The pointers refer to entries of ACTION_CATALOGUE, not to copies, and keep the catalogue's
// order.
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

// Maps spellings of one format to a single form: "jpeg" and "jpe" give "jpg", while an unlisted
// "png" comes back as it is. In that case the result views the caller's own text, which must
// outlive it.
std::string_view extension_alias(std::string_view ext) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ALIASES{{
        {"jpe", "jpg"}, {"jpeg", "jpg"}, {"tif", "tiff"}, {"htm", "html"}, {"aif", "aiff"}, {"markdown", "md"}}};
    return lookup(ALIASES, ext).value_or(ext);
}

bool extensions_match(std::string_view a, std::string_view b) { return extension_alias(a) == extension_alias(b); }

// The built-in route is asked first because it wins over a tool that is installed, as for a JPEG
// under PictureFallback. No value means that the action runs no tool or that this file is
// converted without one.
std::optional<ToolKind> tool_kind_for_file(const Action& action, const std::filesystem::path& path,
                                           const ToolInventory& inventory) {
    const auto* tool = action.tool_run();
    if (!tool) return std::nullopt;
    if (!builtin_route(action, path, inventory).none()) return std::nullopt;
    return choose_tool_plan(*tool, inventory.capabilities).tool;
}

}  // namespace zk
