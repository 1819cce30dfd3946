#pragma once
// The glyphs of the icon font (the font family "icons"): their numbers, their
// code points and their lookup by the icon names of the action catalogue.
// The font and the tables are made by the build from tools/icon-font/icons.tsv.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zk {

// A glyph of the icon font, 0 to 68.
using IconGlyph = std::uint8_t;
inline constexpr std::size_t ICON_GLYPH_COUNT = 69;
// Drawn for names the font does not know: the document glyph again.
inline constexpr IconGlyph FALLBACK_GLYPH = 66;
// Shown on what finished and on what failed.
inline constexpr IconGlyph ICON_DONE = 31;
inline constexpr IconGlyph ICON_FAILED = 32;

struct IconName {
    std::string_view name;
    IconGlyph glyph;
};

// The code point of each glyph, by glyph number.
extern const std::array<std::uint16_t, ICON_GLYPH_COUNT> ICON_CODE_POINTS;
// The named glyphs, in byte order of their names.
extern const std::span<const IconName> ICON_NAMES;

// The glyph of an icon name, exact and case-sensitive; the fallback glyph
// for any other name.
IconGlyph icon_by_name(std::string_view name);
// The glyph's code point; a number past the last glyph gives the fallback's.
std::uint16_t icon_char(IconGlyph glyph);
// The glyph's code point as the three UTF-8 bytes drawing code passes on.
std::string icon_utf8(IconGlyph glyph);

// The icon font's TrueType bytes, built into the program.
std::span<const std::uint8_t> icon_font_data();

}  // namespace zk
