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

constexpr std::array<std::pair<std::string_view, DocumentTarget>, 8> DOCUMENT_TARGETS{{
    {"docx", DocumentTarget::Docx}, {"odt", DocumentTarget::Odt}, {"rtf", DocumentTarget::Rtf},
    {"txt", DocumentTarget::Text}, {"html", DocumentTarget::Html}, {"md", DocumentTarget::Markdown},
    {"epub", DocumentTarget::Epub}, {"pdf", DocumentTarget::Pdf}}};

// A table's target for the row's output, or no route.
template <class T, std::size_t N>
BuiltinRoute target_route(const std::array<std::pair<std::string_view, T>, N>& table, const ToolRun& run) {
    if (auto target = lookup(table, run.out_ext.value_or(""))) return *target;
    return {};
}

// The text documents the built-in document reader takes.
bool builtin_document_input(std::string_view ext) {
    return ext == "docx" || ext == "odt" || ext == "rtf" || ext == "txt" || ext == "md";
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 29> EDITOR_EDITS{{
    {"crop", "image crop"},         {"photo", "image adjust"},       {"annotate", "image annotate"},
    {"redact", "image redact"},     {"background", "image frame"},   {"collage", "image collage"},
    {"resize", "image resize"},     {"organize_pdf", "pdf pages"},   {"redact_pdf", "pdf redact"},
    {"bleep", "audio bleep"},       {"visualizer", "audio visualize"}, {"bitrate", "audio bitrate"},
    {"trim_video", "video trim"},   {"crop_video", "video crop"},    {"speed", "video speed"},
    {"split", "video split"},       {"frames", "video frames"},      {"redact_video", "video redact"},
    {"join", "video join"},         {"resize_video", "video resize"}, {"mute", "video mute"},
    {"subtitles", "video subtitles"}, {"normalize", "audio normalize"}, {"trim_audio", "audio trim"},
    {"channels", "audio channels"}, {"fade", "audio fade"},
    // Editors with their own commands are matched before this table.
    {"compress", ""},               {"metadata", ""},                {"merge_pdf", ""},
}};

}  // namespace

bool is_ooxml_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    return ext == "docx" || ext == "xlsx" || ext == "pptx";
}

