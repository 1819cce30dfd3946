#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using zk::test::read_text;
using zk::test::write_text;

// desktop-file-validate's verdict: exit status 0 and no complaint at all.
std::string validate(const fs::path& file) {
    auto r = zk::test::run({"desktop-file-validate", file.string()}, zk::test::ErrTo::Out);
    return r.code == 0 ? r.out : "exit " + std::to_string(r.code) + ": " + r.out;
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "home");
        env_.set("HOME", (root_ / "home").string());
        env_.set("XDG_DATA_HOME", (root_ / "data").string());
        env_.set("XDG_CONFIG_HOME", (root_ / "config").string());
        // An installed copy in a folder whose name needs quoting.
        install_ = root_ / "My Apps $HOME 100%" / "zentaruko";
        zk::test::write_executable(install_ / "zentaruko", "#!/bin/sh\n");
    }
    fs::path program() const { return install_ / "zentaruko"; }

    zk::test::TempDir temp_{"desk"};
    zk::test::EnvGuard env_;
    const fs::path root_ = temp_.path();
    fs::path install_;
};

TEST_F(DesktopEntry, XdgFoldersAreHonoured) {
    EXPECT_EQ(zk::file_manager_entry_path(), root_ / "data/applications/zentaruko-convert.desktop");
    EXPECT_EQ(zk::autostart_entry_path(), root_ / "config/autostart/zentaruko.desktop");
    setenv("XDG_DATA_HOME", "", 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(zk::data_home(), root_ / "home/.local/share");
    EXPECT_EQ(zk::config_home(), root_ / "home/.config");
}

TEST_F(DesktopEntry, FileManagerEntryValidatesAndRoundTrips) {
    ASSERT_TRUE(zk::register_file_manager_entry(true, root_ / "old" / "zentaruko"));
    ASSERT_TRUE(zk::register_file_manager_entry(true, program()));
    EXPECT_TRUE(zk::file_manager_entry_registered());
    EXPECT_EQ(read_text(*zk::logo_icon_path()).substr(1, 3), "PNG");
    auto path = *zk::file_manager_entry_path();
    EXPECT_EQ(validate(path), "");
    auto text = read_text(path);
    EXPECT_NE(text.find("Name=Convert with Zentaruko\n"), std::string::npos);
    // Quoted program, "$" escaped for the Exec rules, "%" doubled, and the
    // backslash itself escaped once more by the file's string rules.
    EXPECT_NE(text.find("Exec=\"" + root_.string() + "/My Apps \\\\$HOME 100%%/zentaruko/zentaruko\" overlay "
                        "--selection %f\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("old"), std::string::npos);
    ASSERT_TRUE(zk::register_file_manager_entry(false, program()));
    ASSERT_TRUE(zk::register_file_manager_entry(false, program()));
    EXPECT_FALSE(zk::file_manager_entry_registered());
    EXPECT_FALSE(zk::register_file_manager_entry(true, "relative/zentaruko"));
    EXPECT_FALSE(zk::register_file_manager_entry(true, "/bad\nname/zentaruko"));
}

TEST_F(DesktopEntry, AutostartSwitchedOffStaysOff) {
    EXPECT_FALSE(zk::autostart_enabled());
    ASSERT_TRUE(zk::set_autostart(false, program()));  // nothing to remove
    ASSERT_TRUE(zk::set_autostart(true, program()));
    EXPECT_TRUE(zk::autostart_enabled());
    auto path = *zk::autostart_entry_path();
    EXPECT_EQ(validate(path), "");
    EXPECT_NE(read_text(path).find(" daemon\n"), std::string::npos);

    // The user switches it off in the desktop's startup settings.
    std::ofstream(path, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(zk::autostart_enabled());
    ASSERT_TRUE(zk::set_autostart(true, program()));
    EXPECT_FALSE(zk::autostart_enabled());
    EXPECT_EQ(validate(path), "");
    EXPECT_NE(read_text(path).find("Hidden=true\n"), std::string::npos);

    ASSERT_TRUE(zk::set_autostart(false, program()));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(zk::set_autostart(true, program()));
    EXPECT_TRUE(zk::autostart_enabled());
}

TEST_F(DesktopEntry, InstallationRecord) {
    EXPECT_FALSE(zk::find_installation());
    zk::Installation inst{"1.0.1", "2026-12-15", install_};
    ASSERT_TRUE(zk::write_installation_record(inst));
    EXPECT_EQ(zk::find_installation(), inst);

    // A record without a version reads as an empty version.
    write_text(*zk::installation_record_path(), "[Installation]\nDir=" + install_.string() + "\n");
    auto found = zk::find_installation();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "");
    EXPECT_EQ(found->folder, install_);

    // A folder without the program is no installation.
    ASSERT_TRUE(zk::write_installation_record({"1.0.1", "b", root_ / "empty"}));
    EXPECT_FALSE(zk::find_installation());
    ASSERT_TRUE(zk::remove_installation_record());
    ASSERT_TRUE(zk::remove_installation_record());
    EXPECT_FALSE(zk::find_installation());
}

TEST(PathText, OtherEntriesAndSameFolderRule) {
    EXPECT_EQ(zk::path_without("/usr/bin: /home/u/.local/bin// :/bin", "/home/u/.local/bin"), "/usr/bin:/bin");
    // Names differ by case on this system; empty entries pass through.
    EXPECT_EQ(zk::path_without("/A/bin::/a/bin:", "/a/bin"), "/A/bin::");
    zk::PathEntryCursor cursor("x:y", "y");
    EXPECT_EQ(cursor.next_other_path_entry(), "x");
    EXPECT_EQ(cursor.next_other_path_entry(), std::nullopt);
    EXPECT_TRUE(zk::same_path_text(" /opt/z/ ", "/opt/z"));
    EXPECT_FALSE(zk::same_path_text("/opt/z", "/opt/zz"));
}

TEST_F(DesktopEntry, UserBinLinks) {
    ASSERT_TRUE(zk::link_into_user_bin(program(), "zentaruko"));
    ASSERT_TRUE(zk::link_into_user_bin(install_ / "zentaruko-cli", "zentaruko-cli"));
    auto bin = *zk::user_bin_folder();
    EXPECT_EQ(bin, root_ / "home/.local/bin");
    EXPECT_EQ(fs::read_symlink(bin / "zentaruko"), program());
    // Relinking replaces our link; a user's own file is never replaced.
    ASSERT_TRUE(zk::link_into_user_bin(program(), "zentaruko"));
    write_text(bin / "mine", "user file");
    EXPECT_FALSE(zk::link_into_user_bin(program(), "mine"));
    EXPECT_EQ(read_text(bin / "mine"), "user file");
    fs::create_symlink("/usr/bin/env", bin / "other");
    // A sibling folder whose name merely begins the same is not inside.
    fs::create_symlink(install_.string() + "-old/zentaruko", bin / "sibling");
    EXPECT_FALSE(zk::link_into_user_bin(program(), "../escape"));
    const std::vector<std::string_view> ours = {"zentaruko", "zentaruko-cli", "sibling"};
    ASSERT_TRUE(zk::remove_user_bin_links("", ours));
    EXPECT_TRUE(fs::is_symlink(bin / "other"));
    EXPECT_TRUE(fs::is_symlink(bin / "zentaruko"));

    fs::create_symlink(install_ / "tool", bin / "users-own");
    ASSERT_TRUE(zk::remove_user_bin_links(install_, ours));
    EXPECT_FALSE(fs::is_symlink(bin / "zentaruko"));
    EXPECT_FALSE(fs::is_symlink(bin / "zentaruko-cli"));
    EXPECT_TRUE(fs::is_symlink(bin / "other"));
    EXPECT_TRUE(fs::is_symlink(bin / "sibling"));
    EXPECT_TRUE(fs::is_symlink(bin / "users-own"));
    EXPECT_TRUE(fs::exists(bin / "mine"));
}

}  // namespace
