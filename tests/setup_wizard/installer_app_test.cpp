#include "setup/wizard/installer_app.hpp"

#include <gtest/gtest.h>

#include "tests/setup_wizard/fake_backend.hpp"
#include "tests/support/env.hpp"

namespace zk {
namespace {

using test::FakeBackend;

struct Wizard {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    InstallerApp app;

    // The backend as the test left it; workers run at once, on this thread.
    InstallerApp& make() {
        app = new_installer_app(backend, Palette{});
        app.start_worker = [](std::function<void()> body) { body(); };
        return app;
    }
};

TEST(InstallerApp, DefaultsOfAFirstInstallAndOfAnUpdate) {
    test::EnvGuard env;
    env.set("LANGUAGE", "de");
    struct Row {
        const char* name;
        bool installed;
        FfmpegState ffmpeg;
        WizardPage first;
        InstallChoices expected;
        Language language;
    };
    const Row rows[] = {
        {"first install", false, FfmpegState::NotInstalled, WizardPage::Language,
         {"/home/u/.local/lib/zentaruko", true, true, false, true, true, true, 0}, Language::German},
        {"first install, FFmpeg found", false, FfmpegState::FoundOnThisPc, WizardPage::Language,
         {"/home/u/.local/lib/zentaruko", true, true, false, false, true, true, 0}, Language::German},
        {"update", true, FfmpegState::UpdateAvailable, WizardPage::Maintenance,
         {"/home/u/.local/lib/zentaruko", false, true, true, true, false, true, 10}, Language::Japanese},
        {"update, FFmpeg up to date", true, FfmpegState::UpToDate, WizardPage::Maintenance,
         {"/home/u/.local/lib/zentaruko", false, true, true, false, false, true, 10}, Language::Japanese},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Wizard w;
        if (row.installed) w.backend->make_installed();
        w.backend->status.ffmpeg = row.ffmpeg;
        const InstallerApp& app = w.make();
        EXPECT_EQ(app.page, row.first);
        EXPECT_EQ(app.choices.folder, row.expected.folder);
        EXPECT_EQ(app.status_folder, row.expected.folder);
        EXPECT_EQ(app.choices.autostart, row.expected.autostart);
        EXPECT_EQ(app.choices.context_menu, row.expected.context_menu);
        EXPECT_EQ(app.choices.desktop_shortcut, row.expected.desktop_shortcut);
        EXPECT_EQ(app.choices.ffmpeg, row.expected.ffmpeg);
        EXPECT_EQ(app.choices.mcp, row.expected.mcp);
        EXPECT_EQ(app.choices.skills, row.expected.skills);
        EXPECT_EQ(app.choices.language, row.expected.language);
        EXPECT_EQ(app.language, row.language);
        EXPECT_EQ(app.agreement, "Agreement.\n\nSecond paragraph.");
        EXPECT_TRUE(app.start_now);
        EXPECT_FALSE(app.open_settings || app.accepted || app.uninstall_mode || app.remove_confirmed);
    }
}

TEST(InstallerApp, TaskSwitchesOverrideTheDefaults) {
    Wizard w;
    w.backend->make_installed();
    w.backend->state->mcp = true;
    InstallerApp& app = w.make();
    apply_task_overrides(app, false, std::nullopt);
    EXPECT_FALSE(app.choices.mcp);
    EXPECT_TRUE(app.choices.skills);
    apply_task_overrides(app, std::nullopt, false);
    EXPECT_FALSE(app.choices.mcp);
    EXPECT_FALSE(app.choices.skills);
}

// The page flow of a first install, press by press, with the button of each
// page as the table has it.
TEST(InstallerApp, FirstInstallWalksThroughEveryPage) {
    Wizard w;
    InstallerApp& app = w.make();
    struct Step {
        WizardPage page;
        std::optional<WizardText> primary;
        bool enabled;
        std::optional<WizardPage> back;
        std::optional<std::uint8_t> step;
    };
    const Step steps[] = {
        {WizardPage::Language, WizardText::Continue, true, std::nullopt, std::nullopt},
        {WizardPage::Welcome, WizardText::Next, true, WizardPage::Language, 0},
        {WizardPage::Agreement, WizardText::Next, false, WizardPage::Welcome, 1},
        {WizardPage::Privacy, WizardText::Next, true, WizardPage::Agreement, 2},
        {WizardPage::Components, WizardText::Next, true, WizardPage::Privacy, 3},
        {WizardPage::Ready, WizardText::Install, true, WizardPage::Components, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.page));
        ASSERT_EQ(app.page, s.page);
        const auto primary = primary_button(app);
        ASSERT_TRUE(primary);
        EXPECT_EQ(primary->label, *s.primary);
        EXPECT_EQ(primary->enabled, s.enabled);
        EXPECT_EQ(back_target(app), s.back);
        EXPECT_EQ(current_step(app.page), s.step);
        EXPECT_TRUE(cancel_enabled(app));
        if (!primary->enabled) {
            press_primary(app);
            EXPECT_EQ(app.page, s.page) << "a disabled button does nothing";
            app.accepted = true;
        }
        press_primary(app);
    }
    // The worker ran at once: Progress hands its outcome over on its next frame.
    ASSERT_EQ(app.page, WizardPage::Progress);
    EXPECT_FALSE(cancel_enabled(app));
    EXPECT_FALSE(primary_button(app));
    EXPECT_FALSE(back_target(app));
    EXPECT_FALSE(close_requested(app)) << "the window stays open while a worker runs";
    EXPECT_FALSE(poll_progress(app));
    EXPECT_EQ(app.page, WizardPage::Finished);
    EXPECT_FALSE(app.uninstalled);
    ASSERT_EQ(w.backend->installs.size(), 1u);
    EXPECT_EQ(w.backend->installs[0].folder, "/home/u/.local/lib/zentaruko");

