// Mutation driver for the problem report's reading of the log: log texts
// with bytes flipped, cut, repeated and line tokens put in, under a fixed
// seed. Every mutant gives a report within its limits and a mail link of at
// most 1,800 plain bytes, never a crash.
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "tests/support/mutation.hpp"
#include "ui/settings_window/report_model.hpp"

namespace zk {
namespace {

constexpr std::uint64_t NOW = 1'700'000'000;

TEST(ReportMutation, EveryMutantGivesAReportWithinItsLimits) {
    std::string log;
    for (int i = 0; i < 30; ++i)
        log += fmt::format("[{}.{:03}] {}: step {} of the job\n", NOW - 1000 * i, i, i % 3 ? "problem" : "start", i);
    log += "[1.000] panic: long ago\r\n[abc] problem: no time\n]] problem: \xe6\x97\xa5\xe6\x9c\xac\n";
    const std::string tokens[] = {"\n", "\r\n", "[", "]", "] ", "problem: ", "panic: ", ".", "[1700000000.000] ",
                                  "\xff", "\xe6\x97", "%"};
    std::mt19937 rng(71);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = to_valid_utf8(test::mutate(log, rng, tokens));
        const ReportData report = build_report_data(text, NOW, Language::English);
        ASSERT_LE(report.problems.size(), REPORT_PROBLEM_LINES);
        ASSERT_LE(report.log_tail.size(), REPORT_LOG_LINES);
        ASSERT_LE(report.problems.size(), report.count);
        ASSERT_LE(report.count, log_lines(text).size());
        const std::string body = build_report_body(report);
        ASSERT_TRUE(is_valid_utf8(body));
        const std::string link = report_mail_link(report);
        ASSERT_LE(link.size(), MAIL_LINK_MAX_BYTES) << text;
        for (unsigned char c : link) ASSERT_TRUE(c > ' ' && c < 0x7f) << text;
    }
}

}  // namespace
}  // namespace zk
