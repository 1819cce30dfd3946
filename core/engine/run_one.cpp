#include "core/engine/run_one.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "core/document/document.hpp"
#include "core/media/media_facts.hpp"
#include "core/office/libreoffice.hpp"
#include "core/output/naming.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "core/runner/runner.hpp"
#include "core/sheet/sheet.hpp"
#include "core/subtitle/subtitle.hpp"

namespace zk {

namespace {

std::mutex g_notes_mutex;
std::deque<JobNote> g_notes;

EngineError io_error(const IoError& e) { return EngineError::from_io(e); }

std::string note_text(const DocumentFinding& finding) {
    if (finding.kind == DocumentFinding::Kind::MissingFonts) {
        std::vector<std::string_view> scripts;
        if (finding.han) scripts.push_back("Chinese");
        if (finding.kana) scripts.push_back("Japanese");
        if (finding.hangul) scripts.push_back("Korean");
        return fmt::format(
            "this computer has no font for {} text, so it is empty boxes in the PDF; install one (on Linux: "
            "noto-fonts-cjk) and convert again",
            fmt::join(scripts, ", "));
    }
    const bool one = finding.count == 1;
    return fmt::format(
        "{} part{} of the document in a format Zentaruko does not draw (EMF or WMF pictures, for example) {} left "
        "out of the PDF; LibreOffice converts them",
        finding.count, one ? "" : "s", one ? "was" : "were");
}

// Runs the built-in converter of the route from `input` to the work file.
EngineResult<std::vector<DocumentFinding>> run_builtin(BuiltinRoute route, const std::filesystem::path& input,
                                                       const std::filesystem::path& tmp,
                                                       const ToolInventory& inventory, const CancelFlag& cancel) {
    switch (route.route) {
        case ROUTE_PICTURE:
        case ROUTE_ROTATE: {
            const PictureRequest request{route.route, static_cast<ImageFormat>(route.first), route.second};
            if (auto r = builtin_error(convert_picture(input, tmp, request)); !r) return std::unexpected(r.error());
            return std::vector<DocumentFinding>{};
        }
        case ROUTE_SUBTITLE: {
            auto text = read_file_bytes(input);
            if (!text) return std::unexpected(io_error(text.error()));
            auto converted = convert_subtitles(*text, static_cast<SubtitleFormat>(route.first));
            if (!converted)
                return std::unexpected(io_error(IoError::custom(std::errc::illegal_byte_sequence, converted.error())));
            if (auto w = write_file(tmp, *converted); !w) return std::unexpected(io_error(w.error()));
            return std::vector<DocumentFinding>{};
        }
        case ROUTE_SHEET:
            if (auto r = convert_sheet(input, tmp, static_cast<SheetFormat>(route.first)); !r)
                return std::unexpected(product_error(r.error()));
            return std::vector<DocumentFinding>{};
        case ROUTE_DOCUMENT:
            if (auto r = convert_document(input, tmp, static_cast<DocumentTarget>(route.first)); !r)
                return std::unexpected(product_error(r.error()));
            return std::vector<DocumentFinding>{};
        case ROUTE_OFFICE_WORKER: return office_to_pdf_in_worker(input, tmp, inventory, cancel);
        default: return std::unexpected(product_error("no built-in converter for this file"));
    }
}

// The built-in page splitter; nothing when it could not do the job, so that
// Ghostscript gets its turn.
std::optional<std::filesystem::path> split_builtin(const std::filesystem::path& input,
                                                   const std::filesystem::path& out_folder, const std::string& stem) {
    auto work = create_work_dir(out_folder);
    if (!work) return std::nullopt;
    TempPaths temps;
    temps.add(*work);
    if (!split_pdf_into_pages(input, *work, stem)) return std::nullopt;
    auto placed = place_page_outputs(*work, out_folder, stem, " (pages)", "pdf", BUILTIN_TOOL_NAME);
    if (!placed) return std::nullopt;
    return *placed;
}

}  // namespace

void record_job_notes(const std::filesystem::path& output, std::span<const DocumentFinding> findings) {
    if (findings.empty()) return;
    std::lock_guard lock(g_notes_mutex);
    for (const auto& f : findings) g_notes.push_back(JobNote{output, note_text(f)});
    while (g_notes.size() > MAX_JOB_NOTES) g_notes.pop_front();
}

std::vector<std::string> take_job_notes(const std::filesystem::path& output) {
    std::lock_guard lock(g_notes_mutex);
    std::vector<std::string> taken;
    std::deque<JobNote> kept;
    // Component-wise comparison: "a//b" and "a/b" are the same output.
    for (auto& note : g_notes) {
        if (note.output.compare(output) == 0)
            taken.push_back(std::move(note.text));
        else
            kept.push_back(std::move(note));
    }
    g_notes = std::move(kept);
    return taken;
}

EngineResult<std::filesystem::path> tool_for_plan(const ToolPlan& plan, const ToolInventory& inventory) {
    const std::string name(tool_display_name(plan.tool));
    auto path = tool_path(inventory, plan.tool);
    if (!path) return std::unexpected(EngineError::tool_not_found(name));
    if (plan.encoder && !has_capability(inventory.capabilities, *plan.encoder))
        return std::unexpected(EngineError::tool_failed(name, fmt::format("this FFmpeg build has no `{}` encoder", *plan.encoder)));
    return *path;
}

EngineResult<void> builtin_error(CodecResult<void> result) {
    if (result) return {};
    return std::unexpected(product_error(result.error().message()));
}

std::vector<std::string> plan_arguments(const ToolPlan& plan, std::span<const std::filesystem::path> inputs,
                                        const std::filesystem::path& output) {
    return tool_arguments(plan.tool, plan.args, inputs, output);
}

EngineResult<std::vector<std::filesystem::path>> run_operation_on_file(
    const Action& action, std::span<const std::filesystem::path> given_inputs, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress) {
    const ToolRun* tool = action.tool_run();
    if (!tool) return std::unexpected(EngineError::not_a_conversion(std::string(action.id)));
    const ToolPlan plan = choose_tool_plan(*tool, inventory.capabilities);

    const std::size_t to_check = plan.multi_input ? given_inputs.size() : std::min<std::size_t>(1, given_inputs.size());
    for (std::size_t i = 0; i < to_check; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(given_inputs[i], ec))
            return std::unexpected(EngineError::not_a_regular_file(given_inputs[i]));
    }
    auto absolute = absolute_paths(std::vector<std::filesystem::path>(given_inputs.begin(), given_inputs.end()));
    if (!absolute) return std::unexpected(io_error(absolute.error()));
    const std::vector<std::filesystem::path>& inputs = *absolute;
    if (inputs.empty()) return std::unexpected(EngineError::not_a_regular_file(std::filesystem::path()));

