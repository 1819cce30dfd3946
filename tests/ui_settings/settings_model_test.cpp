// The settings window's rules without a display: saving 300 ms after the
// first change and at once on closing, failed saves, a settings file that
// does not load, the fields another program wrote meanwhile, and what the
// pages' controls do to the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/settings/settings.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/settings_window/settings_model.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

Palette plain_palette(const Appearance& a) { return palette_for(a, DesktopAppearance{}); }

class SettingsModel : public test::TempDirTest {
protected:
    void SetUp() override { env.set("XDG_STATE_HOME", (dir / "state").string()); }
    fs::path file() const { return dir / "config" / "settings.toml"; }
    SettingsApp start(std::optional<fs::path> path) {
        SettingsStart s;
        s.settings_file = std::move(path);
        s.theme = plain_palette;
        return make_settings_app(std::move(s));
    }
    SettingsApp start() { return start(file()); }
    Settings on_disk() const {
        auto loaded = load_settings(file());
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
        return loaded ? *loaded : Settings{};
    }
    // The file's modification, to see whether a step wrote it.
    std::optional<fs::file_time_type> stamp() const {
        std::error_code ec;
        auto t = fs::last_write_time(file(), ec);
        return ec ? std::nullopt : std::optional(t);
    }
    test::EnvGuard env;
};

TEST_F(SettingsModel, FirstChangeSavesAfterTheDelayAndLaterOnesWithIt) {
    SettingsApp app = start();
    EXPECT_FALSE(settings_dirty(app));
    EXPECT_EQ(saving_step(app, 10.0, false), std::nullopt);

    app.edited_settings.language = LanguageSetting::Ja;
    EXPECT_EQ(saving_step(app, 10.0, false), 300u);  // noted, not saved
    app.edited_settings.appearance.theme = Theme::Dark;
    EXPECT_EQ(saving_step(app, 10.1, false), 300u);
    EXPECT_EQ(saving_step(app, 10.29, false), 300u);
    EXPECT_FALSE(fs::exists(file()));

    saving_step(app, 10.31, false);  // one write with both edits
    Settings want = default_settings();
    want.language = LanguageSetting::Ja;
    want.appearance.theme = Theme::Dark;
    EXPECT_EQ(on_disk(), want);
    EXPECT_FALSE(settings_dirty(app));
    EXPECT_EQ(app.saved_at, 10.31);
    EXPECT_FALSE(app.dirty_since);

    // "Saved" shows for 1.6 s.
    EXPECT_EQ(saving_step(app, 11.0, false), 200u);
    EXPECT_EQ(saving_step(app, 12.0, false), std::nullopt);
    EXPECT_FALSE(app.saved_at);
}

// The delays hold to the point: a save once 300 ms have passed, "Saved"
// kept until more than 1.6 s have.
TEST_F(SettingsModel, TheDelaysEndOnTheirMark) {
    SettingsApp app = start();
    app.edited_settings.language = LanguageSetting::De;
    EXPECT_EQ(saving_step(app, 0.0, false), 300u);
    saving_step(app, SAVE_DELAY, false);
    EXPECT_EQ(on_disk().language, LanguageSetting::De);
    EXPECT_EQ(app.saved_at, SAVE_DELAY);

    app.saved_at = 0.0;
    EXPECT_EQ(saving_step(app, SAVED_NOTE_TIME, false), 200u);
    EXPECT_TRUE(app.saved_at);
    saving_step(app, SAVED_NOTE_TIME + 0.01, false);
    EXPECT_FALSE(app.saved_at);
}

