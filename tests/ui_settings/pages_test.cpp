// The settings window drawn in headless frames: the navigation, the page
// controls clicked as a user would, the language switched for the whole
// window at once, the "Saved" note and the notices.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include <fmt/format.h>

#include <chrono>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "tests/support/env.hpp"
#include "tests/support/headless_gui.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/settings_window/settings_window.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

class FakeFrame final : public WindowFrame {
public:
    void close() override { closed = true; }
    void repaint_after(std::uint32_t) override {}
    void raise() override { ++raised; }
    bool has_focus() const override { return true; }
    bool closed = false;
    int raised = 0;
};

class SettingsPages : public test::TempDirTest {
protected:
    void SetUp() override {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            env.set(v, (dir / v).string());
        env.set("HOME", dir.string());
        env.set("LANGUAGE", "en");
        ImGui::GetIO().DisplaySize = ImVec2(800, 640);
    }
    void open(const std::string& settings_text = "") {
        if (!settings_text.empty()) test::write_text(settings_file(), settings_text);
        SettingsStart s;
        s.settings_file = settings_file();
        s.explorer_menu = file_manager_entry_registered();
        s.theme = [](const Appearance& a) { return palette_for(a, DesktopAppearance{}); };
        s.now = now;
        window = std::make_unique<SettingsWindow>(gui.gui(), make_settings_app(std::move(s)), [this] { return now; },
                                                  [this] {
                                                      ++picks;
                                                      return picked;
                                                  });
        for (int i = 0; i < 4; ++i) frame();
    }
    fs::path settings_file() const { return dir / "XDG_CONFIG_HOME" / "zentaruko" / "settings.toml"; }
    SettingsApp& app() { return window->app(); }

    void frame(double dt = 1.0 / 60) {
        now += dt;
        ImGui::SetCurrentContext(gui.gui());
        ImGuiIO& io = ImGui::GetIO();
        bake_fonts(gui.gui());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = float(dt);
        ImGui::NewFrame();
        begin_kit_frame(gui.kit());
        window->frame(frame_);
        ImGui::Render();
    }
    void click(ImVec2 at) {
        gui.pointer(at);
        frame();
        gui.pointer(at, true);
        frame();
        gui.pointer(at, false);
        frame();
        frame();
    }
    // The entry `index` of the open combo box's list.
    ImVec2 combo_entry(int index) {
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        EXPECT_TRUE(popup && popup->Active);
        if (!popup) return {};
        const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(popup->Pos.x + 40, popup->Pos.y + popup->WindowPadding.y + line * (float(index) + 0.5f));
    }
    bool drawn(std::string_view text) {
        // Characters past the base ranges (here: the CJK ones) are noted as
        // they are drawn.
        const auto& wanted = gui.kit().fonts.wanted;
        for (char32_t c : utf32(text)) {
            if (c < 0x3000) continue;
            bool found = false;
            for (const auto& family : wanted) found = found || family.contains(c);
            if (!found) return false;
        }
        return true;
    }
    static std::u32string utf32(std::string_view s) {
        std::u32string out;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = s[i];
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
            for (int k = 1; k < n; ++k) v = v << 6 | (s[i + k] & 0x3F);
            out += v;
            i += n;
        }
        return out;
    }

    test::EnvGuard env;
    test::HeadlessGui gui;
    FakeFrame frame_;
    double now = 1000;
    std::unique_ptr<SettingsWindow> window;
    int picks = 0;
    DialogAnswer<fs::path> picked = std::optional<fs::path>();
};

// Rows of the navigation column, 36 points apart from General's.
ImVec2 nav_row(SettingsPage page) { return ImVec2(100, 86 + 36 * float(page)); }

TEST_F(SettingsPages, NavigationSwitchesPages) {
    open();
    EXPECT_EQ(app().current_page, SettingsPage::General);
    for (SettingsPage page : {SettingsPage::Wheel, SettingsPage::AiApps, SettingsPage::Saving, SettingsPage::General}) {
        click(nav_row(page));
        EXPECT_EQ(app().current_page, page);
    }
}

TEST_F(SettingsPages, TheLanguageSwitchesTheWholeWindowAtOnce) {
    open();
    click(ImVec2(635, 110));  // the language box
    click(combo_entry(10));   // 日本語
    EXPECT_EQ(app().edited_settings.language, LanguageSetting::Ja);
    frame();
    for (SettingsPage page : SETTINGS_PAGES)
        EXPECT_TRUE(drawn(settings_page_title(page, Language::Japanese))) << int(page);
    EXPECT_TRUE(drawn(ui_text(Language::Japanese, 357)));  // a row label of the page
    // Saved by itself: 300 ms later, with the "Saved" note.
    frame(0.31);
    frame();
    EXPECT_EQ(load_settings(settings_file())->language, LanguageSetting::Ja);
    EXPECT_TRUE(app().saved_at);
    EXPECT_TRUE(drawn(ui_text(Language::Japanese, 443)));
}