    const std::filesystem::path& input = inputs.front();
    const BuiltinRoute route = builtin_route(action, input, inventory);
    const std::string stem = file_stem_or_file(input);
    const std::string ext = plan.out_ext ? std::string(*plan.out_ext) : lower_extension(input);
    const auto report = [&](Progress p) {
        if (progress) progress(p);
    };

    if (action.id == "tool.split_pdf") {
        if (auto placed = split_builtin(input, out_folder, stem)) {
            report(Progress::at(1.0f));
            return std::vector<std::filesystem::path>{*placed};
        }
    }

    if (plan.per_page && route.none()) {
        auto program = tool_for_plan(plan, inventory);
        if (!program) return std::unexpected(program.error());
        auto work = create_work_dir(out_folder);
        if (!work) return std::unexpected(io_error(work.error()));
        auto placed = run_tool_action(plan.tool, plan.args, plan.suffix, *program, inputs, *work, out_folder, stem,
                                      ext, std::nullopt, cancel, progress);
        if (!placed) return std::unexpected(placed.error());
        return std::vector<std::filesystem::path>{*placed};
    }

    TempPaths temps;
    auto out = create_unique_file(out_folder, stem, plan.suffix, ext);
    if (!out) return std::unexpected(io_error(out.error()));
    temps.add(*out);

