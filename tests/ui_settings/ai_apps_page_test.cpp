// The AI apps page: the install links, the texts to copy and their shell
// quoting, what each row shows and offers, the row actions on real files,
// and the page clicked in headless frames.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/skills.hpp"
#include "desktop/ai_apps/ai_apps.hpp"
#include "tests/support/env.hpp"
#include "tests/support/headless_gui.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/settings_window/ai_app_marks.hpp"
#include "ui/settings_window/page_frame.hpp"
#include "ui/settings_window/settings_window.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

McpServerSpec spec_at(std::string command) { return {std::move(command), {"mcp"}}; }

TEST(AiAppsLinks, PercentEncodingAndBase64) {
    EXPECT_EQ(percent_encode_component("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(percent_encode_component("a b+/=?&\""), "a%20b%2B%2F%3D%3F%26%22");
    EXPECT_EQ(percent_encode_component("\xc3\xa9"), "%C3%A9");
    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
    for (const auto& [in, out] : base64) EXPECT_EQ(base64_encode(in), out) << in;
}

// Every byte: the unreserved ones as they are, every other one as %XX with
// upper-case digits.
TEST(AiAppsLinks, PercentEncodingKeepsExactlyTheUnreservedBytes) {
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, char(b));
        const bool kept = unreserved.find(char(b)) != std::string::npos;
        EXPECT_EQ(percent_encode_component(byte), kept ? byte : fmt::format("%{:02X}", b)) << b;
    }
}

// Base64 of inputs of every length up to a few blocks, each in a buffer of
// exactly its size (the sanitizers see a read past it), against OpenSSL's
// encoder's known answers.
TEST(AiAppsLinks, Base64ReadsOnlyItsInput) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, const char*> cases[] = {
        {"M"sv, "TQ=="}, {"Ma"sv, "TWE="}, {"Man"sv, "TWFu"}, {"Many"sv, "TWFueQ=="}, {"Many "sv, "TWFueSA="},
        {"Many h"sv, "TWFueSBo"}, {"\x00"sv, "AA=="}, {"\x00\x00"sv, "AAA="}, {"\xff\xff\xff"sv, "////"}};
    for (const auto& [in, out] : cases) {
        auto exact = std::make_unique<char[]>(in.size());
        std::memcpy(exact.get(), in.data(), in.size());
        EXPECT_EQ(base64_encode(std::string_view(exact.get(), in.size())), out) << in;
    }
}

TEST(AiAppsLinks, EachAppsInstallLink) {
    const McpServerSpec launch = spec_at("/opt/z/zentaruko-cli");
    EXPECT_EQ(app_deep_link(AiApp::Cursor, launch),
              "cursor://anysphere.cursor-deeplink/mcp/install?name=zentaruko&config="
              "eyJjb21tYW5kIjoiL29wdC96L3plbnRhcnVrby1jbGkiLCJhcmdzIjpbIm1jcCJdfQ%3D%3D");
    EXPECT_EQ(app_deep_link(AiApp::LmStudio, launch),
              "lmstudio://add_mcp?name=zentaruko&config="
              "eyJjb21tYW5kIjoiL29wdC96L3plbnRhcnVrby1jbGkiLCJhcmdzIjpbIm1jcCJdfQ%3D%3D");
    // A "/" in the Base64 text is encoded too.
    EXPECT_TRUE(app_deep_link(AiApp::Cursor, spec_at("/opt/\xc3\xbc?/zentaruko-cli"))->ends_with(
        "eyJjb21tYW5kIjoiL29wdC%2FDvD8vemVudGFydWtvLWNsaSIsImFyZ3MiOlsibWNwIl19"));
    EXPECT_EQ(app_deep_link(AiApp::Copilot, spec_at("/usr/bin/zentaruko-cli")),
              "vscode:mcp/install?%7B%22command%22%3A%22%2Fusr%2Fbin%2Fzentaruko-cli%22%2C%22args%22%3A%5B%22mcp%22%5D"
              "%2C%22name%22%3A%22zentaruko%22%2C%22type%22%3A%22stdio%22%7D");
    for (AiApp app : {AiApp::Claude, AiApp::ClaudeCode, AiApp::Codex, AiApp::Windsurf, AiApp::Zed, AiApp::GeminiCli,
                      AiApp::Antigravity})
        EXPECT_FALSE(app_deep_link(app, launch)) << ai_app_name(app);
}

