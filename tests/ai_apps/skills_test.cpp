// The nine skills: their form, installing them into both roots and taking
// out only the files that still hold our text.
#include <gtest/gtest.h>

#include "core/ai_apps/skills.hpp"
#include "tests/ai_apps/ai_home.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class Skills : public test::AiHomeTest {};

TEST(SkillTexts, HaveTheirFrontMatterAndSize) {
    const char* names[] = {"zentaruko",      "zentaruko-recipes", "zentaruko-convert", "zentaruko-compress",
                           "zentaruko-strip-metadata", "zentaruko-pdf", "zentaruko-video", "zentaruko-audio",
                           "zentaruko-image"};
    for (std::size_t i = 0; i < SKILLS.size(); ++i) {
        const auto& s = SKILLS[i];
        EXPECT_EQ(s.name, names[i]);
        EXPECT_TRUE(s.text.starts_with("---\nname: " + std::string(s.name) + "\ndescription: ")) << s.name;
        EXPECT_NE(s.text.find("\ncompatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.\n---\n\n# "),
                  std::string_view::npos)
            << s.name;
        EXPECT_GE(s.text.size(), 1400u) << s.name;
        EXPECT_LE(s.text.size(), 4600u) << s.name;
        EXPECT_EQ(s.text.find('\r'), std::string_view::npos);
        if (i > 0) {
            EXPECT_NE(s.text.find("the `zentaruko` MCP server"), std::string_view::npos) << s.name;
        }
    }
}

TEST_F(Skills, InstallIntoBothRootsAndRemoveOnlyOurs) {
    auto roots = install_skills(dirs);
    ASSERT_TRUE(roots) << roots.error();
    EXPECT_EQ((*roots)[0], home / ".agents/skills");
    EXPECT_EQ((*roots)[1], home / ".claude/skills");
    for (const auto& root : *roots)
        for (const auto& s : SKILLS) EXPECT_EQ(read_text(root / s.name / "SKILL.md"), s.text);
    EXPECT_TRUE(skills_installed(dirs));

    write_text(home / ".claude/skills/zentaruko-pdf/SKILL.md", "mine");
    EXPECT_FALSE(skills_installed(dirs));
    write_text(home / ".agents/skills/zentaruko-video/notes.md", "x");
    ASSERT_TRUE(remove_skills(dirs));
    EXPECT_EQ(read_text(home / ".claude/skills/zentaruko-pdf/SKILL.md"), "mine");
    EXPECT_FALSE(fs::exists(home / ".agents/skills/zentaruko-video/SKILL.md"));
    EXPECT_TRUE(fs::exists(home / ".agents/skills/zentaruko-video/notes.md"));
    EXPECT_FALSE(fs::exists(home / ".claude/skills/zentaruko"));
    EXPECT_TRUE(fs::is_directory(home / ".claude/skills"));
    EXPECT_TRUE(fs::is_directory(home / ".agents/skills"));
    // Nothing left to remove is no error.
    ASSERT_TRUE(remove_skills(dirs));
}

TEST_F(Skills, InstallingOverTheUsersVersionKeepsItAside) {
    const fs::path mine = home / ".agents/skills/zentaruko-pdf/SKILL.md";
    write_text(mine, "my own notes");
    ASSERT_TRUE(install_skills(dirs));
    EXPECT_EQ(read_text(mine), SKILLS[5].text);
    auto kept = names_starting(mine.parent_path(), "SKILL.md.zentaruko-backup-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(mine.parent_path() / kept[0]), "my own notes");
    // Installing again over our own text keeps nothing more.
    ASSERT_TRUE(install_skills(dirs));
    EXPECT_EQ(names_starting(mine.parent_path(), "SKILL.md.zentaruko-backup-").size(), 1u);
}

TEST_F(Skills, TheClaudeRootFollowsItsVariable) {
    env_.set("CLAUDE_CONFIG_DIR", (temp_.path() / "claude cfg").string());
    reload();
    ASSERT_TRUE(install_skills(dirs));
    EXPECT_TRUE(fs::exists(temp_.path() / "claude cfg/skills/zentaruko/SKILL.md"));
    EXPECT_FALSE(fs::exists(home / ".claude"));
    EXPECT_TRUE(skills_installed(dirs));
    // Only the first root does not count.
    fs::remove_all(temp_.path() / "claude cfg");
    EXPECT_FALSE(skills_installed(dirs));
}

TEST_F(Skills, AFailureNamesTheSkillFolder) {
    write_text(home / ".agents", "a file in the way");
    auto r = install_skills(dirs);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with((home / ".agents/skills/zentaruko").string() + ": ")) << r.error();
}

}  // namespace
}  // namespace zk
