/*
 * Turns a choice on the wheel into an outcome the overlay can act on: close, a running job, an
 * immediate success or failure, or a folder dialog to open. The chosen action is dispatched to a
 * conversion, an editor launch or a file action; long work goes into a background job, while
 * clipboard, reveal and terminal calls are answered at once. Copying or moving without a fixed
 * output folder takes two steps: the first answers with a dialog request, and the picked folder
 * later completes it through the same job starter. Desktop effects go through the `ChoiceServices`
 * passed in, so other implementations can stand in for them.
 */
#include "ui/overlay/run_choice.hpp"

#include <fmt/format.h>

#include "core/engine/routes.hpp"
#include "ops/jobs/jobs.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/log.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"
#include "ui/kit/window.hpp"
#include "ui/kit/kept_clipboard.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LAST_FOLDER = "last-folder";

// The title travels with the outcome because the job fails, if at all, only after this returns; it
// heads the card shown then.
ChoiceOutcome job_outcome(std::shared_ptr<OverlayJob> job, std::optional<TextKey> title) {
    ChoiceOutcome out;
    out.kind = ChoiceOutcome::Kind::Job;
    out.job = std::move(job);
    out.title = title;
    return out;
}

// Success carries no text here, so a caller that wants a centre text sets it afterwards, as the
// copy-path case does. An error's own message becomes the card text.
ChoiceOutcome immediate(const IoResult<void>& done) {
    if (done) return {ChoiceOutcome::Kind::Success, std::nullopt, {}, std::nullopt, nullptr, std::nullopt};
    return {ChoiceOutcome::Kind::Failure, std::nullopt, done.error().message(), SOMETHING_WENT_WRONG, nullptr,
            std::nullopt};
}

std::shared_ptr<OverlayJob> start_job(std::size_t item, JobBody body, const ChoiceServices& services) {
    return std::make_shared<OverlayJob>(OverlayJob::start(item, std::move(body), services.repaint));
}

// Everything the worker needs is gathered into one shared batch before the job starts, so the job
// does not read `app` while the overlay goes on changing it.
ChoiceOutcome start_conversion(const OverlayApp& app, std::size_t index, const Action& action,
                               const ChoiceServices& services) {
    const ToolRun* run = action.tool_run();
    auto batch = std::make_shared<ConvertBatch>();
    batch->all_at_once = run && run->multi_input;
    batch->entries = make_convert_entries(app.files, app.settings);
    // A tool that takes all inputs in one run needs a single entry: three files leave one entry
    // here, while `selection` still holds all three. The worker count below is then worked out for
    // one entry, not three.
    if (batch->all_at_once && batch->entries.size() > 1) batch->entries.resize(1);
    batch->selection = app.files;
    batch->inventory = app.inventory;
    // Only the address is kept, so the action must outlive the job.
    batch->action = &action;
    batch->engine = services.engine;
    batch->workers = batch->entries.empty() ? 1
                                            : conversion_workers(action, batch->entries.front().file, app.inventory,
                                                                 services.processors, batch->entries.size());
    // Capturing the shared pointer by value keeps the batch alive until the job's body is gone,
    // after this function has returned.
    auto job = start_job(
        index, [batch](JobSender& sender, const CancelFlag& cancel) { convert_files_scoped(*batch, sender, cancel); },
        services);
    return job_outcome(std::move(job), COULDNT_CONVERT);
}

// The program is started with `edit`, the editor's name and then each selected path, so two files
// make four arguments. A start that works answers with the default outcome, Close; a missing
// program and a failed start share the same failure path.
ChoiceOutcome start_editor(const OpenEditor& editor, const OverlayApp& app, const ChoiceServices& services) {
    ChoiceOutcome close;
    std::vector<std::string> args = {"edit", std::string(editor.editor)};
    for (const fs::path& p : app.files) args.push_back(p.native());
    const auto program = services.program ? services.program() : std::nullopt;
    IoResult<void> started = program ? services.start(*program, std::move(args))
                                     : std::unexpected(IoError::custom(std::errc::no_such_file_or_directory,
                                                                       "the Zentaruko program was not found"));
    if (started) return close;
    const std::string text = fmt::format("cannot open the editor `{}`: {}", editor.editor, started.error().message());
    log_problem(fmt::format("\teditor: {}", text));
    return {ChoiceOutcome::Kind::Failure, std::nullopt, text, SOMETHING_WENT_WRONG, nullptr, std::nullopt};
}

