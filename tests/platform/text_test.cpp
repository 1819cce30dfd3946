// The shared text helpers: UTF-8 characters, the two white-space rules,
// ASCII case and percent encoding.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.hpp"

namespace {

using namespace std::string_view_literals;

TEST(Text, Utf8CharactersAndRepair) {
    struct Case {
        std::string_view bytes;
        char32_t code;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9x", U'\u00E9', 2},
        {"\xE2\x80\xA8", U'\u2028', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC0\xAF", U'\uFFFD', 1},          // overlong
        {"\xED\xA0\x80", U'\uFFFD', 1},      // surrogate
        {"\xE2\x80", U'\uFFFD', 1},          // cut short
        {"\xF4\x90\x80\x80", U'\uFFFD', 1},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        const zk::Utf8Char ch = zk::utf8_char_at(c.bytes, 0);
        EXPECT_EQ(ch.code, c.code) << c.bytes;
        EXPECT_EQ(ch.length, c.length) << c.bytes;
        EXPECT_EQ(zk::is_valid_utf8(c.bytes), c.code != U'\uFFFD') << c.bytes;
    }
    EXPECT_EQ(zk::to_valid_utf8("a\xE2\x80z\xFF"), "a\uFFFDz\uFFFD");
    EXPECT_EQ(zk::decode_utf8("\xC3\xA9\xFF"), U"\u00E9\uFFFD");
}

TEST(Text, TrimsByEitherRule) {
    struct Case {
        std::string_view text, unicode, ascii;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n\v\f", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\u3000\u00A0x\u2028\u0085", "x", "\u3000\u00A0x\u2028\u0085"},
        {" \xFF ", "\xFF", "\xFF"},  // an invalid byte is kept
        {"\u200Bz\u200B", "\u200Bz\u200B", "\u200Bz\u200B"},  // zero width is no space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zk::trim_unicode_space(c.text), c.unicode) << c.text;
        EXPECT_EQ(zk::trim_ascii_space(c.text), c.ascii) << c.text;
    }
    EXPECT_TRUE(zk::is_unicode_space(U'\u205F'));
    EXPECT_FALSE(zk::is_unicode_space(U'\uFEFF'));
    EXPECT_FALSE(zk::is_ascii_space('\0'));
}

TEST(Text, SplitsKeepEmptyPiecesButNeverEmptyWords) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(zk::split_at("a,,b,", ','), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(zk::split_at("", ','), (Pieces{""}));
    EXPECT_EQ(zk::split_ascii_words(" V.....  libx264\t H.264 \r"), (Pieces{"V.....", "libx264", "H.264"}));
    EXPECT_EQ(zk::split_ascii_words(" \t "), Pieces{});
}

TEST(Text, AsciiCaseLeavesOtherBytes) {
    EXPECT_EQ(zk::ascii_lower("DOCX.Png-\xC3\x89Z"), "docx.png-\xC3\x89z");
    EXPECT_TRUE(zk::ascii_iequal("Thumbs.DB", "thumbs.db"));
    EXPECT_FALSE(zk::ascii_iequal("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(zk::ascii_iequal("ab", "abc"));
}

TEST(Text, PercentEncodingKeepsOnlyWhatItIsTold) {
    EXPECT_EQ(zk::percent_encode("/tmp/a b/#%\xC3\xBC.txt", "-._~/"), "/tmp/a%20b/%23%25%C3%BC.txt");
    EXPECT_EQ(zk::percent_encode("C:/x:y", "/:"), "C:/x:y");
    EXPECT_EQ(zk::percent_encode("\n\0"sv, "\n"), "\n%00");
}

}  // namespace