// A snapshot's theme replaces the settings' theme; a snapshot without one
// keeps it.
TEST_F(SettingsModel, ASnapshotThemeReplacesTheSettingsTheme) {
    test::write_text(file(), "version = 2\n[appearance]\ntheme = \"dark\"\n");
    for (const auto& theme : {std::optional<SnapshotTheme>(), std::optional(SnapshotTheme::Light),
                              std::optional(SnapshotTheme::Dark)}) {
        SettingsStart s;
        s.settings_file = file();
        s.snapshot = SnapshotOptions{"shot.png", theme};
        s.theme = plain_palette;
        EXPECT_EQ(make_settings_app(std::move(s)).palette.dark, theme != SnapshotTheme::Light);
    }
}

// The "update-failed" snapshot opens the Updates section failed; a normal
// start without a cached release or a due check opens it idle.
TEST(SettingsSnapshot, TheUpdateFailedStateStartsTheSectionFailed) {
    for (const bool failed : {false, true}) {
        SettingsStart s;
        s.snapshot = SnapshotOptions{"shot.png"};
        if (failed) s.state_variable = "update-failed";
        s.theme = plain_palette;
        EXPECT_EQ(make_settings_app(std::move(s)).update_state.kind, failed ? UpdateKind::CheckFailed : UpdateKind::Idle);
    }
}

TEST_F(SettingsModel, ClosingSavesAtOnce) {
    SettingsApp app = start();
    app.edited_settings.appearance.reduce_motion = true;
    saving_step(app, 5.0, false);
    settings_on_exit(app, 5.05);  // 50 ms after the edit
    EXPECT_TRUE(on_disk().appearance.reduce_motion);
    // Nothing pending: closing writes nothing.
    fs::remove(file());
    settings_on_exit(app, 6.0);
    EXPECT_FALSE(fs::exists(file()));
}

// Another program wrote settings.toml while the window was open (the setup
// program's `launch_at_login`, the tray's language): the window writes only
// what it changed, and shows the rest as the file has it.
TEST_F(SettingsModel, FieldsWrittenMeanwhileByOthersAreKept) {
    SettingsApp app = start();
    Settings theirs = default_settings();
    theirs.launch_at_login = false;
    theirs.language = LanguageSetting::De;
    theirs.modifiers = {ModifierKey::Alt, ModifierKey::Shift, ModifierKey::Ctrl};
    ASSERT_TRUE(save_settings(theirs, file()));

    app.edited_settings.appearance.accent = "#3B82F6";
    pick_ring_key(app.edited_settings.modifiers, 0, ModifierKey::Ctrl);  // Convert <-> Tools
    save_now(app, 1.0);
    ASSERT_FALSE(app.save_error) << *app.save_error;

    Settings want = theirs;
    want.appearance.accent = "#3B82F6";
    want.modifiers = {ModifierKey::Ctrl, ModifierKey::Shift, ModifierKey::Alt};  // the ring keys as a whole
    EXPECT_EQ(on_disk(), want);
    EXPECT_EQ(app.edited_settings, want);
    EXPECT_EQ(app.saved_settings, want);
    EXPECT_FALSE(settings_dirty(app));
}

TEST_F(SettingsModel, AFailedSaveIsShownAndNotRepeatedUntilTheNextChange) {
    SettingsApp app = start();
    // settings.toml turned into a folder: it can be neither read nor replaced.
    test::write_text(file() / "x", "");
    app.edited_settings.check_updates = false;
    saving_step(app, 1.0, false);
    testing::internal::CaptureStderr();
    saving_step(app, 1.4, false);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app.save_error);
    ASSERT_TRUE(app.rejected);
    EXPECT_EQ(*app.rejected, app.edited_settings);
    EXPECT_EQ(app.saved_settings, default_settings());
    EXPECT_FALSE(app.saved_at);
    EXPECT_FALSE(settings_dirty(app));
    EXPECT_EQ(saving_step(app, 3.0, false), std::nullopt);  // no retry

    const std::string log = test::read_text(dir / "state" / "zentaruko" / "zentaruko.log");
    EXPECT_NE(log.find("problem: settings: cannot save " + file().string() + ": "), std::string::npos) << log;

    // A different edit tries again; once the folder can be made it goes.
    app.edited_settings.auto_install_updates = true;
    EXPECT_TRUE(settings_dirty(app));
    fs::remove_all(file());
    saving_step(app, 4.0, false);
    saving_step(app, 4.4, false);
    EXPECT_FALSE(app.save_error);
    EXPECT_FALSE(app.rejected);
    EXPECT_FALSE(on_disk().check_updates);
    EXPECT_TRUE(on_disk().auto_install_updates);
}

