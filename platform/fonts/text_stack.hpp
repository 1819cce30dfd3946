#pragma once
// The text and drawing libraries (Pango, cairo, HarfBuzz, fontconfig,
// FreeType, FriBidi and GLib under them), opened at their first use: with
// what they bring, they are some thirty libraries that every command
// without text to lay out or draw would load and relocate for nothing.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include "platform/system_library.hpp"

namespace zk {

#define ZK_TEXT_STACK_FUNCTIONS(X)                                                                              \
    X(FT_Done_Face) X(FT_Done_FreeType) X(FT_Get_Advance) X(FT_Get_Char_Index) X(FT_Init_FreeType)              \
    X(FT_Load_Glyph) X(FT_New_Memory_Face) X(FT_Outline_Decompose) X(FT_Outline_Get_Orientation)                \
    X(FT_Outline_Reverse) X(FT_Select_Charmap) X(FcCharSetAddChar) X(FcCharSetCreate) X(FcCharSetDestroy)       \
    X(FcConfigAppFontAddFile) X(FcFontList) X(FcFontSetDestroy) X(FcInit) X(FcObjectSetBuild)                   \
    X(FcObjectSetDestroy) X(FcPatternAddBool) X(FcPatternAddCharSet) X(FcPatternAddString)                      \
    X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternGetBool) X(FcPatternGetInteger) X(FcPatternGetString)     \
    X(cairo_arc) X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_curve_to) X(cairo_destroy)           \
    X(cairo_fill) X(cairo_font_face_destroy) X(cairo_font_face_set_user_data) X(cairo_font_face_status)         \
    X(cairo_font_options_create) X(cairo_font_options_destroy) X(cairo_font_options_set_hint_metrics)           \
    X(cairo_font_options_set_antialias) X(cairo_font_options_set_hint_style)                                      \
    X(cairo_font_options_set_subpixel_order) X(cairo_ft_font_face_create_for_ft_face) X(cairo_get_source)           \
    X(cairo_get_target) X(cairo_image_surface_create) X(cairo_image_surface_create_for_data)                    \
    X(cairo_image_surface_create_from_png_stream) X(cairo_image_surface_get_data)                               \
    X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width)        \
    X(cairo_line_to) X(cairo_matrix_init_scale) X(cairo_matrix_scale) X(cairo_matrix_translate)                 \
    X(cairo_move_to) X(cairo_new_path) X(cairo_new_sub_path) X(cairo_paint)                                     \
    X(cairo_pattern_add_color_stop_rgba) X(cairo_pattern_create_for_surface) X(cairo_pattern_create_linear)     \
    X(cairo_pattern_create_radial) X(cairo_pattern_destroy) X(cairo_pattern_set_extend)                         \
    X(cairo_pattern_set_filter) X(cairo_pattern_set_matrix) X(cairo_pdf_surface_create_for_stream)              \
    X(cairo_pdf_surface_set_metadata) X(cairo_pdf_surface_set_size) X(cairo_rectangle) X(cairo_restore)         \
    X(cairo_rotate) X(cairo_save) X(cairo_scale) X(cairo_set_fill_rule) X(cairo_set_font_face)                  \
    X(cairo_set_font_size) X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width)                 \
    X(cairo_set_miter_limit) X(cairo_set_scaled_font) X(cairo_set_source) X(cairo_set_source_rgb)               \
    X(cairo_set_source_rgba) X(cairo_set_source_surface) X(cairo_show_glyphs) X(cairo_show_page)                \
    X(cairo_show_text_glyphs) X(cairo_status) X(cairo_status_to_string) X(cairo_stroke)                         \
    X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_flush) X(cairo_surface_mark_dirty)         \
    X(cairo_surface_set_mime_data) X(cairo_surface_status) X(cairo_translate) X(fribidi_get_bidi_type)          \
    X(g_list_free) X(g_list_free_full) X(g_object_ref) X(g_object_unref) X(g_slice_alloc0)                      \
    X(g_unichar_ismark) X(g_unichar_iszerowidth) X(hb_blob_create) X(hb_blob_destroy) X(hb_buffer_add_utf8)     \
    X(hb_buffer_clear_contents) X(hb_buffer_create) X(hb_buffer_destroy) X(hb_buffer_get_glyph_infos)           \
    X(hb_buffer_get_glyph_positions) X(hb_buffer_guess_segment_properties) X(hb_face_create)                    \
    X(hb_face_destroy) X(hb_font_create) X(hb_font_destroy) X(hb_font_set_scale) X(hb_shape)                    \
    X(pango_attr_background_new) X(pango_attr_font_desc_new) X(pango_attr_font_features_new)                   \
    X(pango_attr_foreground_new)                                                                                \
    X(pango_attr_insert_hyphens_new) X(pango_attr_line_height_new_absolute) X(pango_attr_list_insert)           \
    X(pango_attr_iterator_destroy) X(pango_attr_iterator_get) X(pango_attr_iterator_next)                         \
    X(pango_attr_iterator_range) X(pango_attr_list_get_iterator) X(pango_context_load_font) X(pango_context_set_matrix) X(pango_font_describe)  \
    X(pango_font_description_get_family) X(pango_font_description_get_size) X(pango_font_description_get_style) X(pango_font_description_get_weight) \
    X(pango_font_metrics_get_ascent) X(pango_font_metrics_get_descent) X(pango_layout_get_attributes)           \
    X(pango_attr_list_new) X(pango_attr_list_unref) X(pango_attr_rise_new) X(pango_attr_strikethrough_new)      \
    X(pango_attr_underline_new) X(pango_cairo_context_set_font_options) X(pango_cairo_create_context)           \
    X(pango_cairo_font_get_scaled_font) X(pango_cairo_font_map_new) X(pango_cairo_show_glyph_item)              \
    X(pango_cairo_show_layout_line) X(pango_context_get_round_glyph_positions)                                  \
    X(pango_context_set_round_glyph_positions) X(pango_font_description_free) X(pango_font_description_new)     \
    X(pango_font_description_set_absolute_size) X(pango_font_description_set_family)                            \
    X(pango_font_description_set_style) X(pango_font_description_set_weight) X(pango_font_get_metrics)          \
    X(pango_font_map_create_context) X(pango_font_metrics_get_height) X(pango_font_metrics_unref)               \
    X(pango_glyph_item_free) X(pango_glyph_string_extents) X(pango_glyph_string_new) X(pango_item_free)         \
    X(pango_itemize_with_base_dir) X(pango_layout_get_extents) X(pango_layout_get_iter)                         \
    X(pango_layout_get_line_readonly) X(pango_layout_get_text) X(pango_layout_iter_free)                        \
    X(pango_layout_iter_get_baseline) X(pango_layout_iter_get_line_extents)                                     \
    X(pango_layout_iter_get_line_readonly) X(pango_layout_iter_next_line) X(pango_layout_line_get_extents)      \
    X(pango_layout_line_get_height) X(pango_layout_new) X(pango_layout_set_alignment)                           \
    X(pango_layout_set_attributes) X(pango_layout_set_auto_dir) X(pango_layout_set_indent)                      \
    X(pango_layout_set_justify) X(pango_layout_set_text) X(pango_layout_set_width) X(pango_layout_set_wrap)     \
    X(pango_shape_item)

struct TextStack {
    ZK_TEXT_STACK_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The table, opened once. These libraries are part of the program's own
// installation, so a system without them ends the process here with the
// loader's words rather than at every caller.
const TextStack& text_stack();

}  // namespace zk
