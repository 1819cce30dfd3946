// Mutation driver for the subtitle reader: SubRip and WebVTT samples (and a
// UTF-16 one) mutated under a fixed seed into every target format; each
// mutant gives output or a message, and SubRip or WebVTT output reads back
// with every cue it wrote.
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "core/subtitle/subtitle.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

// Every cue written ends with one blank line; nothing else holds one.
std::size_t blank_lines(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string_view::npos; at = text.find("\n\n", at + 2)) ++n;
    return n;
}

TEST(SubtitleMutation, EveryMutantConvertsOrFails) {
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> {\\an8}there\r\n\r\n2\r\n00:00:03,000 --> "
                            "00:00:04,000\r\nSecond &amp; line\r\n";
    const std::string vtt = "WEBVTT\n\nNOTE x\n\nid\n00:01.000 --> 00:02.000 align:start\n<v A>Hi</v>\n\n"
                            "01:00:00.000 --> 01:00:01.000\n\xE4\xB8\xAD\n\n"
                            "00:04.000 --> 00:05.000\n<00:00:04.000><c>&nbsp;</c>\nx<00:00:04.500>y\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("1\n00:00:01,000 --> 00:00:02,000\nA\n")) utf16 += std::string{c, '\0'};
    const std::string samples[] = {srt, vtt, utf16};
    const std::string tokens[] = {"-->", "\n",   "\r\n", ":",      ",",      ".",       "<",
                                  ">",   "</i>", "{",    "}",      "99:99:99,999", "WEBVTT", "<00:00:01.000>",
                                  "&nbsp;", "&lrm;", "<b>", "\xC2\xA0"};
    std::mt19937 rng(27);
    for (int i = 0; i < 20000; ++i) {
        const std::string input = test::mutate(samples[i % std::size(samples)], rng, tokens);
        const auto target = static_cast<SubtitleFormat>(i % 3);
        auto out = convert_subtitles(input, target);
        if (!out) {
            EXPECT_FALSE(out.error().empty());
            continue;
        }
        if (target == SubtitleFormat::PlainText) continue;
        const auto again = convert_subtitles(*out, SubtitleFormat::SubRip);
        ASSERT_TRUE(again) << "mutant " << i << " wrote a file that does not read back:\n" << *out;
        const std::size_t written = blank_lines(*out) - (target == SubtitleFormat::WebVtt ? 1 : 0);
        ASSERT_EQ(blank_lines(*again), written) << "mutant " << i << " lost cues when read back:\n" << *out;
    }
}

}  // namespace
}  // namespace zk
