#include "ui/kit/widget_metrics.hpp"

#include <algorithm>
#include <cmath>

#include "platform/text.hpp"
#include "ui/kit/font_tables.hpp"

namespace zk {

std::uint32_t to_toolkit_color(Color c) {
    std::uint32_t r = c.r, g = c.g, b = c.b;
    if (c.a == 0) {
        r = g = b = 0;
    } else if (c.a < 255) {
        auto straight = [&](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + c.a / 2) / c.a); };
        r = straight(r), g = straight(g), b = straight(b);
    }
    return r | g << 8 | b << 16 | std::uint32_t(c.a) << 24;
}

Rect2 centered_rect(float cx, float cy, Size2 size) {
    return {cx - size.width / 2, cy - size.height / 2, cx + size.width / 2, cy + size.height / 2};
}

Size2 at_least(Size2 size, Size2 least) {
    return {std::max(size.width, least.width), std::max(size.height, least.height)};
}

Size2 choice_row_area(float label_width) { return {label_width + 28, 36}; }
Size2 choice_row_pill(float label_width) { return {label_width + 28, 30}; }

Color hover_fill(const Palette& palette, float hover) { return mix_colors(palette.control, palette.control_hover, hover); }

SwitchLook switch_look(const Palette& palette, float on, float hover, float press) {
    SwitchLook look;
    look.track_fill = on > 0 ? scale_color(palette.accent, on) : Color{0, 0, 0, 0};
    look.track_outline = on < 1 ? scale_color(mix_colors(palette.text_weak, palette.text, hover), 1 - on)
                                : Color{0, 0, 0, 0};
    look.knob_x = 10 + (SWITCH_TRACK.width - 20) * on;
    look.knob_radius = 6 + hover + press;
    look.knob = mix_colors(palette.text_weak, WHITE, on);
    return look;
}

float swatch_radius(float hover) { return 10 + 1.5f * hover; }

CopyButtonMetrics copy_button_metrics(bool large, bool copied, float label_width) {
    CopyButtonMetrics m = large ? CopyButtonMetrics{14, 30, 14, 10, 0, 0} : CopyButtonMetrics{12.5f, 26, 10, 8, 0, 0};
    const float glyph_room = copied ? 16 : 0;
    m.width = label_width + 2 * m.margin + glyph_room;
    m.label_x = m.margin + glyph_room;
    return m;
}

bool copy_button_copied(double now_seconds, double clicked_at_seconds) {
    const double since = now_seconds - clicked_at_seconds;
    return since >= 0 && since < COPY_CONFIRM_SECONDS;
}

std::vector<MessagePiece> split_backquotes(std::string_view message) {
    std::vector<MessagePiece> pieces;
    bool code = false;
    for (;;) {
        const auto quote = message.find('`');
        const std::string_view piece = message.substr(0, quote);
        if (!piece.empty()) pieces.push_back({piece, code});
        if (quote == std::string_view::npos) break;
        message.remove_prefix(quote + 1);
        code = !code;
    }
    return pieces;
}

// The pieces a message may wrap between: words with their trailing blank,
// and each CJK character on its own.
std::vector<std::string_view> message_wrap_units(std::string_view text) {
    std::vector<std::string_view> units;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char ch = utf8_char_at(text, at);
        if (is_cjk_fallback_char(ch.code)) {
            if (at > start) units.push_back(text.substr(start, at - start));
            units.push_back(text.substr(at, ch.length));
            start = at + ch.length;
        } else if (ch.code == ' ') {
            units.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
        } else if (ch.code == '\n') {
            if (at > start) units.push_back(text.substr(start, at - start));
            units.push_back(text.substr(at, 1));
            start = at + 1;
        }
        at += ch.length;
    }
    if (start < text.size()) units.push_back(text.substr(start));
    return units;
}

Color tone_color(const Palette& palette, NoticeTone tone) {
    switch (tone) {
        case NoticeTone::Good: return palette.good;
        case NoticeTone::Bad: return palette.bad;
        case NoticeTone::Neutral: break;
    }
    return palette.text_weak;
}

Color notice_fill(const Palette& palette, NoticeTone tone) {
    return mix_colors(palette.surface, tone_color(palette, tone), 0.12f);
}

Color notice_outline(const Palette& palette, NoticeTone tone) { return scale_color(tone_color(palette, tone), 0.35f); }

}  // namespace zk
