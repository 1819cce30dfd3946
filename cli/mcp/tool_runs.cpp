#include "cli/mcp/tool_runs.hpp"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "core/archive/archive.hpp"
#include "core/tools/tools.hpp"
#include "core/engine/run_one.hpp"
#include "core/output/naming.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/runner/run_edit.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/shell/shell.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using StepResult = std::expected<fs::path, std::string>;
using Step = std::function<StepResult(const fs::path& input, const fs::path& folder)>;

// Nobody sets it: a call runs to its end once started.
const CancelFlag& never_cancelled() {
    static const CancelFlag flag{false};
    return flag;
}

const ProgressFn& ignore_progress() {
    static const ProgressFn ignore = [](const Progress&) {};
    return ignore;
}

fs::path folder_of(const OutputDir& output_dir, const Output& output, const fs::path& input) {
    return output_dir ? *output_dir : output_dir_for(output, input);
}

std::string made_nothing(std::string_view label, std::string_view failures) {
    return fmt::format("`{}` made nothing. {}", label, failures);
}

// Each input on its own; an input that fails is listed and the rest go on.
// EDIT, when given, is checked against its size target.
ToolAnswer per_input_run(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                         std::string_view label, const Step& step, const Edit* edit = nullptr) {
    json failed = json::array();
    json outputs = json::array();
    json over_target = json::array();
    json warnings = json::array();
    std::string failure_text;
    for (const fs::path& input : inputs) {
        auto made = step(input, folder_of(output_dir, context.output, input));
        if (!made) {
            failed.push_back({{"error", made.error()}, {"file", display_path(input)}});
            if (!failure_text.empty()) failure_text += "; ";
            failure_text += fmt::format("{}: {}", display_path(input), made.error());
            continue;
        }
        const std::string shown = display_path(*made);
        if (edit) {
            if (auto over = over_target_check(*edit, input, *made))
                over_target.push_back({{"bytes", over->bytes}, {"output", shown}, {"target_bytes", over->target}});
        }
        for (std::string& note : take_job_notes(*made))
            warnings.push_back({{"file", shown}, {"warning", std::move(note)}});
        outputs.push_back(shown);
    }
    if (outputs.empty()) return std::unexpected(made_nothing(label, failure_text));
    json answer = {{"outputs", std::move(outputs)}, {"tool", label}};
    if (!failed.empty()) answer["failed"] = std::move(failed);
    if (!over_target.empty()) answer["over_target"] = std::move(over_target);
    if (!warnings.empty()) answer["warnings"] = std::move(warnings);
    return answer;
}

json single_output(const fs::path& made, std::string_view label) {
    return {{"outputs", json::array({display_path(made)})}, {"tool", label}};
}

}  // namespace

fs::path output_dir_for_first(const OutputDir& output_dir, const Output& output, const Paths& inputs) {
    return folder_of(output_dir, output, inputs.front());
}

std::expected<fs::path, std::string> run_tool_operation(const ToolInventory& inventory, const Action& action,
                                                        const fs::path& input, const fs::path& out_folder) {
    auto made = run_cli_operation_on_file(action, input, out_folder, inventory, never_cancelled(), ignore_progress());
    if (!made) return std::unexpected(std::move(made.error().message));
    return std::move(made->front());
}

std::expected<fs::path, std::string> run_edit_tool(const Edit& edit, const Paths& inputs, const fs::path& out_folder,
                                                   const ToolInventory& inventory,
                                                   const std::vector<FaceBytes>& fonts) {
    const EditEnv env{inventory, fonts};
    auto made = run_edit(edit, inputs, out_folder, env, never_cancelled(), ignore_progress());
    if (!made) return std::unexpected(made.error().display());
    return std::move(made->front());
}

ToolAnswer run_convert_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir,
                            std::string_view to) {
    const Step step = [&](const fs::path& input, const fs::path& folder) -> StepResult {
        auto action = find_conversion(input, to, context.inventory);
        if (!action) return std::unexpected(std::move(action.error().message));
        return run_tool_operation(context.inventory, **action, input, folder);
    };
    return per_input_run(context, inputs, output_dir, "convert", step);
}