TEST_F(SettingsModel, AnInvalidRecordIsRefusedWithTheRule) {
    SettingsApp app = start();
    app.edited_settings.output.location = OutputLocation::Folder;  // without a folder
    save_now(app, 1.0);
    EXPECT_EQ(app.save_error, "settings are invalid: choose an output folder");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsModel, WithoutAConfigurationFolderNothingIsSaved) {
    SettingsApp app = start(std::nullopt);
    EXPECT_FALSE(app.load_error);
    app.edited_settings.language = LanguageSetting::Ru;
    saving_step(app, 1.0, false);
    saving_step(app, 1.4, false);
    EXPECT_EQ(app.save_error, "no configuration directory");
    EXPECT_TRUE(app.rejected);
}

// A settings.toml that does not load (broken TOML, or two rings on one key
// written by hand) shows the load message and is never written over.
TEST_F(SettingsModel, AFileThatDoesNotLoadIsNeverWritten) {
    const std::string texts[] = {"version = [broken", "version = 2\n[modifiers]\nconvert = \"alt\"\ntools = \"alt\"\n"};
    for (const std::string& text : texts) {
        test::write_text(file(), text);
        SettingsApp app = start();
        ASSERT_TRUE(app.load_error) << text;
        EXPECT_TRUE(app.load_error->starts_with(file().string() + ": ")) << *app.load_error;
        EXPECT_TRUE(app.load_error->ends_with(". Changes are not saved until it is fixed.")) << *app.load_error;
        EXPECT_EQ(app.edited_settings, default_settings());
        app.edited_settings.language = LanguageSetting::Fr;
        EXPECT_FALSE(settings_dirty(app));
        saving_step(app, 1.0, false);
        saving_step(app, 2.0, false);
        settings_on_exit(app, 3.0);
        save_now(app, 4.0);
        EXPECT_EQ(test::read_text(file()), text);
    }
    const std::string log = test::read_text(dir / "state" / "zentaruko" / "zentaruko.log");
    EXPECT_NE(log.find("problem: settings: cannot load " + file().string() + ": "), std::string::npos) << log;
}

// The load error's place in the file is set in the monospace face; a huge
// broken file gives a short notice and a short log line.
TEST_F(SettingsModel, TheLoadErrorShowsItsPlaceInMonospaceAndStaysShort) {
    test::write_text(file(), "version = 2\nlanguage = \"" + std::string(200000, 'x') + "\"\n");
    SettingsApp app = start();
    ASSERT_TRUE(app.load_error);
    EXPECT_EQ(*app.load_error, file().string() +
                                   ": could not parse settings: TOML parse error at line 2, column 12\n"
                                   "`  |`\n"
                                   "`2 | language = \"xxxxxxxxxxxxxxxxxxxx\u2026`\n"
                                   "`  |            ^^^^^^^^^^^^^^^^^^^^^^`\n"
                                   "unknown variant `" + std::string(QUOTED_TEXT_LIMIT - 17, 'x') +
                                   "\u2026`. Changes are not saved until it is fixed.");
    const std::string log = test::read_text(dir / "state" / "zentaruko" / "zentaruko.log");
    EXPECT_NE(log.find("problem: settings: cannot load " + file().string() + ": could not parse settings: TOML parse error at line 2"),
              std::string::npos);
    EXPECT_LT(log.size(), 600u + file().string().size()) << log;

    EXPECT_EQ(load_error_notice_text("settings are invalid: each ring needs a different modifier key"),
              "settings are invalid: each ring needs a different modifier key");
    EXPECT_EQ(load_error_notice_text("TOML parse error at line 1, column 2\n  |\n1 | a`\tb\n  |  ^\nreason"),
              "TOML parse error at line 1, column 2\n`  |`\n`1 | a' b`\n`  |  ^`\nreason");
}

