#include "core/subtitle/subtitle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zk {
namespace {

std::string convert_ok(std::string_view in, SubtitleFormat target) {
    auto r = convert_subtitles(in, target);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or("");
}

TEST(CueTime, ParsesAndRefuses) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> ms;
    };
    const Case cases[] = {
        {"00:01.5", 1500},
        {"00:02.25", 2250},
        {"00:00:00,005", 5},
        {"00:00:00.05", 50},
        {"01:02:03,456", 3'723'456},
        {"00:75.000", 75'000},  // no upper limit on seconds
        {"123:00:00.000", 442'800'000},
        {"00:01", std::nullopt},  // no fraction
        {"00:01.1234", std::nullopt},
        {"00:01.", std::nullopt},
        {"00:01.5x", std::nullopt},
        {"01.500", std::nullopt},  // one number only
        {"1:2:3:4.000", std::nullopt},
        {"a:01.000", std::nullopt},
        {"00::01.000", std::nullopt},
        {"99999999999999999999:00.000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cue_time(c.text), c.ms) << c.text;
}

TEST(CueTime, Formats) {
    EXPECT_EQ(format_cue_time(3'723'456, ','), "01:02:03,456");
    EXPECT_EQ(format_cue_time(5, '.'), "00:00:00.005");
    EXPECT_EQ(format_cue_time(100ull * 3'600'000 + 1, ','), "100:00:00,001");
    EXPECT_EQ(format_cue_time(1234ull * 3'600'000, '.'), "1234:00:00.000");
}

TEST(CleanCueText, TagsAndBraces) {
    struct Case {
        const char* in;
        const char* kept;
        const char* plain;
    };
    const Case cases[] = {
        {"<font color=\"#ff0000\">red</font>", "red", "red"},
        {"<i>it</i> <b>b</b> <u>u</u>", "<i>it</i> <b>b</b> <u>u</u>", "it b u"},
        {"<I>x</I>", "x", "x"},  // case-sensitive
        {"<i class=\"a\">x</i>", "x</i>", "x"},
        {"<c.yellow>y</c> <v Bob>hi</v>", "y hi", "y hi"},
        {"a<00:00:01.000>b", "ab", "ab"},
        {"1 <2 and 3> 2", "1 <2 and 3> 2", "1 <2 and 3> 2"},
        {"a < b", "a < b", "a < b"},
        {"<i>open", "<i>open", "open"},
        {"x <b unterminated", "x <b unterminated", "x <b unterminated"},
        {"{\\an8}top", "top", "top"},
        {"{note} kept", "{note} kept", "{note} kept"},
        {"{unclosed <i>x</i>", "{unclosed <i>x</i>", "{unclosed <i>x</i>"},
        // The letter and digit edges; a ":" after the ">" makes no time tag.
        {"<a><z><A><Z>x", "x", "x"},
        {"a<9:00.000>b", "ab", "ab"},
        {"<3>:)", "<3>:)", "<3>:)"},
        {"<-:->", "<-:->", "<-:->"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_cue_text(c.in, true), c.kept) << c.in;
        EXPECT_EQ(clean_cue_text(c.in, false), c.plain) << c.in;
    }
}

TEST(ParseCues, BlocksHeadersAndSettings) {
    const std::string vtt =
        "WEBVTT - title\n\nNOTE a note --> not a cue\n\nSTYLE\n::cue { color: red }\n\n"
        "intro\n00:01.000 --> 00:02.500 align:start position:10%\nHello &amp;lt; &lt;i&gt;x&lt;/i&gt;\nline 2\n\n"
        "00:03.000 --> bad\nskipped\n\n"
        "00:04.000 --> 00:05.000\n   \n";
    auto cues = parse_subtitle_cues(vtt);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].start_ms, 1000u);
    EXPECT_EQ(cues[0].end_ms, 2500u);
    EXPECT_EQ(cues[0].text, "Hello &lt; <i>x</i>\nline 2");
}

TEST(Convert, SrtWithCrlfAndBomToVtt) {
    const std::string srt =
        "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n"
        "2\r\n00:00:03,000 --> 00:00:04,000\r\n<i>World</i> & 1 < 2 > 0\r\n";
    EXPECT_EQ(convert_ok(srt, SubtitleFormat::WebVtt),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n"
              "00:00:03.000 --> 00:00:04.000\n<i>World</i> &amp; 1 &lt; 2 > 0\n\n");
}

TEST(Convert, VttEntitiesBecomePlainSrt) {
    const std::string vtt = "WEBVTT\n\n00:01.5 --> 00:02.25 line:0\nTom &amp; Jerry &lt;i&gt;run&lt;/i&gt;\n";
    EXPECT_EQ(convert_ok(vtt, SubtitleFormat::SubRip), "1\n00:00:01,500 --> 00:00:02,250\nTom & Jerry <i>run</i>\n\n");
}

TEST(Convert, SrtKeepsEntitiesAsWritten) {
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nA &amp; B\n";
    EXPECT_EQ(convert_ok(srt, SubtitleFormat::SubRip), "1\n00:00:01,000 --> 00:00:02,000\nA &amp; B\n\n");
}

