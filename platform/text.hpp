#pragma once
// Text helpers shared by every layer: UTF-8 checks, repair and decoding,
// white space by the ASCII and the Unicode rule, ASCII case, percent
// encoding and shortest number texts. Search here before writing one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Strict UTF-8 check: no overlongs, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// One character of UTF-8 text: its code point and its length in bytes. An
// invalid byte reads as U+FFFD of length 1.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 1;
};
// The character that starts at byte `at` (which must be inside the text).
Utf8Char utf8_char_at(std::string_view bytes, std::size_t at);

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// An outside text (a path, a value, a line) as a message quotes it: valid
// UTF-8, and past QUOTED_TEXT_LIMIT characters its first ones followed by
// "…", so that a huge input never floods the message that names it.
inline constexpr std::size_t QUOTED_TEXT_LIMIT = 200;
std::string quoted_text(std::string_view text);

// The text after a leading UTF-8 byte-order mark, if it has one.
std::string_view skip_utf8_bom(std::string_view bytes);

// White space as Unicode counts it: 9-13, 32, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end; invalid bytes are
// never white space.
std::string_view trim_unicode_space(std::string_view utf8);

// White space as the C locale counts it: blank, tab, line feed, vertical
// tab, form feed, carriage return.
bool is_ascii_space(char c);
// A space or a visible ASCII character: nothing that controls, nothing beyond ASCII.
bool is_printable_ascii(char c);
std::string_view trim_ascii_space(std::string_view text);
// The pieces between runs of ASCII white space; none is empty.
std::vector<std::string_view> split_ascii_words(std::string_view text);

// Every piece between separators, empty ones included ("a,,b" gives three).
std::vector<std::string_view> split_at(std::string_view text, char sep);

// ASCII letters lower-cased, every other byte kept.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
// A file extension as typed (".JPG", "jpg"): its leading dots dropped, ASCII lowered.
std::string typed_extension(std::string_view text);
char ascii_upper(char c);
std::string ascii_upper(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// Every `from` (not empty) replaced by `to`, left to right.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Every byte but the ASCII letters, the digits and those in `plain` as
// "%XX" (upper-case hex), as file addresses need.
std::string percent_encode(std::string_view bytes, std::string_view plain);
// The byte offset where a TOML text nests deeper than `max` levels (table
// headers, dotted key parts, arrays and inline tables counted together), or
// none. Strings of all four forms and comments are read as a TOML reader
// reads them, so no nesting can hide inside what looks like one.
std::optional<std::size_t> toml_nesting_past(std::string_view text, std::size_t max);
// Whether a JSON text nests arrays and objects deeper than `max`, read
// outside its strings as a JSON reader reads them.
bool json_nesting_past(std::string_view text, std::size_t max);

// Every "%XX" back to its byte; none when a "%" lacks its two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// The shortest decimal text that reads back as the same value, never with an
// exponent and without a trailing ".0" (120, 2.5, 0; 1e20 is its 21 digits).
std::string shortest_decimal(double value);
// The same for a 32-bit float: the shortest text of the float itself, so
// 0.1f is "0.1", not the digits of its double widening.
std::string shortest_decimal(float value);

}  // namespace zk
