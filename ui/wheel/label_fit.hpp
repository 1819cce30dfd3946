#pragma once
// Fitting an upper-case label into its sector: one line or two (split at a
// space, at a syllable of the table, or by characters) at the largest size
// that fits.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry/geometry.hpp"
#include "ui/texts/texts.hpp"
#include "ui/wheel/text_measure.hpp"

namespace zk {

// Room for the label lines of one sector, in points (10·s margin taken off).
struct LabelWidths {
    float one_line = 0;
    float two_lines = 0;
};

// From the sector's outline at hover step 0 (`mesh`) around the label point
// without hover growth.
LabelWidths label_widths(const WheelFrame& frame, std::size_t index, std::size_t count, const SectorMesh& mesh);

struct FittedLabel {
    std::vector<std::string> lines;  // one or two
    float size = 8;                  // points before scaling: 10.5 down to 8
};

// The lines and size for `text` (already upper case). Widths are measured
// at each size scaled by s and rounded to whole pixels.
FittedLabel fit_label(std::string_view text, const LabelWidths& widths, const TextMeasure& measure, float s,
                      float pixels_per_point);

// The boundaries of the wheel's long words: upper-case entries with "·"
// (U+00B7) between syllables.
std::span<const std::string_view> syllable_table();

// The text in upper case by the Unicode rules; with `turkish` every "i"
// becomes "İ" (U+0130) first.
std::string upper_text(std::string_view text, bool turkish);
// The same for the interface language: the Turkish way in Turkish.
std::string upper_label(Language language, std::string_view text);

// Whether the character counts as a letter for the hyphen of a split word:
// ASCII letters, or alphabetic characters above U+00A9 and below U+2E80.
bool hyphen_letter(char32_t c);

}  // namespace zk
