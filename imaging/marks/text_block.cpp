#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/marks/vector.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/text.hpp"

namespace zk {
namespace {

// One glyph's outline in font units, as FreeType hands it over: replayed
// through the same sink, it makes the same path as a fresh decomposition.
struct RecordedOutline {
    enum class Step : std::uint8_t { Move, Line, Conic, Cubic };
    std::vector<Step> steps;
    std::vector<FT_Vector> points;  // each step's points, in order
};

// The usable faces of a font list, opened from the shared bytes, with the
// glyphs' advances and outlines as they are first asked for.
class Faces {
public:
    explicit Faces(std::span<const FaceBytes> fonts) {
        // The bytes are held while the faces read them, and so that no other
        // list of fonts can come to have the same key.
        for (const auto& font : fonts) {
            key_.emplace_back(font.bytes.get(), font.face_index);
            bytes_.push_back(font.bytes);
        }
        if (text_stack().FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        for (const auto& font : fonts) {
            if (!font.bytes || font.bytes->empty()) continue;
            FT_Face face = nullptr;
            if (text_stack().FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(font.bytes->data()),
                                   static_cast<FT_Long>(font.bytes->size()), static_cast<FT_Long>(font.face_index),
                                   &face) != 0)
                continue;
            const bool mapped = text_stack().FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 ||
                                text_stack().FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
            if (!mapped || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
                text_stack().FT_Done_Face(face);
                continue;
            }
            faces_.push_back(face);
        }
    }
    ~Faces() {
        for (FT_Face face : faces_) text_stack().FT_Done_Face(face);
        if (library_) text_stack().FT_Done_FreeType(library_);
    }
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;

    bool opened_from(std::span<const FaceBytes> fonts) const {
        return std::ranges::equal(key_, fonts, [](const auto& k, const FaceBytes& f) {
            return k.first == f.bytes.get() && k.second == f.face_index;
        });
    }

    bool empty() const { return faces_.empty(); }
    FT_Face first() const { return faces_.front(); }

    struct Glyph {
        FT_Face face;
        FT_UInt index;
    };
    std::optional<Glyph> find(char32_t c) const {
        for (FT_Face face : faces_) {
            if (FT_UInt index = text_stack().FT_Get_Char_Index(face, c)) return Glyph{face, index};
            // Symbol fonts keep their glyphs at U+F000 and up.
            if (c < 256 && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
                if (FT_UInt index = text_stack().FT_Get_Char_Index(face, c + 0xF000)) return Glyph{face, index};
        }
        return std::nullopt;
    }

    // The advance in font units, if the face gives one.
    std::optional<FT_Fixed> advance(const Glyph& glyph) {
        auto [at, fresh] = advances_.try_emplace({glyph.face, glyph.index});
        if (fresh) {
            FT_Fixed units = 0;
            if (text_stack().FT_Get_Advance(glyph.face, glyph.index, FT_LOAD_NO_SCALE, &units) == 0) at->second = units;
        }
        return at->second;
    }

    // The outline, or null for a glyph without one.
    const RecordedOutline* outline(const Glyph& glyph) {
        auto [at, fresh] = outlines_.try_emplace({glyph.face, glyph.index});
        if (fresh) at->second = record_outline(glyph);
        return at->second ? &*at->second : nullptr;
    }

private:
    static std::optional<RecordedOutline> record_outline(const Glyph& glyph);

    std::vector<std::pair<const void*, unsigned>> key_;
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
    std::vector<FontBytes> bytes_;
    std::map<std::pair<FT_Face, FT_UInt>, std::optional<FT_Fixed>> advances_;
    std::map<std::pair<FT_Face, FT_UInt>, std::optional<RecordedOutline>> outlines_;
};

// The faces of a font list, opened once per thread: opening large faces
// costs far more than drawing a mark's text, which the annotate window does
// on every frame. FreeType faces are not shared between threads.
Faces& faces_for(std::span<const FaceBytes> fonts) {
    constexpr std::size_t KEPT = 4;
    thread_local std::vector<std::unique_ptr<Faces>> opened;
    for (std::size_t i = 0; i < opened.size(); ++i)
        if (opened[i]->opened_from(fonts)) {
            std::rotate(opened.begin(), opened.begin() + std::ptrdiff_t(i), opened.begin() + std::ptrdiff_t(i) + 1);
            return *opened.front();
        }
    if (opened.size() == KEPT) opened.pop_back();
    opened.insert(opened.begin(), std::make_unique<Faces>(fonts));
    return *opened.front();
}

double em_scale(FT_Face face, double size) { return size / face->units_per_EM; }

// Lays the block out and calls on_glyph(glyph, pen x, baseline y) for each
// character a face maps; gives the block's extent.
template <class OnGlyph>
TextExtent layout_block(Faces& faces, std::string_view text, double x, double y, double size,
                        OnGlyph&& on_glyph) {
    if (faces.empty()) return {};
    const FT_Face metrics = faces.first();
    const double k = em_scale(metrics, size);
    const double ascent = metrics->ascender * k;
    // height is ascent - descent + line gap in the face's own tables.
    const double step = std::max(size, metrics->height * k);

    double widest = 0, pen = 0;
    std::size_t lines = 1;
    for (char32_t c : decode_utf8(text)) {
        if (c == U'\n') {
            widest = std::max(widest, pen);
            pen = 0;
            ++lines;
            continue;
        }
        double advance = size / 2;
        if (auto glyph = faces.find(c)) {
            if (const auto units = faces.advance(*glyph))
                advance = static_cast<double>(*units) * em_scale(glyph->face, size);
            on_glyph(*glyph, x + pen, y + ascent + static_cast<double>(lines - 1) * step);
        }
        pen += advance;
    }
    widest = std::max(widest, pen);
    return {widest, static_cast<double>(lines) * step};
}

// Outline points are in font units, y up; the block is in user space, y down.
struct OutlineSink {
    cairo_t* cr;
    double ox, oy, k;
    double last_x = 0, last_y = 0;
    double px(const FT_Vector* v) const { return ox + static_cast<double>(v->x) * k; }
    double py(const FT_Vector* v) const { return oy - static_cast<double>(v->y) * k; }
    // Moves the remembered point to `to`, giving the point it was at.
    std::pair<double, double> step_to(const FT_Vector* to) {
        const std::pair from{last_x, last_y};
        last_x = px(to);
        last_y = py(to);
        return from;
    }
};

int sink_move(const FT_Vector* to, void* user) {
    auto& s = *static_cast<OutlineSink*>(user);
    s.step_to(to);
    text_stack().cairo_move_to(s.cr, s.last_x, s.last_y);
    return 0;
}

int sink_line(const FT_Vector* to, void* user) {
    auto& s = *static_cast<OutlineSink*>(user);
    s.step_to(to);
    text_stack().cairo_line_to(s.cr, s.last_x, s.last_y);
    return 0;
}

int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& s = *static_cast<OutlineSink*>(user);
    const auto [x0, y0] = s.step_to(to);
    quadratic_to(s.cr, x0, y0, s.px(control), s.py(control), s.last_x, s.last_y);
    return 0;
}

int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& s = *static_cast<OutlineSink*>(user);
    s.step_to(to);
    text_stack().cairo_curve_to(s.cr, s.px(c1), s.py(c1), s.px(c2), s.py(c2), s.last_x, s.last_y);
    return 0;
}

// Records the steps of a decomposition.
struct Recorder {
    RecordedOutline out;
    void add(RecordedOutline::Step step, std::initializer_list<const FT_Vector*> points) {
        out.steps.push_back(step);
        for (const FT_Vector* p : points) out.points.push_back(*p);
    }
};

int record_move(const FT_Vector* to, void* user) {
    static_cast<Recorder*>(user)->add(RecordedOutline::Step::Move, {to});
    return 0;
}
int record_line(const FT_Vector* to, void* user) {
    static_cast<Recorder*>(user)->add(RecordedOutline::Step::Line, {to});
    return 0;
}
int record_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<Recorder*>(user)->add(RecordedOutline::Step::Conic, {control, to});
    return 0;
}
int record_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Recorder*>(user)->add(RecordedOutline::Step::Cubic, {c1, c2, to});
    return 0;
}

