/*
 * Runs the file-making tool calls and turns their outcomes into JSON answers. Convert, extract,
 * named operations and per-file edits build a plan and hand it to per_input_run, which sorts the
 * outcomes into outputs, failures, missed size targets and warnings. Zip and edits marked multi
 * have one result, so they go to run_tool_jobs directly and answer with a single path. Both ways
 * meet in run_tool_jobs, where the plan's fonts, the caller's cancel state and the choice of
 * output folder come together. Opening an editor stands apart: it checks the name against the
 * action catalogue and starts the desktop program.
 */
#include "cli/mcp/tool_runs.hpp"


#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "cli/batch/interrupt.hpp"
#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "core/output/naming.hpp"
#include "ops/jobs/jobs.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/shell/shell.hpp"
#include "platform/try.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Known to the signal handling too, so that ending at once leaves no work
// file of a running call behind.
fs::path folder_of(const OutputDir& output_dir, const Output& output, const fs::path& input) {
    // A folder named by the caller holds for every input. Without one the folder is worked out per
    // input, so a single call may write into several folders. It is registered before the job gets
    // it, so there is no moment when a job writes to a folder the signal handling has not heard
    // of.
    fs::path folder = output_dir ? *output_dir : output_dir_for(output, input);
    add_run_folder(folder);
    return folder;
}

std::string made_nothing(std::string_view label, std::string_view failures) {
    return fmt::format("`{}` made nothing. {}", label, failures);
}

json single_output(const fs::path& made, std::string_view label) {
    return {{"outputs", json::array({display_path(made)})}, {"tool", label}};
}

// The plan's jobs one after the other; the first result, or every one in
// input order.
std::vector<JobOutcome> run_tool_jobs(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                                      const JobPlan& plan, std::string_view to = {}) {
    const std::vector<FaceBytes> fonts = fonts_for_plan(plan);
    // The folder callback holds references to output_dir and context, so this JobContext must not
    // outlive the call.
    const JobContext jobs{plan, std::string(to), context.inventory, context.cancel, fonts,
                          [&](const fs::path& input) { return folder_of(output_dir, context.output, input); }};
    // Empty when the plan has no edit with a size to check; job_outcomes then gets a null pointer
    // instead of an edit.
    const std::optional<Edit> checked = size_checked_edit(plan);
    return job_outcomes(inputs, run_plan_on_inputs(jobs, inputs, 1), checked ? &*checked : nullptr);
}

// Each input on its own; an input that fails is listed and the rest go on.
// An edit's results are checked against its size target.
ToolAnswer per_input_run(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                         std::string_view label, const JobPlan& plan, std::string_view to = {}) {
    json failed = json::array();
    json outputs = json::array();
    json over_target = json::array();
    json warnings = json::array();
    std::string failure_text;
    for (JobOutcome& outcome : run_tool_jobs(context, inputs, output_dir, plan, to)) {
        const JobResult& made = outcome.result;
        // A failure is recorded twice: as an object for the answer's `failed` list, and as text in
        // case nothing succeeds. Two failures read `a.png: reason; b.png: reason`.
        if (!made) {
            failed.push_back({{"error", made.error().message}, {"file", display_path(outcome.input)}});
            if (!failure_text.empty()) failure_text += "; ";
            failure_text += fmt::format("{}: {}", display_path(outcome.input), made.error().message);
            continue;
        }
        const std::string shown = display_path(*made);
        if (const auto& over = outcome.over_target)
            over_target.push_back({{"bytes", over->bytes}, {"output", shown}, {"target_bytes", over->target}});
        // The outcome's notes are moved out, which is why the loop takes outcomes by non-const
        // reference.
        for (std::string& note : outcome.notes) warnings.push_back({{"file", shown}, {"warning", std::move(note)}});
        outputs.push_back(shown);
    }
    // One success is enough for a normal answer: three inputs with two failures give one output
    // and two entries in `failed`. The call itself fails only when there is no output at all, with
    // the collected text as its reason.
    if (outputs.empty()) return std::unexpected(made_nothing(label, failure_text));
    json answer = {{"outputs", std::move(outputs)}, {"tool", label}};
    // These keys are present only when they have entries, so a reader of the answer has to take a
    // missing key as an empty list.
    if (!failed.empty()) answer["failed"] = std::move(failed);
    if (!over_target.empty()) answer["over_target"] = std::move(over_target);
    if (!warnings.empty()) answer["warnings"] = std::move(warnings);
    return answer;
}

}  // namespace