BuiltinRoute builtin_route(const Action& action, const std::filesystem::path& input, const ToolInventory& inventory) {
    const ToolRun* run = action.tool_run();
    if (!run) return {};
    const std::string ext = lower_extension(input);
    const InputKind kind = input_kind_of(input);
    const auto picture_source_ok = [&] {
        const ImageFormat source = image_format_of(ext);
        return source != ImageFormat::None && source != ImageFormat::Pdf;
    };

    switch (run->builtin) {
        case BuiltinConverter::None:
        case BuiltinConverter::PageSplit: return {};
        case BuiltinConverter::PictureFallback:
            // The row's program does this format better than we do.
            if (tools_present(action, inventory)) return {};
            [[fallthrough]];
        case BuiltinConverter::Picture: {
            const ImageFormat target = image_format_of(run->out_ext.value_or(""));
            if (!picture_source_ok() || target == ImageFormat::None) return {};
            return PictureStep{false, target, 90};
        }
        case BuiltinConverter::Rotate:
            if (!picture_source_ok()) return {};
            return PictureStep{true, ImageFormat::None, 90};
        case BuiltinConverter::Subtitle:
            return kind == InputKind::Subtitle ? target_route(SUBTITLE_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::Sheet:
            return kind == InputKind::Spreadsheet ? target_route(SHEET_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::Document:
            return builtin_document_input(ext) ? target_route(DOCUMENT_TARGETS, *run) : BuiltinRoute{};
        case BuiltinConverter::OfficePdf:
            if (is_ooxml_file(input)) {
                if (inventory.libreoffice) return {};
                if (inventory.office_worker) return OfficeWorkerStep{};
                if (kind == InputKind::Presentation) return {};
                return DocumentTarget::Pdf;
            }
            if (builtin_document_input(ext) || kind == InputKind::Spreadsheet) return DocumentTarget::Pdf;
            return {};
    }
    return {};
}

CliRoute cli_route_of_action(const Action& action) {
    if (action.tool_run()) return {CliRouteKind::Convert, {}};
    if (const auto* file = action.file_action()) {
        switch (file->kind) {
            case FileActionKind::Zip: return {CliRouteKind::Zip, {}};
            case FileActionKind::Extract: return {CliRouteKind::Extract, {}};
            default: return {CliRouteKind::NoCommand, {}};
        }
    }
    const std::string_view editor = action.open_editor()->editor;
    if (editor == "compress") return {CliRouteKind::Compress, {}};
    if (editor == "metadata") return {CliRouteKind::Strip, {}};
    if (editor == "merge_pdf") return {CliRouteKind::Merge, {}};
    if (auto words = lookup(EDITOR_EDITS, editor); words && !words->empty()) return {CliRouteKind::Edit, *words};
    return {CliRouteKind::EditorOnly, {}};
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

std::string_view failure_kind_word(FailureKind kind) {
    switch (kind) {
        case FailureKind::Failed: return "failed";
        case FailureKind::MissingConverter: return "missing_converter";
        case FailureKind::Unsupported: return "unsupported";
        case FailureKind::NotStarted: return "not_started";
    }
    return "failed";
}

JobFailure error_with_message(FailureKind kind, std::string_view message) {
    return JobFailure{std::string(message), kind};
}

std::string_view extension_alias(std::string_view ext) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ALIASES{{
        {"jpe", "jpg"}, {"jpeg", "jpg"}, {"tif", "tiff"}, {"htm", "html"}, {"aif", "aiff"}, {"markdown", "md"}}};
    return lookup(ALIASES, ext).value_or(ext);
}

bool extensions_match(std::string_view a, std::string_view b) { return extension_alias(a) == extension_alias(b); }

std::expected<const Action*, JobFailure> find_conversion(const std::filesystem::path& path, std::string_view target,
                                                         const ToolInventory& inventory) {
    const auto offered = actions_for_file(path, Ring::Convert, inventory);
    for (const Action* action : offered) {
        const auto* tool = action->tool_run();
        if (tool && tool->out_ext && extensions_match(*tool->out_ext, target)) return action;
    }
    if (extensions_match(lower_extension(path), target))
        return std::unexpected(error_with_message(FailureKind::Unsupported, fmt::format("it is already {}", target)));

    const InputKind kind = input_kind_of(path);
    const std::string_view kind_name = input_kind_name(kind);
    for (const auto& action : ACTION_CATALOGUE) {
        const auto* tool = action.tool_run();
        if (action.ring != Ring::Convert || !tool || !action.accepts_kind(kind) || !tool->out_ext ||
            !extensions_match(*tool->out_ext, target))
            continue;
        const ToolPlan plan = choose_tool_plan(*tool, inventory.capabilities);
        // A built-in row that does not take this file needs no program that
        // could be installed; naming ourselves as missing would mislead.
        if (plan.tool == ToolKind::Builtin) continue;
        return std::unexpected(error_with_message(
            FailureKind::MissingConverter,
            fmt::format("{} to {} needs {}, which was not found", kind_name, target, tool_display_name(plan.tool))));
    }

    std::vector<std::string_view> reachable;
    for (const Action* action : offered)
        if (const auto* tool = action->tool_run(); tool && tool->out_ext) reachable.push_back(*tool->out_ext);
    const std::string list = reachable.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(reachable, ", "));
    return std::unexpected(error_with_message(
        FailureKind::Unsupported,
        fmt::format("{} files cannot be converted to {} (this one can go to: {})", kind_name, target, list)));
}

std::optional<ToolKind> tool_kind_for_file(const Action& action, const std::filesystem::path& path,
                                           const ToolInventory& inventory) {
    const auto* tool = action.tool_run();
    if (!tool) return std::nullopt;
    if (!builtin_route(action, path, inventory).none()) return std::nullopt;
    return choose_tool_plan(*tool, inventory.capabilities).tool;
}

}  // namespace zk