// What a POSIX shell makes of the line: one argument per line.
std::string shell_reads(const std::string& line) {
    std::string out;
    FILE* pipe = ::popen(("printf '%s\\n' " + line).c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The characters a word may hold and stay unquoted are exactly those a
// shell takes literally; any other one quotes the word, and the shell reads
// every word back as it was.
TEST(AiAppsTexts, ShellWordsQuoteExactlyWhatTheShellWouldRead) {
    const std::string plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/+=:,@%";
    std::string line;
    std::string want;
    for (int c = 0x20; c < 0x7f; ++c) {
        const std::string word = std::string("a") + char(c) + "b";
        const bool unquoted = plain.find(char(c)) != std::string::npos;
        EXPECT_EQ(shell_word(word) == word, unquoted) << word;
        line += shell_word(word) + " ";
        want += word + "\n";
    }
    EXPECT_EQ(shell_word(""), "''");
    // A leading tilde would become the home folder.
    EXPECT_EQ(shell_word("~x"), "'~x'");
    line += shell_word("~") + " " + shell_word("~/x") + " ";
    want += "~\n~/x\n";
    EXPECT_EQ(shell_word("\xc3\xa9"), "'\xc3\xa9'");
    EXPECT_EQ(shell_reads(line), want);
}

TEST(AiAppsTexts, EveryArgumentPastesAsOneWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/zentaruko-cli", "/usr/bin/zentaruko-cli"},
        {"/home/me/my apps/zentaruko-cli", "'/home/me/my apps/zentaruko-cli'"},
        {"/home/o'neil/zentaruko-cli", "'/home/o'\\''neil/zentaruko-cli'"},
        {"/tmp/$(x)/zentaruko-cli", "'/tmp/$(x)/zentaruko-cli'"},
        {"/tmp/`x` \"q\"/zentaruko-cli", "'/tmp/`x` \"q\"/zentaruko-cli'"},
    };
    for (const auto& [command, shown] : cases) {
        const McpServerSpec launch = spec_at(command);
        EXPECT_EQ(command_line_text(launch), std::string(shown) + " mcp");
        EXPECT_EQ(shell_reads(command_line_text(launch)), std::string(command) + "\nmcp\n") << command;
    }
}

// Eight apps have a mark of their own (Claude and Claude Code share one),
// the other two their initial; the three drawn in the text colour are
// white on clear.
TEST(AiAppMarks, OwnPicturesOfTheRightSize) {
    std::vector<std::vector<std::uint8_t>> seen;
    for (AiApp app : ALL_AI_APPS) {
        SCOPED_TRACE(std::string(ai_app_name(app)));
        const auto mark = ai_app_mark(app);
        const bool initial = app == AiApp::Antigravity || app == AiApp::LmStudio;
        ASSERT_EQ(mark.has_value(), !initial);
        if (!mark) continue;
        ASSERT_EQ(mark->rgba.size(), std::size_t(AI_APP_MARK_SIZE) * AI_APP_MARK_SIZE * 4);
        EXPECT_EQ(mark->tinted, app == AiApp::Codex || app == AiApp::Cursor || app == AiApp::Windsurf);
        std::size_t inked = 0;
        bool white = true;
        for (std::size_t i = 0; i < mark->rgba.size(); i += 4) {
            if (mark->rgba[i + 3] == 0) continue;
            ++inked;
            white = white && mark->rgba[i] == 255 && mark->rgba[i + 1] == 255 && mark->rgba[i + 2] == 255;
        }
        const std::size_t pixels = std::size_t(AI_APP_MARK_SIZE) * AI_APP_MARK_SIZE;
        EXPECT_GT(inked, pixels / 10);
        EXPECT_LT(inked, pixels) << "the corners stay clear";
        EXPECT_EQ(mark->rgba[3], 0);
        if (mark->tinted) {
            EXPECT_TRUE(white);
        }
        if (app == AiApp::ClaudeCode) {
            EXPECT_EQ(mark->rgba, ai_app_mark(AiApp::Claude)->rgba);
            continue;
        }
        for (const auto& other : seen) EXPECT_NE(mark->rgba, other);
        seen.push_back(mark->rgba);
    }
}

class AiAppsFiles : public test::TempDirTest {
protected:
    void SetUp() override {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "CODEX_HOME", "COPILOT_HOME",
                              "CLAUDE_CONFIG_DIR"})
            env.set(v, std::nullopt);
        env.set("HOME", home.string());
        env.set("XDG_STATE_HOME", (dir / "state").string());
        env.set("XDG_DATA_HOME", (dir / "data").string());
        test::write_executable(cli, "#!/bin/sh\n");
        env.set("PATH", (cli.parent_path().string() + ":/usr/bin:/bin"));
        dirs = *ai_app_dirs();
        launch = *find_cli();
    }
    test::EnvGuard env;
    const fs::path home = dir / "home dir";
    const fs::path cli = dir / "o'neil $(x)" / "zentaruko-cli";
    AiAppDirs dirs;
    McpServerSpec launch;
};