// The first file decides: a folder is used itself, otherwise its parent. A bare `a.txt` has an
// empty parent and gives `.`. With the error code overload a failed lookup does not throw but
// counts as not a folder.
fs::path terminal_folder(const std::vector<fs::path>& files) {
    if (files.empty()) return ".";
    std::error_code ec;
    if (fs::is_directory(files.front(), ec)) return files.front();
    const fs::path parent = files.front().parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

ChoiceOutcome file_action(const OverlayApp& app, std::size_t index, FileActionKind kind,
                          const ChoiceServices& services) {
    switch (kind) {
    case FileActionKind::CopyPath: {
        std::string text;
        // The separator goes in front of a line only once there is text, so two paths become
        // `a\nb` with no trailing newline.
        for (const std::string& line : selection_display_texts(app.files)) text += (text.empty() ? "" : "\n") + line;
        IoResult<void> owned = services.set_clipboard
                                   ? services.set_clipboard(text)
                                   : std::unexpected(IoError::custom(std::errc::not_supported, "no clipboard"));
        ChoiceOutcome out = immediate(owned);
        if (owned) out.status_text = PATH_COPIED;
        return out;
    }
    case FileActionKind::Reveal:
        if (app.files.empty()) return immediate(std::unexpected(IoError::from_errno(ENOENT)));
        return immediate(services.reveal(app.files.front()));
    case FileActionKind::Terminal: return immediate(services.terminal(terminal_folder(app.files)));
    case FileActionKind::CopyTo:
    case FileActionKind::MoveTo: {
        const bool move = kind == FileActionKind::MoveTo;
        const Output& output = app.settings.output;
        // With a fixed output folder in the settings the job starts right away; otherwise the
        // request keeps the kind and item, so that the dialog's answer can be matched to this
        // choice.
        if (output.location == OutputLocation::Folder && output.folder)
            return start_file_action(app, index, *output.folder, move, services);
        ChoiceOutcome out;
        out.kind = ChoiceOutcome::Kind::Dialog;
        out.dialog = DialogRequest{kind, index};
        return out;
    }
    case FileActionKind::Zip: {
        // The archive's folder is worked out from the first selected file, whatever folders the
        // others are in.
        ZipJob zip{app.files, app.files.empty() ? fs::path(".") : output_dir_for(app.settings.output, app.files.front())};
        return job_outcome(
            start_job(index, [zip](JobSender& s, const CancelFlag& cancel) { zip_job(zip, s, cancel); }, services),
            SOMETHING_WENT_WRONG);
    }
    case FileActionKind::Extract: {
        ExtractJob extract{make_convert_entries(app.files, app.settings)};
        return job_outcome(start_job(
                               index,
                               [extract](JobSender& s, const CancelFlag& cancel) { extract_job(extract, s, cancel); },
                               services),
                           SOMETHING_WENT_WRONG);
    }
    }
    // Reached only by a kind outside the cases above; it closes the overlay.
    return {};
}

}  // namespace

// Wires the real desktop calls. `engine` and `rename` are not set here and keep the defaults of
// `ChoiceServices`.
ChoiceServices desktop_choice_services() {
    ChoiceServices s;
    s.set_clipboard = keep_clipboard_text;
    s.reveal = reveal_in_file_manager;
    s.terminal = open_terminal_at;
    s.program = desktop_program_path;
    s.start = [](const fs::path& program, std::vector<std::string> args) {
        return shell_execute_as_user(program, std::move(args), std::nullopt);
    };
    s.repaint = request_repaint;
    s.processors = processor_count();
    return s;
}

ChoiceOutcome run_wheel_choice(const OverlayApp& app, std::size_t index, const ChoiceServices& services) {
    // A second choice while a job, a result or a dialog is pending must not start more work.
    if (!app.idle()) return ChoiceOutcome{};
    const RingActions& ring = app.rings.rings[app.current_ring()];
    if (index >= ring.size()) return ChoiceOutcome{};
    const Action& action = *ring[index];
    append_log_line(fmt::format("choice: {}", action.id));
    if (action.tool_run()) return start_conversion(app, index, action, services);
    if (const OpenEditor* editor = action.open_editor()) return start_editor(*editor, app, services);
    // An action that is neither a tool run nor an editor must hold a file action, as the pointer
    // is used without a check.
    return file_action(app, index, action.file_action()->kind, services);
}

// Used both for a fixed output folder and for one picked in the dialog. The rename function is
// copied into the job, which may outlast `services`.
ChoiceOutcome start_file_action(const OverlayApp& app, std::size_t item, const fs::path& destination, bool move,
                                const ChoiceServices& services) {
    FileActionJob job{app.files, destination, move};
    auto started = start_job(
        item,
        [job, rename = services.rename](JobSender& s, const CancelFlag& cancel) {
            file_action_job(job, s, cancel, rename);
        },
        services);
    return job_outcome(std::move(started), SOMETHING_WENT_WRONG);
}

std::optional<fs::path> read_last_folder() {
    const auto state = state_folder_or_none();
    if (!state) return std::nullopt;
    // One path; no folder path is longer.
    auto text = read_state_file(*state / LAST_FOLDER, 64 * 1024);
    if (!text) return std::nullopt;
    const std::string_view folder = trim_unicode_space(*text);
    if (folder.empty()) return std::nullopt;
    return fs::path(std::string(folder));
}

// Remembering the folder is a convenience: without a state folder, or when writing fails, nothing
// is reported and the copy or move goes on.
void write_last_folder(const fs::path& folder) {
    const auto state = state_folder_or_none();
    if (!state) return;
    std::error_code ec;
    fs::create_directories(*state, ec);
    (void)write_file(*state / LAST_FOLDER, folder.native());
}

DialogAnswer<fs::path> run_folder_dialog(const std::optional<fs::path>& start, const std::string& title) {
    return pick_folder(start, title);
}

ChoiceOutcome dialogs_need_zenity(const OverlayApp& app) {
    log_problem("wheel: file dialogs need zenity, which is not installed");
    return {ChoiceOutcome::Kind::Failure, std::nullopt, std::string(ui_text(app.lang, 458)), SOMETHING_WENT_WRONG,
            nullptr, std::nullopt};
}

// No picked folder means the default outcome, Close. The folder is remembered before the job
// starts, so it is kept even if the copy or move then fails.
ChoiceOutcome finish_folder_dialog(const OverlayApp& app, const DialogRequest& request,
                                   const std::optional<fs::path>& picked, const ChoiceServices& services) {
    if (!picked) return ChoiceOutcome{};
    write_last_folder(*picked);
    return start_file_action(app, request.item, *picked, request.kind == FileActionKind::MoveTo, services);
}

}  // namespace zk
