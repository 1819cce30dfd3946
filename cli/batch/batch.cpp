#include "cli/batch/batch.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/batch/interrupt.hpp"
#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/routes/cli_routes.hpp"
#include "core/archive/archive.hpp"
#include "core/engine/routes.hpp"
#include "core/engine/run_one.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/params/read.hpp"
#include "ops/runner/run_edit.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto COLLECT_WAIT = std::chrono::milliseconds(120);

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
    if (!action) return usage(fmt::format("no operation `{}`; `zentaruko-cli ops` lists them", id));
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

bool takes_all_files(const JobPlan& plan) {
    const auto* edit = std::get_if<EditPlan>(&plan);
    return edit && catalog_entry(edit->edit).multi;
}

// The edit whose result may miss a size target: compress, as an option
// set or as an edit.
const Edit* checked_edit(const JobPlan& plan, const std::optional<Edit>& compress) {
    if (compress) return &*compress;
    if (const auto* edit = std::get_if<EditPlan>(&plan)) return &edit->edit;
    return nullptr;
}

JobResult guarded_job(const BatchContext& context, const fs::path& input, const ProgressFn& progress) {
    try {
        return run_batch_job(context, input, context.cancel, progress);
    } catch (const std::exception& e) {
        return std::unexpected(error_with_message(FailureKind::Failed, e.what()));
    } catch (...) {
        return std::unexpected(error_with_message(FailureKind::Failed, "the job ended abnormally"));
    }
}

JobResult run_all_files_edit(const BatchContext& context, const Edit& edit, std::span<const fs::path> inputs) {
    const EditEnv env{context.tools, context.fonts};
    try {
        return collect_job_results(run_edit(edit, inputs, output_folder_for(context.args, inputs.front()), env,
                                            context.cancel, [](const Progress&) {}));
    } catch (const std::exception& e) {
        return std::unexpected(error_with_message(FailureKind::Failed, e.what()));
    }
}

JobResult run_zip(const BatchContext& context, std::span<const fs::path> inputs) {
    const std::vector<fs::path> paths(inputs.begin(), inputs.end());
    auto made = error_text(compress_to_zip(paths, output_folder_for(context.args, inputs.front())));
    if (!made) return std::unexpected(error_with_message(FailureKind::Failed, made.error()));
    return *made;
}

struct Slot {
    fs::path input;
    std::optional<JobResult> result;
};