// The file broken by someone else after the window opened stays as it is.
TEST_F(SettingsModel, AFileBrokenMeanwhileIsNotOverwritten) {
    SettingsApp app = start();
    test::write_text(file(), "version = [broken");
    app.edited_settings.language = LanguageSetting::It;
    save_now(app, 1.0);
    EXPECT_TRUE(app.save_error);
    EXPECT_EQ(test::read_text(file()), "version = [broken");
}

TEST_F(SettingsModel, RaiseRequestIsTakenOnce) {
    const fs::path state = dir / "state" / "zentaruko";
    EXPECT_FALSE(take_raise_request(std::nullopt));
    EXPECT_FALSE(take_raise_request(state));
    test::write_text(state / "settings.raise", "");
    EXPECT_TRUE(take_raise_request(state));
    EXPECT_FALSE(fs::exists(state / "settings.raise"));
    EXPECT_FALSE(take_raise_request(state));
}

TEST_F(SettingsModel, PaletteFollowsThemeAccentAndFocus) {
    SettingsApp app = start();
    app.edited_settings.appearance.theme = Theme::Light;
    refresh_palette(app, true);
    EXPECT_FALSE(app.palette.dark);
    EXPECT_FALSE(refresh_palette(app, true));  // nothing changed
    EXPECT_FALSE(refresh_palette(app, false));
    EXPECT_TRUE(refresh_palette(app, true));  // focus came back
    app.edited_settings.appearance.accent = "#3B82F6";
    EXPECT_TRUE(refresh_palette(app, true));
    EXPECT_EQ(app.applied_accent, "#3B82F6");
    // A snapshot theme wins over the settings.
    app.snapshot = SnapshotOptions{"x.png", SnapshotTheme::Dark};
    app.edited_settings.appearance.theme = Theme::System;
    refresh_palette(app, true);
    EXPECT_TRUE(app.palette.dark);
}

