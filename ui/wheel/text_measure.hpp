#pragma once
// How wide a text is in a font: the seam between label fitting and the
// toolkit's fonts (a fixed-advance stand-in in tests).
#include <cstdint>
#include <string_view>

namespace zk {

// The font families of wheel texts (glyphs go through the painter's icon call).
enum class LabelFamily : std::uint8_t { Text, Bold };

struct LabelFont {
    LabelFamily family = LabelFamily::Text;
    float size = 13;  // points, already rounded to whole pixels
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The width in points of the text laid out on one line.
    virtual float text_width(std::string_view text, const LabelFont& font) const = 0;
};

// A font size of n points at wheel scale s, rounded to whole physical
// pixels (at least one): max(⌊n · s · ppp + 0.5⌋, 1) / ppp.
float pixel_font_size(float points, float s, float pixels_per_point);

}  // namespace zk
