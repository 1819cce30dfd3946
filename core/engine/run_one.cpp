#include "core/engine/run_one.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/archive/archive.hpp"
#include "core/catalog/readable.hpp"
#include "core/document/document.hpp"
#include "core/media/media_facts.hpp"
#include "core/office/libreoffice.hpp"
#include "core/office/office_worker_parent.hpp"
#include "core/output/naming.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "core/runner/runner.hpp"
#include "core/sheet/sheet.hpp"
#include "core/subtitle/subtitle.hpp"
#include "platform/try.hpp"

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

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

EngineResult<void> builtin_error(CodecResult<void> result) {
    if (result) return {};
    // A full disk is no fault of ours: it is named as the tools' is.
    if (result.error().kind == CodecErrorKind::Io && result.error().io.code == std::errc::no_space_on_device)
        return std::unexpected(EngineError::from_io(result.error().io));
    return std::unexpected(product_error(result.error().message()));
}

// What a route tells of its output besides the file: the office
// converter's findings, and notes in words (a damaged picture's loss).
struct Findings {
    std::vector<DocumentFinding> office;
    std::vector<std::string> notes;
};

// Runs the built-in converter of the route from `input` to the work file.
EngineResult<Findings> run_builtin(const BuiltinRoute& route, const std::filesystem::path& input,
                                   const std::filesystem::path& tmp, const ToolInventory& inventory,
                                   const CancelFlag& cancel) {
    const auto done = [](auto result) -> EngineResult<Findings> {
        if (!result) return std::unexpected(product_error(result.error()));
        return Findings{};
    };
    return std::visit(
        Overloaded{
            [](std::monostate) -> EngineResult<Findings> {
                return std::unexpected(product_error("no built-in converter for this file"));
            },
            [&](const PictureStep& step) -> EngineResult<Findings> {
                const PictureRequest request{step.rotate ? PICTURE_ROTATE_CLOCKWISE : PICTURE_CONVERT,
                                             step.rotate ? ImageFormat::None : step.target, step.quality};
                auto converted = convert_picture(input, tmp, request);
                if (!converted) return std::unexpected(builtin_error(std::unexpected(converted.error())).error());
                return Findings{{}, std::move(*converted)};
            },
            [&](SubtitleFormat target) -> EngineResult<Findings> {
                auto text = read_file_bytes(input);
                if (!text) return std::unexpected(io_error(text.error()));
                auto converted = convert_subtitles(*text, target);
                if (!converted)
                    return std::unexpected(
                        io_error(IoError::custom(std::errc::illegal_byte_sequence, converted.error())));
                if (auto w = write_file(tmp, *converted); !w) return std::unexpected(io_error(w.error()));
                return Findings{};
            },
            [&](SheetFormat target) -> EngineResult<Findings> {
                auto notes = convert_sheet(input, tmp, target, &cancel);
                if (!notes && cancel.load()) return std::unexpected(EngineError::cancelled());
                if (!notes) return std::unexpected(product_error(notes.error()));
                return Findings{{}, std::move(*notes)};
            },
            [&](DocumentTarget target) { return done(convert_document(input, tmp, target)); },
            [&](OfficeWorkerStep) -> EngineResult<Findings> {
                auto found = TRY(office_to_pdf_in_worker(input, tmp, inventory, cancel));
                return Findings{std::move(found), {}};
            },
        },
        route.step);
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
    std::vector<std::string> texts;
    for (const auto& f : findings) texts.push_back(note_text(f));
    record_job_note_texts(output, texts);
}

void record_job_note_texts(const std::filesystem::path& output, std::span<const std::string> texts) {
    if (texts.empty()) return;
    std::lock_guard lock(g_notes_mutex);
    for (const auto& text : texts) g_notes.push_back(JobNote{output, text});
    while (g_notes.size() > MAX_JOB_NOTES) g_notes.pop_front();
}

