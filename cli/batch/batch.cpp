#include "cli/batch/batch.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/batch/interrupt.hpp"
#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/batch/progress_display.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/jobs/routes.hpp"
#include "ops/params/read.hpp"
#include "platform/text.hpp"
#include "core/tools/tools.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// No edit's parameters nest half as deep; deeper files are refused before
// they are parsed, since the reader's and the writer's walks recurse.
constexpr std::size_t PARAMS_MAX_NESTING = 64;

std::unexpected<CliError> usage(std::string message) { return std::unexpected(CliError::usage(std::move(message))); }

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The JSON reader's own words, without its exception label.
std::string json_reader_message(const json::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::expected<JobPlan, CliError> run_plan(const CliArgs& args) {
    const std::string& id = *args.sub_word;
    const Action* action = find_action(id);
    if (!action) return usage(fmt::format("no operation `{}`; `zentaruko-cli ops` lists them", quoted_text(id)));
    const CliRoute route = cli_route_of_action(*action);
    switch (route.kind) {
        case CliRouteKind::Convert: return RunPlan{action};
        case CliRouteKind::Compress: return CompressPlan{Compress{}};
        case CliRouteKind::Strip: return EditPlan{Edit(StripMetadata{})};
        case CliRouteKind::Merge: return EditPlan{Edit(PdfMerge{})};
        case CliRouteKind::Zip: return ZipPlan{};
        case CliRouteKind::Extract: return ExtractPlan{};
        case CliRouteKind::Edit: {
            const std::string_view words = route.edit;
            const std::string_view first = words.substr(0, words.find(' '));
            return usage(fmt::format("`{}` takes parameters: zentaruko-cli {} FILE ... (see `zentaruko-cli help {}`)",
                                     id, words, first));
        }
        case CliRouteKind::EditorOnly:
            return usage(fmt::format(
                "`{}` is an editor where you choose what to do; open it in the Zentaruko app: zentaruko edit {} FILE",
                id, action->open_editor()->editor));
        case CliRouteKind::NoCommand: break;
    }
    return usage(fmt::format("`{}` is for the wheel; a terminal does it with its own commands", id));
}

// The run, from the inputs on, with the answer and the exit code.
std::expected<int, CliError> run_jobs(const CliArgs& args, const JobPlan& plan, const std::vector<fs::path>& inputs) {
    if (args.out) {
        std::error_code ec;
        fs::create_directories(*args.out, ec);
        if (ec || !fs::is_directory(*args.out))
            return std::unexpected(CliError{
                fmt::format("cannot make {}: {}", to_valid_utf8(args.out->native()),
                            (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message()),
                "output", 1});
    }
    const ToolInventory tools = tool_inventory();
    CancelFlag& cancel = run_cancel_flag();
    std::set<fs::path> folders;
    for (const auto& input : inputs) folders.insert(output_folder_for(args, input));
    set_run_folders({folders.begin(), folders.end()});
    install_ctrl_c_handler();

    const std::vector<FaceBytes> fonts = fonts_for_plan(plan);
    const JobContext context{plan,  args.to.value_or(""),
                             tools, cancel,
                             fonts, [&](const fs::path& input) { return output_folder_for(args, input); },
                             args.fail_fast};

    const bool single = runs_once_over_all(plan);
    ProgressDisplay display(args.quiet, stderr_is_terminal(), single ? 1 : inputs.size());
    const std::size_t workers =
        single ? 1 : worker_count(tool_of_run(plan, inputs, context.to, tools), args.jobs, processor_count(), inputs.size());
    const JobEvents events{
        [&](const WorkerMessage& message) {
            std::visit(Overloaded{
                           [&](const JobStarted& m) { display.job_started(m.index, inputs[m.index]); },
                           [&](const JobProgress& m) { display.job_progress(m.index, m.progress); },
                           [&](const JobDone& m) { display.job_finished(m.index, inputs[m.index], m.result); },
                       },
                       message);
        },
        [&] { display.maybe_redraw(); },
    };
    std::vector<JobResult> results = run_plan_on_inputs(context, inputs, workers, events);
    if (single) display.print_job_line(inputs.front(), results.front());
    else display.clear_progress_line();

    const std::optional<Edit> checked = size_checked_edit(plan);
    std::size_t made = 0;
    std::string warnings, text_answer;
    json answers = json::array();
    std::vector<JobOutcome> outcomes = job_outcomes(inputs, std::move(results), checked ? &*checked : nullptr);
    for (const JobOutcome& outcome : outcomes) {
        const JobResult& r = outcome.result;
        json entry{{"input", input_text(outcome.input)}};
        if (!r) {
            entry["error"] = r.error().message;
            entry["reason"] = std::string(failure_kind_word(r.error().kind));
            answers.push_back(std::move(entry));
            continue;
        }
        ++made;
        const std::string shown = display_path(*r);
        entry["output"] = shown;
        if (const auto& over = outcome.over_target) {
            warnings += fmt::format("zentaruko-cli: warning: {} is {}; the file was kept\n", shown,
                                    over_target_text(*over));
            entry["over_target"] = {{"bytes", over->bytes}, {"target_bytes", over->target}};
        }
        for (const auto& note : outcome.notes) warnings += fmt::format("zentaruko-cli: warning: {}: {}\n", shown, note);
        if (!outcome.notes.empty()) entry["warnings"] = outcome.notes;
        text_answer += shown + "\n";
        answers.push_back(std::move(entry));
    }
    const std::size_t failed = answers.size() - made;

    if (!warnings.empty()) write_stderr(warnings);
    IoResult<void> written;
    if (args.json) {
        json answer{{"command", std::string(command_name(args.command))},
                    {"failed", failed},
                    {"made", made},
                    {"results", std::move(answers)}};
        if (args.command == Command::Run) answer["operation"] = *args.sub_word;
        if (args.to) answer["to"] = *args.to;
        written = print_answer(answer);
    } else if (!text_answer.empty()) {
        written = write_stdout(text_answer);
    }
    if (!written) return std::unexpected(answer_write_error(written.error()));

    if (outcomes.size() >= 2 || failed > 0) {
        const std::string_view s = made == 1 ? "" : "s";
        display.print_above_progress(failed == 0 ? fmt::format("Made {} file{}.", made, s)
                                                 : fmt::format("Made {} file{}; {} could not be made.", made, s,
                                                               failed));
    }
    std::vector<JobResult> all;
    for (auto& outcome : outcomes) all.push_back(std::move(outcome.result));
    return batch_exit_code(all, cancel.load());
}

}  // namespace

std::expected<Edit, CliError> edit_from_params_file(const fs::path& file, const Edit& chosen) {
    const std::string_view name = edit_name(chosen);
    const auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(usage_error_for_path(file, bytes.error().message()));
    if (json_nesting_past(*bytes, PARAMS_MAX_NESTING))
        return std::unexpected(usage_error_for_path(file, "the parameters are nested too deeply"));
    json value;
    try {
        value = json::parse(*bytes);
    } catch (const json::exception& e) {
        return std::unexpected(usage_error_for_path(file, json_reader_message(e)));
    }
    if (value.is_null()) value = json::object();
    if (!value.is_object())
        return std::unexpected(usage_error_for_path(file, invalid_type_detail(value, "an object of parameters")));
    if (const auto it = value.find("edit"); it != value.end() && it->is_string()) {
        const std::string& given = it->get_ref<const std::string&>();
        if (given != name)
            return std::unexpected(
                usage_error_for_path(file, fmt::format("these are parameters for `{}`, not `{}`", given, name)));
    } else {
        value["edit"] = name;
    }
    auto edit = edit_from_json(std::move(value));
    if (!edit) return std::unexpected(usage_error_for_path(file, edit.error()));
    return std::move(*edit);
}

std::expected<JobPlan, CliError> job_plan_of(const CliArgs& args) {
    switch (args.command) {
        case Command::Convert: return ConvertPlan{};
        case Command::Strip: return EditPlan{Edit(StripMetadata{})};
        case Command::Zip: return ZipPlan{};
        case Command::Extract: return ExtractPlan{};
        case Command::Run: return run_plan(args);
        default: break;
    }
    if (!args.edit) return usage("no edit given");
    if (const auto* compress = std::get_if<Compress>(&*args.edit)) return CompressPlan{*compress};
    if (!args.params) return EditPlan{*args.edit};
    auto edit = TRY(edit_from_params_file(*args.params, *args.edit));
    return EditPlan{std::move(edit)};
}

std::expected<int, CliError> run_making_command(const CliArgs& args) {
    auto plan = TRY(job_plan_of(args));
    const FolderRule rule = std::holds_alternative<ZipPlan>(plan) ? FolderRule::Keep
                            : args.recursive                        ? FolderRule::Walk
                                                                    : FolderRule::Reject;
    auto inputs = TRY(cli_error_from_input_error(expand_inputs(args.files, rule)));
    // Folders that held nothing to take: as if a pattern had matched nothing.
    if (inputs.empty())
        return std::unexpected(
            cli_error_from_input_error(std::unexpected(InputError{InputError::Kind::NoMatch, args.files.front(), {}}))
                .error());
    return run_jobs(args, plan, inputs);
}

}  // namespace zk
