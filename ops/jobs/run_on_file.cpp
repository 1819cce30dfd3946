// Running one catalogue action on one file, with the command line's own
// refusals; apart from the routes so that listing them loads no converter.
#include <algorithm>

#include <fmt/format.h>

#include "ops/jobs/routes.hpp"
#include "core/engine/routes.hpp"
#include "core/engine/run_one.hpp"

namespace zk {

// Checks one action against one input file, runs it through run_operation_on_file and turns an
// engine error into a JobFailure. When actions_for_file does not offer the action, the first half
// looks for the most specific refusal: wrong kind of file, then missing tool, then an action for
// several files, then a general message. Otherwise the engine gets the file as a one-element span,
// and the kind of its error decides the FailureKind the caller sees.
std::expected<std::vector<std::filesystem::path>, JobFailure> run_cli_operation_on_file(
    const Action& action, const std::filesystem::path& input, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress) {
    const auto offered = actions_for_file(input, action.ring, inventory);
    // Compares addresses, not ids: the caller has to pass the very Action object that
    // actions_for_file points to, as a copy of it would count as not offered.
    const bool listed = std::find(offered.begin(), offered.end(), &action) != offered.end();
    const InputKind kind = input_kind_of(input);
    if (!listed) {
        const CliRouteKind route = cli_route_of_action(action).kind;
        const bool own_runner =
            route == CliRouteKind::Compress || route == CliRouteKind::Strip || route == CliRouteKind::Merge;
        // Compress, strip and merge routes go on to the engine although not offered, provided the
        // kind fits. In every other case this block returns.
        if (!(own_runner && action.accepts_kind(kind))) {
            if (!action.accepts_kind(kind)) {
                std::vector<std::string_view> names;
                for (InputKind k : action.accepts) names.push_back(input_kind_name(k));
                return std::unexpected(error_with_message(
                    FailureKind::Unsupported,
                    fmt::format("{} takes {} files, not this one", action.id, fmt::join(names, ", "))));
            }
            // Comes after the kind check, so a missing tool is reported only for a file the action
            // could take. A Builtin plan has no program to look for.
            if (const ToolRun* tool = action.tool_run()) {
                const ToolPlan plan = choose_tool_plan(*tool, inventory.capabilities);
                if (plan.tool != ToolKind::Builtin && !tool_path(inventory, plan.tool))
                    return std::unexpected(error_with_message(
                        FailureKind::MissingConverter,
                        fmt::format("{} needs {}, which was not found", action.id, tool_display_name(plan.tool))));
            }
            const ToolRun* tool = action.tool_run();
            const OpenEditor* editor = action.open_editor();
            if ((tool && tool->multi_input) || (editor && editor->file_count == EditorFiles::TwoOrMore))
                return std::unexpected(error_with_message(FailureKind::Unsupported,
                                                          fmt::format("{} takes two or more files", action.id)));
            return std::unexpected(error_with_message(
                FailureKind::Unsupported,
                fmt::format("{} cannot run on this file here (same format, or a converter lacks a feature)",
                            action.id)));
        }
    }

    auto result = run_operation_on_file(action, std::span(&input, 1), out_folder, inventory, cancel, progress);
    if (result) return *result;
    const EngineError& e = result.error();
    switch (e.kind) {
        case EngineErrorKind::ToolNotFound:
            return std::unexpected(error_with_message(
                FailureKind::MissingConverter,
                fmt::format("this needs {}, which was not found (see `zentaruko-cli tools`)", e.tool)));
        case EngineErrorKind::ToolFailed: return std::unexpected(error_with_message(FailureKind::Failed, e.text));
        // Cancelling counts as NotStarted, which lets a caller tell it from a real failure.
        case EngineErrorKind::Cancelled: return std::unexpected(error_with_message(FailureKind::NotStarted, "cancelled"));
        default: return std::unexpected(error_with_message(FailureKind::Failed, e.message()));
    }
}

}  // namespace zk
