/*
 * Converts between UTF-8 and code points and builds trimming, replacing and byte-order-mark
 * skipping for document text around that.
 */
#include "core/document/text_util.hpp"

#include "core/document/document.hpp"
#include "platform/text.hpp"

namespace zk {

namespace doc_text {

std::u32string to_u32(std::string_view valid_utf8) { return decode_utf8(valid_utf8); }

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) zk::append_utf8(out, c);
    return out;
}

bool is_unicode_space(char32_t c) { return zk::is_unicode_space(c); }

std::string_view trim(std::string_view s) {
    std::u32string u = to_u32(s);
    std::size_t a = 0, b = u.size();
    while (a < b && is_unicode_space(u[a])) ++a;
    while (b > a && is_unicode_space(u[b - 1])) --b;
    // Code points are turned back into byte counts: one leading U+00A0 is two bytes. This holds
    // only for valid UTF-8 input; the result is a view into s.
    std::size_t start = to_utf8(std::u32string_view(u).substr(0, a)).size();
    std::size_t len = to_utf8(std::u32string_view(u).substr(a, b - a)).size();
    return s.substr(start, len);
}

// The search resumes after the inserted text, so a replacement containing the pattern is not
// replaced again. The pattern must not be empty.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

std::string_view skip_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

}  // namespace doc_text
}  // namespace zk