TEST_F(SettingsPages, RingKeySegmentsSwap) {
    open();
    click(nav_row(SettingsPage::Wheel));
    click(ImVec2(737, 353));  // Alt for Convert
    const Modifiers want{ModifierKey::Alt, ModifierKey::Ctrl, ModifierKey::Shift};
    EXPECT_EQ(app().edited_settings.modifiers, want);
    click(ImVec2(737, 353));  // its own key again: nothing
    EXPECT_EQ(app().edited_settings.modifiers, want);
}

TEST_F(SettingsPages, AScreenEdgeTriggerShowsAndSavesAsKeyWhileDragging) {
    open("version = 2\n[trigger]\nmode = \"screen_edge\"\n");
    EXPECT_EQ(app().edited_settings.trigger.mode, TriggerMode::ScreenEdge);
    click(nav_row(SettingsPage::Wheel));
    EXPECT_EQ(app().edited_settings.trigger.mode, TriggerMode::Modifier);
    frame(0.31);
    frame();
    EXPECT_EQ(load_settings(settings_file())->trigger.mode, TriggerMode::Modifier);
}

TEST_F(SettingsPages, AppearanceSwatchesAndTheme) {
    open("version = 2\n[appearance]\naccent = \"#3b82f6\"\n");
    click(nav_row(SettingsPage::Appearance));
    click(ImVec2(598, 180));  // the Dark tile
    EXPECT_EQ(app().edited_settings.appearance.theme, Theme::Dark);
    EXPECT_TRUE(app().palette.dark);  // the window follows on the next frame
    click(ImVec2(452, 340));  // the sixth swatch, the one written in lower case
    EXPECT_EQ(app().edited_settings.appearance.accent, "#3B82F6");
    click(ImVec2(603, 340));  // "System default"
    EXPECT_EQ(app().edited_settings.appearance.accent, "system");
    click(ImVec2(300, 494));  // Solid
    EXPECT_EQ(app().edited_settings.appearance.overlay_style, OverlayStyle::Solid);
    click(ImVec2(670, 38));  // Reset to defaults
    EXPECT_EQ(app().edited_settings.appearance, default_settings().appearance);
}

TEST_F(SettingsPages, SavingPageAsksForAFolderAndSaysWhenZenityIsMissing) {
    open();
    click(nav_row(SettingsPage::Saving));
    picked = std::unexpected(NoDialogProgram{});
    click(ImVec2(300, 176));  // "Always in a folder"
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(app().dialogs_missing);
    EXPECT_EQ(app().edited_settings.output.location, OutputLocation::NextToSource);
    picked = std::optional<fs::path>(dir / "Out “quoted” folder");
    click(ImVec2(300, 176));
    EXPECT_EQ(app().edited_settings.output.location, OutputLocation::Folder);
    EXPECT_FALSE(app().dialogs_missing);
    frame(0.31);
    frame();
    EXPECT_EQ(load_settings(settings_file())->output.folder, dir / "Out “quoted” folder");
}

TEST_F(SettingsPages, RaiseHandOffAndClose) {
    open();
    test::write_text(dir / "XDG_STATE_HOME" / "zentaruko" / "settings.raise", "");
    frame();
    EXPECT_EQ(frame_.raised, 1);
    EXPECT_FALSE(fs::exists(dir / "XDG_STATE_HOME" / "zentaruko" / "settings.raise"));
    frame();
    EXPECT_EQ(frame_.raised, 1);

    app().edited_settings.appearance.reduce_motion = true;
    frame();
    window->on_exit();
    EXPECT_TRUE(load_settings(settings_file())->appearance.reduce_motion);
}

TEST_F(SettingsPages, HelpPanelOpensAndClosesOnTheBackdrop) {
    open();
    click(ImVec2(746, 38));
    EXPECT_TRUE(app().help_open);
    click(ImVec2(20, 620));
    EXPECT_FALSE(app().help_open);
}

