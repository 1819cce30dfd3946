// Saving over settings.toml as it really lies: a link into a dotfiles
// folder, a file its owner made read-only, a folder that is a file, and
// another program's write between the read and the rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings/settings.hpp"
#include "platform/replace.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class SettingsReplace : public test::TempDirTest {
protected:
    void TearDown() override { set_replace_file_hook(nullptr); }
    fs::path file() const { return dir / "config" / "zentaruko" / "settings.toml"; }
    static Settings with_language(LanguageSetting l) {
        Settings s = default_settings();
        s.language = l;
        return s;
    }
};

TEST_F(SettingsReplace, ALinkedSettingsFileStaysALink) {
    const fs::path dotfiles = dir / "dotfiles" / "settings.toml";
    ASSERT_TRUE(save_settings(default_settings(), dotfiles));
    fs::create_directories(file().parent_path());
    fs::create_symlink("../../dotfiles/settings.toml", file());
    auto saved = save_settings_changes(default_settings(), with_language(LanguageSetting::Fr), file());
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_settings(dotfiles)->language, LanguageSetting::Fr);
    EXPECT_EQ(test::folder_names(dotfiles.parent_path()), std::vector<std::string>{"settings.toml"});
    ASSERT_TRUE(save_settings(default_settings(), file()));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_settings(dotfiles)->language, LanguageSetting::System);
}

TEST_F(SettingsReplace, FailedSavesNameTheFile) {
    ASSERT_TRUE(save_settings(default_settings(), file()));
    const std::string before = read_text(file());
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    auto changes = save_settings_changes(default_settings(), with_language(LanguageSetting::De), file());
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().message(), file().string() + ": read-only");
    auto whole = save_settings(with_language(LanguageSetting::De), file());
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message(), file().string() + ": read-only");
    EXPECT_EQ(read_text(file()), before);

    // The folder is a file: the save names the file it could not write.
    const fs::path blocked = write_text(dir / "plain", "x") / "settings.toml";
    auto r = save_settings_changes(default_settings(), with_language(LanguageSetting::De), blocked);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), blocked.string() + ": Not a directory");
    auto s = save_settings(default_settings(), blocked);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), blocked.string() + ": Not a directory");
}

TEST_F(SettingsReplace, AWriteMeanwhileIsMergedOnceMore) {
    ASSERT_TRUE(save_settings(default_settings(), file()));
    int calls = 0;
    set_replace_file_hook([&](const fs::path& p) {
        if (calls++ == 0) write_text(p, *serialize_settings(with_language(LanguageSetting::Ja)));
    });
    Settings after = default_settings();
    after.check_updates = false;
    auto saved = save_settings_changes(default_settings(), after, file());
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(calls, 2);
    Settings want = with_language(LanguageSetting::Ja);
    want.check_updates = false;
    EXPECT_EQ(*saved, want);
    EXPECT_EQ(*load_settings(file()), want);

    // Deleted meanwhile: not made again.
    set_replace_file_hook([](const fs::path& p) { fs::remove(p); });
    auto gone = save_settings_changes(default_settings(), after, file());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), file().string() + ": changed meanwhile: another program deleted it");
    EXPECT_FALSE(fs::exists(file()));
}

// The setup program's two values change where they stand; every other byte
// (comments, unknown keys, CRLF, a byte-order mark, quoting) stays.
TEST(SettingsInPlace, OnlyTheTwoValuesChange) {
    const struct {
        const char* name;
        std::string before;
        LanguageSetting language;
        bool login;
        std::string after;
    } cases[] = {
        {"both there", "# mine\nversion = 2\nlanguage = 'fr'   # French\nlaunch_at_login=false\nfuture = 1\n[trigger]\nmode = \"manual\"\n",
         LanguageSetting::De, true,
         "# mine\nversion = 2\nlanguage = \"de\"   # French\nlaunch_at_login=true\nfuture = 1\n[trigger]\nmode = \"manual\"\n"},
        {"crlf and bom", "\xEF\xBB\xBFversion = 2\r\nlanguage = \"ja\"\r\n[extra]\r\nx = 1\r\n", LanguageSetting::Ja, false,
         "\xEF\xBB\xBFversion = 2\r\nlanguage = \"ja\"\r\nlaunch_at_login = false\r\n[extra]\r\nx = 1\r\n"},
        {"no version", "# only a comment\n[appearance]\ntheme = \"dark\"\n", LanguageSetting::Fr, false,
         "language = \"fr\"\nlaunch_at_login = false\n# only a comment\n[appearance]\ntheme = \"dark\"\n"},
        {"last line without a line end", "version = 2", LanguageSetting::Ru, true, "version = 2\nlanguage = \"ru\"\n"},
        {"unchanged", "version = 2\n# x\nlanguage = \"es\"\nlaunch_at_login = false\n", LanguageSetting::Es, false,
         "version = 2\n# x\nlanguage = \"es\"\nlaunch_at_login = false\n"},
        {"non-ASCII around", "version = 2\nlanguage = \"zh\" # 中文\nname = \"日本\"\n", LanguageSetting::Ja, true,
         "version = 2\nlanguage = \"ja\" # 中文\nname = \"日本\"\n"},
    };
    for (const auto& c : cases) {
        auto out = set_language_and_login(c.before, c.language, c.login);
        ASSERT_TRUE(out) << c.name << ": " << out.error().message();
        EXPECT_EQ(*out, c.after) << c.name;
        auto back = settings_from_bytes(*out);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->language, c.language) << c.name;
        EXPECT_EQ(back->launch_at_login, c.login) << c.name;
    }
    EXPECT_FALSE(set_language_and_login("language = [", LanguageSetting::En, true));
    EXPECT_FALSE(set_language_and_login("language = \"xx\"\n", LanguageSetting::En, true));
}

TEST_F(SettingsReplace, TheSetupsSaveKeepsTheFileOrLeavesOneThatDoesNotLoad) {
    // No file: the whole file in its layout.
    auto made = save_language_and_login(file(), LanguageSetting::It, false);
    ASSERT_TRUE(made && *made);
    Settings want = with_language(LanguageSetting::It);
    want.launch_at_login = false;
    EXPECT_EQ(read_text(file()), *serialize_settings(want));

    write_text(file(), "# kept\nlanguage = \"fr\"\nunknown = true\n");
    ASSERT_TRUE(*save_language_and_login(file(), LanguageSetting::Fr, false));
    EXPECT_EQ(read_text(file()), "# kept\nlanguage = \"fr\"\nlaunch_at_login = false\nunknown = true\n");

    for (std::string broken : {"language = [\n", "launch_at_login = 3\n"}) {
        write_text(file(), broken);
        auto r = save_language_and_login(file(), LanguageSetting::De, true);
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r) << broken;
        EXPECT_EQ(read_text(file()), broken);
    }
    write_text(file(), "version = 2\n");
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    auto r = save_language_and_login(file(), LanguageSetting::De, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), file().string() + ": read-only");
}

}  // namespace
}  // namespace zk
