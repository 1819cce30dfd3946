#include "core/text_shaping/pango_text.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/fonts/text_stack.hpp"

namespace zk::text_shaping {

PangoContext* new_context(cairo_t* cr, unsigned font_set) {
    PangoContext* ctx = nullptr;
    if (cr) {
        ctx = text_stack().pango_cairo_create_context(cr);
    } else {
        PangoFontMap* map = text_stack().pango_cairo_font_map_new();
        ctx = text_stack().pango_font_map_create_context(map);
        text_stack().g_object_unref(map);  // the context keeps it
    }
    cairo_font_options_t* fo = text_stack().cairo_font_options_create();
    text_stack().cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    text_stack().cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    // Cairo keeps one font for equal options. These two change only how
    // glyphs are rendered as pixels, unhinted, never outlines or metrics: a
    // PDF comes out the same, whatever they are.
    text_stack().cairo_font_options_set_subpixel_order(fo, static_cast<cairo_subpixel_order_t>(font_set % 5));
    if (font_set / 5 % 5 > 0)
        text_stack().cairo_font_options_set_antialias(
            fo, std::array{CAIRO_ANTIALIAS_GRAY, CAIRO_ANTIALIAS_FAST, CAIRO_ANTIALIAS_GOOD, CAIRO_ANTIALIAS_BEST}[font_set / 5 % 5 - 1]);
    text_stack().pango_cairo_context_set_font_options(ctx, fo);
    text_stack().cairo_font_options_destroy(fo);
    return ctx;
}

void add_font(PangoAttrList* attrs, const std::string& family, double size_pt, bool bold, bool italic, guint start,
              guint end) {
    PangoFontDescription* fd = text_stack().pango_font_description_new();
    text_stack().pango_font_description_set_family(fd, family.c_str());
    text_stack().pango_font_description_set_absolute_size(fd, std::max(size_pt, 1.0) * PANGO_SCALE);
    text_stack().pango_font_description_set_weight(fd, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    text_stack().pango_font_description_set_style(fd, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    PangoAttribute* a = text_stack().pango_attr_font_desc_new(fd);
    text_stack().pango_font_description_free(fd);
    a->start_index = start;
    a->end_index = end;
    text_stack().pango_attr_list_insert(attrs, a);
}

PangoGlyphItem* shape_one_run(PangoContext* ctx, std::string_view text, PangoAttrList* attrs) {
    const int length = static_cast<int>(text.size());
    GList* items = text_stack().pango_itemize_with_base_dir(ctx, PANGO_DIRECTION_LTR, text.data(), 0, length, attrs, nullptr);
    if (!items || items->next || static_cast<PangoItem*>(items->data)->length != length) {
        text_stack().g_list_free_full(items, reinterpret_cast<GDestroyNotify>(text_stack().pango_item_free));
        return nullptr;
    }
    auto* run = static_cast<PangoGlyphItem*>(text_stack().g_slice_alloc0(sizeof(PangoGlyphItem)));
    run->item = static_cast<PangoItem*>(items->data);
    text_stack().g_list_free(items);
    run->glyphs = text_stack().pango_glyph_string_new();
    const auto flags = text_stack().pango_context_get_round_glyph_positions(ctx) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
    text_stack().pango_shape_item(run->item, text.data(), length, nullptr, run->glyphs, flags);
    return run;
}

void show_line_in_visual_order(cairo_t* cr, PangoLayoutLine* line, double x, double baseline) {
    const char* text = text_stack().pango_layout_get_text(line->layout);
    double pen = x;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string visual;
    for (GSList* l = line->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        const PangoItem* item = run->item;
        const PangoGlyphString* gs = run->glyphs;
        const bool rtl = item->analysis.level % 2 == 1;
        glyphs.clear();
        clusters.clear();
        visual.clear();
        double gx = pen;
        for (int i = 0; i < gs->num_glyphs;) {
            // The glyphs of one cluster share its first byte.
            int j = i;
            while (j < gs->num_glyphs && gs->log_clusters[j] == gs->log_clusters[i]) ++j;
            const int start = gs->log_clusters[i];
            // The cluster ends where the next one in reading order starts:
            // to the right in left-to-right runs, to the left otherwise.
            int end = item->length;
            if (!rtl && j < gs->num_glyphs) end = gs->log_clusters[j];
            if (rtl && i > 0) end = gs->log_clusters[i - 1];
            int drawn = 0;
            for (int k = i; k < j; ++k) {
                const PangoGlyphInfo& g = gs->glyphs[k];
                const bool hidden = g.glyph == PANGO_GLYPH_EMPTY || (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG);
                if (!hidden) {
                    glyphs.push_back(cairo_glyph_t{g.glyph, gx + static_cast<double>(g.geometry.x_offset) / PANGO_SCALE,
                                                   baseline + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
                    ++drawn;
                }
                gx += static_cast<double>(g.geometry.width) / PANGO_SCALE;
            }
            visual.append(text + item->offset + start, static_cast<std::size_t>(std::max(end - start, 0)));
            clusters.push_back(cairo_text_cluster_t{std::max(end - start, 0), drawn});
            i = j;
        }
        if (!glyphs.empty()) {
            text_stack().cairo_set_scaled_font(cr, text_stack().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(item->analysis.font)));
            text_stack().cairo_show_text_glyphs(cr, visual.data(), static_cast<int>(visual.size()), glyphs.data(),
                                   static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                                   cairo_text_cluster_flags_t(0));
        }
        pen = gx;
    }
}

}  // namespace zk::text_shaping