    EXPECT_TRUE(press_finish(app));
    ASSERT_EQ(w.backend->starts.size(), 1u);
    EXPECT_EQ(w.backend->starts[0], std::pair(std::string("/home/u/.local/lib/zentaruko"), false));
    EXPECT_TRUE(close_requested(app));
    EXPECT_EQ(w.backend->starts.size(), 1u) << "started at most once";
}

TEST(InstallerApp, LanguageChoiceGoesIntoTheSettings) {
    Wizard w;
    InstallerApp& app = w.make();
    choose_language(app, Language::Tajik);
    EXPECT_EQ(app.language, Language::Tajik);
    EXPECT_EQ(app.choices.language, 3);
    EXPECT_EQ(language_heading(Language::English), "Choose a language");
    EXPECT_EQ(language_heading(Language::Tajik), "Забонро интихоб кунед · Choose a language");
    EXPECT_EQ(language_heading(Language::Japanese), "言語を選択 · Choose a language");
}

TEST(InstallerApp, MaintenanceLeadsToUpdateOrUninstall) {
    Wizard w;
    w.backend->make_installed();
    InstallerApp& app = w.make();
    ASSERT_EQ(app.page, WizardPage::Maintenance);
    EXPECT_FALSE(primary_button(app));
    EXPECT_FALSE(back_target(app));
    choose_update(app);
    EXPECT_EQ(app.page, WizardPage::Components);
    EXPECT_EQ(back_target(app), WizardPage::Maintenance) << "not Privacy";
    press_back(app);

    choose_uninstall(app);
    EXPECT_EQ(app.page, WizardPage::UninstallConfirm);
    EXPECT_TRUE(app.uninstall_mode);
    EXPECT_EQ(primary_button(app)->label, WizardText::Remove);
    EXPECT_FALSE(primary_button(app)->enabled);
    press_back(app);
    EXPECT_EQ(app.page, WizardPage::Maintenance);
    EXPECT_FALSE(app.uninstall_mode) << "the steps list shows again";

    choose_uninstall(app);
    app.remove_confirmed = true;
    press_primary(app);
    EXPECT_EQ(app.page, WizardPage::Progress);
    EXPECT_FALSE(poll_progress(app));
    EXPECT_EQ(app.page, WizardPage::Finished);
    EXPECT_TRUE(app.uninstalled);
    EXPECT_TRUE(app.uninstall_mode);
    EXPECT_EQ(w.backend->uninstalls, std::vector<std::string>{"/home/u/.local/lib/zentaruko"});
    EXPECT_TRUE(press_finish(app));
    EXPECT_TRUE(close_requested(app));
    EXPECT_TRUE(w.backend->starts.empty()) << "nothing is started after an uninstall";
}

TEST(InstallerApp, FailedInstallShowsItsMessageAndCanBeRetried) {
    Wizard w;
    w.backend->install_error = "unpacking: no space left on device";
    InstallerApp& app = w.make();
    app.page = WizardPage::Ready;
    app.choices.desktop_shortcut = true;
    press_primary(app);
    EXPECT_FALSE(poll_progress(app));
    EXPECT_EQ(app.page, WizardPage::Error);
    EXPECT_EQ(app.error_text, "unpacking: no space left on device");
    EXPECT_FALSE(primary_button(app));
    press_back(app);
    EXPECT_EQ(app.page, WizardPage::Components);
    EXPECT_TRUE(app.choices.desktop_shortcut) << "choices are kept";
    w.backend->install_error.clear();
    press_primary(app);
    press_primary(app);
    EXPECT_FALSE(poll_progress(app));
    EXPECT_EQ(app.page, WizardPage::Finished);
}

TEST(InstallerApp, ProgressIsHandedOverUntilTheOutcome) {
    Wizard w;
    InstallerApp& app = w.make();
    app.page = WizardPage::Ready;
    std::function<void()> pending;
    app.start_worker = [&](std::function<void()> body) { pending = std::move(body); };
    press_primary(app);
    auto seen = poll_progress(app);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->step, "");
    EXPECT_EQ(seen->fraction, 0);
    pending();
    EXPECT_FALSE(poll_progress(app));
    EXPECT_EQ(app.page, WizardPage::Finished);
}

