#pragma once
// What the fonts of the windows read from font files themselves: the
// vertical centring offset of an interface font, whether a face draws a
// character (its cmap), and whether it has a weight axis.
#include <cstdint>
#include <string_view>

namespace zk {

// The vertical offset factor (a fraction of the font size, -0.12 to 0.12)
// that centres capitals and small letters alike; 0 when the font lacks what
// it needs.
float font_centring_offset(std::string_view bytes);

// Whether the face (an index into a collection, 0 for a single font) maps
// the character to a glyph other than 0.
bool face_has_glyph(std::string_view bytes, unsigned face_index, char32_t c);

// Whether the face has the variation axis "wght".
bool face_has_weight_axis(std::string_view bytes, unsigned face_index);

// The ranges the CJK fallback serves.
bool is_cjk_fallback_char(char32_t c);

}  // namespace zk