IoResult<std::filesystem::path> extract_archive_noted(const std::filesystem::path& archive,
                                                      const std::filesystem::path& out_folder) {
    std::vector<std::string> notes;
    auto made = extract_archive(archive, out_folder, {}, &notes);
    if (made) record_job_note_texts(*made, notes);
    return made;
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

namespace {

// The routes an action takes to its result, and what each needs.
struct BuiltinRun {
    BuiltinRoute route;
};
struct PageSplitRun {};  // the built-in splitter, the program's pages when it cannot
struct ToolPagesRun {};  // the program writes one file per page
struct LibreOfficeRun {
    std::optional<std::string_view> filter;  // the conversion target, when the row names one
    bool worker_fallback = false;            // the office worker when LibreOffice fails
};
struct ToolFileRun {};  // the program writes the one output
using RunRoute = std::variant<BuiltinRun, PageSplitRun, ToolPagesRun, LibreOfficeRun, ToolFileRun>;

RunRoute route_of(const Action& action, const ToolRun& row, const ToolPlan& plan,
                  const std::filesystem::path& input, const ToolInventory& inventory) {
    if (BuiltinRoute builtin = builtin_route(action, input, inventory); !builtin.none()) return BuiltinRun{builtin};
    if (row.builtin == BuiltinConverter::PageSplit) return PageSplitRun{};
    if (plan.per_page) return ToolPagesRun{};
    if (plan.tool == ToolKind::LibreOffice)
        return LibreOfficeRun{plan.args.empty() ? std::nullopt : std::optional<std::string_view>(plan.args.front()),
                              row.builtin == BuiltinConverter::OfficePdf && is_ooxml_file(input)};
    return ToolFileRun{};
}

// One job: what every route's runner reads.
struct Job {
    const ToolPlan& plan;
    const std::vector<std::filesystem::path>& inputs;
    const std::filesystem::path& out_folder;
    std::string stem;
    std::string ext;
    const ToolInventory& inventory;
    const CancelFlag& cancel;
    const ProgressFn& progress;

    const std::filesystem::path& input() const { return inputs.front(); }
    void report(Progress p) const {
        if (progress) progress(p);
    }
};

// What a single-file route made: its work file and the notes for the output.
struct Produced {
    std::filesystem::path file;
    Findings findings;
};

// A new hidden work file of the job's extension, removed with the job.
EngineResult<std::filesystem::path> work_file(const Job& job, TempPaths& temps) {
    auto tmp = create_work_file(job.out_folder, job.ext);
    if (!tmp) return std::unexpected(io_error(tmp.error()));
    temps.add(*tmp);
    return *tmp;
}

EngineResult<Produced> produce(const Job& job, const BuiltinRun& run, TempPaths& temps) {
    auto tmp = TRY(work_file(job, temps));
    if (job.cancel.load()) return std::unexpected(EngineError::cancelled());
    job.report(Progress::busy());
    auto done = TRY(run_builtin(run.route, job.input(), tmp, job.inventory, job.cancel));
    job.report(Progress::at(1.0f));
    return Produced{tmp, std::move(done)};
}

EngineResult<Produced> produce(const Job& job, const LibreOfficeRun& run, TempPaths& temps) {
    auto program = TRY(tool_for_plan(job.plan, job.inventory));
    auto work = create_work_dir(job.out_folder);
    if (!work) return std::unexpected(io_error(work.error()));
    temps.add(*work);
    auto converted = convert_with_libreoffice(program, job.input(), *work, job.ext, run.filter, job.cancel);
    if (converted) return Produced{*converted, {}};
    if (!run.worker_fallback || converted.error().kind == EngineErrorKind::Cancelled)
        return std::unexpected(converted.error());
    auto tmp = TRY(work_file(job, temps));
    // The worker's success or cancellation wins; else LibreOffice's own error stands.
    auto chosen = TRY(prefer_result<std::vector<DocumentFinding>>(
        office_to_pdf_in_worker(job.input(), tmp, job.inventory, job.cancel), std::unexpected(converted.error())));
    return Produced{tmp, Findings{std::move(chosen), {}}};
}

// The encoder that writes the sound codec FFmpeg names, for the codecs a
// kept container may hold; nothing for others.
std::optional<std::string_view> encoder_for_codec(std::string_view codec) {
    static constexpr std::pair<std::string_view, std::string_view> ENCODERS[] = {
        {"vorbis", "libvorbis"}, {"opus", "libopus"}, {"flac", "flac"}, {"mp3", "libmp3lame"}, {"aac", "aac"}};
    for (const auto& [c, e] : ENCODERS)
        if (c == codec) return e;
    return std::nullopt;
}

// The row's arguments fitted to the input where the row alone would lose
// something: a stream copy into Matroska drops a turned clip's rotation (this
// FFmpeg writes none there), so that video is encoded upright; a row that
// keeps the container but names no sound encoder would get FFmpeg's default
// for the extension (FLAC for ".oga"), so the input's own codec is named.
std::vector<std::string_view> fitted_args(const Job& job) {
    std::vector<std::string_view> args(job.plan.args.begin(), job.plan.args.end());
    if (job.plan.tool != ToolKind::FFmpeg || job.inputs.size() != 1) return args;
    const auto copy = std::adjacent_find(args.begin(), args.end(), [](std::string_view a, std::string_view b) {
        return a == "-c" && b == "copy";
    });
    const bool turned_copy = job.ext == "mkv" && copy != args.end() && has_capability(job.inventory.capabilities, "libx264");
    const bool kept_container = !job.plan.out_ext && input_kind_of(job.input()) == InputKind::Audio &&
                                copy == args.end() && std::find(args.begin(), args.end(), "-c:a") == args.end() &&
                                !args.empty() && args.back() == "{out}";
    if (!turned_copy && !kept_container) return args;
    auto facts = media_stream_info(job.inventory, job.input(), job.cancel);
    if (!facts) return args;
    if (turned_copy && facts->has_video && facts->rotation != 0) {
        static constexpr std::string_view UPRIGHT[] = {"-c:v",     "libx264", "-crf", "20",
                                                       "-pix_fmt", "yuv420p", "-vf",  EVEN_SIZE_FILTER};
        args.insert(copy + 2, std::begin(UPRIGHT), std::end(UPRIGHT));
    }
    if (kept_container && facts->audio_codec) {
        const auto encoder = encoder_for_codec(*facts->audio_codec);
        if (encoder && has_capability(job.inventory.capabilities, *encoder)) {
            const std::string_view named[] = {"-c:a", *encoder};
            args.insert(args.end() - 1, std::begin(named), std::end(named));
        }
    }
    return args;
}

EngineResult<Produced> produce(const Job& job, const ToolFileRun&, TempPaths& temps) {
    auto program = TRY(tool_for_plan(job.plan, job.inventory));
    auto tmp = TRY(work_file(job, temps));
    std::optional<double> duration;
    // A still picture has no length to count progress against: asking
    // FFmpeg for one would cost a second start of it for nothing.
    const bool timed = input_kind_of(job.input()) != InputKind::Image || lower_extension(job.input()) == "gif";
    const DurationProbe probe = probe_duration(job.plan.tool == ToolKind::FFmpeg && job.inputs.size() == 1 && timed,
                                               job.inventory, program, job.input(), job.cancel);
    if (probe.kind == DurationProbe::Kind::Seconds) duration = probe.seconds;
    const std::vector<std::string_view> tmpl = fitted_args(job);
    auto names = TRY(ToolNames::make(job.plan.tool, job.inputs, tmp));
    auto args = tool_arguments(job.plan.tool, std::span<const std::string_view>(tmpl), names.inputs(), names.output());
    TRY(run_tool_to_file(job.plan.tool, program, std::move(args), job.inputs, std::nullopt, tmp, duration, job.cancel,
                         job.progress));
    return Produced{tmp, {}};
}

// The route fills a work file, which is then published under the first
// free output name; a failure removes it.
template <class Route>
EngineResult<std::filesystem::path> single_output(const Job& job, const Route& route) {
    TempPaths temps;
    auto made = TRY(produce(job, route, temps));
    auto out = publish_unique_file(made.file, job.out_folder, job.stem, job.plan.suffix, job.ext);
    if (!out) return std::unexpected(io_error(out.error()));
    temps.release(made.file);
    record_job_notes(*out, made.findings.office);
    record_job_note_texts(*out, made.findings.notes);
    return *out;
}

EngineResult<std::filesystem::path> page_outputs(const Job& job, const ToolPagesRun&) {
    auto program = TRY(tool_for_plan(job.plan, job.inventory));
    auto work = create_work_dir(job.out_folder);
    if (!work) return std::unexpected(io_error(work.error()));
    return run_tool_action(job.plan.tool, job.plan.args, job.plan.suffix, program, job.inputs, *work,
                           job.out_folder, job.stem, job.ext, std::nullopt, job.cancel, job.progress);
}

EngineResult<std::filesystem::path> page_outputs(const Job& job, const PageSplitRun&) {
    if (auto placed = split_builtin(job.input(), job.out_folder, job.stem)) {
        job.report(Progress::at(1.0f));
        return *placed;
    }
    return page_outputs(job, ToolPagesRun{});
}

// The inputs a plan reads, checked to be regular files, made absolute.
EngineResult<std::vector<std::filesystem::path>> checked_inputs(const ToolPlan& plan,
                                                                std::span<const std::filesystem::path> given) {
    const std::size_t to_check = plan.multi_input ? given.size() : std::min<std::size_t>(1, given.size());
    for (std::size_t i = 0; i < to_check; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(given[i], ec))
            return std::unexpected(EngineError::not_a_regular_file(given[i]));
        if (auto unreadable = unreadable_input_message(given[i])) return std::unexpected(product_error(*unreadable));
    }
    auto absolute = absolute_paths(std::vector<std::filesystem::path>(given.begin(), given.end()));
    if (!absolute) return std::unexpected(io_error(absolute.error()));
    if (absolute->empty()) return std::unexpected(EngineError::not_a_regular_file(std::filesystem::path()));
    return std::move(*absolute);
}

// A failed program's reason in the user's terms where the input explains
// it: a picture our own reader refuses, a file without sound made into sound.
EngineError explained_failure(EngineError error, const Job& job) {
    if (error.kind != EngineErrorKind::ToolFailed || job.plan.tool != ToolKind::FFmpeg) return error;
    const InputKind kind = input_kind_of(job.input());
    const ImageFormat source = image_format_of(lower_extension(job.input()));
    if (kind == InputKind::Image && source != ImageFormat::None && source != ImageFormat::Pdf) {
        if (auto read = load_oriented_picture(job.input()); !read) return product_error(read.error().message());
        return error;
    }
    if (kind == InputKind::Video && input_kind_of("x." + job.ext) == InputKind::Audio) {
        if (auto facts = media_stream_info(job.inventory, job.input(), job.cancel); facts && !facts->has_audio)
            return EngineError::tool_failed(std::move(error.tool), "the file has no sound");
    }
    return error;
}

}  // namespace

