#pragma once
// The sizes, colours and curves of the widgets as plain functions, apart
// from drawing, so that they are checked without a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme/theme.hpp"

namespace zk {

struct Size2 {
    float width = 0;
    float height = 0;
    bool operator==(const Size2&) const = default;
};

struct Rect2 {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect2&) const = default;
};

// The toolkit colour (straight alpha, packed as ImGui's ABGR word) of a
// premultiplied colour.
std::uint32_t to_toolkit_color(Color c);

// The rectangle of a laid-out size centred on a point.
Rect2 centered_rect(float cx, float cy, Size2 size);

// A standard button's size grown to its least: icon buttons 40 x 36, bold and
// tall buttons 30 high.
Size2 at_least(Size2 size, Size2 least);
inline constexpr Size2 ICON_BUTTON_LEAST{40, 36};
inline constexpr float TALL_BUTTON_HEIGHT = 30;
inline constexpr float ICON_BUTTON_GLYPH_SIZE = 19;

// Chip of a row of choices: the area (label + 28 by 36) and its pill (30 high,
// radius 15).
Size2 choice_row_area(float label_width);
Size2 choice_row_pill(float label_width);
inline constexpr float CHOICE_ROW_RADIUS = 15;
inline constexpr float CHOICE_ROW_LABEL_SIZE = 13;

// The fill of a hover-animated control.
Color hover_fill(const Palette& palette, float hover);

struct SwitchLook {
    Color track_fill;      // accent faded in by the on value
    Color track_outline;   // faded out by the on value
    float knob_x = 0;      // from the track's left end
    float knob_radius = 0;
    Color knob;
};
inline constexpr Size2 SWITCH_AREA{46, 36};
inline constexpr Size2 SWITCH_TRACK{40, 20};
SwitchLook switch_look(const Palette& palette, float on, float hover, float press);

inline constexpr Size2 SWATCH_AREA{36, 36};
float swatch_radius(float hover);
inline constexpr float SWATCH_RING_RADIUS = 14;

struct CopyButtonMetrics {
    float label_size;
    float height;
    float margin;
    float radius;
    float width;
    float label_x;  // from the left edge
};
CopyButtonMetrics copy_button_metrics(bool large, bool copied, float label_width);
// Copied while less than 1.5 s have passed since the click.
bool copy_button_copied(double now_seconds, double clicked_at_seconds);
inline constexpr double COPY_CONFIRM_SECONDS = 1.5;

// A notice message split at its backquotes: the pieces inside are code.
struct MessagePiece {
    std::string_view text;
    bool code = false;
    bool operator==(const MessagePiece&) const = default;
};
std::vector<MessagePiece> split_backquotes(std::string_view message);
// The pieces a message wraps between: words with their trailing blank, and
// each CJK character on its own; a line feed is a piece of its own.
std::vector<std::string_view> message_wrap_units(std::string_view text);

enum class NoticeTone : std::uint8_t { Good = 0, Bad = 1, Neutral = 2 };
Color tone_color(const Palette& palette, NoticeTone tone);
Color notice_fill(const Palette& palette, NoticeTone tone);
Color notice_outline(const Palette& palette, NoticeTone tone);

// Animation durations in seconds.
inline constexpr float HOVER_SECONDS = 0.1f;
inline constexpr float SWITCH_SECONDS = 0.14f;
inline constexpr float PRESS_SECONDS = 0.08f;

}  // namespace zk
