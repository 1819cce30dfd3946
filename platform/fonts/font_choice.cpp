#include "platform/fonts/font_choice.hpp"

#include <cstring>

#include "platform/fonts/text_stack.hpp"

namespace zk {

PangoFont* requested_font(PangoContext* ctx, const PangoFontDescription* desc) {
    return text_stack().pango_context_load_font(ctx, desc);
}

bool same_face(PangoFont* a, PangoFont* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    const TextStack& t = text_stack();
    PangoFontDescription* da = t.pango_font_describe(a);
    PangoFontDescription* db = t.pango_font_describe(b);
    const char* fa = t.pango_font_description_get_family(da);
    const char* fb = t.pango_font_description_get_family(db);
    const bool same = fa && fb && std::strcmp(fa, fb) == 0 &&
                      t.pango_font_description_get_weight(da) == t.pango_font_description_get_weight(db) &&
                      t.pango_font_description_get_style(da) == t.pango_font_description_get_style(db);
    t.pango_font_description_free(da);
    t.pango_font_description_free(db);
    return same;
}

FaceMetrics face_metrics(PangoFont* font) {
    const TextStack& t = text_stack();
    PangoFontMetrics* m = t.pango_font_get_metrics(font, nullptr);
    const double scale = PANGO_SCALE;
    FaceMetrics out{t.pango_font_metrics_get_ascent(m) / scale, t.pango_font_metrics_get_descent(m) / scale,
                    t.pango_font_metrics_get_height(m) / scale};
    t.pango_font_metrics_unref(m);
    return out;
}

}  // namespace zk
