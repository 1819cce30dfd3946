#include "core/subtitle/subtitle.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/unicode_library.hpp"

namespace zk {

namespace {

constexpr std::array<std::string_view, 6> KEPT_TAGS = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};

std::string_view first_word(std::string_view s) {
    s = trim_unicode_space(s);
    for (size_t i = 0; i < s.size();) {
        const Utf8Char ch = utf8_char_at(s, i);
        if (is_unicode_space(ch.code)) return s.substr(0, i);
        i += ch.length;
    }
    return s;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool starts_kept_tag(std::string_view rest) {
    for (auto tag : KEPT_TAGS)
        if (rest.starts_with(tag)) return true;
    return false;
}

struct Decoded {
    std::string text;
    bool single_byte = false;
};

Decoded decode_input(std::string_view in) {
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    if (in.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        std::u16string units;
        units.reserve(in.size() / 2);
        for (size_t i = 2; i + 1 < in.size(); i += 2)
            units.push_back(static_cast<char16_t>(little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]));
        Decoded d;
        d.text = utf16_to_utf8(units);
        return d;
    }
    if (is_valid_utf8(in)) return {std::string(in), false};
    Decoded d{{}, true};
    d.text.reserve(in.size() * 2);
    for (unsigned char c : in) append_utf8(d.text, c);
    return d;
}

std::string to_single_byte(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : decode_utf8(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string escape_for_vtt(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') out += "&amp;";
        else if (c == '<' && !starts_kept_tag(text.substr(i))) out += "&lt;";
        else out.push_back(c);
    }
    return out;
}

// A cue's text as written: cleaned, without the lines that cleaning left
// blank (a blank line would end the cue when the file is read again). A
// cue that shows nothing once every tag is gone is not written at all.
std::optional<std::string> shown_text(std::string_view text, bool keep_formatting) {
    if (trim_unicode_space(clean_cue_text(text, false)).empty()) return std::nullopt;
    const std::string cleaned = clean_cue_text(text, keep_formatting);
    std::string out;
    std::string_view rest = cleaned;
    for (;;) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (!trim_unicode_space(line).empty()) {
            if (!out.empty()) out.push_back('\n');
            out.append(line);
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> parse_cue_time(std::string_view text) {
    size_t dot = text.find_first_of(",.");
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view frac = text.substr(dot + 1);
    if (frac.size() > 3 || !all_digits(frac)) return std::nullopt;
    std::uint64_t ms = *parse_number(frac);
    for (size_t i = frac.size(); i < 3; ++i) ms *= 10;

    std::array<std::uint64_t, 3> parts{};
    size_t count = 0;
    std::string_view head = text.substr(0, dot);
    for (;;) {
        size_t colon = head.find(':');
        if (count == parts.size()) return std::nullopt;
        auto n = parse_number(head.substr(0, colon));
        if (!n) return std::nullopt;
        parts[count++] = *n;
        if (colon == std::string_view::npos) break;
        head.remove_prefix(colon + 1);
    }
    if (count < 2) return std::nullopt;
    std::uint64_t h = count == 3 ? parts[0] : 0, m = parts[count - 2], s = parts[count - 1];
    // Times that do not fit 64 bits count as unreadable.
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(h, 3600, &total) || __builtin_mul_overflow(m, 60, &m) ||
        __builtin_add_overflow(total, m, &total) || __builtin_add_overflow(total, s, &total) ||
        __builtin_mul_overflow(total, 1000, &total) || __builtin_add_overflow(total, ms, &total))
        return std::nullopt;
    return total;
}

std::string format_cue_time(std::uint64_t ms, char separator) {
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, separator,
                       ms % 1000);
}

std::string clean_cue_text(std::string_view text, bool keep_formatting) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '<') {
            const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
            bool tag = next == '/' || letter;
            size_t close = text.find('>', i + 1);
            if (!tag && next >= '0' && next <= '9')
                tag = close != std::string_view::npos && text.substr(i + 1, close - i - 1).find(':') != std::string_view::npos;
            if (tag) {
                if (close == std::string_view::npos) {
                    out.append(text.substr(i));
                    break;
                }
                std::string_view whole = text.substr(i, close - i + 1);
                if (keep_formatting && std::find(KEPT_TAGS.begin(), KEPT_TAGS.end(), whole) != KEPT_TAGS.end())
                    out.append(whole);
                i = close + 1;
                continue;
            }
        } else if (c == '{') {
            size_t close = text.find('}', i + 1);
            if (close == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            if (next != '\\') out.append(text.substr(i, close - i + 1));
            i = close + 1;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::vector<Cue> parse_subtitle_cues(std::string_view input) {
    while (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    std::string text(input);
    text = replace_all(std::move(text), "\r\n", "\n");
    text = replace_all(std::move(text), "\r", "\n");

    const bool webvtt = trim_unicode_space(text).starts_with("WEBVTT");

    std::vector<Cue> cues;
    std::vector<std::string_view> block;
    auto finish_block = [&] {
        auto timing = std::find_if(block.begin(), block.end(),
                                   [](std::string_view l) { return l.find("-->") != std::string_view::npos; });
        if (timing == block.end()) return;
        size_t arrow = timing->find("-->");
        auto start = parse_cue_time(trim_unicode_space(timing->substr(0, arrow)));
        auto end = parse_cue_time(first_word(timing->substr(arrow + 3)));
        if (!start || !end) return;
        std::string body;
        for (auto it = timing + 1; it != block.end(); ++it) {
            if (it != timing + 1) body.push_back('\n');
            body.append(*it);
        }
        if (trim_unicode_space(body).empty()) return;
        if (webvtt) {
            body = replace_all(std::move(body), "&lt;", "<");
            body = replace_all(std::move(body), "&gt;", ">");
            body = replace_all(std::move(body), "&nbsp;", "\u00A0");
            body = replace_all(std::move(body), "&lrm;", "\u200E");
            body = replace_all(std::move(body), "&rlm;", "\u200F");
            body = replace_all(std::move(body), "&amp;", "&");
        }
        cues.push_back(Cue{std::move(body), *start, *end});
    };

    std::string_view rest = text;
    for (;;) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (trim_unicode_space(line).empty()) {
            if (!block.empty()) finish_block();
            block.clear();
        } else {
            block.push_back(line);
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (!block.empty()) finish_block();
    return cues;
}

std::expected<std::string, std::string> convert_subtitles(std::string_view input, SubtitleFormat target) {
    Decoded decoded = decode_input(input);
    std::vector<Cue> cues = parse_subtitle_cues(decoded.text);
    // Cues that show nothing once cleaned (only timing tags, say) do not
    // count: a file of nothing else has no subtitles.
    std::vector<std::pair<const Cue*, std::string>> shown;
    for (const auto& cue : cues)
        if (auto text = shown_text(cue.text, true)) shown.emplace_back(&cue, std::move(*text));
    if (shown.empty()) return std::unexpected(std::string("no subtitles found in this file"));

    std::string out;
    switch (target) {
        case SubtitleFormat::SubRip: {
            size_t n = 0;
            for (const auto& [cue, text] : shown)
                out += fmt::format("{}\n{} --> {}\n{}\n\n", ++n, format_cue_time(cue->start_ms, ','),
                                   format_cue_time(cue->end_ms, ','), text);
            break;
        }
        case SubtitleFormat::WebVtt:
            out = "WEBVTT\n\n";
            for (const auto& [cue, text] : shown)
                out += fmt::format("{} --> {}\n{}\n\n", format_cue_time(cue->start_ms, '.'),
                                   format_cue_time(cue->end_ms, '.'), escape_for_vtt(text));
            break;
        case SubtitleFormat::PlainText: {
            std::string last;  // lines are never empty, so "" matches nothing
            for (const auto& [cue, text] : shown) {
                std::string plain = clean_cue_text(cue->text, false);
                std::string_view rest = plain;
                for (;;) {
                    size_t nl = rest.find('\n');
                    std::string_view line = trim_unicode_space(rest.substr(0, nl));
                    if (!line.empty() && line != last) {
                        out.append(line);
                        out.push_back('\n');
                        last.assign(line);
                    }
                    if (nl == std::string_view::npos) break;
                    rest.remove_prefix(nl + 1);
                }
            }
            break;
        }
    }
    if (decoded.single_byte) return to_single_byte(out);
    return out;
}

}  // namespace zk
