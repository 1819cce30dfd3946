#include "core/document/text_util.hpp"

#include "core/document/document.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// Length of the valid UTF-8 sequence at i, or 0 with `bad` = the number of
// bytes forming the maximal invalid prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        unsigned char t = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) {
            bad = k;
            return 0;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    return need + 1;
}

}  // namespace

namespace doc_text {

std::u32string to_u32(std::string_view valid_utf8) { return decode_utf8(valid_utf8); }

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) zk::append_utf8(out, c);
    return out;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::u32string u = to_u32(s);
    std::size_t a = 0, b = u.size();
    while (a < b && is_unicode_space(u[a])) ++a;
    while (b > a && is_unicode_space(u[b - 1])) --b;
    std::size_t start = to_utf8(std::u32string_view(u).substr(0, a)).size();
    std::size_t len = to_utf8(std::u32string_view(u).substr(a, b - a)).size();
    return s.substr(start, len);
}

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
