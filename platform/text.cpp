#include "platform/text.hpp"

#include <algorithm>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace zk {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t valid_sequence_at(std::string_view s, size_t i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c < 0x80) return 1;
    size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<std::uint8_t>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, eight bytes at a time: large files are mostly that.
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        const size_t len = valid_sequence_at(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Each maximal invalid subsequence becomes one U+FFFD, as decoders
// commonly do.
std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t min = 0, cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, min = 0x10000, cp = c & 0x07;
        }
        std::size_t good = len ? 1 : 0;
        while (good > 0 && good < len && i + good < s.size()) {
            auto cc = static_cast<unsigned char>(s[i + good]);
            if ((cc & 0xC0) != 0x80) break;
            char32_t next = (cp << 6) | (cc & 0x3F);
            // Reject overlongs, surrogates and values past U+10FFFF as early
            // as the second byte shows them.
            if (good == 1 && ((len == 3 && c == 0xE0 && cc < 0xA0) || (len == 3 && c == 0xED && cc >= 0xA0) ||
                              (len == 4 && c == 0xF0 && cc < 0x90) || (len == 4 && c == 0xF4 && cc >= 0x90)))
                break;
            cp = next;
            ++good;
        }
        if (len && good == len && cp >= min) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\uFFFD";
            i += good ? good : 1;
        }
    }
    return out;
}

Utf8Char utf8_char_at(std::string_view s, std::size_t at) {
    const size_t len = valid_sequence_at(s, at);
    if (len == 0) return {U'\uFFFD', 1};
    const auto b0 = static_cast<std::uint8_t>(s[at]);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[at + k]) & 0x3F);
    return {cp, len};
}

std::string quoted_text(std::string_view s) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < s.size() && count < QUOTED_TEXT_LIMIT; ++count) at += utf8_char_at(s, at).length;
    if (at == s.size()) return to_valid_utf8(s);
    return to_valid_utf8(s.substr(0, at)) + "…";
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Utf8Char ch = utf8_char_at(s, i);
        out += ch.code;
        i += ch.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string_view skip_utf8_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char ch = utf8_char_at(s, i);
        // An invalid byte reads as U+FFFD, which is no space either.
        if (!is_unicode_space(ch.code)) {
            if (begin == s.size()) begin = i;
            end = i + ch.length;
        }
        i += ch.length;
    }
    return begin >= end ? std::string_view{} : s.substr(begin, end - begin);
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_printable_ascii(char c) { return c >= 0x20 && c <= 0x7E; }

std::string_view trim_ascii_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split_ascii_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(sep);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string typed_extension(std::string_view text) {
    while (text.starts_with('.')) text.remove_prefix(1);
    return ascii_lower(text);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

namespace {

// The end of a TOML string that starts at `at` with a quote: one past its
// closing quote, or where an unclosed one gives up (the reader then fails).
std::size_t toml_string_end(std::string_view text, std::size_t at) {
    const char q = text[at];
    const bool escapes = q == '"';
    if (text.substr(at, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
        // Multi-line: closed by the first run of three or more quotes, of
        // which up to two more belong to the content.
        for (std::size_t j = at + 3; j < text.size();) {
            if (escapes && text[j] == '\\') {
                j += 2;
                continue;
            }
            if (text[j] != q) {
                ++j;
                continue;
            }
            std::size_t run = 0;
            while (j + run < text.size() && text[j + run] == q) ++run;
            if (run >= 3) return j + std::min<std::size_t>(run, 5);
            j += run;
        }
        return text.size();
    }
    for (std::size_t j = at + 1; j < text.size(); ++j) {
        if (text[j] == '\n') return j;
        if (escapes && text[j] == '\\') {
            if (j + 1 < text.size() && text[j + 1] == '\n') return j + 1;
            ++j;
            continue;
        }
        if (text[j] == q) return j + 1;
    }
    return text.size();
}

}  // namespace

std::optional<std::size_t> toml_nesting_past(std::string_view text, std::size_t max) {
    std::size_t brackets = 0, dots = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '#') {
            const auto nl = text.find('\n', i);
            i = nl == std::string_view::npos ? text.size() : nl;
            continue;
        }
        if (c == '"' || c == '\'') {
            i = toml_string_end(text, i);
            continue;
        }
        switch (c) {
            case '.': ++dots; break;
            case '[':
            case '{': ++brackets, dots = 0; break;
            case ']':
            case '}': brackets -= brackets > 0, dots = 0; break;
            case '\n':
            case '=':
            case ',': dots = 0; break;
            default: break;
        }
        if (brackets + dots > max) return i;
        ++i;
    }
    return std::nullopt;
}

bool json_nesting_past(std::string_view text, std::size_t max) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<std::string> percent_decode(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string percent_encode(std::string_view bytes, std::string_view plain) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c != 0 && plain.find(ch) != std::string_view::npos);
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string shortest_decimal(double value) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string shortest_decimal(float value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

}  // namespace zk