ToolAnswer run_operation_tool(const ToolContext& context, std::string_view operation, const json& arguments) {
    const Action* action = find_action(operation);
    if (!action) return std::unexpected(fmt::format("no operation `{}`; call list_operations", operation));
    const CliRoute route = cli_route_of_action(*action);
    if (route.kind != CliRouteKind::Convert)
        return std::unexpected(
            fmt::format("`{}` has its own tool: call `{}`", operation, tool_name_of_route(*action, route).first));
    auto inputs = files_arg(arguments, true);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto output_dir = output_dir_arg(arguments);
    if (!output_dir) return std::unexpected(std::move(output_dir.error()));
    const Step step = [&](const fs::path& input, const fs::path& folder) {
        return run_tool_operation(context.inventory, *action, input, folder);
    };
    return per_input_run(context, *inputs, *output_dir, operation, step);
}

ToolAnswer run_extract_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir) {
    const Step step = [](const fs::path& input, const fs::path& folder) {
        return error_text(extract_archive_noted(input, folder));
    };
    return per_input_run(context, inputs, output_dir, "extract", step);
}

ToolAnswer run_zip_tool(const ToolContext& context, const Paths& inputs, const OutputDir& output_dir) {
    auto archive = error_text(compress_to_zip(inputs, output_dir_for_first(output_dir, context.output, inputs)));
    if (!archive) return std::unexpected(std::move(archive.error()));
    return single_output(*archive, "zip");
}

ToolAnswer run_edit_call(const ToolContext& context, const CatalogEntry& row, const json& arguments,
                         const Paths& inputs, const OutputDir& output_dir) {
    json params = arguments.is_object() ? arguments : json::object();
    params.erase("files");
    params.erase("output_dir");
    params["edit"] = row.name;
    auto edit = edit_from_json(std::move(params));
    if (!edit) return std::unexpected(fmt::format("`{}`: the parameters do not fit: {}", row.name, edit.error()));

    const std::vector<FaceBytes> fonts = row.name == "image_annotate" ? text_mark_fonts() : std::vector<FaceBytes>{};
    if (row.multi) {
        auto made = run_edit_tool(*edit, inputs, output_dir_for_first(output_dir, context.output, inputs),
                                  context.inventory, fonts);
        if (!made) return std::unexpected(made_nothing(row.name, made.error()));
        return single_output(*made, row.name);
    }
    const Step step = [&](const fs::path& input, const fs::path& folder) {
        return run_edit_tool(*edit, Paths{input}, folder, context.inventory, fonts);
    };
    return per_input_run(context, inputs, output_dir, row.name, step, &*edit);
}

std::optional<fs::path> desktop_program_path() {
    const auto executable = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    if (auto running = running_program_path()) {
        if (const fs::path beside = installed_program(running->parent_path()); executable(beside)) return beside;
        std::error_code ec;
        if (const fs::path canonical = fs::canonical(*running, ec); !ec) {
            if (const fs::path beside = installed_program(canonical.parent_path()); executable(beside)) return beside;
        }
    }
    if (auto installation = find_installation()) {
        if (const fs::path program = installed_program(installation->folder); executable(program)) return program;
    }
    return std::nullopt;
}

ToolAnswer open_editor_window(std::string_view name, const Paths& inputs) {
    std::string_view editor = name;
    if (editor.size() >= 5 && editor.starts_with("edit.")) editor.remove_prefix(5);
    const Action* found = nullptr;
    for (const Action& action : ACTION_CATALOGUE) {
        if (const OpenEditor* run = action.open_editor(); run && run->editor == editor) {
            found = &action;
            break;
        }
    }
    if (!found) return std::unexpected(fmt::format("no editor `{}`", name));

    const auto program = desktop_program_path();
    if (!program)
        return std::unexpected(fmt::format("cannot open the Zentaruko app: {}", IoError::from_errno(ENOENT).message()));
    std::vector<std::string> args = {"edit", std::string(editor)};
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
