#include "ui/texts/icons.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace zk::embedded {
extern const std::uint8_t icon_font_ttf[];
extern const std::size_t icon_font_ttf_size;
}  // namespace zk::embedded

namespace zk {

IconGlyph icon_by_name(std::string_view name) {
    const auto it = std::lower_bound(ICON_NAMES.begin(), ICON_NAMES.end(), name,
                                     [](const IconName& row, std::string_view n) { return row.name < n; });
    return it != ICON_NAMES.end() && it->name == name ? it->glyph : FALLBACK_GLYPH;
}

std::uint16_t icon_char(IconGlyph glyph) {
    return ICON_CODE_POINTS[glyph < ICON_GLYPH_COUNT ? glyph : FALLBACK_GLYPH];
}

std::string icon_utf8(IconGlyph glyph) {
    std::string out;
    append_utf8(out, icon_char(glyph));
    return out;
}

std::span<const std::uint8_t> icon_font_data() {
    return {embedded::icon_font_ttf, embedded::icon_font_ttf_size};
}

}  // namespace zk