// Runs the per-file jobs on worker threads; the calling thread collects
// and draws.
void run_on_workers(const BatchContext& context, std::span<const fs::path> inputs, std::size_t workers,
                    ProgressDisplay& display, std::vector<Slot>& slots) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    Channel<WorkerMessage> channel(workers);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&] { batch_worker_loop(context, inputs, next, stop, channel); });
        } catch (const std::system_error&) {
            // Fewer workers than asked for still do every job.
            for (std::size_t missing = i; missing < workers; ++missing) channel.sender_done();
            break;
        }
    }
    if (threads.empty()) batch_worker_loop(context, inputs, next, stop, channel);

    for (;;) {
        std::optional<WorkerMessage> message;
        const auto got = channel.receive(message, COLLECT_WAIT);
        if (got == Channel<WorkerMessage>::Wait::Closed) break;
        if (got == Channel<WorkerMessage>::Wait::Value) {
            std::visit(Overloaded{
                           [&](const JobStarted& m) { display.job_started(m.index, inputs[m.index]); },
                           [&](const JobProgress& m) { display.job_progress(m.index, m.progress); },
                           [&](JobDone& m) {
                               display.job_finished(m.index, inputs[m.index], m.result);
                               slots[m.index].result = std::move(m.result);
                           },
                       },
                       *message);
        }
        display.maybe_redraw();
    }
    threads.clear();
    display.clear_progress_line();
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
    const ToolInventory tools = cli_tool_inventory();
    CancelFlag& cancel = run_cancel_flag();
    std::set<fs::path> folders;
    for (const auto& input : inputs) folders.insert(output_folder_for(args, input));
    set_run_folders({folders.begin(), folders.end()});
    install_ctrl_c_handler();

    // Text marks need fonts; no other edit reads them.
    std::vector<FaceBytes> fonts;
    if (const auto* edit = std::get_if<EditPlan>(&plan); edit && std::holds_alternative<ImageAnnotate>(edit->edit))
        fonts = text_mark_fonts();
    const BatchContext context{args, plan, args.to.value_or(""), tools, cancel, fonts};

    const bool single = std::holds_alternative<ZipPlan>(plan) || takes_all_files(plan);
    std::vector<Slot> slots;
    if (single) slots.push_back({inputs.front(), std::nullopt});
    else
        for (const auto& input : inputs) slots.push_back({input, std::nullopt});
    ProgressDisplay display(args.quiet, stderr_is_terminal(), slots.size());

    if (std::holds_alternative<ZipPlan>(plan)) {
        slots.front().result = run_zip(context, inputs);
        display.print_job_line(inputs.front(), *slots.front().result);
    } else if (single) {
        slots.front().result = run_all_files_edit(context, std::get<EditPlan>(plan).edit, inputs);
        display.print_job_line(inputs.front(), *slots.front().result);
    } else {
        const std::size_t processors = std::thread::hardware_concurrency();
        const std::size_t workers = worker_count(tool_of_run(plan, inputs, context.to, tools), args.jobs,
                                                 processors == 0 ? 2 : processors, inputs.size());
        run_on_workers(context, inputs, workers, display, slots);
    }
    for (auto& slot : slots)
        if (!slot.result)
            slot.result = std::unexpected(
                error_with_message(FailureKind::NotStarted, cancel.load() ? "cancelled" : "not started"));

    std::optional<Edit> compress;
    if (const auto* c = std::get_if<CompressPlan>(&plan)) compress = Edit(c->edit);
    const Edit* checked = checked_edit(plan, compress);

    std::size_t made = 0;
    std::string warnings, text_answer;
    json results = json::array();
    for (const auto& slot : slots) {
        const JobResult& r = *slot.result;
        json entry{{"input", input_text(slot.input)}};
        if (!r) {
            entry["error"] = r.error().message;
            entry["reason"] = std::string(failure_kind_word(r.error().kind));
            results.push_back(std::move(entry));
            continue;
        }
        ++made;
        const std::string shown = display_path(*r);
        entry["output"] = shown;
        if (checked) {
            if (const auto over = over_target_check(*checked, slot.input, *r)) {
                warnings += fmt::format("zentaruko-cli: warning: {} is {}; the file was kept\n", shown,
                                        over_target_text(*over));
                entry["over_target"] = {{"bytes", over->bytes}, {"target_bytes", over->target}};
            }
        }
        const auto notes = take_job_notes(*r);
        for (const auto& note : notes) warnings += fmt::format("zentaruko-cli: warning: {}: {}\n", shown, note);
        if (!notes.empty()) entry["warnings"] = notes;
        text_answer += shown + "\n";
        results.push_back(std::move(entry));
    }
    const std::size_t failed = slots.size() - made;

    if (!warnings.empty()) write_stderr(warnings);
    IoResult<void> written;
    if (args.json) {
        json answer{{"command", std::string(command_name(args.command))},
                    {"failed", failed},
                    {"made", made},
                    {"results", std::move(results)}};
        if (args.command == Command::Run) answer["operation"] = *args.sub_word;
        if (args.to) answer["to"] = *args.to;
        written = print_answer(answer);
    } else if (!text_answer.empty()) {
        written = write_stdout(text_answer);
    }
    if (!written) return std::unexpected(answer_write_error(written.error()));

    if (slots.size() >= 2 || failed > 0) {
        const std::string_view s = made == 1 ? "" : "s";
        display.print_above_progress(failed == 0 ? fmt::format("Made {} file{}.", made, s)
                                                 : fmt::format("Made {} file{}; {} could not be made.", made, s,
                                                               failed));
    }
    std::vector<JobResult> all;
    for (auto& slot : slots) all.push_back(std::move(*slot.result));
    return batch_exit_code(all, cancel.load());
}

}  // namespace