TEST(SettingsSnapshot, Variables) {
    const struct {
        std::optional<std::string_view> value;
        std::optional<SettingsPage> page;
    } pages[] = {
        {std::nullopt, std::nullopt},         {"0", SettingsPage::General},   {"2", SettingsPage::Wheel},
        {"+3", SettingsPage::Appearance},     {"4", SettingsPage::Saving},    {"5", std::nullopt},
        {"6", SettingsPage::Converters},      {"7", SettingsPage::Help},      {"8", SettingsPage::AiApps},
        {"10", SettingsPage::Editors},        {"-1", std::nullopt},           {"", std::nullopt},
        {"2.0", std::nullopt},                {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : pages) EXPECT_EQ(snapshot_page_from(c.value), c.page) << c.value.value_or("(unset)");

    const struct {
        std::optional<std::string_view> value;
        SnapshotState state;
    } states[] = {
        {"update-failed", SnapshotState::UpdateFailed}, {"help", SnapshotState::Help},
        {"bottom", SnapshotState::Bottom},              {"by-hand", SnapshotState::ByHand},
        {"first-run", SnapshotState::FirstRun},         {"Help", SnapshotState::None},
        {"", SnapshotState::None},                      {std::nullopt, SnapshotState::None},
    };
    for (const auto& c : states) EXPECT_EQ(snapshot_state_from(c.value), c.state) << c.value.value_or("(unset)");
}

TEST(SettingsSnapshot, TheStartPageAndStateAndTheCaptureTime) {
    auto make = [](std::optional<std::string> page, std::optional<std::string> state, bool snapshot) {
        SettingsStart s;
        if (snapshot) s.snapshot = SnapshotOptions{"shot.png"};
        s.page_variable = std::move(page);
        s.state_variable = std::move(state);
        s.now = 100;
        s.theme = plain_palette;
        return make_settings_app(std::move(s));
    };
    EXPECT_EQ(make(std::nullopt, std::nullopt, false).current_page, SettingsPage::General);
    EXPECT_EQ(make("3", std::nullopt, false).current_page, SettingsPage::Appearance);  // also without a snapshot
    EXPECT_EQ(make(std::nullopt, "first-run", true).current_page, SettingsPage::AiApps);
    EXPECT_EQ(make(std::nullopt, "first-run", false).current_page, SettingsPage::General);  // state needs the mode
    EXPECT_EQ(make("2", "first-run", true).current_page, SettingsPage::Wheel);
    EXPECT_TRUE(make(std::nullopt, "help", true).help_open);
    EXPECT_FALSE(make(std::nullopt, "help", false).help_open);

    SettingsApp app = make(std::nullopt, std::nullopt, true);
    EXPECT_EQ(snapshot_step(app, 101.0).repaint_ms, 100u);
    EXPECT_FALSE(snapshot_step(app, 101.5).request);
    EXPECT_TRUE(snapshot_step(app, 101.6).request);
    app.snapshot->taken = true;
    EXPECT_FALSE(snapshot_step(app, 102.0).request);
    EXPECT_FALSE(snapshot_step(make(std::nullopt, std::nullopt, false), 200).request);
}

TEST(WheelPage, PickingARingKeySwapsWithTheRingThatHadIt) {
    using K = ModifierKey;
    const struct {
        Modifiers before;
        std::size_t ring;
        K key;
        Modifiers after;
    } cases[] = {
        {{K::Shift, K::Alt, K::Ctrl}, 0, K::Alt, {K::Alt, K::Shift, K::Ctrl}},     // Tools held Alt
        {{K::Shift, K::Ctrl, K::Alt}, 0, K::Alt, {K::Alt, K::Ctrl, K::Shift}},     // Actions held it
        {{K::Shift, K::Ctrl, K::Alt}, 2, K::Shift, {K::Alt, K::Ctrl, K::Shift}},
        {{K::Shift, K::Ctrl, K::Alt}, 1, K::Ctrl, {K::Shift, K::Ctrl, K::Alt}},    // its own key: nothing
        {{K::Cmd, K::Ctrl, K::Alt}, 0, K::Shift, {K::Shift, K::Ctrl, K::Alt}},     // a free key
        {{K::Shift, K::Shift, K::Alt}, 0, K::Alt, {K::Alt, K::Shift, K::Shift}},   // first ring holding it only
    };
    for (const auto& c : cases) {
        Modifiers m = c.before;
        pick_ring_key(m, c.ring, c.key);
        EXPECT_EQ(m, c.after) << c.ring << " " << int(c.key);
    }
    // Any series of picks keeps the three keys apart.
    Modifiers m;
    for (int i = 0; i < 30; ++i) {
        pick_ring_key(m, std::size_t(i % 3), RING_KEY_CHOICES[std::size_t(i * 7 % 3)]);
        Settings s;
        s.modifiers = m;
        EXPECT_TRUE(validate_settings(s)) << i;
    }
}

TEST(WheelPage, TriggerModesAndSize) {
    Settings s;
    s.trigger.mode = TriggerMode::ScreenEdge;
    keep_trigger_offered(s);
    EXPECT_EQ(s.trigger.mode, TriggerMode::Modifier);
    for (TriggerMode mode : {TriggerMode::DragStart, TriggerMode::Manual, TriggerMode::Modifier}) {
        s.trigger.mode = mode;
        keep_trigger_offered(s);
        EXPECT_EQ(s.trigger.mode, mode);
    }
    EXPECT_EQ(wheel_size_percent(0.85f), 85);
    EXPECT_EQ(wheel_size_percent(0.5f), 75);
    EXPECT_EQ(wheel_size_percent(2.0f), 150);
    EXPECT_EQ(float(wheel_size_percent(0.85f)) / 100.0f, 0.85f);  // the default reads back unchanged
}

TEST_F(SettingsModel, ResetTouchesOnlyItsPage) {
    SettingsApp app = start();
    Settings changed = default_settings();
    changed.language = LanguageSetting::Tr;
    changed.check_updates = false;
    changed.auto_install_updates = true;
    changed.trigger = {TriggerMode::Manual, ScreenEdge::Top, "Ctrl+K", false};
    changed.modifiers = {ModifierKey::Alt, ModifierKey::Shift, ModifierKey::Ctrl};
    changed.output = {OutputLocation::Folder, fs::path("/tmp/out")};
    changed.appearance = {Theme::Dark, OverlayStyle::Solid, "#EC4899", 1.2f, true};

    auto after_reset = [&](SettingsPage page) {
        app.edited_settings = changed;
        reset_page(app, page);
        return app.edited_settings;
    };
    Settings want = changed;
    want.language = LanguageSetting::System;
    want.check_updates = true;
    want.auto_install_updates = false;
    EXPECT_EQ(after_reset(SettingsPage::General), want);  // launch_at_login already on: untouched

    want = changed;
    want.trigger = Trigger{};
    want.modifiers = Modifiers{};
    want.appearance.wheel_scale = 0.85f;
    want.appearance.reduce_motion = false;
    EXPECT_EQ(after_reset(SettingsPage::Wheel), want);

    want = changed;
    want.appearance.theme = Theme::System;
    want.appearance.accent = "#FFB400";
    want.appearance.overlay_style = OverlayStyle::Floating;
    EXPECT_EQ(after_reset(SettingsPage::Appearance), want);

    want = changed;
    want.output = Output{};
    EXPECT_EQ(after_reset(SettingsPage::Saving), want);

    // Only those four pages offer it; on the others it changes nothing.
    for (SettingsPage page : SETTINGS_PAGES) {
        const bool offered = page == SettingsPage::General || page == SettingsPage::Wheel ||
                             page == SettingsPage::Appearance || page == SettingsPage::Saving;
        EXPECT_EQ(page_has_reset(page), offered) << int(page);
        if (!offered) EXPECT_EQ(after_reset(page), changed) << int(page);
    }
}

// Reset on General switches "Launch at login" back on, and with it the
// autostart entry.
TEST_F(SettingsModel, ResetOnGeneralTurnsLaunchAtLoginBackOn) {
    env.set("XDG_CONFIG_HOME", (dir / "xdg-config").string());
    SettingsApp app = start();
    app.edited_settings.launch_at_login = false;
    apply_launch_at_login(app);
    ASSERT_FALSE(autostart_enabled());
    reset_page(app, SettingsPage::General);
    EXPECT_TRUE(app.edited_settings.launch_at_login);
    EXPECT_TRUE(autostart_enabled());
    EXPECT_FALSE(app.save_error);

    // Where the entry cannot be written, the switch shows what is there.
    app.edited_settings.launch_at_login = false;
    apply_launch_at_login(app);
    fs::remove_all(dir / "xdg-config" / "autostart");
    test::write_text(dir / "xdg-config" / "autostart", "");
    reset_page(app, SettingsPage::General);
    EXPECT_FALSE(app.edited_settings.launch_at_login);
    EXPECT_TRUE(app.save_error);
}

// Choosing a page, the one shown included, makes the AI apps page scan
// again and the problem report be made again.
TEST_F(SettingsModel, ChoosingAPageForgetsTheScanAndTheReport) {
    SettingsApp app = start();
    for (SettingsPage page : {SettingsPage::AiApps, SettingsPage::AiApps, SettingsPage::Wheel}) {
        app.ai_apps.statuses.emplace();
        app.help_report.emplace();
        select_page(app, page);
        EXPECT_EQ(app.current_page, page);
        EXPECT_FALSE(app.ai_apps.statuses) << int(page);
        EXPECT_FALSE(app.help_report) << int(page);
    }
    app.help_report.emplace();
    app.ai_apps.statuses.emplace();
    open_help_panel(app);
    EXPECT_TRUE(app.help_open);
    EXPECT_FALSE(app.help_report);
    EXPECT_TRUE(app.ai_apps.statuses) << "the panel leaves the page as it is";
}

TEST_F(SettingsModel, OutputFolderChoices) {
    SettingsApp app = start();
    int asked = 0;
    DialogAnswer<fs::path> answer = std::optional<fs::path>();
    const FolderPicker pick = [&] {
        ++asked;
        return answer;
    };
    Output& out = app.edited_settings.output;

    // Cancelled: the previous choice stays, nothing to save.
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out, Output{});
    EXPECT_FALSE(settings_dirty(app));

    answer = std::optional<fs::path>("/home/u/Out put");
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_EQ(out, (Output{OutputLocation::Folder, fs::path("/home/u/Out put")}));
    save_now(app, 1.0);
    EXPECT_EQ(on_disk().output, out);

    // Back and forth reuses the folder without asking.
    choose_output_location(app, OutputLocation::NextToSource, pick);
    EXPECT_EQ(out, (Output{OutputLocation::NextToSource, fs::path("/home/u/Out put")}));
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(out.location, OutputLocation::Folder);

    // Browse replaces the folder and keeps the choice; cancelled, nothing.
    answer = std::optional<fs::path>("/srv/other");
    browse_output_folder(app, pick);
    EXPECT_EQ(out, (Output{OutputLocation::Folder, fs::path("/srv/other")}));
    answer = std::optional<fs::path>();
    browse_output_folder(app, pick);
    EXPECT_EQ(out.folder, fs::path("/srv/other"));

    // Reset forgets the folder: the next folder choice asks again.
    reset_saving(app);
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_EQ(asked, 5);

    // Without zenity the page says so; a later pick clears it.
    answer = std::unexpected(NoDialogProgram{});
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_TRUE(app.dialogs_missing);
    EXPECT_EQ(out, Output{});
    answer = std::optional<fs::path>("/srv/x");
    choose_output_location(app, OutputLocation::Folder, pick);
    EXPECT_FALSE(app.dialogs_missing);
}

