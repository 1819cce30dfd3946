#pragma once
// Which face a stretch of text asks for and which face draws it. Fontconfig
// matches a family as a whole; Pango then draws each character that face
// lacks from another one. The office suites measure a line by the faces
// asked for, whatever draws the glyphs.
#include <pango/pango.h>

namespace zk {

// The face that `desc` comes out as: fontconfig's first match for it, before
// any fallback per character. The caller owns it (g_object_unref); null when
// no font loads.
PangoFont* requested_font(PangoContext* ctx, const PangoFontDescription* desc);

// Whether the two are the same face (family, weight and slant).
bool same_face(PangoFont* a, PangoFont* b);

// In points, at the font's size: above and below the baseline, and the
// whole line with the face's line gap.
struct FaceMetrics {
    double ascent = 0, descent = 0, height = 0;
};
FaceMetrics face_metrics(PangoFont* font);

}  // namespace zk