TEST_F(AiAppsFiles, ByHandStepsPerApp) {
    using K = ManualStepKind;
    const std::string line = command_line_text(launch);
    ASSERT_EQ(launch.command, cli.string());
    const auto kinds = [&](AiApp app) {
        std::vector<K> out;
        for (const auto& s : manual_steps(app, dirs, launch, Language::English)) out.push_back(s.kind);
        return out;
    };
    EXPECT_EQ(kinds(AiApp::Claude), (std::vector<K>{K::File}));
    EXPECT_EQ(kinds(AiApp::ClaudeCode), (std::vector<K>{K::Terminal, K::File}));
    EXPECT_EQ(kinds(AiApp::Codex), (std::vector<K>{K::Terminal, K::File}));
    EXPECT_EQ(kinds(AiApp::Cursor), (std::vector<K>{K::Link, K::File}));
    EXPECT_EQ(kinds(AiApp::LmStudio), (std::vector<K>{K::Link}));

    const auto code = manual_steps(AiApp::ClaudeCode, dirs, launch, Language::English);
    EXPECT_EQ(code[0].caption, "In the terminal");
    EXPECT_EQ(code[0].text, "claude mcp add --transport stdio --scope user zentaruko -- " + line);
    EXPECT_EQ(shell_reads(line), cli.string() + "\nmcp\n");
    EXPECT_EQ(manual_steps(AiApp::GeminiCli, dirs, launch, Language::English)[0].text,
              "gemini mcp add -s user zentaruko " + line);
    EXPECT_EQ(manual_steps(AiApp::Codex, dirs, launch, Language::English)[0].text, "codex mcp add zentaruko -- " + line);

    const auto cursor = manual_steps(AiApp::Cursor, dirs, launch, Language::English);
    EXPECT_EQ(cursor[1].caption, "Add to " + (home / ".cursor" / "mcp.json").string());
    const OrderedJson entry = OrderedJson::parse(cursor[1].text)["mcpServers"]["zentaruko"];
    EXPECT_EQ(entry["command"], cli.string());
    EXPECT_EQ(entry["args"], OrderedJson::array({"mcp"}));
    EXPECT_FALSE(cursor[1].text.ends_with('\n'));
    const auto codex = manual_steps(AiApp::Codex, dirs, launch, Language::English);
    EXPECT_NE(codex[1].text.find("[mcp_servers.zentaruko]"), std::string::npos);
}