TEST(Convert, PlainTextDropsTagsAndRepeats) {
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\n<i>Same line</i>\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\n  Same line  \n{\\an8}<font color=red>Next</font>\n\n"
        "3\n00:00:03,000 --> 00:00:04,000\nSame line\n";
    EXPECT_EQ(convert_ok(srt, SubtitleFormat::PlainText), "Same line\nNext\nSame line\n");
}

TEST(Convert, BlankCueDroppedNumberingContinues) {
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\n\n"  // timing line with no text
        "3\n00:00:03,000 --> 00:00:04,000\nThree\n\n"
        "4\n00:00:04,000 --> 00:00:05,000\n\t \u00A0\n";
    EXPECT_EQ(convert_ok(srt, SubtitleFormat::SubRip),
              "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nThree\n\n");
}

// Timing tags and entities alone show nothing: such a cue is not written
// (or SubRip would hold an empty cue that no reader takes back), a line
// left blank by them goes, and a file of nothing else has no subtitles.
TEST(Convert, CueEmptyOnceCleanedIsDropped) {
    const std::string vtt =
        "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n\n"
        "00:04.000 --> 00:05.000\n<00:00:04.000><c.yellow>&nbsp;</c> <i></i>\n\n"
        "00:06.000 --> 00:07.000\nTop<00:00:06.500>\n<00:00:06.700>\nBottom\n";
    EXPECT_EQ(convert_ok(vtt, SubtitleFormat::SubRip),
              "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:06,000 --> 00:00:07,000\nTop\nBottom\n\n");
    EXPECT_EQ(convert_ok(vtt, SubtitleFormat::WebVtt),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:06.000 --> 00:00:07.000\nTop\nBottom\n\n");
    for (const auto target : {SubtitleFormat::SubRip, SubtitleFormat::WebVtt, SubtitleFormat::PlainText}) {
        const auto r = convert_subtitles("WEBVTT\n\n00:04.000 --> 00:05.000\n<00:00:04.000>&nbsp; &nbsp;\n", target);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "no subtitles found in this file");
    }
}

TEST(Convert, LongHours) {
    const std::string srt = "1\n123:00:00,000 --> 123:00:01,000\nlate\n";
    EXPECT_EQ(convert_ok(srt, SubtitleFormat::WebVtt), "WEBVTT\n\n123:00:00.000 --> 123:00:01.000\nlate\n\n");
}

TEST(Convert, NoCuesFails) {
    for (const char* in : {"", "just some text\n\nmore text\n", "WEBVTT\n\n", "1\n00:00:01 --> 00:00:02\nx\n"}) {
        auto r = convert_subtitles(in, SubtitleFormat::SubRip);
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_EQ(r.error(), "no subtitles found in this file");
    }
}

std::string utf16(std::u16string_view s, bool little, bool odd_tail = false) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : s) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    if (odd_tail) out.push_back('\x41');
    return out;
}

TEST(Convert, Encodings) {
    const std::string expected = "1\n00:00:01,000 --> 00:00:02,000\nCaf\u00E9 \u65E5\u672C\n\n";
    const std::u16string body = u"1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\u00E9 \u65E5\u672C\r\n";
    EXPECT_EQ(convert_ok(utf16(body, true), SubtitleFormat::SubRip), expected);
    EXPECT_EQ(convert_ok(utf16(body, false, true), SubtitleFormat::SubRip), expected);

    // An unpaired surrogate becomes the replacement character.
    const std::u16string broken = u"1\n00:00:01,000 --> 00:00:02,000\nA\xD800" u"B\n";
    EXPECT_EQ(convert_ok(utf16(broken, true), SubtitleFormat::PlainText), "A\uFFFDB\n");

    // A Windows-1252 file: accented bytes are not UTF-8 and come out unchanged.
    const std::string cp1252 = "1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>Gar\xE7on \xE0 l'\xE9t\xE9 \xFF</i>\r\n";
    EXPECT_EQ(convert_ok(cp1252, SubtitleFormat::WebVtt),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<i>Gar\xE7on \xE0 l'\xE9t\xE9 \xFF</i>\n\n");
    // Only both bytes of a mark make UTF-16: a stray first line starting with "\xFF" or "\xFE" stays one byte a character.
    for (const char* stray : {"\xFFtude\r\n\r\n", "\xFEtude\r\n\r\n"})
        EXPECT_EQ(convert_ok(stray + cp1252, SubtitleFormat::PlainText), "Gar\xE7on \xE0 l'\xE9t\xE9 \xFF\n");
    // Characters that one byte cannot hold become "?".
    const std::string vtt_latin = "WEBVTT\n\n00:01.000 --> 00:02.000\n\xE9&lrm;x \xFF\n";
    EXPECT_EQ(convert_ok(vtt_latin, SubtitleFormat::PlainText), "\xE9?x \xFF\n");

    // Several UTF-8 marks are all removed; UTF-8 output carries none.
    const std::string boms = "\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\n\u00FCber\n";
    EXPECT_EQ(convert_ok(boms, SubtitleFormat::PlainText), "\u00FCber\n");
}

}  // namespace
}  // namespace zk