TEST(InstallerApp, FinishStartsWhatTheBoxesSay) {
    struct Row {
        bool start_now, open_settings;
        std::size_t starts;
    };
    for (const Row row : {Row{true, false, 1}, Row{false, true, 1}, Row{true, true, 1}, Row{false, false, 0}}) {
        Wizard w;
        InstallerApp& app = w.make();
        app.page = WizardPage::Finished;
        app.start_now = row.start_now;
        app.open_settings = row.open_settings;
        EXPECT_TRUE(press_finish(app));
        ASSERT_EQ(w.backend->starts.size(), row.starts);
        if (row.starts) EXPECT_EQ(w.backend->starts[0].second, row.open_settings);
    }
    // A failed start on Finish shows it; closing the window drops it.
    Wizard w;
    w.backend->start_error = "/x/zentaruko: permission denied";
    InstallerApp& app = w.make();
    app.page = WizardPage::Finished;
    EXPECT_FALSE(press_finish(app));
    EXPECT_EQ(app.page, WizardPage::Error);
    EXPECT_EQ(app.error_text, "/x/zentaruko: permission denied");

    Wizard closing;
    closing.backend->start_error = "no";
    InstallerApp& other = closing.make();
    other.page = WizardPage::Finished;
    EXPECT_TRUE(close_requested(other));
    EXPECT_TRUE(close_requested(other));
    EXPECT_EQ(closing.backend->starts.size(), 1u);
}