TEST_F(AiAppsFiles, RowStatesAndButtons) {
    using A = AiAppAction;
    struct Case {
        AiApp app;
        AiAppStatus status;
        std::string text;
        bool badge;
        std::vector<A> actions;
    };
    const Case cases[] = {
        {AiApp::Claude, {true, true}, "Connected", true, {A::Disconnect}},
        {AiApp::Claude, {true, false}, "Not found on this computer \u00b7 Prepared in advance", false, {A::Disconnect}},
        {AiApp::Claude, {false, true}, "", false, {A::Connect}},
        {AiApp::Claude, {false, false}, "Not found on this computer", false, {A::Connect}},
        {AiApp::Cursor, {false, true}, "", false, {A::Connect, A::OpenInApp}},
        {AiApp::LmStudio, {false, true}, "", false, {A::OpenInApp}},
    };
    for (const Case& c : cases) {
        const RowStatus status = ai_app_row_status(c.status, Language::English);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.badge, c.badge);
        EXPECT_EQ(ai_app_row_actions(c.app, c.status, launch), c.actions) << ai_app_name(c.app);
    }
}

TEST(AiAppsTexts, TheByHandSnapshotNamesTheBackupAsTheDocumentationDoes) {
    EXPECT_EQ(by_hand_snapshot_notice(Language::English).text,
              "Done. Restart Cursor so it picks up Zentaruko. The previous settings file is kept as "
              "`/home/user/.cursor/mcp.json.zentaruko-backup`.");
    EXPECT_EQ(by_hand_snapshot_notice(Language::English).slot, int(AiApp::Cursor));
}

