// The folders from the environment, the command-line program's search, the
// Claude package folder, and whether an app is present or holds our entry.
#include <gtest/gtest.h>

#include "core/ai_apps/catalogue.hpp"
#include "core/ai_apps/skills.hpp"
#include "tests/ai_apps/ai_home.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::write_text;

class Catalogue : public test::AiHomeTest {};

TEST_F(Catalogue, FoldersComeFromTheEnvironment) {
    EXPECT_EQ(dirs.app_data, home / ".config");
    EXPECT_EQ(dirs.config_home, dirs.app_data);
    EXPECT_EQ(dirs.codex_home, home / ".codex");
    EXPECT_EQ(dirs.copilot_home, home / ".copilot");
    EXPECT_FALSE(dirs.claude_config_dir);
    EXPECT_FALSE(dirs.packages);
    env_.set("CODEX_HOME", "");
    env_.set("CLAUDE_CONFIG_DIR", "");
    env_.set("XDG_CONFIG_HOME", "/x/conf");
    env_.set("COPILOT_HOME", "/x/cop");
    reload();
    EXPECT_EQ(dirs.codex_home, home / ".codex");
    EXPECT_FALSE(dirs.claude_config_dir);
    EXPECT_EQ(dirs.app_data, "/x/conf");
    EXPECT_EQ(dirs.copilot_home, "/x/cop");
    EXPECT_EQ(claude_config_dir(dirs), home / ".claude");
    env_.set("CLAUDE_CONFIG_DIR", "/x/claude");
    reload();
    EXPECT_EQ(claude_config_dir(dirs), "/x/claude");
    env_.set("HOME", "");
    EXPECT_FALSE(ai_app_dirs());
}

TEST_F(Catalogue, TheCommandLineProgramIsSearchedInOrder) {
    const fs::path installed = temp_.path() / "inst", own = temp_.path() / "own", on_path = temp_.path() / "p";
    for (const auto& f : {installed, own, on_path}) test::write_script(f / "zentaruko-cli", "exit 0\n");
    const std::string path = "rel:" + on_path.string();
    EXPECT_EQ(find_cli_in(installed, own, path)->command, (installed / "zentaruko-cli").string());
    EXPECT_EQ(find_cli_in(temp_.path() / "none", own, path)->command, (own / "zentaruko-cli").string());
    EXPECT_EQ(find_cli_in(std::nullopt, std::nullopt, path)->command, (on_path / "zentaruko-cli").string());
    EXPECT_EQ(find_cli_in(std::nullopt, std::nullopt, path)->args, std::vector<std::string>{"mcp"});
    // A file that cannot run is no program; nor is a relative PATH entry.
    fs::permissions(on_path / "zentaruko-cli", fs::perms(0644));
    EXPECT_FALSE(find_cli_in(std::nullopt, std::nullopt, path));
    EXPECT_EQ(launch.command, (bin / "zentaruko-cli").string());
}

TEST_F(Catalogue, ClaudeTakesTheFirstQualifyingPackageFolder) {
    const fs::path packages = temp_.path() / "Packages";
    fs::create_directories(packages / "Claude_a");
    fs::create_directories(packages / "Other_b" / "LocalCache" / "Roaming" / "Claude");
    dirs.packages = packages;
    EXPECT_EQ(ai_app_config(AiApp::Claude, dirs, launch)->path, home / ".config/Claude/claude_desktop_config.json");
    fs::create_directories(packages / "Claude_b" / "LocalCache" / "Roaming" / "Claude");
    EXPECT_EQ(ai_app_config(AiApp::Claude, dirs, launch)->path,
              packages / "Claude_b/LocalCache/Roaming/Claude/claude_desktop_config.json");
}

