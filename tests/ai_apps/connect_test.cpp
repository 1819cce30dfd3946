// Connecting and disconnecting each of the ten apps in a private home: the
// files made, their exact entries, a second run that writes nothing, files
// with comments left alone, and the tidying up after a removal.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/skills.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "tests/ai_apps/ai_home.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class Connect : public test::AiHomeTest {
protected:
    // The members each app's entry must have, in order.
    OrderedJson want_entry(AiApp app) const {
        OrderedJson e = mcp_entry_json(launch);
        if (app == AiApp::ClaudeCode) e["type"] = "stdio";
        if (app == AiApp::Copilot) {
            e["type"] = "stdio";
            e["tools"] = OrderedJson::array({"*"});
        }
        if (app == AiApp::Zed) e["source"] = "custom";
        return e;
    }
    fs::path primary(AiApp app) const { return ai_app_config(app, dirs, launch)->path; }
    std::string key(AiApp app) const { return app == AiApp::Zed ? "context_servers" : "mcpServers"; }
    std::vector<AiApp> file_apps() const {
        std::vector<AiApp> out(ALL_AI_APPS.begin(), ALL_AI_APPS.end() - 1);
        return out;
    }
    std::size_t backups_of(const fs::path& file) const {
        return names_starting(file.parent_path(), file.filename().string() + ".zentaruko-backup-").size();
    }
};

TEST_F(Connect, Paths) {
    EXPECT_EQ(primary(AiApp::Claude), home / ".config/Claude/claude_desktop_config.json");
    EXPECT_EQ(primary(AiApp::ClaudeCode), home / ".claude.json");
    EXPECT_EQ(primary(AiApp::Codex), home / ".codex/config.toml");
    EXPECT_EQ(primary(AiApp::Cursor), home / ".cursor/mcp.json");
    EXPECT_EQ(primary(AiApp::Copilot), home / ".copilot/mcp-config.json");
    EXPECT_EQ(primary(AiApp::Windsurf), home / ".config/devin/mcp_config.json");
    EXPECT_EQ(primary(AiApp::Zed), home / ".config/zed/settings.json");
    EXPECT_EQ(primary(AiApp::GeminiCli), home / ".gemini/settings.json");
    EXPECT_EQ(primary(AiApp::Antigravity), home / ".gemini/config/mcp_config.json");
    EXPECT_FALSE(ai_app_config(AiApp::LmStudio, dirs, launch));
    auto lm = connect_ai_app(AiApp::LmStudio, dirs, launch);
    ASSERT_TRUE(connect_failed(lm));
    EXPECT_EQ(std::get<ConnectFailed>(lm).message, "LM Studio is connected with its install link");
}

TEST_F(Connect, AbsentFilesAreMadeOnceAndTakenOutWithTheirFolders) {
    for (AiApp app : file_apps()) {
        SCOPED_TRACE(std::string(ai_app_name(app)));
        auto first = connect_ai_app(app, dirs, launch);
        ASSERT_TRUE(std::holds_alternative<ConnectWritten>(first)) << (connect_failed(first) ? std::get<ConnectFailed>(first).message : "");
        const fs::path file = primary(app);
        EXPECT_EQ(mode_of(file), 0600u);
        if (app == AiApp::Codex) {
            EXPECT_EQ(read_text(file), toml_entry_text(launch));
        } else {
            auto doc = OrderedJson::parse(read_text(file));
            OrderedJson want = {{key(app), {{"zentaruko", want_entry(app)}}}};
            EXPECT_EQ(pretty_json(doc), pretty_json(want));
        }
        EXPECT_TRUE(ai_app_has_entry(app, dirs, launch));
        EXPECT_FALSE(ai_app_present(app, dirs, launch));
        EXPECT_TRUE(std::holds_alternative<ConnectUnchanged>(connect_ai_app(app, dirs, launch)));
        EXPECT_EQ(backups_of(file), 0u);
    }
    for (AiApp app : ALL_AI_APPS) {
        SCOPED_TRACE(std::string(ai_app_name(app)));
        auto removed = disconnect_ai_app(app, dirs, launch);
        ASSERT_TRUE(removed) << removed.error();
        if (app != AiApp::LmStudio) {
            EXPECT_EQ(*removed, std::vector<fs::path>{primary(app)});
            EXPECT_FALSE(fs::exists(primary(app)));
        }
    }
    // Only what connecting made is gone: the home and the state folder stay.
    EXPECT_EQ(test::folder_names(home), (std::vector<std::string>{".config", ".local"}));
    EXPECT_TRUE(test::folder_names(home / ".config").empty());
}

