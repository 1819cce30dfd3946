#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
    EXPECT_EQ(zk::file_manager_entry_path(), root_ / "data/applications/zentaruko-open-with.desktop");
    EXPECT_EQ(zk::autostart_entry_path(), root_ / "config/autostart/zentaruko.desktop");
    setenv("XDG_DATA_HOME", "", 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(zk::data_home(), root_ / "home/.local/share");
    EXPECT_EQ(zk::config_home(), root_ / "home/.config");
}

// The raw value of KEY in GROUP of a key file, as written.
std::string raw_value(const std::string& text, const std::string& group, const std::string& key) {
    bool inside = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (line.starts_with("[")) inside = line == "[" + group + "]";
        else if (inside && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// The verb's five places: each written with the keys its file manager reads,
// each removed together; none names a file type that could make it a
// default.
TEST_F(DesktopEntry, FileManagerVerbInEveryFileManager) {
    ASSERT_TRUE(zk::register_file_manager_entry(true, root_ / "old" / "zentaruko"));
    ASSERT_TRUE(zk::register_file_manager_entry(true, program()));
    EXPECT_TRUE(zk::file_manager_entry_registered());
    EXPECT_EQ(read_text(*zk::logo_icon_path()).substr(1, 3), "PNG");
    const auto paths = zk::file_manager_entry_paths();
    const fs::path data = root_ / "data";
    ASSERT_EQ(paths, (std::vector<fs::path>{data / "applications/zentaruko-open-with.desktop",
                                            data / "nautilus/scripts/Convert with Zentaruko",
                                            data / "nemo/actions/zentaruko-convert.nemo_action",
                                            data / "kio/servicemenus/zentaruko-convert.desktop",
                                            data / "file-manager/actions/zentaruko-convert.desktop"}));
    EXPECT_EQ(paths[0], *zk::file_manager_entry_path());
    for (const auto& path : paths) EXPECT_EQ(read_text(path).find("old"), std::string::npos) << path;
    // Quoted program, "$" escaped for the Exec rules, "%" doubled, and the
    // backslash itself escaped once more by the file's string rules.
    const std::string exec = "\"" + root_.string() + "/My Apps \\\\$HOME 100%%/zentaruko/zentaruko\" overlay --selection %F";

    const std::string open_with = read_text(paths[0]);
    EXPECT_EQ(validate(paths[0]), "");
    EXPECT_EQ(raw_value(open_with, "Desktop Entry", "Exec"), exec);
    EXPECT_EQ(raw_value(open_with, "Desktop Entry", "NoDisplay"), "true");
    EXPECT_EQ(open_with.find("MimeType"), std::string::npos) << "never a default for a type";

    const std::string script = read_text(paths[1]);
    EXPECT_TRUE(script.starts_with("#!/bin/sh\n"));
    EXPECT_EQ(fs::status(paths[1]).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const std::string nemo = read_text(paths[2]);
    EXPECT_EQ(raw_value(nemo, "Nemo Action", "Exec"), exec);
    EXPECT_EQ(raw_value(nemo, "Nemo Action", "Name"), "Convert with Zentaruko");
    EXPECT_EQ(raw_value(nemo, "Nemo Action", "Selection"), "notnone");
    EXPECT_EQ(raw_value(nemo, "Nemo Action", "Extensions"), "nodirs;");
    EXPECT_EQ(raw_value(nemo, "Nemo Action", "Quote"), "double");

    // Dolphin reads its menus only when they may be run.
    const std::string dolphin = read_text(paths[3]);
    EXPECT_EQ(fs::status(paths[3]).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(raw_value(dolphin, "Desktop Entry", "Type"), "Service");
    EXPECT_EQ(raw_value(dolphin, "Desktop Entry", "MimeType"), "all/allfiles;");
    EXPECT_EQ(raw_value(dolphin, "Desktop Entry", "Actions"), "convert;");
    EXPECT_EQ(raw_value(dolphin, "Desktop Action convert", "Exec"), exec);
    EXPECT_EQ(raw_value(dolphin, "Desktop Action convert", "Name"), "Convert with Zentaruko");

    const std::string caja = read_text(paths[4]);
    EXPECT_EQ(raw_value(caja, "Desktop Entry", "Type"), "Action");
    EXPECT_EQ(raw_value(caja, "Desktop Entry", "Profiles"), "files;");
    EXPECT_EQ(raw_value(caja, "X-Action-Profile files", "Exec"), exec);
    EXPECT_EQ(raw_value(caja, "X-Action-Profile files", "MimeTypes"), "all/allfiles;");
    EXPECT_EQ(raw_value(caja, "X-Action-Profile files", "SelectionCount"), ">0");

    // One missing: not registered; writing again brings it back.
    fs::remove(paths[2]);
    EXPECT_FALSE(zk::file_manager_entry_registered());
    ASSERT_TRUE(zk::register_file_manager_entry(true, program()));
    EXPECT_TRUE(zk::file_manager_entry_registered());

    ASSERT_TRUE(zk::register_file_manager_entry(false, program()));
    ASSERT_TRUE(zk::register_file_manager_entry(false, program()));
    EXPECT_FALSE(zk::file_manager_entry_registered());
    for (const auto& path : paths) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(zk::register_file_manager_entry(true, "relative/zentaruko"));
    EXPECT_FALSE(zk::register_file_manager_entry(true, "/bad\nname/zentaruko"));
    for (const auto& path : paths) EXPECT_FALSE(fs::exists(path)) << path;
}

// Each file manager's way of running the verb hands the program exactly the
// selected files, whatever their names and the program's folder hold.
TEST_F(DesktopEntry, FileManagerVerbsRunTheProgramWithTheSelectedFiles) {
    if (!zk::test::find_program("gio")) GTEST_SKIP() << "gio is not installed";
    // No "%": GIO looks the program up before it undoes the doubled "%".
    const fs::path folder = root_ / "it's \"my\" $HOME `x` \\ apps";
    const fs::path fake = folder / "zentaruko";
    const fs::path out = root_ / "args";
    zk::test::write_executable(fake, "#!/bin/sh\nfor a do printf '%s\\0' \"$a\"; done > \"$ARGS_OUT.part\"\n"
                                     "mv \"$ARGS_OUT.part\" \"$ARGS_OUT\"\n");
    env_.set("ARGS_OUT", out.string());
    ASSERT_TRUE(zk::register_file_manager_entry(true, fake));
    const auto paths = zk::file_manager_entry_paths();

    const fs::path selected = root_ / "sel";
    const std::vector<std::string> all_names = {"a b.txt", "it's.png", "say \"hi\".pdf", "$HOME.txt", "-n.txt",
                                                "back\\slash`x`.txt"};
    for (const auto& name : all_names) write_text(selected / name, "x");
    const auto received = [&] {
        for (int i = 0; i < 400 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::vector<std::string> args;
        const std::string text = read_text(out);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\0', at);
            args.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        fs::remove(out);
        return args;
    };
    const auto wanted = [&](const std::vector<std::string>& names) {
        std::vector<std::string> args = {"overlay", "--selection"};
        for (const auto& name : names) args.push_back((selected / name).string());
        return args;
    };
    const auto launch = [&](const std::string& exec, const std::vector<std::string>& names) {
        const fs::path entry = root_ / "launch.desktop";
        write_text(entry, "[Desktop Entry]\nType=Application\nName=t\nExec=" + exec + "\n");
        std::vector<std::string> argv = {"gio", "launch", entry.string()};
        for (const auto& name : names) argv.push_back((selected / name).string());
        const auto r = zk::test::run(argv, zk::test::ErrTo::Out);
        EXPECT_EQ(r.code, 0) << r.out;
        return received();
    };

    // Open With, Dolphin and Caja: the desktop entry rules (the file
    // managers quote each file themselves).
    {
        std::vector<std::string> argv = {"gio", "launch", paths[0].string()};
        for (const auto& name : all_names) argv.push_back((selected / name).string());
        const auto r = zk::test::run(argv, zk::test::ErrTo::Out);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(received(), wanted(all_names)) << "Open With";
    }
    EXPECT_EQ(launch(raw_value(read_text(paths[3]), "Desktop Action convert", "Exec"), all_names), wanted(all_names))
        << "Dolphin";
    EXPECT_EQ(launch(raw_value(read_text(paths[4]), "X-Action-Profile files", "Exec"), all_names), wanted(all_names))
        << "Caja";
    // Nemo puts each path in double quotes into the line and splits it as
    // a shell would, without expanding anything.
    {
        const std::vector<std::string> names = {"a b.txt", "it's.png", "$HOME.txt", "-n.txt"};
        std::string exec = raw_value(read_text(paths[2]), "Nemo Action", "Exec");
        std::string inserted;
        for (const auto& name : names) inserted += (inserted.empty() ? "\"" : " \"") + (selected / name).string() + "\"";
        exec.replace(exec.find("%F"), 2, inserted);
        EXPECT_EQ(launch(exec, {}), wanted(names)) << "Nemo";
    }
    // Nautilus runs its script in the folder shown, with the names.
    {
        std::vector<std::string> argv = {paths[1].string()};
        argv.insert(argv.end(), all_names.begin(), all_names.end());
        const auto r = zk::test::run(argv, {zk::test::ErrTo::Out, true, selected});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(received(), wanted(all_names)) << "Nautilus";
    }
}

// Installing the verb changes no file type's default application, also
// after the desktop database is made again, and also over the entry of
// earlier versions that listed plain text.
TEST_F(DesktopEntry, TheVerbIsNoFileTypesDefault) {
    if (!zk::test::find_program("gio") || !zk::test::find_program("update-desktop-database"))
        GTEST_SKIP() << "gio or update-desktop-database is not installed";
    env_.set("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    const fs::path applications = root_ / "data" / "applications";
    const auto mime = [] {
        std::string all;
        for (const char* type : {"text/plain", "image/png", "application/pdf"})
            all += zk::test::run({"gio", "mime", type}, zk::test::ErrTo::Out).out;
        return all;
    };
    const auto rebuild = [&] {
        fs::create_directories(applications);
        EXPECT_EQ(zk::test::run({"update-desktop-database", applications.string()}, zk::test::ErrTo::Out).code, 0);
    };
    rebuild();
    const std::string before = mime();
    ASSERT_NE(before, "");
    // The earlier entry, already in the database.
    write_text(applications / "zentaruko-convert.desktop",
               "[Desktop Entry]\nType=Application\nName=Convert with Zentaruko\nExec=/bin/true %f\n"
               "MimeType=application/octet-stream;text/plain;\nNoDisplay=true\n");
    rebuild();
    ASSERT_TRUE(zk::register_file_manager_entry(true, program()));
    EXPECT_FALSE(fs::exists(applications / "zentaruko-convert.desktop"));
    EXPECT_EQ(mime(), before) << "with the database as it was";
    rebuild();
    EXPECT_EQ(mime(), before) << "with the database made again";
    EXPECT_EQ(read_text(applications / "mimeinfo.cache").find("zentaruko"), std::string::npos);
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