TEST(InstallerApp, TypedFolderGetsItsOwnStatusAndFfmpegDefault) {
    Wizard w;
    SetupStatus current;
    current.ffmpeg = FfmpegState::UpToDate;
    w.backend->status_of["/opt/z"] = current;
    InstallerApp& app = w.make();
    EXPECT_TRUE(app.choices.ffmpeg);
    app.choices.folder = "/opt/z";
    check_folder(app);
    EXPECT_EQ(app.status.ffmpeg, FfmpegState::UpToDate);
    EXPECT_FALSE(app.choices.ffmpeg);
    EXPECT_EQ(ffmpeg_summary(app), WizardText::AlreadyOnThisComputer);
    app.choices.ffmpeg = true;  // by hand; the next folder sets it again
    app.choices.folder = "/opt/y";
    check_folder(app);
    EXPECT_TRUE(app.choices.ffmpeg);
    EXPECT_EQ(ffmpeg_summary(app), WizardText::IncludedBuild);
    app.choices.ffmpeg = false;
    EXPECT_EQ(ffmpeg_summary(app), WizardText::NotInstalledValue);
}

// A setup that carries no FFmpeg neither offers nor names one, whatever the
// folder holds and whatever the choice says.
TEST(InstallerApp, NoFfmpegOptionWithoutACarriedFfmpeg) {
    for (FfmpegState state : {FfmpegState::NotInstalled, FfmpegState::UpToDate, FfmpegState::UpdateAvailable,
                              FfmpegState::FoundOnThisPc}) {
        SCOPED_TRACE(static_cast<int>(state));
        Wizard w;
        w.backend->carried_ffmpeg = false;
        w.backend->status.ffmpeg = state;
        InstallerApp& app = w.make();
        EXPECT_FALSE(app.choices.ffmpeg);
        EXPECT_FALSE(offers_ffmpeg(app));
        app.choices.ffmpeg = true;
        EXPECT_EQ(ffmpeg_summary(app), state == FfmpegState::NotInstalled ? WizardText::NotInstalledValue
                                                                          : WizardText::AlreadyOnThisComputer);
        // Carried, the option is offered wherever the folder's is not up to date.
        Wizard carried;
        carried.backend->status.ffmpeg = state;
        EXPECT_EQ(offers_ffmpeg(carried.make()), state != FfmpegState::UpToDate);
    }
}

TEST(InstallerApp, PickedFolderNamesTheProduct) {
    EXPECT_EQ(picked_folder_text("/opt/ZENTARUKO"), "/opt/ZENTARUKO");
    EXPECT_EQ(picked_folder_text("/opt/zentaruko/"), "/opt/zentaruko");
    EXPECT_EQ(picked_folder_text("/home/u/My apps"), "/home/u/My apps/Zentaruko");
    EXPECT_EQ(picked_folder_text("/opt/zentaruko2"), "/opt/zentaruko2/Zentaruko");
}

TEST(InstallerApp, StatusWords) {
    EXPECT_EQ(status_word(0), WizardText::StatusNotInstalled);
    EXPECT_EQ(status_word(1), WizardText::StatusUpToDate);
    EXPECT_EQ(status_word(2), WizardText::StatusUpdateAvailable);
    EXPECT_EQ(status_word(ffmpeg_status_value(FfmpegState::FoundOnThisPc)), WizardText::StatusFound);
}

TEST(WizardTexts, EveryTextInEveryLanguage) {
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
        for (std::size_t t = 0; t < WIZARD_TEXT_COUNT; ++t)
            EXPECT_FALSE(wizard_text(static_cast<Language>(l), static_cast<WizardText>(t)).empty()) << l << " " << t;
    EXPECT_EQ(wizard_text(Language::Tajik, WizardText::Next), "Минбаъд");
    EXPECT_EQ(wizard_text(Language::SimplifiedChinese, WizardText::Back), "上一步");
    EXPECT_EQ(wizard_text(Language::Japanese, WizardText::StepInstall), "インストール");
}

}  // namespace
}  // namespace zk