std::optional<RecordedOutline> Faces::record_outline(const Glyph& glyph) {
    // Unscaled outlines are unhinted and exact at any size.
    if (text_stack().FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    FT_GlyphSlot slot = glyph.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return std::nullopt;
    // TrueType and CFF faces wind their contours opposite ways; one winding
    // keeps overlapping glyphs of different faces solid in the one fill.
    if (text_stack().FT_Outline_Get_Orientation(&slot->outline) == FT_ORIENTATION_POSTSCRIPT) text_stack().FT_Outline_Reverse(&slot->outline);
    static const FT_Outline_Funcs funcs = {record_move, record_line, record_conic, record_cubic, 0, 0};
    // A decomposition that stops part way keeps the steps it made.
    Recorder recorder;
    text_stack().FT_Outline_Decompose(&slot->outline, &funcs, &recorder);
    return std::move(recorder.out);
}

void add_glyph_outline(cairo_t* cr, Faces& faces, const Faces::Glyph& glyph, double x, double baseline,
                       double size) {
    const RecordedOutline* outline = faces.outline(glyph);
    if (!outline) return;
    OutlineSink sink{cr, x, baseline, em_scale(glyph.face, size)};
    const FT_Vector* p = outline->points.data();
    for (const RecordedOutline::Step step : outline->steps) {
        switch (step) {
        case RecordedOutline::Step::Move: sink_move(p, &sink), p += 1; break;
        case RecordedOutline::Step::Line: sink_line(p, &sink), p += 1; break;
        case RecordedOutline::Step::Conic: sink_conic(p, p + 1, &sink), p += 2; break;
        case RecordedOutline::Step::Cubic: sink_cubic(p, p + 1, p + 2, &sink), p += 3; break;
        }
    }
}

}  // namespace

TextExtent measure_text_block(std::string_view text, double size, std::span<const FaceBytes> fonts) {
    Faces& faces = faces_for(fonts);
    return layout_block(faces, text, 0, 0, size, [](const Faces::Glyph&, double, double) {});
}

void draw_text_block(cairo_t* cr, std::string_view text, double x, double y, double size,
                     std::span<const FaceBytes> fonts, const Paint& paint) {
    Faces& faces = faces_for(fonts);
    if (faces.empty()) return;
    text_stack().cairo_new_path(cr);
    layout_block(faces, text, x, y, size, [&](const Faces::Glyph& glyph, double pen, double baseline) {
        add_glyph_outline(cr, faces, glyph, pen, baseline, size);
    });
    text_stack().cairo_save(cr);
    text_stack().cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    text_stack().cairo_set_source_rgba(cr, paint.r, paint.g, paint.b, paint.a);
    text_stack().cairo_fill(cr);
    text_stack().cairo_restore(cr);
}

}  // namespace zk
