#pragma once
// What a chosen sector does: a conversion or tool as a job over the
// selection, an editor as a process of its own, or a file action (copy the
// path, reveal, terminal, copy to, move to, zip, extract). The outside
// world comes in through `ChoiceServices`, so that tests stand in for it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.hpp"
#include "platform/io.hpp"
#include "ui/overlay/convert_job.hpp"
#include "ui/overlay/file_jobs.hpp"
#include "ui/overlay/overlay_app.hpp"

namespace zk {

inline constexpr TextKey PATH_COPIED = 354;  // "Path copied"

struct ChoiceServices {
    // Puts the text on the clipboard; an error when it cannot be owned.
    std::function<IoResult<void>(const std::string& text)> set_clipboard;
    std::function<IoResult<void>(const std::filesystem::path& path)> reveal;
    std::function<IoResult<void>(const std::filesystem::path& folder)> terminal;
    // The desktop program beside this one (never looked up in PATH).
    std::function<std::optional<std::filesystem::path>()> program;
    // Starts a program detached, not waited for.
    std::function<IoResult<void>(const std::filesystem::path& program, std::vector<std::string> args)> start;
    std::function<void()> repaint;
    std::size_t processors = 2;
    EngineRun engine = run_engine_on_file;
    RenameFn rename = rename_item;
};

// The real world: the X11 clipboard owner, the file manager, a terminal,
// detached starts and the toolkit's repaint.
ChoiceServices desktop_choice_services();

ChoiceOutcome run_wheel_choice(const OverlayApp& app, std::size_t index, const ChoiceServices& services);

// Starts the copy or move of the selection into the folder, shown on `item`.
ChoiceOutcome start_file_action(const OverlayApp& app, std::size_t item, const std::filesystem::path& destination,
                                bool move, const ChoiceServices& services);

// The remembered folder of the dialogs: "last-folder" in the state folder.
std::optional<std::filesystem::path> read_last_folder();
void write_last_folder(const std::filesystem::path& folder);

// zenity's folder dialog, starting in `start` when given; the folder
// picked, none when cancelled or when it cannot be shown; NoDialogProgram
// without zenity.
DialogAnswer<std::filesystem::path> run_folder_dialog(const std::optional<std::filesystem::path>& start,
                                                      const std::string& title);

// The failure shown on the sector when the folder dialog needs zenity.
ChoiceOutcome dialogs_need_zenity(const OverlayApp& app);

// The dialog's answer for the request: none closes the overlay; a folder is
// remembered and the copy or move starts.
ChoiceOutcome finish_folder_dialog(const OverlayApp& app, const DialogRequest& request,
                                   const std::optional<std::filesystem::path>& picked,
                                   const ChoiceServices& services);

}  // namespace zk
