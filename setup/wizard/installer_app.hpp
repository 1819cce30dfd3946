#pragma once
// The setup wizard's state and its page flow, apart from drawing: built from
// the backend, changed by the pages and the button bar, and handing the
// install or uninstall to a worker thread. Tested with a stand-in backend.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "setup/interface/backend.hpp"
#include "setup/interface/progress.hpp"
#include "setup/wizard/wizard_texts.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

enum class WizardPage : std::uint8_t {
    Language,
    Maintenance,
    Welcome,
    Agreement,
    Privacy,
    Components,
    Ready,
    UninstallConfirm,
    Progress,
    Finished,
    Error,
};

// Runs a worker body on a thread of its own.
using WorkerStart = std::function<void(std::function<void()> body)>;
// A detached std::thread.
WorkerStart thread_worker_start();

struct InstallerApp {
    SetupStatus status;
    std::string status_folder;
    InstallChoices choices;
    std::string agreement;
    std::string error_text;
    std::shared_ptr<const InstallerBackend> backend;
    std::shared_ptr<InstallProgress> progress;
    Palette palette;
    bool ffmpeg_carried = false;
    bool accepted = false;
    bool start_now = true;
    bool open_settings = false;
    bool app_started = false;
    bool uninstall_mode = false;
    bool remove_confirmed = false;
    bool styled = false;
    Language language = Language::English;
    WizardPage page = WizardPage::Language;
    bool uninstalled = false;  // of the Finished page
    // How the worker wakes the window, and how it is started.
    Repaint repaint;
    WorkerStart start_worker;
};

// Whether the FFmpeg option starts on for that status; never when the
// setup carries no FFmpeg.
bool ffmpeg_default(const SetupStatus& status, bool carried);

// The state for this backend: default folder, its status, the options of
// the current installation (or the first-install defaults), the language,
// the palette of the default appearance, the first page.
InstallerApp new_installer_app(std::shared_ptr<const InstallerBackend> backend);
InstallerApp new_installer_app(std::shared_ptr<const InstallerBackend> backend, Palette palette);

// The "/MERGETASKS=" values given for MCP and SKILLS replace the defaults.
void apply_task_overrides(InstallerApp& app, std::optional<bool> mcp, std::optional<bool> skills);

// A changed folder text gets its status again and the FFmpeg option its
// default for it.
void check_folder(InstallerApp& app);

// The entry of the steps list marked current (0 Welcome .. 4 Install);
// none on the Language page.
std::optional<std::uint8_t> current_step(WizardPage page);

struct PrimaryButton {
    WizardText label;
    bool enabled = true;
};
// The filled button of the page, none where the page has none.
std::optional<PrimaryButton> primary_button(const InstallerApp& app);
// Goes to the next page, or on Ready and UninstallConfirm starts the worker.
void press_primary(InstallerApp& app);

std::optional<WizardPage> back_target(const InstallerApp& app);
void press_back(InstallerApp& app);

// Whether Cancel is enabled (not while a worker runs).
bool cancel_enabled(const InstallerApp& app);

// The Maintenance page's two choices.
void choose_update(InstallerApp& app);
void choose_uninstall(InstallerApp& app);

// The Language page's choice; from the next frame on everything is drawn in it.
void choose_language(InstallerApp& app, Language language);

// The Progress page's per-frame hand-over: the step and fraction while the
// worker runs; none once its outcome moved the page to Finished or Error.
std::optional<InstallProgress::Seen> poll_progress(InstallerApp& app);

// "Finish": whether the window closes (a failed start shows the Error page).
bool press_finish(InstallerApp& app);
// The window's close button: whether the window closes. On the finished page
// the program is started at most once, its error dropped.
bool close_requested(InstallerApp& app);

// Whether the Components page has the FFmpeg option: only when the setup
// carries an FFmpeg and the folder's is not up to date.
bool offers_ffmpeg(const InstallerApp& app);

// The Ready page's FFmpeg value.
WizardText ffmpeg_summary(const InstallerApp& app);

// The word of a status value (0 .. 3) for the program and for FFmpeg.
WizardText status_word(std::uint8_t value);
std::uint8_t ffmpeg_status_value(FfmpegState state);

// The folder text for a folder picked in the dialog: used as it is when its
// last component is "zentaruko" in any case, else with "Zentaruko" below it.
std::string picked_folder_text(const std::filesystem::path& picked);

// The Language page's heading: the phrase, and in another language than
// English the translated phrase, " · " and the English one.
std::string language_heading(Language language);

}  // namespace zk
