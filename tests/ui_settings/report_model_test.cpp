// The problem report: the seven-day count, the tails of 20 problem lines and
// 40 log lines, the body, percent-encoding and the mail link's cut.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "platform/text.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/settings_window/report_model.hpp"

namespace zk {
namespace {

constexpr std::uint64_t NOW = 1'700'000'000;
constexpr std::uint64_t DAY = 24 * 3600;

std::string line(std::uint64_t at, std::string_view text) { return fmt::format("[{}.123] {}", at, text); }

std::string log_of(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string out;
    for (const auto& l : lines) out += l + std::string(end);
    return out;
}

TEST(ProblemReport, SevenDayCount) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::uint64_t now;
        std::size_t count;
    } cases[] = {
        {"empty log", {}, NOW, 0},
        {"a problem and a panic today", {line(NOW - 60, "problem: a"), line(NOW, "panic: b")}, NOW, 2},
        {"exactly seven days old", {line(NOW - 7 * DAY, "problem: a")}, NOW, 1},
        {"eight days old", {line(NOW - 8 * DAY, "problem: a")}, NOW, 0},
        {"other lines", {line(NOW, "update: checked"), line(NOW, "a problem: not at the start"), "problem: no stamp"}, NOW, 0},
        {"a clock before seven days after 1970", {line(0, "problem: a"), line(5, "panic: b")}, 3 * DAY, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_recent_problems(log_of(c.lines), c.now).count, c.count);
    }
}

TEST(ProblemReport, TwentyProblemsAndFortyLogLinesAreKept) {
    std::vector<std::string> lines;
    lines.push_back(line(NOW - 8 * DAY, "problem: old"));
    for (int i = 0; i < 25; ++i) lines.push_back(line(NOW - 100 + i, fmt::format("problem: p{}", i)));
    for (int i = 0; i < 30; ++i) lines.push_back(line(NOW, fmt::format("info {}", i)));
    for (const char* end : {"\n", "\r\n"}) {
        const ReportData r = build_report_data(log_of(lines, end), NOW, Language::English);
        EXPECT_EQ(r.count, 25u);
        ASSERT_EQ(r.problems.size(), 20u);
        EXPECT_EQ(r.problems.front(), line(NOW - 95, "problem: p5"));
        EXPECT_EQ(r.problems.back(), line(NOW - 76, "problem: p24"));
        ASSERT_EQ(r.log_tail.size(), 40u);
        EXPECT_EQ(r.log_tail.front(), line(NOW - 85, "problem: p15"));
        EXPECT_EQ(r.log_tail.back(), line(NOW, "info 29"));
        const std::string body = build_report_body(r);
        EXPECT_TRUE(body.starts_with("Please describe what went wrong:\n\n\nProblems recorded in the last 7 days: 25\n" +
                                     line(NOW - 95, "problem: p5") + "\n"))
            << body;
        EXPECT_NE(body.find(line(NOW - 76, "problem: p24") + "\n\nZentaruko 1.0.1\nlinux x86_64\n\nLog:\n" +
                            line(NOW - 85, "problem: p15") + "\n"),
                  std::string::npos);
        EXPECT_TRUE(body.ends_with(line(NOW, "info 29")));
    }
    // An old problem is neither counted nor listed but stays in the log tail.
    lines.resize(10);
    const ReportData r = build_report_data(log_of(lines), NOW, Language::English);
    EXPECT_EQ(r.count, 9u);
    EXPECT_EQ(r.log_tail.front(), line(NOW - 8 * DAY, "problem: old"));
}

TEST(ProblemReport, BodyWithoutLogOrProblems) {
    const ReportData empty = build_report_data("", NOW, Language::German);
    EXPECT_EQ(empty.subject, "Zentaruko 1.0.1 on linux x86_64: problem report");
    EXPECT_EQ(build_report_body(empty), empty.prompt + "\n\n\nZentaruko 1.0.1\nlinux x86_64");
    EXPECT_NE(empty.prompt, build_report_data("", NOW, Language::English).prompt);
    const ReportData quiet = build_report_data(line(NOW, "started"), NOW, Language::English);
    EXPECT_EQ(build_report_body(quiet),
              "Please describe what went wrong:\n\n\nZentaruko 1.0.1\nlinux x86_64\n\nLog:\n" + line(NOW, "started"));
}

