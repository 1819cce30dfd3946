#include "core/document/pdf_fallback.hpp"

#include <fribidi.h>

#include <memory>

#include "core/text_shaping/pango_text.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

struct LayoutUnref {
    void operator()(PangoLayout* p) const { text_stack().g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutUnref>;

// Widths scale with the size (metrics are unhinted): one reference size
// serves every size.
constexpr double REFERENCE_SIZE = 100;

}  // namespace

bool is_right_to_left(char32_t c) {
    FriBidiCharType t = text_stack().fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
    return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL;
}

TextFallback::TextFallback(std::string family) : family_(std::move(family)), ctx_(text_shaping::new_context()) {
    // A PDF has no pixel grid: glyphs rounded to whole points would stand
    // apart unevenly and break the joins of connected scripts.
    text_stack().pango_context_set_round_glyph_positions(ctx_, FALSE);
}

TextFallback::~TextFallback() { text_stack().g_object_unref(ctx_); }

double TextFallback::advance_em(char32_t c, bool bold, bool italic) const {
    const std::uint64_t key = (static_cast<std::uint64_t>(c) << 2) | (bold ? 2u : 0u) | (italic ? 1u : 0u);
    auto it = advances_.find(key);
    if (it != advances_.end()) return it->second;
    double em = 0;
    // Marks and zero-width characters take no room of their own; shaped
    // alone they would be measured on a placeholder.
    if (!text_stack().g_unichar_ismark(static_cast<gunichar>(c)) && !text_stack().g_unichar_iszerowidth(static_cast<gunichar>(c))) {
        std::string text;
        append_utf8(text, c);
        LayoutPtr layout(text_stack().pango_layout_new(ctx_));
        text_stack().pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
        PangoAttrList* attrs = text_stack().pango_attr_list_new();
        text_shaping::add_font(attrs, family_, REFERENCE_SIZE, bold, italic, 0, static_cast<guint>(text.size()));
        text_stack().pango_layout_set_attributes(layout.get(), attrs);
        text_stack().pango_attr_list_unref(attrs);
        PangoRectangle logical;
        text_stack().pango_layout_get_extents(layout.get(), nullptr, &logical);
        em = static_cast<double>(logical.width) / PANGO_SCALE / REFERENCE_SIZE;
    }
    advances_.emplace(key, em);
    return em;
}

void TextFallback::draw_line(cairo_t* cr, const std::vector<Piece>& pieces, double size, double x, double width,
                             double baseline) const {
    std::string text;
    PangoAttrList* attrs = text_stack().pango_attr_list_new();
    for (const auto& p : pieces) {
        const auto start = static_cast<guint>(text.size());
        text += p.text;
        text_shaping::add_font(attrs, family_, size, p.bold, p.italic, start, static_cast<guint>(text.size()));
    }
    // Blanks at the end draw nothing, but would shift a right-aligned line.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    LayoutPtr layout(text_stack().pango_layout_new(ctx_));
    text_stack().pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    text_stack().pango_layout_set_attributes(layout.get(), attrs);
    text_stack().pango_attr_list_unref(attrs);
    text_stack().pango_layout_set_auto_dir(layout.get(), TRUE);
    PangoLayoutLine* line = text_stack().pango_layout_get_line_readonly(layout.get(), 0);
    if (!line) return;
    PangoRectangle logical;
    text_stack().pango_layout_line_get_extents(line, nullptr, &logical);
    const double line_width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double start = line->resolved_dir == PANGO_DIRECTION_RTL ? x + width - line_width : x;
    text_shaping::show_line_in_visual_order(cr, line, start, baseline);
}

}  // namespace zk