Compress compress_edit_of(const CliArgs& args) {
    Compress c;
    c.strong = args.strong;
    if (args.target) {
        if (args.target->unit == CompressTarget::Unit::Percent) c.target_percent = args.target->amount;
        else c.target_mb = args.target->amount;
    }
    if (args.longest_side) {
        if (args.longest_side->half) c.half = true;
        else c.max_side = args.longest_side->pixels;
    }
    c.video_height = args.video_height;
    return c;
}

std::expected<Edit, CliError> edit_from_params_file(const fs::path& file, const Edit& chosen) {
    const std::string_view name = edit_name(chosen);
    const auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(usage_error_for_path(file, bytes.error().message()));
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
        case Command::Compress: return CompressPlan{compress_edit_of(args)};
        case Command::Strip: return EditPlan{Edit(StripMetadata{})};
        case Command::Zip: return ZipPlan{};
        case Command::Extract: return ExtractPlan{};
        case Command::Run: return run_plan(args);
        default: break;
    }
    if (!args.edit) return usage("no edit given");
    if (!args.params) return EditPlan{*args.edit};
    auto edit = edit_from_params_file(*args.params, *args.edit);
    if (!edit) return std::unexpected(std::move(edit.error()));
    return EditPlan{std::move(*edit)};
}

JobResult collect_job_results(EditResult<std::vector<fs::path>> result) {
    EditResult<fs::path> first = result ? EditResult<fs::path>(std::move(result->front()))
                                        : EditResult<fs::path>(std::unexpected(std::move(result.error())));
    return failure_of_edit_error(first);
}

JobResult run_batch_job(const BatchContext& context, const fs::path& input, const CancelFlag& cancel,
                        const ProgressFn& progress) {
    const fs::path folder = output_folder_for(context.args, input);
    const EditEnv env{context.tools, context.fonts};
    const auto first_path = [](auto made) -> JobResult {
        if (!made) return std::unexpected(std::move(made.error()));
        return std::move(made->front());
    };
    return std::visit(
        Overloaded{
            [&](const ConvertPlan&) -> JobResult {
                const auto action = find_conversion(input, context.to, context.tools);
                if (!action) return std::unexpected(action.error());
                return first_path(run_cli_operation_on_file(**action, input, folder, context.tools, cancel, progress));
            },
            [&](const RunPlan& p) -> JobResult {
                return first_path(run_cli_operation_on_file(*p.action, input, folder, context.tools, cancel, progress));
            },
            [&](const CompressPlan& p) -> JobResult {
                return collect_job_results(run_edit(Edit(p.edit), std::span(&input, 1), folder, env, cancel, progress));
            },
            [&](const ExtractPlan&) -> JobResult {
                if (input_kind_of(input) != InputKind::Archive)
                    return std::unexpected(error_with_message(FailureKind::Unsupported, "not an archive Zentaruko unpacks"));
                auto made = error_text(extract_archive_noted(input, folder));
                if (!made) return std::unexpected(error_with_message(FailureKind::Failed, made.error()));
                return *made;
            },
            [&](const ZipPlan&) -> JobResult { return run_zip(context, std::span(&input, 1)); },
            [&](const EditPlan& p) -> JobResult {
                return collect_job_results(run_edit(p.edit, std::span(&input, 1), folder, env, cancel, progress));
            },
        },
        context.plan);
}

