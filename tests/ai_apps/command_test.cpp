// `zentaruko ai-apps ACTION` as a function: its lines and its failures for
// each action.
#include <gtest/gtest.h>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/skills.hpp"
#include "desktop/ai_apps/ai_apps.hpp"
#include "tests/ai_apps/ai_home.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class Command : public test::AiHomeTest {
protected:
    fs::path zed() const { return home / ".config/zed/settings.json"; }
    fs::path cursor() const { return home / ".cursor/mcp.json"; }
};

TEST_F(Command, NeedsAHomeAndTheCommandLineProgramBeforeTheAction) {
    env_.set("HOME", "");
    EXPECT_EQ(ai_apps_command("connect").error(), "no home folder");
    env_.set("HOME", home.string());
    env_.set("PATH", "/usr/bin:/bin");
    EXPECT_EQ(ai_apps_command("Remove").error(), "zentaruko-cli is not next to zentaruko");
    env_.set("PATH", bin.string());
    EXPECT_EQ(ai_apps_command("Remove").error(), "unknown action `Remove`; use connect, refresh, skills or remove");
}

TEST_F(Command, NothingToDo) {
    EXPECT_EQ(ai_apps_command("refresh").value(), "no AI apps to connect");
    EXPECT_EQ(ai_apps_command("connect").value(), "no AI apps to connect");
    EXPECT_EQ(ai_apps_command("remove").value(), "removed from 0 settings files");
    EXPECT_TRUE(test::folder_names(home).empty() || test::folder_names(home) == std::vector<std::string>{".local"});
}

TEST_F(Command, ConnectGivesALinePerFoundApp) {
    write_text(zed(), "// mine\n{\"theme\": \"One\"}");
    write_text(home / ".gemini" / "oauth.json", "{}");
    auto r = ai_apps_command("connect");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Zed: " + zed().string() + " has comments; add Zentaruko by hand\nGemini CLI: connected");
    EXPECT_FALSE(fs::exists(cursor()));
    EXPECT_FALSE(fs::exists(home / ".agents"));

    // One failing app makes the whole run a failure, with every line.
    write_text(cursor(), "[]");
    write_text(home / ".cursor" / "argv.json", "{}");
    auto failed = ai_apps_command("connect");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Cursor: " + cursor().string() + " is not a JSON object\nZed: " + zed().string() +
                                  " has comments; add Zentaruko by hand\nGemini CLI: connected");
}

TEST_F(Command, RefreshRewritesEntriesNamingThisProgramOnly) {
    // Prepared in advance: Cursor is not present but holds our entry.
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::Cursor, dirs, launch)));
    write_text(home / ".gemini" / "settings.json", R"({"mcpServers": {"zentaruko": {"command": "/old/zentaruko-cli"}}})");
    write_text(home / ".gemini" / "oauth.json", "{}");
    EXPECT_EQ(ai_apps_command("refresh").value(), "Cursor: connected");
    EXPECT_NE(read_text(home / ".gemini" / "settings.json").find("/old/"), std::string::npos);
}

TEST_F(Command, SkillsAndRemove) {
    EXPECT_EQ(ai_apps_command("skills").value(), "skills installed");
    EXPECT_TRUE(skills_installed(dirs));
    write_text(home / ".gemini" / "oauth.json", "{}");
    ASSERT_TRUE(ai_apps_command("connect"));
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::Cursor, dirs, launch)));
    EXPECT_EQ(ai_apps_command("remove").value(), "removed from 2 settings files");
    EXPECT_FALSE(skills_installed(dirs));
    EXPECT_FALSE(fs::exists(cursor()));
    EXPECT_FALSE(fs::exists(home / ".agents/skills/zentaruko"));

    // An app that cannot be taken out does not stop the others.
    write_text(zed(), "// z\n{\"context_servers\": {\"zentaruko\": {\"command\": \"" + launch.command + "\"}}}");
    write_text(home / ".codex" / "config.toml", "[mcp_servers.zentaruko]\ncommand = \"" + launch.command + "\"\n[x\n");
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::Cursor, dirs, launch)));
    auto failed = ai_apps_command("remove");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Zed: " + zed().string() + " has comments, which writing it would lose: take `zentaruko` out by hand");
    EXPECT_FALSE(fs::exists(cursor()));

    // Skills that cannot be written.
    fs::remove_all(home / ".agents");
    write_text(home / ".agents", "in the way");
    auto skills = ai_apps_command("skills");
    ASSERT_FALSE(skills);
    EXPECT_TRUE(skills.error().starts_with((home / ".agents/skills/zentaruko").string() + ": ")) << skills.error();
}

}  // namespace
}  // namespace zk