TEST(GeneralPage, LanguageChoices) {
    EXPECT_EQ(language_choice_label(LanguageSetting::System, Language::English), "System default");
    EXPECT_EQ(language_choice_label(LanguageSetting::System, Language::Japanese), ui_text(Language::Japanese, 442));
    EXPECT_EQ(language_choice_label(LanguageSetting::Tg, Language::English), "Тоҷикӣ");
    EXPECT_EQ(language_choice_label(LanguageSetting::Zh, Language::German), "简体中文");
    EXPECT_EQ(LANGUAGE_CHOICES.size(), 12u);
    EXPECT_EQ(settings_page_title(SettingsPage::AiApps, Language::English), "AI apps");
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The switches act on the desktop's files at once; a failure shows and the
// switch takes what the desktop really has.
TEST_F(SettingsModel, SwitchesThatCannotWriteShowTheErrorAndTheRealState) {
    env.set("XDG_CONFIG_HOME", (dir / "xdg-config").string());
    env.set("XDG_DATA_HOME", (dir / "xdg-data").string());
    // Files where the entries' folders would go.
    test::write_text(dir / "xdg-config" / "autostart", "");
    test::write_text(dir / "xdg-data" / "applications", "");
    SettingsApp app = start();
    app.edited_settings.launch_at_login = true;
    apply_launch_at_login(app);
    EXPECT_TRUE(app.save_error);
    EXPECT_FALSE(app.edited_settings.launch_at_login);

    app.save_error.reset();
    apply_explorer_menu(app, true);
    EXPECT_TRUE(app.save_error);
    EXPECT_FALSE(app.explorer_menu);

    // Once the folders can be made, both work and the notice goes.
    fs::remove(dir / "xdg-config" / "autostart");
    fs::remove(dir / "xdg-data" / "applications");
    apply_explorer_menu(app, true);
    EXPECT_FALSE(app.save_error);
    EXPECT_TRUE(app.explorer_menu);
    for (const auto& entry : file_manager_entry_paths()) EXPECT_TRUE(fs::exists(entry)) << entry;
    app.edited_settings.launch_at_login = true;
    apply_launch_at_login(app);
    EXPECT_TRUE(app.edited_settings.launch_at_login);
    EXPECT_TRUE(fs::exists(dir / "xdg-config" / "autostart" / "zentaruko.desktop"));
    apply_explorer_menu(app, false);
    EXPECT_FALSE(app.explorer_menu);
    for (const auto& entry : file_manager_entry_paths()) EXPECT_FALSE(fs::exists(entry)) << entry;
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(ConvertersPage, StatusLines) {
    ToolInventory inventory;
    inventory.ffmpeg = fs::path("/opt/my tools/ffmpeg");
    EXPECT_EQ(converter_status(std::nullopt, ToolKind::FFmpeg, Language::English).text, "…");
    const ConverterStatus found = converter_status(inventory, ToolKind::FFmpeg, Language::English);
    EXPECT_EQ(found.text, "Found · /opt/my tools/ffmpeg");
    EXPECT_TRUE(found.found);
    const ConverterStatus missing = converter_status(inventory, ToolKind::Ghostscript, Language::English);
    EXPECT_EQ(missing.text, "Not found");
    EXPECT_FALSE(missing.found);
}

TEST(ConvertersPage, TheDetectionAnswersOnce) {
    std::function<void()> worker;
    SettingsStart start;
    start.theme = plain_palette;
    start.updates.start_worker = [&](std::function<void()> body) { worker = std::move(body); };
    start.detect = [] {
        ToolInventory found;
        found.ghostscript = fs::path("/usr/bin/gs");
        return found;
    };
    SettingsApp app = make_settings_app(std::move(start));
    EXPECT_TRUE(poll_detection(app));  // still probing: look again soon
    EXPECT_FALSE(app.tool_inventory);
    ASSERT_TRUE(worker);
    worker();
    EXPECT_FALSE(poll_detection(app));
    ASSERT_TRUE(app.tool_inventory);
    EXPECT_EQ(app.tool_inventory->ghostscript, fs::path("/usr/bin/gs"));
    EXPECT_FALSE(app.detection_channel);
    EXPECT_FALSE(poll_detection(app));
}

TEST_F(SettingsModel, TheNoticesFileHasCrLfLineEnds) {
    SettingsApp app = start();
    std::vector<std::string> opened;
    const auto open = [&](std::string_view p) { opened.emplace_back(p); };
    show_notices(app, "one\ntwo\n\nthree", open);
    const fs::path file = dir / "state" / "zentaruko" / "THIRD-PARTY-NOTICES.txt";
    EXPECT_EQ(test::read_text(file), "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(opened, std::vector<std::string>{file.string()});
    show_notices(app, "again\n", open);  // written anew
    EXPECT_EQ(test::read_text(file), "again\r\n");

    // A folder in the file's place: the error names the path.
    fs::remove(file);
    fs::create_directories(file / "x");
    show_notices(app, "x", open);
    ASSERT_TRUE(app.save_error);
    EXPECT_TRUE(app.save_error->starts_with(file.string() + ": ")) << *app.save_error;
    EXPECT_EQ(opened.size(), 2u);

    // Without a state folder nothing happens.
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    app.save_error.reset();
    show_notices(app, "x", open);
    EXPECT_FALSE(app.save_error);
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace zk
