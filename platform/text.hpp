#pragma once
#include <string_view>

namespace zk {

// Strict UTF-8 check: no overlongs, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace zk

#include <string>

namespace zk {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace zk

namespace zk {

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

}  // namespace zk

namespace zk {

// White space as Unicode counts it: 9-13, 32, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);

}  // namespace zk

#include <string>

namespace zk {

// The shortest decimal text that reads back as the same value, never with an
// exponent and without a trailing ".0" (120, 2.5, 0; 1e20 is its 21 digits).
std::string shortest_decimal(double value);
// The same for a 32-bit float: the shortest text of the float itself, so
// 0.1f is "0.1", not the digits of its double widening.
std::string shortest_decimal(float value);

}  // namespace zk

namespace zk {

// The text without white space (as is_unicode_space knows it) at its ends;
// invalid UTF-8 is never white space.
std::string_view trim_unicode_space(std::string_view text);

// shortest_decimal for a 32-bit float: the shortest text that reads back as
// the same float (595.276, not 595.2760009765625).
std::string shortest_decimal_f32(float value);

}  // namespace zk
