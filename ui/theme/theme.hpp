#pragma once
// The colours every desktop window draws with: one palette built from the
// appearance settings and, where they say "system", from the desktop's own
// light/dark choice and accent colour. Plain data and pure functions, apart
// from `desktop_theme`, which asks the desktop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.hpp"
#include "platform/appearance/appearance.hpp"

namespace zk {

// 8-bit red, green, blue and alpha, premultiplied (the GUI toolkit's form).
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

struct Palette {
    Color tint;
    Color accent;
    Color on_accent;
    Color glass;
    Color line;
    Color raised;
    Color text;
    Color text_weak;
    Color tint_strong;
    Color shadow;
    Color good;
    Color bad;
    Color window;
    Color surface;
    Color control;
    Color control_hover;
    bool dark = true;
    bool operator==(const Palette&) const = default;
};

// Taken when the accent setting (or the desktop) gives no usable colour.
inline constexpr Color FALLBACK_ACCENT{0xFF, 0x8A, 0x1F, 255};
// Text on an accent too light for white.
inline constexpr Color DARK_ACCENT_TEXT{0x1E, 0x16, 0x0C, 255};
inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};

// Channel by channel a + (b - a) * t with t clamped to 0..1, rounded to the
// nearest whole number (halves away from zero).
Color mix_colors(Color a, Color b, float t);

// Each channel (alpha included) times k clamped to 0..1, rounded: a
// premultiplied colour made fainter.
Color scale_color(Color c, float k);
// "#RRGGBB", upper-case digits; alpha is not written.
std::string color_to_hex(Color color);
// "#" and exactly six hexadecimal digits (either case) as an opaque colour;
// anything else, "system" included, gives none.
std::optional<Color> parse_hex_color(std::string_view text);
// WCAG relative luminance of red, green and blue; alpha is ignored.
float relative_luminance(Color color);

struct ReadableAccent {
    Color accent;
    Color on_accent;
};
// The accent darkened in 4 % steps toward black (at most 20) until white or
// the dark text colour reaches a contrast of 4.5 on it, and the text colour
// that reads best on the result.
ReadableAccent readable_accent(Color accent);

// The desktop's choice: dark unless it asks for light (2); no preference
// (0) and no answer count as dark.
bool desktop_prefers_dark(const DesktopAppearance& desktop);
// The portal's accent as an opaque colour, each channel rounded; none when
// it sent none or a channel lies outside 0..1.
std::optional<Color> desktop_accent(const DesktopAppearance& desktop);

// The palette for these settings with the desktop's answers already read.
Palette palette_for(const Appearance& appearance, const DesktopAppearance& desktop);
// The same, asking the desktop only when the theme or the accent is "system".
Palette desktop_theme(const Appearance& appearance);

}  // namespace zk
