#pragma once
// Ready-made output sizes for social-media posts: the platforms, their
// formats, the chips' colours and choice rules, the cards' thumbnails. The
// platforms are named in texts only; their marks are plain letters of ours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas/shapes.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

enum class SocialPlatform : std::uint8_t { Instagram, TikTok, YouTube, Facebook, X, LinkedIn, Pinterest };
inline constexpr std::size_t SOCIAL_PLATFORM_COUNT = 7;

struct SocialPreset {
    SocialPlatform platform;
    std::uint32_t width;
    TextKey name;
    std::uint32_t height;
    double ratio() const { return double(width) / double(height); }
};

inline constexpr std::array<SocialPreset, 13> SOCIAL_PRESETS{{
    {SocialPlatform::Instagram, 1080, 319, 1080},
    {SocialPlatform::Instagram, 1080, 320, 1350},
    {SocialPlatform::Instagram, 1080, 321, 1920},
    {SocialPlatform::TikTok, 1080, 322, 1920},
    {SocialPlatform::YouTube, 1280, 323, 720},
    {SocialPlatform::YouTube, 2560, 324, 1440},
    {SocialPlatform::Facebook, 1200, 325, 630},
    {SocialPlatform::Facebook, 851, 326, 315},
    {SocialPlatform::X, 1600, 325, 900},
    {SocialPlatform::X, 1500, 327, 500},
    {SocialPlatform::LinkedIn, 1200, 325, 627},
    {SocialPlatform::LinkedIn, 1584, 326, 396},
    {SocialPlatform::Pinterest, 1000, 328, 1500},
}};

inline constexpr std::array<SocialPlatform, SOCIAL_PLATFORM_COUNT> SOCIAL_PLATFORMS{
    SocialPlatform::Instagram, SocialPlatform::TikTok,   SocialPlatform::YouTube,  SocialPlatform::Facebook,
    SocialPlatform::X,         SocialPlatform::LinkedIn, SocialPlatform::Pinterest};

// The platform's own name, the same in every language (the chip's tooltip).
std::string_view platform_name(SocialPlatform platform);
// The neutral letter mark a chip shows.
std::string_view platform_letter(SocialPlatform platform);
// The brand colour; none for the platforms drawn in the text colour.
std::optional<Color> platform_color(SocialPlatform platform);

inline constexpr std::array<Color, 5> INSTAGRAM_GRADIENT{{
    {0xFE, 0xDA, 0x75, 255},
    {0xFA, 0x7E, 0x1E, 255},
    {0xD6, 0x29, 0x76, 255},
    {0x96, 0x2F, 0xBF, 255},
    {0x4F, 0x5B, 0xD5, 255},
}};
// The gradient from the bottom-left corner (first stop) to the top-right
// corner (last stop) at a point.
Color gradient_color_at(const CanvasRect& rect, std::span<const Color> stops, Vec2 point);

// The table's rows of the platform, in table order.
std::span<const SocialPreset> presets_of(SocialPlatform platform);
std::size_t preset_index(const SocialPreset& preset);

// A chip click: the platform becomes the chosen one and its first row is
// the picked preset.
std::size_t choose_platform(std::optional<SocialPlatform>& chosen, SocialPlatform platform);

// "1080×1350".
std::string preset_size_text(const SocialPreset& preset);

// A chip's fill and mark colours.
struct ChipLook {
    Color fill;
    Color mark;
    bool gradient = false;  // filled with the Instagram gradient instead
};
ChipLook chip_look(SocialPlatform platform, bool chosen, float hover, const Palette& palette);

// A chip's outline with rounded corners for the gradient fill: the corner
// radius is at most half the side, each arc 7 points 15 degrees apart,
// clockwise from the top-right corner.
std::vector<Vec2> chip_outline(const CanvasRect& square, float radius);

// The format's shape inside the cards' 30 x 22 thumbnail box.
struct ThumbSize {
    float width = 0;
    float height = 0;
};
ThumbSize preset_thumb_size(double ratio);
// The part of a picture of that size the thumbnail shows, as texture
// coordinates 0..1: the middle of the picture cut to the ratio.
CanvasRect preset_thumb_uv(double ratio, float picture_width, float picture_height);

}  // namespace zk
