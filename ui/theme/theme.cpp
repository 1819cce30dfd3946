#include "ui/theme/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zk {
namespace {

constexpr float kDarkTextLuminance = 0.008763823f;
constexpr double kWantedContrast = 4.5;
constexpr int kMaxDarkening = 20;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

double linear_channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Contrast {
    double white;
    double dark;
};

Contrast contrast_of(Color accent) {
    const double l = relative_luminance(accent);
    const double d = kDarkTextLuminance;
    return {1.05 / (l + 0.05), (std::max(l, d) + 0.05) / (std::min(l, d) + 0.05)};
}

Palette dark_palette() {
    Palette p;
    p.tint = {0x16, 0x16, 0x16, 22};
    p.glass = {0x1A, 0x1A, 0x1D, 238};
    p.line = {0x34, 0x34, 0x39, 255};
    p.raised = {0x24, 0x24, 0x28, 255};
    p.text = {0xF5, 0xF5, 0xF7, 255};
    p.text_weak = {0x98, 0x98, 0xA0, 255};
    p.tint_strong = {0x16, 0x16, 0x16, 22};
    p.shadow = {0, 0, 0, 150};
    p.good = {0x34, 0xC7, 0x59, 255};
    p.bad = {0xFF, 0x45, 0x3A, 255};
    p.window = {0x18, 0x18, 0x1B, 255};
    p.surface = {0x22, 0x22, 0x26, 255};
    p.control = {0x34, 0x34, 0x3A, 255};
    p.control_hover = {0x40, 0x40, 0x48, 255};
    p.dark = true;
    return p;
}

Palette light_palette() {
    Palette p;
    p.tint = {0, 0, 0, 20};
    p.glass = {0xE9, 0xE9, 0xED, 242};
    p.line = {0xE0, 0xE0, 0xE7, 255};
    p.raised = {0xFC, 0xFC, 0xFE, 255};
    p.text = {0x1D, 0x1D, 0x1F, 255};
    p.text_weak = {0x6E, 0x6E, 0x76, 255};
    p.tint_strong = {0, 0, 0, 28};
    p.shadow = {0, 0, 0, 70};
    p.good = {0x1C, 0x8A, 0x3A, 255};
    p.bad = {0xDC, 0x35, 0x45, 255};
    p.window = {0xFF, 0xFF, 0xFF, 255};
    p.surface = {0xF8, 0xF8, 0xFA, 255};
    p.control = {0xFF, 0xFF, 0xFF, 255};
    p.control_hover = {0xF4, 0xF5, 0xF8, 255};
    p.dark = false;
    return p;
}

}  // namespace

Color mix_colors(Color a, Color b, float t) {
    const double k = std::clamp(static_cast<double>(t), 0.0, 1.0);
    auto channel = [k](std::uint8_t x, std::uint8_t y) {
        const double v = std::round(x + (static_cast<double>(y) - x) * k);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

Color scale_color(Color c, float k) {
    k = std::clamp(k, 0.0F, 1.0F);
    auto ch = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * k)); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

std::string color_to_hex(Color color) { return fmt::format("#{:02X}{:02X}{:02X}", color.r, color.g, color.b); }

std::optional<Color> parse_hex_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]);
        const int lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Color{bytes[0], bytes[1], bytes[2], 255};
}

float relative_luminance(Color color) {
    return static_cast<float>(0.2126 * linear_channel(color.r) + 0.7152 * linear_channel(color.g) +
                              0.0722 * linear_channel(color.b));
}

ReadableAccent readable_accent(Color accent) {
    Contrast c = contrast_of(accent);
    for (int step = 0; step < kMaxDarkening && std::max(c.white, c.dark) < kWantedContrast; ++step) {
        accent = mix_colors(accent, BLACK, 0.04f);
        c = contrast_of(accent);
    }
    const bool white_text = c.white >= 3.0 || c.white >= c.dark;
    return {accent, white_text ? WHITE : DARK_ACCENT_TEXT};
}

bool desktop_prefers_dark(const DesktopAppearance& desktop) { return desktop.color_scheme != 2u; }

std::optional<Color> desktop_accent(const DesktopAppearance& desktop) {
    if (!desktop.accent) return std::nullopt;
    const PortalAccent& a = *desktop.accent;
    auto channel = [](double v) -> std::optional<std::uint8_t> {
        if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;
        return static_cast<std::uint8_t>(std::lround(v * 255.0));
    };
    const auto r = channel(a.red), g = channel(a.green), b = channel(a.blue);
    if (!r || !g || !b) return std::nullopt;
    return Color{*r, *g, *b, 255};
}

Palette palette_for(const Appearance& appearance, const DesktopAppearance& desktop) {
    const bool dark = appearance.theme == Theme::Dark ||
                      (appearance.theme == Theme::System && desktop_prefers_dark(desktop));
    const std::optional<Color> chosen =
        appearance.accent == "system" ? desktop_accent(desktop) : parse_hex_color(appearance.accent);
    const ReadableAccent accent = readable_accent(chosen.value_or(FALLBACK_ACCENT));
    Palette p = dark ? dark_palette() : light_palette();
    p.accent = accent.accent;
    p.on_accent = accent.on_accent;
    return p;
}

Palette desktop_theme(const Appearance& appearance) {
    const bool ask = appearance.theme == Theme::System || appearance.accent == "system";
    return palette_for(appearance, ask ? read_desktop_appearance() : DesktopAppearance{});
}

}  // namespace zk