TEST_F(Connect, PresentAppsKeepTheirOtherServersAndFiles) {
    for (AiApp app : file_apps()) {
        SCOPED_TRACE(std::string(ai_app_name(app)));
        const fs::path file = primary(app);
        std::string before;
        if (app == AiApp::Codex) {
            before = "# mine\n[mcp_servers.other]\ncommand = \"o\"\nenv = { K = \"v\" }\n";
        } else {
            before = "{\"theme\": 1, \"" + key(app) + "\": {\"other\": {\"command\": \"o\", \"env\": {\"K\": \"v\"}}}}";
        }
        write_text(file, before);
        ASSERT_TRUE(ai_app_present(app, dirs, launch));
        auto done = connect_ai_app(app, dirs, launch);
        ASSERT_TRUE(std::holds_alternative<ConnectWritten>(done));
        ASSERT_TRUE(std::get<ConnectWritten>(done).backup);
        EXPECT_EQ(read_text(*std::get<ConnectWritten>(done).backup), before);
        EXPECT_TRUE(std::holds_alternative<ConnectUnchanged>(connect_ai_app(app, dirs, launch)));
        EXPECT_EQ(backups_of(file), 1u);
        if (app != AiApp::Codex) {
            auto doc = OrderedJson::parse(read_text(file));
            EXPECT_EQ(doc[key(app)]["other"]["env"]["K"], "v");
            EXPECT_EQ(pretty_json(doc[key(app)]["zentaruko"]), pretty_json(want_entry(app)));
        }
        auto removed = disconnect_ai_app(app, dirs, launch);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(removed->size(), 1u);
        if (app == AiApp::Codex) {
            EXPECT_EQ(read_text(file), before);
        } else {
            auto doc = OrderedJson::parse(read_text(file));
            EXPECT_FALSE(doc[key(app)].contains("zentaruko"));
            EXPECT_EQ(doc[key(app)]["other"]["env"]["K"], "v");
        }
    }
}

TEST_F(Connect, EmptyFilesAreWrittenWithoutBackup) {
    for (AiApp app : file_apps()) {
        SCOPED_TRACE(std::string(ai_app_name(app)));
        write_text(primary(app), "");
        auto r = connect_ai_app(app, dirs, launch);
        ASSERT_TRUE(std::holds_alternative<ConnectWritten>(r));
        EXPECT_FALSE(std::get<ConnectWritten>(r).backup);
        EXPECT_TRUE(ai_app_has_entry(app, dirs, launch));
        EXPECT_EQ(backups_of(primary(app)), 0u);
    }
}

TEST_F(Connect, FilesWithCommentsAreLeftByteForByte) {
    for (AiApp app : file_apps()) {
        if (app == AiApp::Codex) continue;
        SCOPED_TRACE(std::string(ai_app_name(app)));
        const fs::path file = primary(app);
        const std::string text = "{\n  // the user's note\n  \"" + key(app) + "\": {},\n}\n";
        write_text(file, text);
        auto r = connect_ai_app(app, dirs, launch);
        ASSERT_TRUE(std::holds_alternative<ConnectHasComments>(r));
        EXPECT_EQ(read_text(file), text);
        EXPECT_EQ(backups_of(file), 0u);
        auto removed = disconnect_ai_app(app, dirs, launch);
        ASSERT_TRUE(removed);
        EXPECT_TRUE(removed->empty());
    }
    // Disconnecting from a commented file that holds the entry asks for
    // the hand.
    const fs::path zed = primary(AiApp::Zed);
    write_text(zed, "// z\n{\"context_servers\": {\"zentaruko\": {\"command\": \"" + launch.command + "\"}}}");
    auto removed = disconnect_ai_app(AiApp::Zed, dirs, launch);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), zed.string() + " has comments, which writing it would lose: take `zentaruko` out by hand");
}

TEST_F(Connect, AnEntryOfAnotherCommandIsNotOurs) {
    const fs::path file = primary(AiApp::Cursor);
    const std::string text = R"({"mcpServers": {"zentaruko": {"command": "/elsewhere/zentaruko-cli"}}})";
    write_text(file, text);
    EXPECT_FALSE(ai_app_has_entry(AiApp::Cursor, dirs, launch));
    auto removed = disconnect_ai_app(AiApp::Cursor, dirs, launch);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    EXPECT_EQ(read_text(file), text);
}