TEST_F(Catalogue, OurOwnFilesDoNotMakeAnAppPresent) {
    const fs::path cursor = home / ".cursor";
    write_text(cursor / "mcp.json", R"({"mcpServers": {"zentaruko": {"command": "x"}}})");
    write_text(cursor / "mcp.json.zentaruko-backup-1700000000", "{}");
    write_text(cursor / ".mcp.json.zentaruko-new", "{}");
    write_text(cursor / ".DS_Store", "");
    EXPECT_FALSE(ai_app_present(AiApp::Cursor, dirs, launch));
    write_text(cursor / "mcp.json", "// kept\n{\"mcpServers\": {},}");
    EXPECT_FALSE(ai_app_present(AiApp::Cursor, dirs, launch));
    write_text(cursor / "deep" / "er" / "state", "1");
    EXPECT_TRUE(ai_app_present(AiApp::Cursor, dirs, launch));

    // Claude Code: the skills are ours; a member of the user's is not.
    for (const auto& skill : SKILLS) write_text(home / ".claude" / "skills" / skill.name / "SKILL.md", skill.text);
    write_text(home / ".claude.json", R"({"mcpServers": {}})");
    EXPECT_FALSE(ai_app_present(AiApp::ClaudeCode, dirs, launch));
    write_text(home / ".claude.json", R"({"mcpServers": {}, "numStartups": 3})");
    EXPECT_TRUE(ai_app_present(AiApp::ClaudeCode, dirs, launch));

    // Gemini CLI's folder holds Antigravity's: both count.
    EXPECT_FALSE(ai_app_present(AiApp::GeminiCli, dirs, launch));
    write_text(home / ".gemini" / "antigravity" / "x.db", "1");
    EXPECT_TRUE(ai_app_present(AiApp::GeminiCli, dirs, launch));
    EXPECT_TRUE(ai_app_present(AiApp::Antigravity, dirs, launch));
    EXPECT_FALSE(ai_app_present(AiApp::LmStudio, dirs, launch));
}

TEST_F(Catalogue, TheEntryMustNameThisCommand) {
    const fs::path zed = home / ".config" / "zed" / "settings.json";
    write_text(zed, "// settings\n{\"context_servers\": {\"zentaruko\": {\"command\": \"" + launch.command + "\"}},}");
    EXPECT_TRUE(ai_app_has_entry(AiApp::Zed, dirs, launch));
    write_text(zed, R"({"context_servers": {"zentaruko": {"command": "/other/zentaruko-cli"}}})");
    EXPECT_FALSE(ai_app_has_entry(AiApp::Zed, dirs, launch));
    write_text(zed, R"({"context_servers": {"zentaruko": {"command": ["x"]}}})");
    EXPECT_FALSE(ai_app_has_entry(AiApp::Zed, dirs, launch));
    write_text(home / ".codex" / "config.toml", "[mcp_servers.zentaruko]\ncommand = '" + launch.command + "'\n");
    EXPECT_TRUE(ai_app_has_entry(AiApp::Codex, dirs, launch));
    EXPECT_FALSE(ai_app_has_entry(AiApp::LmStudio, dirs, launch));
}

TEST_F(Catalogue, WindsurfAndItsExtraFile) {
    EXPECT_TRUE(ai_app_extra_configs(AiApp::Windsurf, dirs, launch).empty());
    fs::create_directories(home / ".codeium" / "windsurf");
    // Only the home folder: it is the primary file, with no extra one.
    EXPECT_EQ(ai_app_config(AiApp::Windsurf, dirs, launch)->path, home / ".codeium/windsurf/mcp_config.json");
    EXPECT_TRUE(ai_app_extra_configs(AiApp::Windsurf, dirs, launch).empty());
    fs::create_directories(home / ".config" / "devin");
    EXPECT_EQ(ai_app_config(AiApp::Windsurf, dirs, launch)->path, home / ".config/devin/mcp_config.json");
    auto extra = ai_app_extra_configs(AiApp::Windsurf, dirs, launch);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].path, home / ".codeium/windsurf/mcp_config.json");
    EXPECT_EQ(ai_app_name(AiApp::Codex), "ChatGPT \u00b7 Codex");
}

}  // namespace
}  // namespace zk
