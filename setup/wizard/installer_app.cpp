#include "setup/wizard/installer_app.hpp"

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/settings/settings.hpp"
#include "platform/text.hpp"

namespace zk {
namespace fs = std::filesystem;

WorkerStart thread_worker_start() {
    return [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

bool ffmpeg_default(const SetupStatus& status, bool carried) {
    return carried && (status.ffmpeg == FfmpegState::NotInstalled || status.ffmpeg == FfmpegState::UpdateAvailable);
}

InstallerApp new_installer_app(std::shared_ptr<const InstallerBackend> backend) {
    return new_installer_app(std::move(backend), desktop_theme(default_settings().appearance));
}

InstallerApp new_installer_app(std::shared_ptr<const InstallerBackend> backend, Palette palette) {
    InstallerApp app;
    app.choices.folder = backend->default_install_dir();
    app.status = backend->ffmpeg_state(app.choices.folder);
    app.status_folder = app.choices.folder;
    const auto state = backend->scan_current_state();
    const auto saved = state ? std::nullopt : backend->saved_settings();
    app.choices.autostart = state ? state->autostart : saved ? saved->launch_at_login : true;
    app.choices.context_menu = state ? state->context_menu : true;
    app.choices.desktop_shortcut = state ? state->desktop_shortcut : false;
    app.ffmpeg_carried = backend->carries_ffmpeg();
    app.choices.ffmpeg = ffmpeg_default(app.status, app.ffmpeg_carried);
    app.choices.mcp = state ? state->mcp : true;
    app.choices.skills = state ? state->skills : true;
    app.choices.language = state ? state->language : saved ? saved->language : 0;
    app.language = ui_language(static_cast<LanguageSetting>(app.choices.language));
    app.palette = palette;
    app.agreement = backend->agreement_text();
    app.progress = std::make_shared<InstallProgress>();
    app.page = app.status.installed ? WizardPage::Maintenance : WizardPage::Language;
    app.backend = std::move(backend);
    app.start_worker = thread_worker_start();
    return app;
}

void apply_task_overrides(InstallerApp& app, std::optional<bool> mcp, std::optional<bool> skills) {
    if (mcp) app.choices.mcp = *mcp;
    if (skills) app.choices.skills = *skills;
}

void check_folder(InstallerApp& app) {
    if (app.choices.folder == app.status_folder) return;
    app.status_folder = app.choices.folder;
    app.status = app.backend->ffmpeg_state(app.status_folder);
    app.choices.ffmpeg = ffmpeg_default(app.status, app.ffmpeg_carried);
}

std::optional<std::uint8_t> current_step(WizardPage page) {
    switch (page) {
    case WizardPage::Language: return std::nullopt;
    case WizardPage::Maintenance:
    case WizardPage::Welcome: return 0;
    case WizardPage::Agreement: return 1;
    case WizardPage::Privacy: return 2;
    case WizardPage::Components: return 3;
    default: return 4;
    }
}

std::optional<PrimaryButton> primary_button(const InstallerApp& app) {
    switch (app.page) {
    case WizardPage::Language: return PrimaryButton{WizardText::Continue};
    case WizardPage::Welcome:
    case WizardPage::Privacy:
    case WizardPage::Components: return PrimaryButton{WizardText::Next};
    case WizardPage::Agreement: return PrimaryButton{WizardText::Next, app.accepted};
    case WizardPage::Ready: return PrimaryButton{WizardText::Install};
    case WizardPage::UninstallConfirm: return PrimaryButton{WizardText::Remove, app.remove_confirmed};
    default: return std::nullopt;
    }
}

namespace {

void start(InstallerApp& app, std::function<void()> body) {
    app.progress->reset();
    app.page = WizardPage::Progress;
    app.start_worker(std::move(body));
}

}  // namespace

void press_primary(InstallerApp& app) {
    const auto button = primary_button(app);
    if (!button || !button->enabled) return;
    switch (app.page) {
    case WizardPage::Language: app.page = WizardPage::Welcome; break;
    case WizardPage::Welcome: app.page = WizardPage::Agreement; break;
    case WizardPage::Agreement: app.page = WizardPage::Privacy; break;
    case WizardPage::Privacy: app.page = WizardPage::Components; break;
    case WizardPage::Components: app.page = WizardPage::Ready; break;
    case WizardPage::Ready:
        start(app, [choices = app.choices, progress = app.progress, repaint = app.repaint, backend = app.backend] {
            install_worker(choices, progress, repaint, backend);
        });
        break;
    case WizardPage::UninstallConfirm:
        start(app, [folder = app.choices.folder, progress = app.progress, repaint = app.repaint,
                    backend = app.backend] { uninstall_worker(folder, progress, repaint, backend); });
        break;
    default: break;
    }
}

std::optional<WizardPage> back_target(const InstallerApp& app) {
    switch (app.page) {
    case WizardPage::Welcome: return WizardPage::Language;
    case WizardPage::Agreement: return WizardPage::Welcome;
    case WizardPage::Privacy: return WizardPage::Agreement;
    case WizardPage::Components: return app.status.installed ? WizardPage::Maintenance : WizardPage::Privacy;
    case WizardPage::Ready: return WizardPage::Components;
    case WizardPage::UninstallConfirm: return WizardPage::Maintenance;
    case WizardPage::Error: return WizardPage::Components;
    default: return std::nullopt;
    }
}

void press_back(InstallerApp& app) {
    const auto target = back_target(app);
    if (!target) return;
    app.uninstall_mode = false;
    app.page = *target;
}

bool cancel_enabled(const InstallerApp& app) { return app.page != WizardPage::Progress; }

void choose_update(InstallerApp& app) {
    if (app.page == WizardPage::Maintenance) app.page = WizardPage::Components;
}

void choose_uninstall(InstallerApp& app) {
    if (app.page != WizardPage::Maintenance) return;
    app.uninstall_mode = true;
    app.page = WizardPage::UninstallConfirm;
}

void choose_language(InstallerApp& app, Language language) {
    app.language = language;
    app.choices.language = static_cast<std::uint8_t>(static_cast<std::uint8_t>(language) + 1);
}

std::optional<InstallProgress::Seen> poll_progress(InstallerApp& app) {
    auto seen = app.progress->take();
    if (!seen.outcome) return seen;
    if (const auto* done = std::get_if<InstallDone>(&*seen.outcome)) {
        app.uninstalled = done->uninstalled;
        app.page = WizardPage::Finished;
    } else {
        app.error_text = std::get<InstallFailed>(*seen.outcome).message;
        app.page = WizardPage::Error;
    }
    return std::nullopt;
}

namespace {

bool wants_start(const InstallerApp& app) {
    return app.page == WizardPage::Finished && !app.uninstalled && (app.start_now || app.open_settings);
}

}  // namespace

bool press_finish(InstallerApp& app) {
    if (app.page != WizardPage::Finished) return false;
    const bool start_it = wants_start(app) && !app.app_started;
    app.app_started = true;
    if (!start_it) return true;
    if (auto started = app.backend->start_installed_app(app.choices.folder, app.open_settings); !started) {
        app.error_text = started.error();
        app.page = WizardPage::Error;
        return false;
    }
    return true;
}

bool close_requested(InstallerApp& app) {
    if (app.page == WizardPage::Progress) return false;
    if (app.page == WizardPage::Finished && !app.uninstalled && !app.app_started) {
        app.app_started = true;
        if (wants_start(app)) (void)app.backend->start_installed_app(app.choices.folder, app.open_settings);
    }
    return true;
}

bool offers_ffmpeg(const InstallerApp& app) {
    return app.ffmpeg_carried && app.status.ffmpeg != FfmpegState::UpToDate;
}

WizardText ffmpeg_summary(const InstallerApp& app) {
    if (app.choices.ffmpeg && app.ffmpeg_carried) return WizardText::IncludedBuild;
    return app.status.ffmpeg == FfmpegState::NotInstalled ? WizardText::NotInstalledValue
                                                          : WizardText::AlreadyOnThisComputer;
}

WizardText status_word(std::uint8_t value) {
    switch (value) {
    case 1: return WizardText::StatusUpToDate;
    case 2: return WizardText::StatusUpdateAvailable;
    case 3: return WizardText::StatusFound;
    default: return WizardText::StatusNotInstalled;
    }
}

std::uint8_t ffmpeg_status_value(FfmpegState state) { return static_cast<std::uint8_t>(state); }

std::string picked_folder_text(const fs::path& picked) {
    fs::path folder = picked;
    if (!folder.has_filename()) folder = folder.parent_path();
    if (ascii_lower(folder.filename().string()) == "zentaruko") return folder.string();
    return (folder / "Zentaruko").string();
}

std::string language_heading(Language language) {
    const std::string_view english = wizard_text(Language::English, WizardText::ChooseLanguage);
    if (language == Language::English) return std::string(english);
    return fmt::format("{} \u00B7 {}", wizard_text(language, WizardText::ChooseLanguage), english);
}

}  // namespace zk
