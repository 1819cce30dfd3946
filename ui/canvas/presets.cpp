/*
 * Looks up and derives what the choice of social-media sizes shows: names, marks, colours, size
 * texts, chip outlines and thumbnail geometry. The results come from constant tables and the
 * arguments; only choose_platform writes to something of the caller's. Platform values index the
 * name and letter tables, and a preset is identified by its place in SOCIAL_PRESETS, so the order
 * of these tables matters.
 */
#include "ui/canvas/presets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace zk {

std::string_view platform_name(SocialPlatform platform) {
    static constexpr std::array<std::string_view, SOCIAL_PLATFORM_COUNT> NAMES{
        "Instagram", "TikTok", "YouTube", "Facebook", "X", "LinkedIn", "Pinterest"};
    return NAMES[std::size_t(platform)];
}

std::string_view platform_letter(SocialPlatform platform) {
    static constexpr std::array<std::string_view, SOCIAL_PLATFORM_COUNT> LETTERS{"I", "T", "Y", "F", "X", "L", "P"};
    return LETTERS[std::size_t(platform)];
}

std::optional<Color> platform_color(SocialPlatform platform) {
    switch (platform) {
    case SocialPlatform::Instagram: return Color{0xE4, 0x40, 0x5F, 255};
    case SocialPlatform::YouTube: return Color{0xFF, 0x00, 0x00, 255};
    case SocialPlatform::Facebook: return Color{0x08, 0x66, 0xFF, 255};
    case SocialPlatform::LinkedIn: return Color{0x0A, 0x66, 0xC2, 255};
    case SocialPlatform::Pinterest: return Color{0xBD, 0x08, 0x1C, 255};
    case SocialPlatform::TikTok:
    case SocialPlatform::X: break;
    }
    return std::nullopt;
}

Color gradient_color_at(const CanvasRect& r, std::span<const Color> stops, Vec2 p) {
    if (stops.empty()) return {};
    if (stops.size() == 1) return stops.front();
    const float span = r.height() + r.width();
    // Distances from the left and bottom sides are added, so t runs from 0 at the bottom-left
    // corner to 1 at the top-right. With five stops t = 1 gives s = 4; capping k at 3 makes the
    // last pair end on the last stop.
    const float t = span > 0 ? std::clamp(((r.bottom - p.y) + (p.x - r.left)) / span, 0.0f, 1.0f) : 0.0f;
    const float s = t * float(stops.size() - 1);
    const std::size_t k = std::min(std::size_t(std::floor(s)), stops.size() - 2);
    return mix_colors(stops[k], stops[k + 1], s - float(k));
}

std::span<const SocialPreset> presets_of(SocialPlatform platform) {
    // Takes the first unbroken run of rows, so a platform's rows must stay next to each other in
    // the table.
    const auto first = std::find_if(SOCIAL_PRESETS.begin(), SOCIAL_PRESETS.end(),
                                    [&](const SocialPreset& p) { return p.platform == platform; });
    const auto last = std::find_if(first, SOCIAL_PRESETS.end(),
                                   [&](const SocialPreset& p) { return p.platform != platform; });
    return {first, last};
}

// Pointer arithmetic: the argument has to be an element of SOCIAL_PRESETS itself, not a copy.
std::size_t preset_index(const SocialPreset& preset) { return std::size_t(&preset - SOCIAL_PRESETS.data()); }

std::size_t choose_platform(std::optional<SocialPlatform>& chosen, SocialPlatform platform) {
    chosen = platform;
    return preset_index(presets_of(platform).front());
}

std::string preset_size_text(const SocialPreset& preset) {
    return fmt::format("{}\u00d7{}", preset.width, preset.height);
}

ChipLook chip_look(SocialPlatform platform, bool chosen, float hover, const Palette& palette) {
    constexpr Color LIGHT_GREY{0xF5, 0xF5, 0xF7, 255};
    constexpr Color DARK_MARK{0x14, 0x14, 0x14, 255};
    const Color ink = palette.dark ? DARK_MARK : palette.text;
    const Color brand = platform_color(platform).value_or(ink);
    if (chosen) return {brand, WHITE, platform == SocialPlatform::Instagram};
    const Color base = palette.dark ? LIGHT_GREY : palette.surface;
    return {mix_colors(base, brand, 0.08f * std::clamp(hover, 0.0f, 1.0f)), brand, false};
}

std::vector<Vec2> chip_outline(const CanvasRect& r, float radius) {
    const float rad = std::min({radius, r.width() / 2, r.height() / 2});
    const Vec2 centres[4] = {{r.right - rad, r.top + rad},
                             {r.right - rad, r.bottom - rad},
                             {r.left + rad, r.bottom - rad},
                             {r.left + rad, r.top + rad}};
    std::vector<Vec2> out;
    out.reserve(28);
    for (int corner = 0; corner < 4; ++corner)
        for (int step = 0; step < 7; ++step) {
            // Angles start at the top and, as y grows downwards, run clockwise on screen; corner 0
            // goes from -90 to 0 degrees.
            const double a = (-90.0 + 90.0 * corner + 15.0 * step) * std::numbers::pi / 180.0;
            out.push_back({centres[corner].x + rad * float(std::cos(a)), centres[corner].y + rad * float(std::sin(a))});
        }
    return out;
}

ThumbSize preset_thumb_size(double r) {
    // A ratio above 30 / 22 fills the width: 1280 by 720 gives 30 by 16.9, while 1080 by 1350
    // gives 17.6 by 22.
    if (r > 30.0 / 22.0) return {30, float(30 / r)};
    return {float(22 * r), 22};
}

CanvasRect preset_thumb_uv(double r, float pw, float ph) {
    const double picture = double(pw) / std::max(double(ph), 1.0);
    // A format wider than the picture loses top and bottom alike, otherwise the sides are cut:
    // ratio 1 on 1600 by 900 keeps 0.5625 of the width, from about 0.219 to 0.781.
    if (r > picture) {
        const double part = picture / r;
        return {0, float((1 - part) / 2), 1, float((1 + part) / 2)};
    }
    const double part = r / picture;
    return {float((1 - part) / 2), 0, float((1 + part) / 2), 1};
}

}  // namespace zk