EngineResult<std::vector<std::filesystem::path>> run_operation_on_file(
    const Action& action, std::span<const std::filesystem::path> given_inputs, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress) {
    const ToolRun* row = action.tool_run();
    if (!row) return std::unexpected(EngineError::not_a_conversion(std::string(action.id)));
    const ToolPlan plan = choose_tool_plan(*row, inventory.capabilities);
    if (std::error_code ec; !std::filesystem::is_directory(out_folder, ec))
        return std::unexpected(io_error(IoError::custom(
            std::errc::no_such_file_or_directory, fmt::format("{}: no such folder", out_folder.string()))));
    auto inputs = TRY(checked_inputs(plan, given_inputs));
    const std::filesystem::path& input = inputs.front();
    // Ghostscript reads a locked PDF as blank pages or nothing, and says so
    // only in a line it exits 0 after; a PDF without pages becomes nothing
    // or one blank page.
    if (plan.tool == ToolKind::Ghostscript && lower_extension(input) == "pdf")
        if (auto refused = refused_pdf_error(input)) return std::unexpected(*refused);
    const Job job{plan,      inputs,   out_folder, file_stem_or_file(input),
                  plan.out_ext ? std::string(*plan.out_ext) : lower_extension(input),
                  inventory, cancel,    progress};

    auto placed = std::visit(
        Overloaded{
            [&](const PageSplitRun& run) { return page_outputs(job, run); },
            [&](const ToolPagesRun& run) { return page_outputs(job, run); },
            [&](const auto& run) { return single_output(job, run); },
        },
        route_of(action, *row, plan, input, inventory));
    if (!placed) return std::unexpected(explained_failure(std::move(placed.error()), job));
    return std::vector<std::filesystem::path>{*placed};
}

}  // namespace zk
