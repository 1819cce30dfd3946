#pragma once
// Unicode helpers of the document readers and writers.
#include <string>
#include <string_view>

namespace zk::doc_text {

// Code points of UTF-8 text whose invalid sequences were already replaced.
std::u32string to_u32(std::string_view valid_utf8);
std::string to_utf8(std::u32string_view text);
bool is_unicode_space(char32_t c);
// Trims Unicode white space at both ends.
std::string_view trim(std::string_view valid_utf8);
std::string replace_all(std::string s, std::string_view from, std::string_view to);
// Skips a leading UTF-8 byte-order mark.
std::string_view skip_bom(std::string_view bytes);

}  // namespace zk::doc_text
