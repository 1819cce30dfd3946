// The real `zentaruko` run as a terminal, a script or the file manager runs
// it: each mode's standard output, standard error and exit code, with its
// locks and files in a temporary HOME and XDG folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const std::string PROGRAM = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko").string();

std::string usage() { return test::read_text(fs::path(ZK_SOURCE_DIR) / "tests" / "desktop_modes" / "usage.txt"); }

struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code = 0;
};

Row usage_error(std::vector<std::string> args, const std::string& message) {
    return {std::move(args), "", "zentaruko: " + message + "\n\n" + usage() + "\n", 2};
}

class Modes : public test::TempDirTest {
protected:
    test::StreamsResult run(const std::vector<std::string>& args) { return run_program(PROGRAM, args); }
    test::StreamsResult run_program(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        test::StreamsOptions opt;
        opt.env = {{"HOME", dir.string()},
                   {"XDG_STATE_HOME", (dir / "state").string()},
                   {"XDG_CONFIG_HOME", (dir / "config").string()},
                   {"XDG_DATA_HOME", (dir / "data").string()},
                   {"XDG_RUNTIME_DIR", (dir / "run").string()},
                   {"DISPLAY", ""},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                   // A temporary folder of the test's own: a checkout under
                   // the system's would make the program a temporary copy.
                   {"TMPDIR", (dir / "tmp").string()}};
        return test::run_streams(argv, opt);
    }
    fs::path state() const { return dir / "state" / "zentaruko"; }
    // Holds a lock the way another process of the program would.
    int hold(const std::string& name) {
        fs::create_directories(state());
        int fd = ::open((state() / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }
};

TEST_F(Modes, PrintingModes) {
    const std::vector<Row> rows = {
        {{"--help"}, usage() + "\n", "", 0},
        {{"-h", "--whatever"}, usage() + "\n", "", 0},
        {{"-V"}, "zentaruko 1.0.1\n", "", 0},
        {{"--version"}, "zentaruko 1.0.1\n", "", 0},
        usage_error({"--x"}, "unknown option `--x`"),
        usage_error({"--"}, "unknown option `--`"),
        usage_error({"overlay", "--help"}, "unknown option `--help`"),
        usage_error({"--ring", "-1"}, "--ring needs a number"),
        usage_error({"overlay", "--ring"}, "--ring needs a number"),
        usage_error({"overlay", "--at", "5"}, "--at needs two integers"),
        usage_error({"edit"}, "edit needs a tool name"),
        usage_error({"ai-apps"}, "ai-apps needs connect, skills or remove"),
        {{"edit", "-psn_1", "nosuchtool", "a.png"}, "", "zentaruko: no editor called `nosuchtool`\n", 2},
        {{"ai-apps", "foo"}, "", "zentaruko: unknown action `foo`; use connect, refresh, skills or remove\n", 1},
        {{"uninstall"}, "", "zentaruko: no installation found\n", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        auto r = run(row.args);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.code, row.code);
    }
}

TEST_F(Modes, EveryStartIsLoggedWithItsArguments) {
    run({"-psn_9", "--version"});
    const std::string log = test::read_text(state() / "zentaruko.log");
    EXPECT_NE(log.find("] start v1.0.1 -psn_9 --version\n"), std::string::npos) << log;
}

TEST_F(Modes, AiAppsFailureIsLogged) {
    run({"ai-apps", "foo"});
    const std::string log = test::read_text(state() / "zentaruko.log");
    EXPECT_NE(log.find("] ai-apps foo: unknown action `foo`; use connect, refresh, skills or remove\n"), std::string::npos) << log;
}

TEST_F(Modes, EditorHoldsItsBusyLockOnlyWhileItRuns) {
    auto r = run({"edit", "nosuchtool", "a.png"});
    EXPECT_EQ(r.code, 2);
    for (const auto& name : test::folder_names(state())) EXPECT_FALSE(name.starts_with("wheel-busy-")) << name;
}

TEST_F(Modes, SecondSettingsRunRaisesTheFirst) {
    const int fd = hold("settings");
    auto r = run({"settings"});
    ::close(fd);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(state() / "settings.raise"));
    EXPECT_EQ(fs::file_size(state() / "settings.raise"), 0u);
}

// The settings mode brings autostart in line with `launch_at_login` first,
// for the installed program only (here the settings window already runs).
TEST_F(Modes, SettingsKeepAutostartInLine) {
    const fs::path entry = dir / "config" / "autostart" / "zentaruko.desktop";
    const fs::path settings = dir / "config" / "zentaruko" / "settings.toml";
    const int fd = hold("settings");

    run({"settings"});  // no settings file: on by default
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(test::read_text(entry).find("Exec=\"" + PROGRAM + "\" daemon\n"), std::string::npos);

    test::write_text(settings, "version = 2\nlaunch_at_login = false\n");
    run({"settings"});
    EXPECT_FALSE(fs::exists(entry));
    run({"settings"});  // off and absent: nothing is written
    EXPECT_FALSE(fs::exists(entry));

    // One bad value: the file says nothing usable, so nothing changes, and
    // the log says why.
    test::write_text(settings, "version = 2\nlaunch_at_login = false\nlanguage = \"EN\"\n");
    run({"settings"});
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NE(test::read_text(state() / "zentaruko.log").find("problem: autostart left as it is: "),
              std::string::npos);
    test::write_text(settings, "version = 2\n");
    run({"settings"});
    ASSERT_TRUE(fs::exists(entry));
    test::write_text(settings, "version = 2\nlaunch_at_login = 3\n");
    run({"settings"});
    EXPECT_TRUE(fs::exists(entry)) << "an unreadable file does not switch it off either";
    test::write_text(settings, "version = 2\nlaunch_at_login = false\n");
    run({"settings"});
    EXPECT_FALSE(fs::exists(entry));

    // A copy run from the temporary folder leaves autostart alone.
    fs::remove(entry);
    fs::create_directories(dir / "tmp");
    fs::copy_file(PROGRAM, dir / "tmp" / "zentaruko");
    test::write_text(settings, "version = 2\nlaunch_at_login = true\n");
    run_program((dir / "tmp" / "zentaruko").string(), {"settings"});
    EXPECT_FALSE(fs::exists(entry));

    // Installed elsewhere: this copy leaves autostart alone.
    fs::create_directories(dir / "installed");
    test::write_text(dir / "installed" / "zentaruko", "");
    test::write_text(dir / "data" / "zentaruko" / "installation",
                     "[Installation]\nDir=" + (dir / "installed").string() + "\nVersion=1.0.1\nBuild=1\n");
    test::write_text(settings, "version = 2\nlaunch_at_login = true\n");
    run({"settings"});
    EXPECT_FALSE(fs::exists(entry));
    ::close(fd);
}

TEST_F(Modes, FilelessOverlaysAreSingleInstance) {
    const int fd = hold("overlay");
    for (const auto& args : {std::vector<std::string>{"overlay"}, {"overlay", "--selection"}, {"--at", "10", "20"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    ::close(fd);
}

TEST_F(Modes, InstanceLockErrorIsReported) {
    // The state folder is a file: no lock can be made there.
    fs::create_directories(dir / "state");
    test::write_text(state(), "not a folder");
    auto r = run({"overlay"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("zentaruko: cannot take instance lock: ")) << r.err;
}

}  // namespace

// Without a display a window program says so and ends: it must not run an
// unseen window that holds its lock, nor remember OpenGL as broken.
TEST_F(Modes, WithoutADisplayWindowsFailAndEnd) {
    const fs::path picture = dir / "pic a.png";
    test::write_text(picture, "");
    for (const auto& args : {std::vector<std::string>{"settings"}, {"edit", "crop", picture.string()}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.starts_with("zentaruko: cannot start the video system: ")) << r.err;
        EXPECT_FALSE(fs::exists(state() / "renderer-software"));
    }
    const int fd = hold("settings");  // free again once the window failed
    ::close(fd);
}
