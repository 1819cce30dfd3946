#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/io.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) { return zk::read_file_bytes(p).value_or(""); }

// desktop-file-validate's verdict: exit status 0 and no complaint at all.
std::string validate(const fs::path& file) {
    std::string cmd = "desktop-file-validate '" + file.string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + out;
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zk-desk-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // An installed copy in a folder whose name needs quoting.
        install_ = root_ / "My Apps $HOME 100%" / "zentaruko";
        fs::create_directories(install_);
        std::ofstream(install_ / "zentaruko") << "#!/bin/sh\n";
        fs::permissions(install_ / "zentaruko", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path program() const { return install_ / "zentaruko"; }

    fs::path root_, install_;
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
    EXPECT_EQ(slurp(*zk::logo_icon_path()).substr(1, 3), "PNG");
    auto path = *zk::file_manager_entry_path();
    EXPECT_EQ(validate(path), "");
    auto text = slurp(path);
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
    EXPECT_NE(slurp(path).find(" daemon\n"), std::string::npos);

    // The user switches it off in the desktop's startup settings.
    std::ofstream(path, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(zk::autostart_enabled());
    ASSERT_TRUE(zk::set_autostart(true, program()));
    EXPECT_FALSE(zk::autostart_enabled());
    EXPECT_EQ(validate(path), "");
    EXPECT_NE(slurp(path).find("Hidden=true\n"), std::string::npos);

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
    std::ofstream(*zk::installation_record_path()) << "[Installation]\nDir=" << install_.string() << "\n";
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
    std::ofstream(bin / "mine") << "user file";
    EXPECT_FALSE(zk::link_into_user_bin(program(), "mine"));
    EXPECT_EQ(slurp(bin / "mine"), "user file");
    fs::create_symlink("/usr/bin/env", bin / "other");
    // A sibling folder whose name merely begins the same is not inside.
    fs::create_symlink(install_.string() + "-old/zentaruko", bin / "sibling");
    EXPECT_FALSE(zk::link_into_user_bin(program(), "../escape"));

    ASSERT_TRUE(zk::remove_user_bin_links(install_));
    EXPECT_FALSE(fs::is_symlink(bin / "zentaruko"));
    EXPECT_FALSE(fs::is_symlink(bin / "zentaruko-cli"));
    EXPECT_TRUE(fs::is_symlink(bin / "other"));
    EXPECT_TRUE(fs::is_symlink(bin / "sibling"));
    EXPECT_TRUE(fs::exists(bin / "mine"));
}

}  // namespace
