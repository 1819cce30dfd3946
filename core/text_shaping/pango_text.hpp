#pragma once
// Text through Pango: HarfBuzz shaping, bidirectional order and fontconfig's
// fallback to another system font for characters a family lacks. The office
// typesetter and the built-in document PDF share it, so both pick the same
// fonts for the same text.
#include <pango/pangocairo.h>

#include <string>
#include <string_view>

namespace zk::text_shaping {

// A Pango context with unhinted metrics, so widths scale exactly with the
// size. On the font map of `cr` when given, else on a font map of its own
// (usable on any one thread, unlike the per-thread default). The caller
// owns the result (g_object_unref). Contexts of different `font_set`s
// (0 to 24) never share cairo's fonts, whose locks would hold up threads
// that draw text at once; the fonts themselves are the same.
PangoContext* new_context(cairo_t* cr = nullptr, unsigned font_set = 0);

// Sets the font of the text in [start, end): the family (or its fallback
// per character), an absolute size in points, the weight and the slant.
void add_font(PangoAttrList* attrs, const std::string& family, double size_pt, bool bold, bool italic, guint start,
              guint end);

// The text shaped as one run, as a layout would shape it but without
// breaking it into lines, when it itemizes (left to right, with `attrs`)
// into one item: one font and one direction throughout; nothing otherwise.
// The caller owns the result (pango_glyph_item_free).
PangoGlyphItem* shape_one_run(PangoContext* ctx, std::string_view text, PangoAttrList* attrs);

// Draws a laid-out line with its left end at x on the baseline, in the
// current source colour, glyph runs in visual order with the text of each
// glyph beside it. Text readers then see right-to-left words as one piece
// each (drawn in reading order, every letter of such a word looks like a
// word of its own to them). Fonts only: no colours, lines or shapes of the
// layout's attributes.
void show_line_in_visual_order(cairo_t* cr, PangoLayoutLine* line, double x, double baseline);

}  // namespace zk::text_shaping