ToolAnswer run_convert_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                            std::string_view to) {
    return per_input_run(context, inputs, output_dir, "convert", ConvertPlan{}, to);
}

ToolAnswer run_operation_tool(const ToolContext& context, std::string_view operation, const json& arguments) {
    const Action* action = find_action(operation);
    if (!action) return std::unexpected(fmt::format("no operation `{}`; call list_operations", quoted_text(operation)));
    // Only actions routed to Convert run here. For the others the error names the tool to call
    // instead.
    const CliRoute route = cli_route_of_action(*action);
    if (route.kind != CliRouteKind::Convert)
        return std::unexpected(
            fmt::format("`{}` has its own tool: call `{}`", operation, tool_name_of_route(*action, route).first));
    // The arguments are read after the operation is settled, so a wrong operation name is reported
    // before a bad file list.
    auto inputs = TRY(files_arg(arguments, true));
    auto output_dir = TRY(output_dir_arg(arguments));
    return per_input_run(context, inputs, output_dir, operation, RunPlan{action});
}

ToolAnswer run_extract_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir) {
    return per_input_run(context, inputs, output_dir, "extract", ExtractPlan{false});
}

ToolAnswer run_zip_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir) {
    auto outcomes = run_tool_jobs(context, inputs, output_dir, ZipPlan{});
    // All inputs go into one archive, so the first outcome stands for the whole call. Its error is
    // passed on as it is, without the wording of made_nothing.
    const JobResult& archive = outcomes.front().result;
    if (!archive) return std::unexpected(archive.error().message);
    return single_output(*archive, "zip");
}

ToolAnswer run_edit_call(const ToolContext& context, const CatalogEntry& row, const json& arguments,
                         const Paths& inputs, const OutputDir& output_dir) {
    // What is left after the two erasures is the edit's own parameters; the files and the folder
    // arrive as separate arguments. `edit` is set last, so a value of that name in the call cannot
    // select a different edit than row. Arguments that are not an object count as having no
    // parameters.
    json params = arguments.is_object() ? arguments : json::object();
    params.erase("files");
    params.erase("output_dir");
    params["edit"] = row.name;
    auto edit = edit_from_json(std::move(params));
    if (!edit) return std::unexpected(fmt::format("`{}`: the parameters do not fit: {}", row.name, edit.error()));

    const JobPlan plan = EditPlan{std::move(*edit)};
    // A multi row has one result for all its inputs, so there is no partial success to list as in
    // per_input_run.
    if (row.multi) {
        auto outcomes = run_tool_jobs(context, inputs, output_dir, plan);
        const JobResult& made = outcomes.front().result;
        if (!made) return std::unexpected(made_nothing(row.name, made.error().message));
        return single_output(*made, row.name);
    }
    return per_input_run(context, inputs, output_dir, row.name, plan);
}

ToolAnswer open_editor_window(std::string_view name, const Paths& inputs) {
    std::string_view editor = name;
    // `edit.NAME` and `NAME` ask for the same editor: the five characters of `edit.` are cut
    // before the search, and `opened` in the answer shows the short form.
    if (editor.size() >= 5 && editor.starts_with("edit.")) editor.remove_prefix(5);
    const Action* found = nullptr;
    for (const Action& action : ACTION_CATALOGUE) {
        if (const OpenEditor* run = action.open_editor(); run && run->editor == editor) {
            found = &action;
            break;
        }
    }
    if (!found) return std::unexpected(fmt::format("no editor `{}`", quoted_text(name)));

    const auto program = desktop_program_path();
    if (!program)
        return std::unexpected(fmt::format("cannot open the Zentaruko app: {}", IoError::from_errno(ENOENT).message()));
    std::vector<std::string> args = {"edit", std::string(editor)};
    // Paths go over in their native bytes, so a name that is not valid UTF-8 still reaches the
    // editor unchanged.
    for (const fs::path& input : inputs) args.push_back(input.native());
    // Started in a session of its own and adopted by init at once, so it
    // never stays behind as our zombie.
    if (auto started = spawn_detached({*program, std::move(args), std::nullopt, true}); !started)
        return std::unexpected(fmt::format("cannot open the Zentaruko app: {}", started.error().message()));
    return json{{"files", inputs.size()},
                {"note", "The editor window is open on the user's screen; the user finishes there."},
                {"opened", editor}};
}

}  // namespace zk
