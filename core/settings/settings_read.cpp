// Reading settings.toml through the shared TOML reader (toml++ with the newer
// syntax, 1.1, enabled).
#include "platform/toml_read.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/settings/settings.hpp"
#include "core/settings/settings_words.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace w = settings_words;

namespace {

struct ReadError {
    std::string reason;
    toml::source_region where;
};

// What a reader gives back: nothing, or the first fault.
using Read = std::expected<void, ReadError>;

std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string s = shortest_decimal(v);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// How a value shows in a reason: "string \"x\"", "integer `3`", "map", ...
std::string unexpected_text(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return fmt::format("string \"{}\"", n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point: return fmt::format("floating point `{}`", float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::table: return "map";
        case toml::node_type::array: return "sequence";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::none: break;
    }
    return "value";
}

ReadError invalid_type(const toml::node& n, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", unexpected_text(n), expected), n.source()};
}

template <std::size_t N>
std::string expected_words(const std::array<std::string_view, N>& words) {
    if (N == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < N; ++i) out += fmt::format("{}`{}`", i ? ", " : "", words[i]);
    return out;
}

Read read_u32(const toml::node& n, std::uint32_t& out) {
    const auto* i = n.as_integer();
    if (i == nullptr) return std::unexpected(invalid_type(n, "u32"));
    const std::int64_t v = i->get();
    if (v < 0 || v > 0xFFFFFFFFLL)
        return std::unexpected(ReadError{fmt::format("invalid value: integer `{}`, expected u32", v), n.source()});
    out = static_cast<std::uint32_t>(v);
    return {};
}

Read read_bool(const toml::node& n, bool& out) {
    const auto* b = n.as_boolean();
    if (b == nullptr) return std::unexpected(invalid_type(n, "a boolean"));
    out = b->get();
    return {};
}

Read read_f32(const toml::node& n, float& out) {
    if (const auto* f = n.as_floating_point()) out = static_cast<float>(f->get());
    else if (const auto* i = n.as_integer()) out = static_cast<float>(i->get());
    else return std::unexpected(invalid_type(n, "f32"));
    return {};
}

Read read_string(const toml::node& n, std::string_view expected, std::string& out) {
    const auto* s = n.as_string();
    if (s == nullptr) return std::unexpected(invalid_type(n, expected));
    out = s->get();
    return {};
}

// An enumeration word; `extra` adds accepted spellings ("card" for solid).
template <class E, std::size_t N, std::size_t M = 0>
Read read_word(const toml::node& n, const std::array<std::string_view, N>& words, E& out,
               const std::array<std::pair<std::string_view, E>, M>& extra = {},
               const std::array<std::string_view, N + M>* listed = nullptr) {
    const auto* s = n.as_string();
    std::string expected = listed ? expected_words(*listed) : expected_words(words);
    if (s == nullptr) return std::unexpected(invalid_type(n, expected));
    const std::string& text = s->get();
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == text) {
            out = static_cast<E>(i);
            return {};
        }
    for (const auto& [word, value] : extra)
        if (word == text) {
            out = value;
            return {};
        }
    return std::unexpected(ReadError{fmt::format("unknown variant `{}`, expected {}", text, expected), n.source()});
}

const toml::node* key(const toml::table& t, std::string_view k) { return t.get(k); }

// Reads one entry when present.
template <class F>
Read entry(const toml::table& t, std::string_view k, F read) {
    const toml::node* n = key(t, k);
    if (n == nullptr) return {};
    return read(*n);
}

Read read_trigger(const toml::table& t, Trigger& out) {
    TRY(entry(t, "mode", [&](const toml::node& n) { return read_word(n, w::TRIGGER_MODE, out.mode); }));
    TRY(entry(t, "edge", [&](const toml::node& n) { return read_word(n, w::SCREEN_EDGE, out.edge); }));
    TRY(entry(t, "hotkey", [&](const toml::node& n) { return read_string(n, "a string", out.hotkey); }));
    TRY(entry(t, "pin_to_pointer", [&](const toml::node& n) { return read_bool(n, out.pin_to_pointer); }));
    return {};
}

Read read_modifiers(const toml::table& t, Modifiers& out) {
    TRY(entry(t, "convert", [&](const toml::node& n) { return read_word(n, w::MODIFIER_KEY, out.convert); }));
    TRY(entry(t, "tools", [&](const toml::node& n) { return read_word(n, w::MODIFIER_KEY, out.tools); }));
    TRY(entry(t, "actions", [&](const toml::node& n) { return read_word(n, w::MODIFIER_KEY, out.actions); }));
    return {};
}

Read read_output(const toml::table& t, Output& out) {
    TRY(entry(t, "location", [&](const toml::node& n) { return read_word(n, w::OUTPUT_LOCATION, out.location); }));
    TRY(entry(t, "folder", [&](const toml::node& n) {
        std::string text;
        Read r = read_string(n, "path string", text);
        if (r) out.folder = std::filesystem::path(text);
        return r;
    }));
    return {};
}

Read read_appearance(const toml::table& t, Appearance& out) {
    static constexpr std::array<std::pair<std::string_view, OverlayStyle>, 1> CARD = {{{"card", OverlayStyle::Solid}}};
    static constexpr std::array<std::string_view, 3> STYLE_LIST = {"floating", "card", "solid"};
    TRY(entry(t, "theme", [&](const toml::node& n) { return read_word(n, w::THEME, out.theme); }));
    TRY(entry(t, "overlay_style",
                 [&](const toml::node& n) { return read_word(n, w::OVERLAY_STYLE, out.overlay_style, CARD, &STYLE_LIST); }));
    TRY(entry(t, "accent", [&](const toml::node& n) { return read_string(n, "a string", out.accent); }));
    TRY(entry(t, "wheel_scale", [&](const toml::node& n) { return read_f32(n, out.wheel_scale); }));
    TRY(entry(t, "reduce_motion", [&](const toml::node& n) { return read_bool(n, out.reduce_motion); }));
    return {};
}

template <class R, class F>
Read table_entry(const toml::table& doc, std::string_view k, std::string_view expected, R& out, F read) {
    return entry(doc, k, [&](const toml::node& n) -> Read {
        const auto* t = n.as_table();
        if (t == nullptr) return std::unexpected(invalid_type(n, expected));
        return read(*t, out);
    });
}

Read read_settings(const toml::table& doc, Settings& s) {
    s = default_settings();
    s.version = 1;  // a file without a version predates the key
    TRY(entry(doc, "version", [&](const toml::node& n) { return read_u32(n, s.version); }));
    TRY(entry(doc, "language", [&](const toml::node& n) { return read_word(n, w::LANGUAGE, s.language); }));
    TRY(entry(doc, "launch_at_login", [&](const toml::node& n) { return read_bool(n, s.launch_at_login); }));
    TRY(table_entry(doc, "trigger", "struct Trigger", s.trigger, read_trigger));
    TRY(table_entry(doc, "modifiers", "struct Modifiers", s.modifiers, read_modifiers));
    TRY(table_entry(doc, "output", "struct Output", s.output, read_output));
    TRY(table_entry(doc, "appearance", "struct Appearance", s.appearance, read_appearance));
    TRY(entry(doc, "check_updates", [&](const toml::node& n) { return read_bool(n, s.check_updates); }));
    TRY(entry(doc, "auto_install_updates", [&](const toml::node& n) { return read_bool(n, s.auto_install_updates); }));
    return {};
}

// Characters (not bytes) before a byte offset of a line, for the column.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The reader's full error text: the place with the offending line and carets
// under it, then the reason.
constexpr std::size_t SOURCE_LINE_CHARS = 34;
std::string error_text(std::string_view raw, const ReadError& e) {
    const auto& b = e.where.begin;
    // Find the line; the column from toml++ counts characters from 1.
    std::string_view content = raw;
    for (std::uint32_t l = 1; l < b.line; ++l) {
        const auto nl = content.find('\n');
        content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
    }
    content = content.substr(0, content.find('\n'));
    if (content.ends_with('\r')) content.remove_suffix(1);
    const std::size_t column = b.column > 0 ? b.column - 1 : 0;
    const std::size_t line_chars = char_count(content);
    std::size_t width = 1;
    if (e.where.end.line == b.line && e.where.end.column > b.column) width = e.where.end.column - b.column;
    else if (e.where.end.line > b.line && line_chars > column) width = line_chars - column;
    if (line_chars > column) width = std::min(width, line_chars - column);
    if (width == 0) width = 1;

    // A long line shows the stretch around the column, cut with "…" (also
    // to keep a huge one-line file out of the message and the log).
    std::u32string shown = decode_utf8(content);
    std::size_t caret = std::min(column, shown.size());
    if (shown.size() > SOURCE_LINE_CHARS) {
        const std::size_t room = SOURCE_LINE_CHARS - 2;
        const std::size_t from = caret < room / 2 ? 0 : std::min(caret - room / 3, shown.size() - room);
        std::u32string cut = shown.substr(from, room);
        if (from + room < shown.size()) cut += U'\u2026';
        if (from > 0) cut.insert(cut.begin(), U'\u2026');
        caret = caret - from + (from > 0 ? 1 : 0);
        width = std::max<std::size_t>(1, std::min(width, cut.size() - std::min(caret, cut.size())));
        shown = std::move(cut);
    }

    const std::string number = std::to_string(b.line);
    const std::string gutter(number.size() + 1, ' ');
    std::string out = fmt::format("TOML parse error at line {}, column {}\n", b.line, column + 1);
    out += gutter + "|\n";
    out += fmt::format("{} | {}\n", number, encode_utf8(shown));
    out += gutter + "|" + std::string(caret + 1, ' ') + std::string(width, '^') + "\n";
    // A value quoted in the reason and cut keeps its closing backtick.
    std::string reason = quoted_text(e.reason);
    if (std::count(reason.begin(), reason.end(), '`') % 2) reason += '`';
    out += reason + "\n";
    return out;
}

}  // namespace

std::expected<Settings, std::string> deserialize_settings_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = read_toml(text);
    if (!parsed) return std::unexpected(error_text(text, ReadError{std::move(parsed.error().description), parsed.error().where}));
    Settings s;
    if (Read r = read_settings(*parsed, s); !r) return std::unexpected(error_text(text, r.error()));
    return s;
}

}  // namespace zk