TEST_F(Connect, TidyingUpKeepsFoldersItDidNotMake) {
    // CODEX_HOME deep in a folder the user owns; the Cursor folder made by
    // the user, empty.
    const fs::path outside = temp_.path() / "outside";
    fs::create_directories(outside);
    env_.set("CODEX_HOME", (outside / "made" / "codex").string());
    fs::create_directories(home / ".cursor");
    reload();
    for (AiApp app : {AiApp::Codex, AiApp::Cursor}) ASSERT_FALSE(connect_failed(connect_ai_app(app, dirs, launch)));
    for (AiApp app : {AiApp::Codex, AiApp::Cursor}) ASSERT_TRUE(disconnect_ai_app(app, dirs, launch));
    // Made for CODEX_HOME, but above the app's own folder: it stays.
    EXPECT_FALSE(fs::exists(outside / "made" / "codex"));
    EXPECT_TRUE(fs::is_directory(outside / "made"));
    EXPECT_FALSE(fs::exists(home / ".cursor" / "mcp.json"));
    EXPECT_TRUE(fs::is_directory(home / ".cursor"));
    // A file that only holds an empty server table but was not made by us stays.
    write_text(home / ".cursor" / "mcp.json", R"({"mcpServers": {"zentaruko": {"command": ")" + launch.command + "\"}}}");
    ASSERT_TRUE(disconnect_ai_app(AiApp::Cursor, dirs, launch));
    EXPECT_EQ(read_text(home / ".cursor" / "mcp.json"), "{\n  \"mcpServers\": {}\n}\n");
}

// Connect, skills and remove with every app there leave only the backups
// that connecting named, of the files that were there before; what it made
// (files, servers tables, folders, skill roots) goes again once empty.
TEST_F(Connect, RemovalAfterConnectLeavesOnlyTheBackupsConnectNamed) {
    for (const char* f : {".config/Claude", ".claude", ".codex", ".cursor", ".copilot", ".config/Code/User",
                          ".codeium/windsurf", ".config/devin", ".config/zed", ".gemini/antigravity", ".gemini/config"})
        write_text(home / f / "own-file", "x");
    write_text(home / ".gemini" / "settings.json", "{\"theme\": \"Dark\"}");
    write_text(home / ".claude.json", "{\"numStartups\": 3}");
    write_text(home / ".codex" / "config.toml", "model = \"o3\"\n");
    auto listing = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (auto rel = fs::relative(e.path(), home).string(); !rel.starts_with(".local")) out.insert(rel);
        return out;
    };
    std::set<std::string> want = listing();

    auto outcomes = connect_found_ai_apps(dirs, launch);
    ASSERT_EQ(connected_app_names(outcomes).size(), 9u);
    // Each named backup keeps the text from before connecting, also when the
    // removal runs in the same second (a backup of its own would take the name).
    std::map<fs::path, std::string> named;
    for (const auto& [app, outcome] : outcomes)
        if (const auto* w = std::get_if<ConnectWritten>(&outcome); w && w->backup) {
            want.insert(fs::relative(*w->backup, home).string());
            named[*w->backup] = read_text(*w->backup);
        }
    EXPECT_EQ(named.size(), 3u);
    ASSERT_TRUE(install_skills(dirs));
    for (AiApp app : ALL_AI_APPS) ASSERT_TRUE(disconnect_ai_app(app, dirs, launch));
    ASSERT_TRUE(remove_skills(dirs));
    EXPECT_EQ(listing(), want);
    for (const auto& [backup, text] : named) EXPECT_EQ(read_text(backup), text) << backup;
    EXPECT_EQ(read_text(home / ".gemini" / "settings.json"), "{\n  \"theme\": \"Dark\"\n}\n");
    EXPECT_EQ(read_text(home / ".claude.json"), "{\n  \"numStartups\": 3\n}\n");
    EXPECT_EQ(read_text(home / ".codex" / "config.toml"), "model = \"o3\"\n");
    // Nothing is left to remember about what connecting made.
    EXPECT_FALSE(fs::exists(*created_record_path()));
}

TEST_F(Connect, CodexRemovalKeepsWhatTheUserAddedAndReportsWhatFails) {
    const fs::path file = primary(AiApp::Codex);
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(connect_ai_app(AiApp::Codex, dirs, launch)));
    write_text(file, read_text(file) + "\n[tui]\nx = 1\n");
    auto removed = disconnect_ai_app(AiApp::Codex, dirs, launch);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size(), 1u);
    EXPECT_EQ(read_text(file), "\n[tui]\nx = 1\n") << "the bytes the user added";
    // A file that cannot be read fails the removal with its path.
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(connect_ai_app(AiApp::Codex, dirs, launch)));
    fs::remove(file);
    fs::create_directories(file);
    auto failed = disconnect_ai_app(AiApp::Codex, dirs, launch);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(file.string() + ": ")) << failed.error();
}

