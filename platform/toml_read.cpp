#include "platform/toml_read.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace zk {
namespace {

// toml++ 3.3 tells white space beyond ASCII by a table with gaps: for a
// character in one it reaches an unreachable point (undefined behaviour).
// It asks only outside strings, which we refuse first, and inside a
// multi-line basic string after a backslash.
bool whitespace_test_undefined(char32_t c) {
    if (c < 0xA0 || c > 0xFEFF) return false;
    const std::uint64_t block = (static_cast<std::uint64_t>(c) - 0xA0) / 0x3FA;
    if ((1ull << block) & 0x7FFFFFFFFFFFF75Eull) return false;
    if (c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
    return block != 5 && block != 7;
}

struct Problem {
    std::size_t at;
    std::string description;
};

// What a string scan found: where the string ends, a problem, or bytes that
// are not UTF-8 (the parser reports those itself, and reads no further).
struct Scan {
    std::size_t end = 0;
    std::optional<Problem> problem;
    bool not_utf8 = false;
};

std::string shown_char(std::string_view text, std::size_t at, const Utf8Char& ch) {
    return fmt::format("\"{}\" (U+{:04X})", text.substr(at, ch.length), static_cast<std::uint32_t>(ch.code));
}

bool is_invalid(const Utf8Char& ch) { return ch.code == U'\uFFFD' && ch.length == 1; }

bool is_blank_or_newline(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A multi-line basic string from its opening quotes at `at`.
Scan multi_line_basic(std::string_view t, std::size_t at) {
    std::size_t j = at + 3;
    while (j < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[j]);
        if (c == '\\') {
            const std::size_t k = j + 1;
            if (k >= t.size()) break;
            if (static_cast<unsigned char>(t[k]) >= 0x80) {
                const Utf8Char ch = utf8_char_at(t, k);
                if (is_invalid(ch)) return {k, {}, true};
                if (whitespace_test_undefined(ch.code))
                    return {k, Problem{k, fmt::format("\"\\{}\" is not an escape sequence", t.substr(k, ch.length))}};
                j = k + ch.length;
                continue;
            }
            if (!is_blank_or_newline(t[k])) {
                j = k + 1;
                continue;
            }
            // A line-ending backslash: the reader skips white space and line
            // ends and tests the first character after them.
            std::size_t m = k;
            while (m < t.size()) {
                if (is_blank_or_newline(t[m])) {
                    ++m;
                    continue;
                }
                if (static_cast<unsigned char>(t[m]) < 0x80) break;
                const Utf8Char ch = utf8_char_at(t, m);
                if (is_invalid(ch)) return {m, {}, true};
                if (whitespace_test_undefined(ch.code))
                    return {m, Problem{m, fmt::format("the TOML reader cannot take {} first after a line-ending "
                                                      "backslash: write it as \\u{:04X}",
                                                      shown_char(t, m, ch), static_cast<std::uint32_t>(ch.code))}};
                break;
            }
            j = m;
            continue;
        }
        if (c == '"') {
            std::size_t run = 0;
            while (j + run < t.size() && t[j + run] == '"') ++run;
            if (run >= 3) return {j + std::min<std::size_t>(run, 5)};
            j += run;
            continue;
        }
        if (c >= 0x80) {
            const Utf8Char ch = utf8_char_at(t, j);
            if (is_invalid(ch)) return {j, {}, true};
            j += ch.length;
            continue;
        }
        ++j;
    }
    return {t.size()};
}

// Any other string: what it holds is read without a white-space test.
Scan other_string(std::string_view t, std::size_t at) {
    const char q = t[at];
    const bool multi = t.substr(at, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
    for (std::size_t j = at + (multi ? 3 : 1); j < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[j]);
        if (c >= 0x80) {
            const Utf8Char ch = utf8_char_at(t, j);
            if (is_invalid(ch)) return {j, {}, true};
            j += ch.length;
            continue;
        }
        if (!multi && c == '\n') return {j};
        if (q == '"' && c == '\\') {
            if (!multi && j + 1 < t.size() && t[j + 1] == '\n') return {j + 1};
            j += 2;
            continue;
        }
        if (c == static_cast<unsigned char>(q)) {
            if (!multi) return {j + 1};
            std::size_t run = 0;
            while (j + run < t.size() && t[j + run] == q) ++run;
            if (run >= 3) return {j + std::min<std::size_t>(run, 5)};
            j += run;
            continue;
        }
        ++j;
    }
    return {t.size()};
}

std::optional<Problem> unreadable(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '#') {
            const auto nl = t.find('\n', i);
            i = nl == std::string_view::npos ? t.size() : nl;
        } else if (c == '"' || c == '\'') {
            const Scan s = c == '"' && t.substr(i, 3) == "\"\"\"" ? multi_line_basic(t, i) : other_string(t, i);
            if (s.problem) return s.problem;
            if (s.not_utf8) return std::nullopt;
            i = s.end;
        } else if (c >= 0x80) {
            const Utf8Char ch = utf8_char_at(t, i);
            if (is_invalid(ch)) return std::nullopt;
            return Problem{i, fmt::format("the character {} can stand only in a string or a comment: a key that "
                                          "holds it is written in quotes",
                                          shown_char(t, i, ch))};
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// The line and the column (characters, from 1) of a byte offset.
toml::source_region region_at(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    const auto line_start = before.rfind('\n');
    const std::string_view line = line_start == std::string_view::npos ? before : before.substr(line_start + 1);
    toml::source_region where;
    where.begin.line = static_cast<toml::source_index>(std::count(before.begin(), before.end(), '\n') + 1);
    where.begin.column = static_cast<toml::source_index>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) + 1);
    where.end = where.begin;
    ++where.end.column;
    return where;
}

}  // namespace

std::expected<toml::table, TomlReadError> read_toml(std::string_view text) {
    if (auto past = toml_nesting_past(text, TOML_MAX_DEPTH))
        return std::unexpected(TomlReadError{fmt::format("keys and tables nest more than {} levels deep", TOML_MAX_DEPTH),
                                             region_at(text, *past)});
    if (auto problem = unreadable(text))
        return std::unexpected(TomlReadError{std::move(problem->description), region_at(text, problem->at)});
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) return std::unexpected(TomlReadError{std::string(parsed.error().description()), parsed.error().source()});
    return std::move(parsed).table();
}

}  // namespace zk