TEST_F(AiAppsFiles, RowActionsOnTheFiles) {
    AiAppsState state;
    const auto status = [&](AiApp app) { return compute_ai_app_statuses(dirs, launch)[std::size_t(app)]; };
    // Absent: written in advance, then shown as prepared.
    EXPECT_EQ(status(AiApp::Claude), (AiAppStatus{false, false}));
    perform_ai_app_action(state, AiApp::Claude, AiAppAction::Connect, dirs, launch, Language::English);
    EXPECT_TRUE(state.notice->ok);
    EXPECT_EQ(state.notice->slot, 0);
    EXPECT_EQ(state.notice->text, "Claude was not found on this computer. The setting is written in advance: when you "
                                  "install Claude, Zentaruko will already be there.");
    EXPECT_EQ(status(AiApp::Claude), (AiAppStatus{true, false}));
    EXPECT_FALSE(state.statuses);
    EXPECT_TRUE(skills_installed(dirs));

    // Present with settings of its own: the notice names the real backup.
    test::write_text(home / ".cursor" / "ide_state.json", "{}");
    const fs::path cursor = test::write_text(home / ".cursor" / "mcp.json", "{\"mcpServers\": {\"other\": {}}}");
    perform_ai_app_action(state, AiApp::Cursor, AiAppAction::Connect, dirs, launch, Language::English);
    const std::string prefix = "Done. Restart Cursor so it picks up Zentaruko. The previous settings file is kept as `";
    ASSERT_TRUE(state.notice->text.starts_with(prefix)) << state.notice->text;
    const std::string backup = state.notice->text.substr(prefix.size(), state.notice->text.size() - prefix.size() - 2);
    EXPECT_TRUE(fs::exists(backup)) << backup;
    EXPECT_TRUE(backup.starts_with(cursor.string() + ".zentaruko-backup-")) << backup;
    EXPECT_EQ(status(AiApp::Cursor), (AiAppStatus{true, true}));
    perform_ai_app_action(state, AiApp::Cursor, AiAppAction::Connect, dirs, launch, Language::English);
    EXPECT_EQ(state.notice->text, "Cursor already has Zentaruko.");

    // Comments: kept, a warning, "By hand" open.
    test::write_text(home / ".gemini" / "oauth_creds.json", "{}");
    const std::string commented = "{\n  // mine\n  \"mcpServers\": {}\n}\n";
    const fs::path gemini = test::write_text(home / ".gemini" / "settings.json", commented);
    perform_ai_app_action(state, AiApp::GeminiCli, AiAppAction::Connect, dirs, launch, Language::English);
    EXPECT_FALSE(state.notice->ok);
    EXPECT_EQ(state.notice->slot, int(AiApp::GeminiCli));
    EXPECT_TRUE(state.notice->text.starts_with("Gemini CLI: `" + gemini.string() + "` has comments")) << state.notice->text;
    EXPECT_EQ(state.expanded, AiApp::GeminiCli);
    EXPECT_EQ(test::read_text(gemini), commented);
    EXPECT_EQ(status(AiApp::GeminiCli), (AiAppStatus{false, true}));

    // A file that cannot be read: failed, a warning, "By hand" open.
    test::write_text(home / ".codeium" / "windsurf" / "mcp_config.json", "\xff\xfe not text");
    perform_ai_app_action(state, AiApp::Windsurf, AiAppAction::Connect, dirs, launch, Language::English);
    EXPECT_FALSE(state.notice->ok);
    EXPECT_TRUE(state.notice->text.starts_with("Windsurf: ")) << state.notice->text;
    EXPECT_EQ(state.expanded, AiApp::Windsurf);
    // The log lines of the page start with a tab, a real one.
    const std::string log = test::read_text(dir / "state" / "zentaruko" / "zentaruko.log");
    EXPECT_NE(log.find("] \tai apps: Windsurf: "), std::string::npos) << log;
    EXPECT_NE(log.find("] \tai apps: Cursor connected\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\\t"), std::string::npos) << log;

    // Disconnect takes the entry out and leaves the skills.
    perform_ai_app_action(state, AiApp::Cursor, AiAppAction::Disconnect, dirs, launch, Language::English);
    EXPECT_EQ(state.notice->text, "Zentaruko was removed from Cursor. Restart Cursor.");
    EXPECT_EQ(status(AiApp::Cursor), (AiAppStatus{false, true}));
    EXPECT_TRUE(skills_installed(dirs));

    // Open in app hands the link to the opener.
    std::string opened;
    state.open_link = [&](std::string_view link) { opened = link; };
    perform_ai_app_action(state, AiApp::LmStudio, AiAppAction::OpenInApp, dirs, launch, Language::English);
    EXPECT_EQ(opened, *app_deep_link(AiApp::LmStudio, launch));
    EXPECT_EQ(state.notice->text, "Opened in LM Studio: confirm there to add Zentaruko.");
}

TEST_F(AiAppsFiles, ConsentPrompt) {
    AiAppsState state;
    state.prompt.pending = true;
    answer_ai_consent(state, true, dirs, launch, Language::English);
    EXPECT_EQ(state.notice->text, "Installed");
    EXPECT_TRUE(state.notice->ok);
    EXPECT_EQ(state.notice->slot, PROMPT_SLOT);
    EXPECT_FALSE(state.prompt.pending);
    EXPECT_TRUE(fs::exists(dir / "state" / "zentaruko" / "ai-apps.asked") || fs::exists(*ai_consent_marker()));

    // Connect only, one app with comments: the others named, a warning.
    test::write_text(home / ".cursor" / "ide_state.json", "{}");
    test::write_text(home / ".gemini" / "oauth_creds.json", "{}");
    test::write_text(home / ".gemini" / "settings.json", "{ // mine\n}\n");
    fs::create_directories(home / ".codex");
    AiAppsState second;
    second.prompt = {true, true, false};
    answer_ai_consent(second, true, dirs, launch, Language::English);
    EXPECT_FALSE(second.notice->ok);
    const auto newline = second.notice->text.find('\n');
    ASSERT_NE(newline, std::string::npos) << second.notice->text;
    ASSERT_NE(newline, std::string::npos);
    const std::string first_line = second.notice->text.substr(0, newline);
    EXPECT_NE(first_line.find("Cursor"), std::string::npos) << first_line;
    EXPECT_EQ(first_line.find("Gemini"), std::string::npos) << first_line;
    EXPECT_TRUE(second.notice->text.substr(newline + 1).starts_with("Gemini CLI: `")) << second.notice->text;

    // Not now: asked, nothing shown.
    fs::remove(*ai_consent_marker());
    AiAppsState third;
    third.prompt.pending = true;
    answer_ai_consent(third, false, dirs, launch, Language::English);
    EXPECT_FALSE(third.notice);
    EXPECT_FALSE(third.prompt.pending);
    EXPECT_TRUE(fs::exists(*ai_consent_marker()));
}