TEST(ProblemReport, PercentEncoding) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b:c", "a%20b%3Ac"},
        {"x\ny", "x%0D%0Ay"},
        {"x\r\ny", "x%0D%0D%0Ay"},
        {"é日", "%C3%A9%E6%97%A5"},
        {"?&=%+/", "%3F%26%3D%25%2B%2F"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
    EXPECT_EQ(percent_encode("Zentaruko 1.0.1 on linux x86_64: problem report"),
              "Zentaruko%201.0.1%20on%20linux%20x86_64%3A%20problem%20report");
}

TEST(ProblemReport, MailLinkDropsOldestLogThenProblemLinesToFit) {
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back(line(NOW, fmt::format("problem: {} {}", i, std::string(40, 'p'))));
    for (int i = 0; i < 40; ++i) lines.push_back(line(NOW, fmt::format("info {} {}", i, std::string(40, 'i'))));
    const ReportData full = build_report_data(log_of(lines), NOW, Language::English);
    const std::string link = report_mail_link(full);
    EXPECT_LE(link.size(), MAIL_LINK_MAX_BYTES);
    EXPECT_TRUE(link.starts_with("mailto:" + std::string(SUPPORT_ADDRESS) +
                                 "?subject=Zentaruko%201.0.1%20on%20linux%20x86_64%3A%20problem%20report&body="));
    EXPECT_NE(link.find(percent_encode("Zentaruko 1.0.1\nlinux x86_64")), std::string::npos) << "the header stays";
    EXPECT_NE(link.find(percent_encode(full.prompt)), std::string::npos) << "the prompt stays";
    EXPECT_EQ(link.find("info"), std::string::npos) << "the log lines go first";
    EXPECT_EQ(link.find(percent_encode(full.problems.front())), std::string::npos) << "then the oldest problems";
    EXPECT_NE(link.find(percent_encode(full.problems.back())), std::string::npos);
    // The longest that fits: one more problem line would not.
    ReportData more = full;
    more.log_tail.clear();
    while (!more.problems.empty() && link.find(percent_encode(more.problems.front())) == std::string::npos)
        more.problems.pop_front();
    ASSERT_FALSE(more.problems.empty());
    EXPECT_EQ(report_mail_link(more), link);
    EXPECT_EQ(build_report_body(full).size() > MAIL_LINK_MAX_BYTES, true) << "Copy log keeps the full body";

    // Nothing but prompt and header left, still too long: the long link,
    // with prompt and header whole.
    ReportData bare = build_report_data(log_of({line(NOW, "problem: one")}), NOW, Language::English);
    bare.header = std::string(1200, 'h');
    for (int i = 0; i < 30; ++i) bare.header += "日本語";
    const std::string long_link = report_mail_link(bare, "a@b.c");
    EXPECT_GT(long_link.size(), MAIL_LINK_MAX_BYTES);
    ReportData kept = bare;
    kept.problems.clear();
    kept.log_tail.clear();
    EXPECT_EQ(long_link, "mailto:a@b.c?subject=" + percent_encode(bare.subject) + "&body=" +
                             percent_encode(build_report_body(kept)));
}

// The log as the form reads it: never through a link (another user could
// point it anywhere), never a file past the cap, bad bytes replaced.
TEST(ProblemReport, TheLogIsReadSafely) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", dir.path().string());
    const fs::path log = dir.path() / "zentaruko" / "zentaruko.log";

    ReportData none = read_report_data(NOW, Language::English);
    EXPECT_FALSE(none.log_file) << "no log: no path line, no folder button";
    EXPECT_TRUE(none.log_tail.empty());
    EXPECT_EQ(build_report_body(none), none.prompt + "\n\n\n" + none.header);

    test::write_text(log, line(NOW, "problem: bad \xff byte") + "\n");
    ReportData read = read_report_data(NOW, Language::English);
    EXPECT_EQ(read.log_file, log);
    EXPECT_EQ(read.count, 1u);
    ASSERT_EQ(read.log_tail.size(), 1u);
    EXPECT_EQ(read.log_tail[0], line(NOW, "problem: bad \xEF\xBF\xBD byte"));

    const fs::path elsewhere = dir.path() / "elsewhere.txt";
    test::write_text(elsewhere, line(NOW, "problem: not the log") + "\n");
    fs::remove(log);
    fs::create_symlink(elsewhere, log);
    ReportData linked = read_report_data(NOW, Language::English);
    EXPECT_FALSE(linked.log_file);
    EXPECT_EQ(linked.count, 0u);

    fs::remove(log);
    test::write_text(log, std::string(REPORT_LOG_READ_LIMIT + 1, 'x'));
    EXPECT_FALSE(read_report_data(NOW, Language::English).log_file);
}

}  // namespace
}  // namespace zk