    std::filesystem::path produced;
    std::vector<DocumentFinding> findings;
    if (!route.none()) {
        auto tmp = create_work_file(out_folder, ext);
        if (!tmp) return std::unexpected(io_error(tmp.error()));
        temps.add(*tmp);
        if (cancel.load()) return std::unexpected(EngineError::cancelled());
        report(Progress::busy());
        auto done = run_builtin(route, input, *tmp, inventory, cancel);
        if (!done) return std::unexpected(done.error());
        findings = std::move(*done);
        report(Progress::at(1.0f));
        produced = *tmp;
    } else {
        auto program = tool_for_plan(plan, inventory);
        if (!program) return std::unexpected(program.error());
        if (plan.tool == ToolKind::LibreOffice) {
            auto work = create_work_dir(out_folder);
            if (!work) return std::unexpected(io_error(work.error()));
            temps.add(*work);
            const std::optional<std::string_view> filter =
                plan.args.empty() ? std::nullopt : std::optional<std::string_view>(plan.args.front());
            auto converted = convert_with_libreoffice(*program, input, *work, ext, filter, cancel);
            if (converted) {
                produced = *converted;
            } else if (action.id == "office.pdf" && converted.error().kind != EngineErrorKind::Cancelled &&
                       is_ooxml_file(input)) {
                auto tmp = create_work_file(out_folder, ext);
                if (!tmp) return std::unexpected(io_error(tmp.error()));
                temps.add(*tmp);
                // The worker's success or cancellation wins; else LibreOffice's own error stands.
                auto chosen = prefer_result<std::vector<DocumentFinding>>(
                    office_to_pdf_in_worker(input, *tmp, inventory, cancel), std::unexpected(converted.error()));
                if (!chosen) return std::unexpected(chosen.error());
                findings = std::move(*chosen);
                produced = *tmp;
            } else {
                return std::unexpected(converted.error());
            }
        } else {
            auto tmp = create_work_file(out_folder, ext);
            if (!tmp) return std::unexpected(io_error(tmp.error()));
            temps.add(*tmp);
            std::optional<double> duration;
            const DurationProbe probe = probe_duration(plan.tool == ToolKind::FFmpeg && inputs.size() == 1, inventory,
                                                       *program, input, cancel);
            if (probe.kind == DurationProbe::Kind::Seconds) duration = probe.seconds;
            if (auto run = run_tool_process(plan.tool, *program, plan_arguments(plan, inputs, *tmp), duration, cancel,
                                            progress);
                !run)
                return std::unexpected(run.error());
            produced = *tmp;
        }
    }

    if (auto moved = rename_with_retry(produced, *out); !moved) return std::unexpected(io_error(moved.error()));
    temps.release(*out);
    record_job_notes(*out, findings);
    return std::vector<std::filesystem::path>{*out};
}

std::expected<std::vector<std::filesystem::path>, JobFailure> run_cli_operation_on_file(
    const Action& action, const std::filesystem::path& input, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress) {
    const auto offered = actions_for_file(input, action.ring, inventory);
    const bool listed = std::find(offered.begin(), offered.end(), &action) != offered.end();
    const InputKind kind = input_kind_of(input);
    if (!listed) {
        const CliRouteKind route = cli_route_of_action(action).kind;
        const bool own_runner =
            route == CliRouteKind::Compress || route == CliRouteKind::Strip || route == CliRouteKind::Merge;
        if (!(own_runner && action.accepts_kind(kind))) {
            if (!action.accepts_kind(kind)) {
                std::vector<std::string_view> names;
                for (InputKind k : action.accepts) names.push_back(input_kind_name(k));
                return std::unexpected(error_with_message(
                    FailureKind::Unsupported,
                    fmt::format("{} takes {} files, not this one", action.id, fmt::join(names, ", "))));
            }
            if (const ToolRun* tool = action.tool_run()) {
                const ToolPlan plan = choose_tool_plan(*tool, inventory.capabilities);
                if (plan.tool != ToolKind::Builtin && !tool_path(inventory, plan.tool))
                    return std::unexpected(error_with_message(
                        FailureKind::MissingConverter,
                        fmt::format("{} needs {}, which was not found", action.id, tool_display_name(plan.tool))));
            }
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
        case EngineErrorKind::Cancelled: return std::unexpected(error_with_message(FailureKind::NotStarted, "cancelled"));
        default: return std::unexpected(error_with_message(FailureKind::Failed, e.message()));
    }
}

}  // namespace zk
