#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <vector>
#include <stdexcept>
#include <thread>

#include "platform/crash.hpp"
#include "platform/log.hpp"
#include "platform/time_stamp.hpp"
#include "test_env.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempHome;

class Log : public TempHome {};
class TimeStamps : public TempHome {};

SystemTime at(std::int64_t secs, std::int64_t millis = 0) {
    return SystemTime(seconds(secs) + milliseconds(millis));
}

TEST(TimeStampParse, Table) {
    struct Case { const char* text; std::optional<std::uint64_t> value; };
    const Case cases[] = {
        {"0", 0}, {"42", 42}, {"+42", 42}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"-1", std::nullopt}, {"++1", std::nullopt}, {"12a", std::nullopt}, {" 12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_u64_decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(TimeStamps, WriteAndDue) {
    const fs::path stamp = root / "new" / "folder" / "update.stamp";
    write_time_stamp(stamp, at(1'700'000'000, 999));
    EXPECT_EQ(test::read_text(stamp), "1700000000");
    write_time_stamp(stamp, at(-5));
    EXPECT_EQ(test::read_text(stamp), "0") << "times before 1970 are written as 0";

    struct Case { const char* content; std::int64_t now; bool due; };
    const Case cases[] = {
        {"1000\n", 1099, false}, {"+1000", 1099, false}, {"1000", 1100, true},  // the limit itself is due
        {"1000", 999, true},                                                     // a stamp from the future
        {"-1000", 2000, true}, {"", 2000, true}, {"+", 2000, true}, {"1000x", 1001, true},
        {"18446744073709551616", 2000, true},
    };
    for (const auto& c : cases) {
        test::write_text(stamp, c.content);
        EXPECT_EQ(time_stamp_older_than(stamp, at(c.now), 100), c.due) << '"' << c.content << "\" at " << c.now;
    }
    EXPECT_TRUE(time_stamp_older_than(root / "missing", at(5), 100));

    // A link, a pipe or an endless device is no stamp, and never waited on.
    const fs::path planted = root / "planted.stamp";
    fs::create_symlink(stamp, planted);
    test::write_text(stamp, "1000");
    EXPECT_TRUE(time_stamp_older_than(planted, at(1001), 100));
    fs::remove(planted);
    ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    EXPECT_TRUE(time_stamp_older_than(planted, at(1001), 100));
    test::write_text(stamp, std::string(100, '0') + "1000");
    EXPECT_TRUE(time_stamp_older_than(stamp, at(1001), 100)) << "longer than any stamp";
}

// Mutation driver for the stamp reader: a stamp with bytes flipped, cut and
// repeated is due unless it still reads as a number of the past.
TEST_F(TimeStamps, MutatedStamps) {
    const fs::path stamp = root / "mutated.stamp";
    const std::string tokens[] = {"+", "-", " ", "\n", "0", "9", "x"};
    std::mt19937 rng(78);
    for (int i = 0; i < 1000; ++i) {
        const std::string text = test::mutate("1000", rng, tokens);
        test::write_text(stamp, text);
        const bool due = time_stamp_older_than(stamp, at(1050), 100);
        if (text.find_first_not_of("0123456789") != std::string::npos && text.find_first_not_of(" \n+0123456789") != std::string::npos)
            EXPECT_TRUE(due) << text;
    }
}

TEST(LogLine, FormatAndEscaping) {
    EXPECT_EQ(format_log_line("start v1.0.1", at(1'700'000'000, 7)), "[1700000000.007] start v1.0.1\n");
    EXPECT_EQ(format_log_line("x", at(-3)), "[0.000] x\n");
    // A name with a line feed cannot start a forged line of its own.
    EXPECT_EQ(format_log_line("problem: a\nb\n[1.000] panic: x", at(1)),
              "[1.000] problem: a\\nb\\n[1.000] panic: x\n");
    EXPECT_EQ(escape_log_text("tab\there\r\x1b[0m\x7f back\\slash"), "tab\there\\r\\x1b[0m\\x7f back\\\\slash");
    EXPECT_EQ(escape_log_text("Grüße 日本"), "Grüße 日本");
}

TEST(LogLine, RecentProblemTable) {
    struct Case { const char* line; bool recent; };
    const Case cases[] = {
        {"[1000.123] problem: disk full", true},
        {"[1000] problem: no milliseconds", true},
        {"[999.999] panic: one second earlier", false},
        {"[1001.000] panic: panicked at x", true},
        {"[1001.000] daemon ready", false},
        {"1001.000] problem: no bracket", false},
        {"[10a1.000] problem: letters", false},
        {"[1001.000]problem: no blank", false},
        {"[+1001.5] problem: plus sign", true},
        {"[.5] problem: empty seconds", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_recent_problem_line(1000, c.line), c.recent) << c.line;
}

TEST_F(Log, AppendsAndResetsPastTheLimit) {
    const fs::path log = state() / "zentaruko.log";
    EXPECT_EQ(log_file_path(), log);
    log_problem("first");
    const std::string one = test::read_text(log);
    EXPECT_TRUE(one.starts_with("[")) << one;
    EXPECT_TRUE(one.ends_with("] problem: first\n")) << one;

    test::write_text(log, std::string(LOG_SIZE_LIMIT, 'a'));
    append_log_line("kept");
    EXPECT_GT(fs::file_size(log), LOG_SIZE_LIMIT) << "exactly at the limit is appended to";

    test::write_text(log, std::string(LOG_SIZE_LIMIT + 1, 'a'));
    append_log_line("fresh");
    const std::string fresh = test::read_text(log);
    EXPECT_EQ(fresh.find('a'), std::string::npos);
    EXPECT_TRUE(fresh.ends_with("] fresh\n")) << fresh;
}

// A link or a pipe under the log's name is never written through nor
// waited on; a link to a big file is not taken for a big log either.
TEST_F(Log, NeverFollowsALinkOrWaitsOnAPipe) {
    fs::create_directories(state());
    const fs::path log = state() / "zentaruko.log";
    const fs::path target = root / "elsewhere.txt";
    test::write_text(target, std::string(LOG_SIZE_LIMIT + 10, 'k'));
    fs::create_symlink(target, log);
    log_problem("through a link");
    EXPECT_EQ(test::read_text(target), std::string(LOG_SIZE_LIMIT + 10, 'k'));
    EXPECT_TRUE(fs::is_symlink(log));
    fs::remove(log);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    log_problem("into a pipe");  // returns at once
    EXPECT_TRUE(fs::is_fifo(log));
}

TEST_F(Log, LinesOfManyProcessesStayWhole) {
    constexpr int WRITERS = 4, LINES = 200;
    std::vector<pid_t> kids;
    for (int w = 0; w < WRITERS; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string text(300, static_cast<char>('a' + w));
            for (int i = 0; i < LINES; ++i) append_log_line(text);
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    std::istringstream in(test::read_text(state() / "zentaruko.log"));
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const auto text = line.substr(line.find("] ") + 2);
        ASSERT_EQ(text, std::string(300, text[0])) << line;
    }
    EXPECT_EQ(lines, WRITERS * LINES);
}

TEST_F(Log, NothingWithoutAStateFolder) {
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    EXPECT_EQ(log_file_path(), std::nullopt);
    append_log_line("lost");
    EXPECT_FALSE(fs::exists(root / "tmp" / ("zentaruko-" + std::to_string(::geteuid()))));
}

// Runs `crash` in a forked child with the hook installed; returns the log.
std::string crash_log(const fs::path& log, void (*crash)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        install_crash_hook();
        crash();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own handler is the previous one: it reports and exits.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "the previous handler still ends the process";
#else
    EXPECT_TRUE(WIFSIGNALED(status)) << "the previous handler still ends the process";
#endif
    std::string text = test::read_text(log);
    std::error_code ec;
    fs::remove(log, ec);
    return text;
}

int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(Log, CrashHookWritesOnePanicLine) {
    const fs::path log = state() / "zentaruko.log";
    fs::create_directories(state());

    std::string text = crash_log(log, [] { panic("first line\nsecond line"); });
    EXPECT_EQ(count_lines(text), 1) << text;
    EXPECT_NE(text.find("] panic: panicked at "), std::string::npos) << text;
    EXPECT_NE(text.find("log_time_test.cpp:"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(": first line second line\n")) << text;

    // Thrown on a thread of its own, where nothing catches it.
    text = crash_log(log, [] { std::thread([] { throw std::runtime_error("boom"); }).join(); });
    EXPECT_EQ(count_lines(text), 1) << text;
    EXPECT_TRUE(text.ends_with("] panic: uncaught exception: boom\n")) << text;

    // The handler before ours still gets the description: it goes to standard error.
    EXPECT_DEATH(panic("broken\nrule"), "panicked at [^\n]*log_time_test\\.cpp:[0-9]+:[0-9]+:\nbroken\nrule");

    text = crash_log(log, [] { ::raise(SIGSEGV); });
    EXPECT_EQ(count_lines(text), 1) << text;
    EXPECT_NE(text.find("] panic: fatal signal SIGSEGV"), std::string::npos) << text;
    EXPECT_TRUE(is_recent_problem_line(0, text.substr(0, text.size() - 1)));
}

}  // namespace
}  // namespace zk