// The help page's problem report: the mail link, the log folder and the
// full body copied, made again when a page is chosen.
TEST_F(SettingsPages, ProblemReportForm) {
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::string log;
    for (int i = 0; i < 25; ++i) log += fmt::format("[{}.000] problem: convert failed {} {}\n", now_s, i, std::string(60, 'x'));
    for (int i = 0; i < 40; ++i) log += fmt::format("[{}.000] start v1.0.1 {}\n", now_s, std::string(60, 'y'));
    const fs::path log_file = dir / "XDG_STATE_HOME" / "zentaruko" / "zentaruko.log";
    test::write_text(log_file, log);
    open();
    std::vector<std::string> opened;
    app().open_link = [&](std::string_view link) { opened.emplace_back(link); };
    select_page(app(), SettingsPage::Help);
    app().snapshot_state = SnapshotState::Bottom;  // the form ends the page
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(app().help_report);
    EXPECT_EQ(app().help_report->count, 25u);
    EXPECT_EQ(app().help_report->log_file, log_file);
    for (int which : {0, 1, 2}) ASSERT_TRUE(help_button(which)) << which;

    click(test::centre(help_button(0)->first, help_button(0)->second));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("mailto:")) << opened[0];
    EXPECT_LE(opened[0].size(), MAIL_LINK_MAX_BYTES);

    click(test::centre(help_button(2)->first, help_button(2)->second));
    const std::string copied = ImGui::GetClipboardText();
    EXPECT_EQ(copied, build_report_body(*app().help_report)) << "the whole body, never shortened";
    EXPECT_GT(copied.size(), MAIL_LINK_MAX_BYTES);
    EXPECT_NE(copied.find("Problems recorded in the last 7 days: 25\n"), std::string::npos);

    // Choosing a page makes the report again from the log as it is then.
    test::write_text(log_file, fmt::format("[{}.000] problem: one more\n", now_s));
    frame();
    EXPECT_EQ(app().help_report->count, 25u) << "kept while the page stays";
    select_page(app(), SettingsPage::Help);
    frame();
    EXPECT_EQ(app().help_report->count, 1u);

    // Without a log: no folder button, the rest stays.
    fs::remove(log_file);
    select_page(app(), SettingsPage::Help);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(app().help_report->log_file);
    EXPECT_TRUE(help_button(0));
    EXPECT_FALSE(help_button(1));
    EXPECT_TRUE(help_button(2));
}

TEST_F(SettingsPages, HelpPanelClosesWithItsButtonAndKeepsItsWidth) {
    open();
    click(ImVec2(746, 38));
    ASSERT_TRUE(app().help_open);
    frame();
    ASSERT_TRUE(help_button(3));
    const auto [min, max] = *help_button(3);
    // At most 600 points wide, centred; the close button 12 from its edge.
    ASSERT_TRUE(help_button(4));
    EXPECT_FLOAT_EQ(help_button(4)->second.x - help_button(4)->first.x, 600);
    EXPECT_NEAR(help_button(4)->first.x, 100, 1.5);
    EXPECT_NEAR(max.x, help_button(4)->second.x - 12, 0.5);
    click(test::centre(min, max));
    EXPECT_FALSE(app().help_open);

    // A window narrower than 288 points still gets a panel 240 wide.
    ImGui::GetIO().DisplaySize = ImVec2(200, 640);
    open_help_panel(app());
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(help_button(4));
    EXPECT_FLOAT_EQ(help_button(4)->second.x - help_button(4)->first.x, 240);
}

// At the window's smallest size every page keeps what it draws inside its
// column (the cards' right edge), in every language: nothing runs past a
// card or out of the window.
TEST_F(SettingsPages, EveryPageFitsTheSmallestWindowInEveryLanguage) {
    ImGui::GetIO().DisplaySize = ImVec2(640, 600);
    // The AI apps page lists the apps only where it finds zentaruko-cli.
    env.set("PATH", std::string(ZK_BINARY_DIR "/bin:") + std::getenv("PATH"));
    // A broken file: its load error on every page, a long line in it.
    open("version = 2\nlanguage = \"" + std::string(5000, 'x') + "\"\n");
    ASSERT_TRUE(app().load_error);
    const float column_right = NAV_WIDTH + 28 + (640 - NAV_WIDTH - 56 - ImGui::GetStyle().ScrollbarSize);
    const float scrollbar_left = 640 - ImGui::GetStyle().ScrollbarSize - 1;
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const Language language = Language(l);
        for (SettingsPage page : SETTINGS_PAGES) {
            SCOPED_TRACE(fmt::format("{} page {}", language_code(language), int(page)));
            app().edited_settings.language = LanguageSetting(l + 1);
            select_page(app(), page);
            // The widest states: a notice naming a backup path, a load error.
            app().ai_apps.notice = by_hand_snapshot_notice(language);
            app().ai_apps.expanded = AiApp::Cursor;
            for (int i = 0; i < 4; ++i) frame();
            float widest = 0;
            const ImDrawData* data = ImGui::GetDrawData();
            for (int n = 0; n < data->CmdListsCount; ++n)
                for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer)
                    if (v.pos.x < scrollbar_left) widest = std::max(widest, v.pos.x);
            EXPECT_LE(widest, column_right + 1.5f);
        }
    }
}

}  // namespace
}  // namespace zk