void batch_worker_loop(const BatchContext& context, std::span<const fs::path> inputs, std::atomic<std::size_t>& next,
                       std::atomic<bool>& stop, Channel<WorkerMessage>& channel) {
    while (!stop.load() && !context.cancel.load()) {
        const std::size_t index = next.fetch_add(1);
        if (index >= inputs.size()) break;
        channel.send(JobStarted{index});
        JobResult result = guarded_job(context, inputs[index],
                                       [&](const Progress& p) { channel.send(JobProgress{index, p}); });
        // Stopping here rather than when the collector reads the result:
        // this worker must not take another job in between.
        if (!result && context.args.fail_fast) stop = true;
        channel.send(JobDone{index, std::move(result)});
    }
    channel.sender_done();
}

std::optional<ToolKind> tool_of_run(const JobPlan& plan, std::span<const fs::path> inputs, std::string_view to,
                                    const ToolInventory& tools) {
    if (inputs.empty()) return std::nullopt;
    const fs::path& first = inputs.front();
    return std::visit(
        Overloaded{
            [&](const ConvertPlan&) -> std::optional<ToolKind> {
                const auto action = find_conversion(first, to, tools);
                if (!action) return std::nullopt;
                return tool_kind_for_file(**action, first, tools);
            },
            [&](const RunPlan& p) { return tool_kind_for_file(*p.action, first, tools); },
            [&](const CompressPlan&) -> std::optional<ToolKind> {
                const auto any = [&](std::initializer_list<InputKind> kinds) {
                    return std::ranges::any_of(inputs, [&](const fs::path& p) {
                        return std::ranges::find(kinds, input_kind_of(p)) != kinds.end();
                    });
                };
                if (any({InputKind::Video, InputKind::Audio})) return ToolKind::FFmpeg;
                if (any({InputKind::Pdf})) return ToolKind::Ghostscript;
                return std::nullopt;
            },
            [&](const EditPlan& p) { return catalog_entry(p.edit).tool; },
            [&](const auto&) -> std::optional<ToolKind> { return std::nullopt; },
        },
        plan);
}

std::size_t worker_count(std::optional<ToolKind> tool, std::optional<std::uint64_t> jobs_option,
                         std::size_t processors, std::size_t jobs) {
    std::size_t count = std::min<std::size_t>(processors, 6);
    if (tool == ToolKind::FFmpeg) count = 2;
    else if (tool == ToolKind::Ghostscript) count = std::min<std::size_t>(processors, 4);
    else if (tool == ToolKind::LibreOffice) count = 1;
    if (jobs_option && tool != ToolKind::LibreOffice)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(*jobs_option, 2 * static_cast<std::uint64_t>(processors)));
    return std::clamp<std::size_t>(count, 1, std::max<std::size_t>(jobs, 1));
}

int batch_exit_code(std::span<const JobResult> results, bool cancelled) {
    if (cancelled) return 130;
    bool any_failure = false, all_missing = true;
    for (const auto& r : results) {
        if (r) continue;
        any_failure = true;
        all_missing = all_missing && r.error().kind == FailureKind::MissingConverter;
    }
    if (!any_failure) return 0;
    return all_missing ? 4 : 1;
}

std::expected<int, CliError> run_making_command(const CliArgs& args) {
    auto plan = job_plan_of(args);
    if (!plan) return std::unexpected(std::move(plan.error()));
    const FolderRule rule = std::holds_alternative<ZipPlan>(*plan) ? FolderRule::Keep
                            : args.recursive                        ? FolderRule::Walk
                                                                    : FolderRule::Reject;
    auto inputs = cli_error_from_input_error(expand_inputs(args.files, rule));
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    // Folders that held nothing to take: as if a pattern had matched nothing.
    if (inputs->empty())
        return std::unexpected(
            cli_error_from_input_error(std::unexpected(InputError{InputError::Kind::NoMatch, args.files.front(), {}}))
                .error());
    return run_jobs(args, *plan, *inputs);
}

}  // namespace zk
