// `zentaruko uninstall` in a temporary HOME: every entry and program file
// goes, our own running programs are ended, and nothing else is touched,
// also when the installation shares its folder with other programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include "core/ai_apps/skills.hpp"
#include "desktop/uninstall/uninstall.hpp"
#include "setup/removal/removal.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

const fs::path PROGRAM = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko";

class Uninstall : public test::TempDirTest {
protected:
    void SetUp() override {
        env_.set("HOME", dir.string());
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
        env_.set("XDG_DATA_HOME", (dir / "data").string());
        env_.set("XDG_RUNTIME_DIR", (dir / "run").string());
        // A resident process here runs without a display or bus and makes
        // no update checks.
        env_.set("DISPLAY", "");
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
        env_.set("SUDO_UID", std::nullopt);
        fs::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        test::write_text(dir / "config" / "zentaruko" / "settings.toml", "version = 2\ncheck_updates = false\n");
    }
    void TearDown() override {
        for (pid_t p : started_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }

    // The program files of an installation in `folder`, with its entries.
    void install(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(PROGRAM, installed_program(folder), fs::copy_options::overwrite_existing);
        fs::copy_file("/bin/sleep", folder / "zentaruko-cli");
        // The modules the programs load from beside themselves.
        for (const char* module : {"zentaruko-cli-work.so", "zentaruko-office-worker.so", "zentaruko-exr.so"})
            test::write_text(folder / module, "x");
        test::write_text(folder / "THIRD-PARTY-NOTICES.txt", "x");
        ASSERT_TRUE(write_installation_record({"1.0.1", "7", folder}));
        ASSERT_TRUE(set_autostart(true, installed_program(folder)));
        ASSERT_TRUE(register_file_manager_entry(true, installed_program(folder)));
        if (folder != dir / ".local" / "bin") {
            ASSERT_TRUE(link_into_user_bin(installed_program(folder), "zentaruko"));
        }
        test::write_text(dir / "data" / "applications" / "zentaruko.desktop", "[Desktop Entry]\n");
        ASSERT_TRUE(install_logo_icon());
        ASSERT_TRUE(find_installation());
    }
    pid_t run_in_background(const fs::path& program, const std::string& arg = "120") {
        pid_t p = test::start_program({program.string(), arg});
        started_.push_back(p);
        return p;
    }
    test::StreamsResult uninstall() { return test::run_streams({PROGRAM.string(), "uninstall"}); }
    static bool gone_within(const fs::path& p, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (fs::exists(p)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    // The exit status once it has ended within the limit, or none.
    static std::optional<int> ended_within(pid_t p, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(p, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return status;
    }

    test::EnvGuard env_;
    std::vector<pid_t> started_;
};

TEST_F(Uninstall, RemovesEveryEntryAndFile) {
    const fs::path folder = dir / "apps" / "Zentaruko";
    install(folder);
    const pid_t ours = run_in_background(folder / "zentaruko-cli");
    // The installed resident process: it hears the quit signal and ends by itself.
    const pid_t daemon = run_in_background(installed_program(folder), "daemon");
    const fs::path log = dir / "state" / "zentaruko" / "zentaruko.log";
    for (int i = 0; i < 200 && test::read_text(log).find("daemon ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(test::read_text(log).find("daemon ready"), std::string::npos);

    auto r = uninstall();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto daemon_status = ended_within(daemon, 2s);
    ASSERT_TRUE(daemon_status);
    EXPECT_TRUE(WIFEXITED(*daemon_status) && WEXITSTATUS(*daemon_status) == 0);
    // What did not end in time was ended.
    auto ours_status = ended_within(ours, 2s);
    ASSERT_TRUE(ours_status);
    EXPECT_TRUE(WIFSIGNALED(*ours_status));
    EXPECT_FALSE(fs::exists(*autostart_entry_path()));
    EXPECT_FALSE(fs::exists(*file_manager_entry_path()));
    EXPECT_FALSE(fs::exists(*installation_record_path()));
    EXPECT_FALSE(fs::exists(dir / "data" / "applications" / "zentaruko.desktop"));
    EXPECT_FALSE(fs::is_symlink(dir / ".local" / "bin" / "zentaruko"));
    // The folders made for the record and the icon alone go with them.
    EXPECT_FALSE(fs::exists(dir / "data" / "zentaruko"));
    EXPECT_FALSE(fs::exists(dir / "data" / "icons" / "hicolor"));
    // The running program's own file goes too; the settings stay.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(dir / "apps"));
    EXPECT_TRUE(fs::exists(dir / "config" / "zentaruko" / "settings.toml"));

    auto again = uninstall();
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "zentaruko: no installation found\n");
}

// Started from the app menu's action (a display, no terminal), nothing is
// removed until the user says Remove in the dialog, which uses the wizard's
// words; a dialog that cannot be shown removes nothing either.
TEST_F(Uninstall, FromTheMenuItAsksFirst) {
    const fs::path folder = dir / "apps" / "Zentaruko";
    install(folder);
    const fs::path bin = dir / "fake-bin";
    const auto zenity = [&](const std::string& answer) {
        test::write_script(bin / "zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                               (dir / "zenity-args").string() + "'\n" + answer);
    };
    const char* path = std::getenv("PATH");
    env_.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    env_.set("DISPLAY", ":99");
    env_.set("LANGUAGE", "en");
    env_.set("LANG", "C.UTF-8");
    env_.set("LC_ALL", std::nullopt);
    zenity("exit 1\n");
    auto r = uninstall();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zentaruko: uninstall cancelled\n");
    EXPECT_TRUE(find_installation());
    EXPECT_TRUE(fs::exists(installed_program(folder)));
    EXPECT_EQ(test::read_text(dir / "zenity-args"),
              "--question\n--no-markup\n--title=Zentaruko\n--text=Remove Zentaruko?\n\nThe program, its shortcuts, the "
              "start-at-login entry and the right-click menu entry will be removed. Your settings stay in case you "
              "install it again.\n--ok-label=Remove\n--cancel-label=Cancel\n");

    env_.set("PATH", bin.string());  // no zenity at all
    fs::remove(bin / "zenity");
    r = uninstall();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zentaruko: uninstall not confirmed: zenity is not installed to ask\n");
    EXPECT_TRUE(find_installation());

    env_.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    zenity("exit 0\n");
    r = uninstall();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(find_installation());
}

// Installed straight into ~/.local/bin: only our programs are ended and
// deleted; another program there keeps running and keeps its file.
TEST_F(Uninstall, SharedFolderKeepsOtherPrograms) {
    const fs::path bin = dir / ".local" / "bin";
    install(bin);
    fs::copy_file("/bin/sleep", bin / "other-tool");
    const pid_t other = run_in_background(bin / "other-tool");
    const pid_t ours = run_in_background(bin / "zentaruko-cli");
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(own_program_processes(bin).size(), 1u);

    auto r = uninstall();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ended_within(ours, 2s));
    EXPECT_TRUE(gone_within(bin / "zentaruko", 15s));
    EXPECT_TRUE(gone_within(bin / "zentaruko-cli", 2s));
    EXPECT_TRUE(test::process_running(other));
    EXPECT_TRUE(fs::exists(bin / "other-tool"));
}

TEST_F(Uninstall, TakesTheProgramOutOfTheAiApps) {
    const fs::path folder = dir / "apps" / "Zentaruko";
    install(folder);
    const std::string cli = (folder / "zentaruko-cli").string();
    const fs::path cursor = dir / ".cursor" / "mcp.json";
    test::write_text(cursor, R"({"mcpServers": {"other": {"command": "o"}, "zentaruko": {"command": ")" + cli + "\"}}}");
    const fs::path skill = dir / ".claude" / "skills" / "zentaruko" / "SKILL.md";
    test::write_text(skill, SKILLS[0].text);
    const fs::path agents_skill = dir / ".agents" / "skills" / "zentaruko" / "SKILL.md";
    test::write_text(agents_skill, SKILLS[0].text);
    const fs::path own_skill = dir / ".agents" / "skills" / "mine" / "SKILL.md";
    test::write_text(own_skill, "my own");
    // Another program's icon keeps the icon folders.
    test::write_text(dir / "data" / "icons" / "hicolor" / "256x256" / "apps" / "other.png", "png");
    auto r = uninstall();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::read_text(cursor), "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"o\"\n    }\n  }\n}\n");
    EXPECT_FALSE(fs::exists(skill));
    // Skill roots left empty go; one holding a skill of the user's stays.
    EXPECT_FALSE(fs::exists(dir / ".claude" / "skills"));
    EXPECT_FALSE(fs::exists(agents_skill.parent_path()));
    EXPECT_EQ(test::read_text(own_skill), "my own");
    EXPECT_TRUE(fs::exists(dir / "data" / "icons" / "hicolor" / "256x256" / "apps" / "other.png"));
    EXPECT_EQ(test::read_text(dir / "state" / "zentaruko" / "zentaruko.log").find("uninstall: ai apps"), std::string::npos);
    EXPECT_TRUE(gone_within(folder, 15s));
}

}  // namespace
