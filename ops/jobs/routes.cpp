#include "ops/jobs/routes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/engine/routes.hpp"

namespace zk {

namespace {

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

std::optional<std::string_view> edit_words_of(std::string_view editor) {
    for (const auto& [id, words] : EDITOR_EDITS)
        if (id == editor) return words;
    return std::nullopt;
}

}  // namespace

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
    if (auto words = edit_words_of(editor); words && !words->empty()) return {CliRouteKind::Edit, *words};
    return {CliRouteKind::EditorOnly, {}};
}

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

}  // namespace zk
