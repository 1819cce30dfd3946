// The real `zentaruko ai-apps`: standard output, standard error, the log
// line and the exit code, in a private home.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Both paths point into the build tree, so the tests need the two programs built first. CLI is
// never started here; its path is what `connect` has to write into the settings.
const std::string PROGRAM = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko").string();
const std::string CLI = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli").string();

class Program : public test::TempDirTest {
protected:
    // Folder variables are either set below the test's own folder or emptied, so settings of the
    // person running the tests don't steer the program.
    test::StreamsResult run(const std::string& action, const std::string& home_var) {
        test::StreamsOptions opt;
        opt.env = {{"HOME", home_var},
                   {"XDG_STATE_HOME", (dir / "state").string()},
                   {"XDG_CONFIG_HOME", ""},
                   {"XDG_DATA_HOME", (dir / "data").string()},
                   {"CODEX_HOME", ""},
                   {"COPILOT_HOME", ""},
                   {"CLAUDE_CONFIG_DIR", ""},
                   {"PATH", "/usr/bin:/bin"},
                   {"DISPLAY", ""}};
        return test::run_streams({PROGRAM, "ai-apps", action}, opt);
    }
    // The log lies under XDG_STATE_HOME, not HOME, so it can be read even for the row that runs
    // with an empty home.
    std::string log() const { return test::read_text(dir / "state" / "zentaruko" / "zentaruko.log"); }
};

TEST_F(Program, SuccessGoesToStandardOutput) {
    // The command-line program is found beside the desktop program.
    test::write_text(dir / ".cursor" / "extensions.json", "[]");
    // The `.cursor` folder is the one app trace in this home, which is why the output is exactly
    // one line.
    auto r = run("connect", dir.string());
    EXPECT_EQ(r.out, "Cursor: connected\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(test::read_text(dir / ".cursor" / "mcp.json").find("\"command\": \"" + CLI + "\""), std::string::npos);
    r = run("remove", dir.string());
    EXPECT_EQ(r.out, "removed from 1 settings files\n");
    EXPECT_EQ(r.code, 0);
}

TEST_F(Program, FailureGoesToStandardErrorAndTheLog) {
    // The second row shows that actions are matched with their case: `Remove` is not `remove`,
    // although the home is valid.
    const struct {
        std::string action, home, message;
    } rows[] = {
        {"connect", "", "no home folder"},
        {"Remove", dir.string(), "unknown action `Remove`; use connect, refresh, skills or remove"},
    };
    for (const auto& row : rows) {
        auto r = run(row.action, row.home);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zentaruko: " + row.message + "\n");
        EXPECT_EQ(r.code, 1);
        // The leading "] " pins the text right behind the log line's bracketed prefix, and the
        // newline pins its end.
        EXPECT_NE(log().find("] ai-apps " + row.action + ": " + row.message + "\n"), std::string::npos) << log();
    }
}

}  // namespace
}  // namespace zk