TEST_F(Connect, TidyingUpNeverTakesTheConfigFolders) {
    // Codex's folder set to the config folder, or to the data folder, both
    // made by connecting: they stay when the file goes.
    for (int which = 0; which < 2; ++which) {
        AiAppDirs d = dirs;
        const fs::path folder = home / (which ? "data" : "cfg");
        (which ? d.app_data : d.config_home) = folder;
        d.codex_home = folder;
        ASSERT_TRUE(std::holds_alternative<ConnectWritten>(connect_ai_app(AiApp::Codex, d, launch)));
        auto removed = disconnect_ai_app(AiApp::Codex, d, launch);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->size(), 1u);
        EXPECT_FALSE(fs::exists(folder / "config.toml"));
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
}

TEST_F(Connect, ADeletionTheSystemRefusesIsReportedAndOneAlreadyDoneIsNot) {
    const fs::path file = primary(AiApp::Cursor);
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::Cursor, dirs, launch)));
    // Something else stands there by the time of the deletion.
    set_before_delete_hook([](const fs::path& p) {
        fs::remove(p);
        write_text(p / "inside", "x");
    });
    auto refused = disconnect_ai_app(AiApp::Cursor, dirs, launch);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(file.string() + ": ")) << refused.error();
    EXPECT_TRUE(fs::exists(file / "inside"));

    fs::remove_all(file);
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::Cursor, dirs, launch)));
    set_before_delete_hook([](const fs::path& p) { fs::remove(p); });
    auto gone = disconnect_ai_app(AiApp::Cursor, dirs, launch);
    set_before_delete_hook(nullptr);
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.parent_path())) << "its folder, made by connecting, goes too";
}

TEST_F(Connect, AnEntryWithoutOurCommandIsLeftAlone) {
    const fs::path file = primary(AiApp::Cursor);
    for (const std::string text : {R"({"mcpServers": {"zentaruko": {"args": ["mcp"]}}})", R"({"mcpServers": {"zentaruko": "x"}})",
                                   R"({"mcpServers": {"zentaruko": {"command": 5}}})", R"({"mcpServers": []})"}) {
        write_text(file, text);
        auto removed = disconnect_ai_app(AiApp::Cursor, dirs, launch);
        ASSERT_TRUE(removed) << text;
        EXPECT_TRUE(removed->empty()) << text;
        EXPECT_EQ(read_text(file), text);
    }
    // A file that cannot be read as one is named with the system's reason.
    fs::remove(file);
    fs::create_directories(file);
    auto failed = connect_ai_app(AiApp::Cursor, dirs, launch);
    ASSERT_TRUE(connect_failed(failed));
    EXPECT_TRUE(std::get<ConnectFailed>(failed).message.starts_with(file.string() + ": ")) << std::get<ConnectFailed>(failed).message;
}

TEST_F(Connect, FoundAppsAreThoseWithTheirOwnFiles) {
    write_text(home / ".gemini" / "antigravity" / "state.db", "x");
    write_text(home / ".config" / "Code" / "User" / "settings.json", "{}");
    auto outcomes = connect_found_ai_apps(dirs, launch);
    std::vector<std::string> names = connected_app_names(outcomes);
    EXPECT_EQ(names, (std::vector<std::string>{"VS Code \u00b7 Copilot", "Gemini CLI", "Antigravity"}));
    // Both Copilot files and both Antigravity files got the entry.
    EXPECT_TRUE(entry_command_matches(home / ".config/Code/User/mcp.json", std::vector<std::string>{"servers"}, launch.command));
    EXPECT_TRUE(entry_command_matches(home / ".gemini/antigravity/mcp_config.json", std::vector<std::string>{"mcpServers"},
                                      launch.command));
    auto vscode = OrderedJson::parse(read_text(home / ".config/Code/User/mcp.json"));
    EXPECT_EQ(pretty_json(vscode["servers"]["zentaruko"]), pretty_json(OrderedJson{{"command", launch.command}, {"args", {"mcp"}}, {"type", "stdio"}}));
}

}  // namespace
}  // namespace zk