class FakeFrame final : public WindowFrame {
public:
    void close() override {}
    void repaint_after(std::uint32_t) override {}
    void raise() override {}
    bool has_focus() const override { return true; }
};

class AiAppsPage : public AiAppsFiles {
protected:
    void open(bool first_run = false) {
        ImGui::GetIO().DisplaySize = ImVec2(800, height);
        env.set("LANGUAGE", "en");
        env.set("XDG_CONFIG_HOME", (home / ".config").string());
        SettingsStart s;
        if (first_run) {
            s.snapshot = SnapshotOptions{(dir / "shot.png").string()};
            s.state_variable = "first-run";
        }
        s.theme = [](const Appearance& a) { return palette_for(a, DesktopAppearance{}); };
        window = std::make_unique<SettingsWindow>(gui.gui(), make_settings_app(std::move(s)), [this] { return now; },
                                                  [] { return DialogAnswer<fs::path>(std::optional<fs::path>()); });
        select_page(window->app(), SettingsPage::AiApps);
        for (int i = 0; i < 4; ++i) frame();
    }
    void frame() {
        now += 1.0 / 60;
        ImGui::SetCurrentContext(gui.gui());
        ImGuiIO& io = ImGui::GetIO();
        bake_fonts(gui.gui());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        begin_kit_frame(gui.kit());
        window->frame(frame_);
        ImGui::Render();
    }
    void click(int group, int which) {
        auto rect = ai_apps_button(group, which);
        ASSERT_TRUE(rect) << group << " " << which;
        const ImVec2 at = test::centre(rect->first, rect->second);
        ASSERT_LT(at.y, height) << "off screen";
        gui.pointer(at);
        frame();
        gui.pointer(at, true);
        frame();
        gui.pointer(at, false);
        frame();
        frame();
    }
    test::HeadlessGui gui;
    FakeFrame frame_;
    double now = 1000;
    float height = 640;
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(AiAppsPage, ConnectWritesWhatTheCommandWritesAndDisconnectRemovesIt) {
    // The command connects the apps found: Cursor here.
    test::write_text(home / ".cursor" / "ide_state.json", "{}");
    ASSERT_TRUE(ai_apps_command("connect"));
    const std::string by_command = test::read_text(home / ".cursor" / "mcp.json");
    fs::remove(home / ".cursor" / "mcp.json");

    test::write_text(*ai_consent_marker(), "");  // asked before
    open();
    ASSERT_FALSE(window->app().ai_apps.prompt.pending);
    click(int(AiApp::Cursor), int(AiAppAction::Connect));
    EXPECT_EQ(test::read_text(home / ".cursor" / "mcp.json"), by_command);
    EXPECT_TRUE(window->app().ai_apps.statuses->at(std::size_t(AiApp::Cursor)).connected);
    EXPECT_FALSE(ai_apps_button(int(AiApp::Cursor), int(AiAppAction::Connect)));
    click(int(AiApp::Cursor), int(AiAppAction::Disconnect));
    EXPECT_EQ(test::read_text(home / ".cursor" / "mcp.json").find("zentaruko"), std::string::npos);
    EXPECT_FALSE(window->app().ai_apps.statuses->at(std::size_t(AiApp::Cursor)).connected);
    EXPECT_TRUE(ai_apps_button(int(AiApp::Cursor), int(AiAppAction::Connect)));

    // "By hand" opens the row's section and closes it again.
    click(int(AiApp::Claude), -1);
    EXPECT_EQ(window->app().ai_apps.expanded, AiApp::Claude);
    click(int(AiApp::Claude), -1);
    EXPECT_FALSE(window->app().ai_apps.expanded);
}

// The prompt waits for the first window after the install and is never
// shown again once answered, in that window or a later one.
TEST_F(AiAppsPage, TheConsentPromptShowsOnlyInTheFirstRunState) {
    // A normal start never asks, also where nobody answered yet.
    ASSERT_FALSE(fs::exists(*ai_consent_marker()));
    open();
    EXPECT_FALSE(window->app().ai_apps.prompt.pending);
    EXPECT_FALSE(ai_apps_button(100, 'n'));

    open(true);
    ASSERT_TRUE(window->app().ai_apps.prompt.pending);
    ASSERT_TRUE(ai_apps_button(100, 'n'));
    click(100, 'n');
    EXPECT_FALSE(window->app().ai_apps.prompt.pending);
    EXPECT_FALSE(window->app().ai_apps.notice);
    EXPECT_FALSE(ai_apps_button(100, 'n'));
    EXPECT_TRUE(fs::exists(*ai_consent_marker()));
    select_page(window->app(), SettingsPage::General);
    frame();
    select_page(window->app(), SettingsPage::AiApps);
    frame();
    EXPECT_FALSE(ai_apps_button(100, 'n')) << "answered in this window";
}

// Snapshots show the prompt only in their "first-run" state.
TEST_F(AiAppsFiles, SnapshotsAskOnlyInTheirFirstRun) {
    for (const char* state : {"", "first-run", "by-hand"}) {
        SCOPED_TRACE(state);
        SettingsStart s;
        s.snapshot = SnapshotOptions{};
        s.state_variable = state;
        s.theme = [](const Appearance& a) { return palette_for(a, DesktopAppearance{}); };
        EXPECT_EQ(make_settings_app(std::move(s)).ai_apps.prompt.pending, std::string(state) == "first-run");
    }
    EXPECT_FALSE(fs::exists(*ai_consent_marker()));
}

TEST_F(AiAppsPage, InstallAndRemoveSkills) {
    test::write_text(*ai_consent_marker(), "");
    height = 1800;  // the whole page, down to the skills card
    open();
    EXPECT_FALSE(ai_apps_button(101, 1)) << "nothing to remove yet";
    click(101, 0);
    EXPECT_TRUE(skills_installed(dirs));
    ASSERT_TRUE(window->app().ai_apps.notice);
    EXPECT_EQ(window->app().ai_apps.notice->text, "Installed");
    EXPECT_EQ(window->app().ai_apps.notice->slot, SKILLS_SLOT);
    ASSERT_TRUE(ai_apps_button(101, 1));

    click(101, 1);
    EXPECT_FALSE(skills_installed(dirs));
    ASSERT_TRUE(window->app().ai_apps.notice);
    EXPECT_EQ(window->app().ai_apps.notice->text, "Skills removed");
    EXPECT_TRUE(window->app().ai_apps.notice->ok);
    EXPECT_FALSE(ai_apps_button(101, 1)) << "the button goes with the skills";

    // Skills changed by hand no longer count as ours: no Remove button.
    click(101, 0);
    ASSERT_TRUE(ai_apps_button(101, 1));
    test::write_text(skill_roots(dirs)[1] / SKILLS[0].name / "SKILL.md", "my own notes\n");
    frame();
    EXPECT_FALSE(ai_apps_button(101, 1));
}

TEST_F(AiAppsPage, WithoutTheCommandLineOnlyTheWarning) {
    env.set("PATH", "/nonexistent");
    open();
    EXPECT_FALSE(ai_apps_button(int(AiApp::Claude), -1));
}

}  // namespace
}  // namespace zk
