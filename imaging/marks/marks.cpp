/*
 * Draws a list of marks onto a copy of a picture with cairo. draw_marks runs draw_marks_into on a
 * frame of its own; that checks the sizes, premultiplies the picture into frame.drawn, lays a
 * cairo surface over those words and has a Canvas draw the marks in list order. Shapes are
 * computed in mark units, and the context's scale turns them into device pixels. Magnifiers read
 * frame.original, a copy taken before the first mark. The surface is flushed and the context's
 * status checked before the words are turned back into straight RGBA in frame.picture.
 */
#include "imaging/marks/marks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/marks/vector.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/try.hpp"

namespace zk {
namespace {

using Point = MarkDrawing::Point;

// cairo keeps path coordinates in 24.8 fixed point: beyond 2^23 device
// pixels they wrap around and draw in the wrong place.
constexpr double COORDINATE_LIMIT = 4'194'304;
// cairo's picture transform cannot shrink 32768 times or more.
constexpr double SHRINK_LIMIT = 16'384;
// Used in place of the colour's own alpha, so a highlight ignores mark.color.a.
constexpr double HIGHLIGHT_ALPHA = 110.0 / 255.0;

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { text_stack().cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* cr) const { text_stack().cairo_destroy(cr); }
};
struct PatternFree {
    void operator()(cairo_pattern_t* p) const { text_stack().cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFree>;

// A cairo surface over the pixmap's own words (no copy).
Surface surface_over(Pixmap& pixmap) {
    // The surface only borrows the words: the pixmap must outlive it, and its vector must not be
    // resized meanwhile. The last argument is the row stride, four bytes per pixel without
    // padding.
    return Surface(text_stack().cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixmap.pixels.data()),
                                                       CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width),
                                                       static_cast<int>(pixmap.height),
                                                       static_cast<int>(pixmap.width * 4)));
}

// Half the size on each side that is above 1, box-filtered by cairo.
Pixmap halved(Pixmap& source) {
    // Odd sides round up: 5 becomes 3, and 1 stays 1.
    Pixmap out{std::max(1u, (source.width + 1) / 2), std::max(1u, (source.height + 1) / 2), {}};
    // Sized before the surface is made, which keeps the address of this memory.
    out.pixels.resize(std::size_t{out.width} * out.height);
    Surface from = surface_over(source), to = surface_over(out);
    Context cr(text_stack().cairo_create(to.get()));
    // The true ratio of the sizes, not a flat half: 5 pixels onto 3 is 0.6, so the whole source
    // fills the output. It is set before the source, because cairo ties a source to the user space
    // in force when it is set.
    text_stack().cairo_scale(cr.get(), double(out.width) / source.width, double(out.height) / source.height);
    text_stack().cairo_set_source_surface(cr.get(), from.get(), 0, 0);
    text_stack().cairo_pattern_set_filter(text_stack().cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    // Padding repeats the border pixels, so the filter does not blend the edges with transparency.
    text_stack().cairo_pattern_set_extend(text_stack().cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    text_stack().cairo_paint(cr.get());
    text_stack().cairo_surface_flush(to.get());
    return out;
}

// Picks near-black or white text by the brightness of the background. Yellow (255, 255, 0) weighs
// about 226 and gets dark text; red (255, 0, 0) weighs about 76 and gets white. The background's
// alpha plays no part, and the text is opaque.
Paint contrast_paint(MarkDrawing::Color c) {
    const double light = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return light > 150 ? Paint{20 / 255.0, 20 / 255.0, 20 / 255.0, 1} : Paint{1, 1, 1, 1};
}

// An upright rectangle in mark units. The test in empty() is negated so that a NaN side counts as
// empty too.
struct Box {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// The corners may come in any order: (10, 2) and (3, 8) give the box from (3, 2) to (10, 8).
Box box_of(Point a, Point b) {
    return {std::min<double>(a.x, b.x), std::min<double>(a.y, b.y), std::max<double>(a.x, b.x),
            std::max<double>(a.y, b.y)};
}

// Draws marks one at a time on a borrowed context. Each draw_shape overload checks its own numbers
// first and returns without painting if they cannot be drawn, so one bad mark does not disturb the
// next.
class Canvas {
public:
    Canvas(cairo_t* cr, double scale, Pixmap& picture, std::span<const FaceBytes> fonts)
        : cr_(cr), scale_(scale), picture_(picture), fonts_(fonts) {}

    void draw(const MarkDrawing& mark) {
        // The width is checked for each kind, even those that stroke nothing: a text with a NaN
        // width is skipped as well.
        if (!fits(mark.width)) return;
        // Starts from an empty path, so nothing left over joins this mark's first stroke or fill.
        text_stack().cairo_new_path(cr_);
        std::visit([&](const auto& shape) { draw_shape(shape, mark); }, mark.shape);
    }

private:
    // A value is drawable when finite and, in device pixels, within cairo's
    // exact range.
    bool fits(double v) const { return std::isfinite(v) && std::fabs(v * scale_) <= COORDINATE_LIMIT; }
    // At scale 2 the furthest coordinate accepted is 2,097,152, half of the limit.
    bool fits(Point p) const { return fits(p.x) && fits(p.y); }

    void set_color(MarkDrawing::Color c, double alpha) {
        text_stack().cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
    }
    // Strokes the current path and clears it. The width goes through the context's scale, so it is
    // in mark units like the positions.
    void stroke(const MarkDrawing& mark) {
        set_color(mark.color, mark.color.a / 255.0);
        text_stack().cairo_set_line_width(cr_, std::max(0.0f, mark.width));
        text_stack().cairo_stroke(cr_);
    }
    // Fills the current path and clears it, so a shape that also needs an outline must build its
    // path again.
    void fill(MarkDrawing::Color c) {
        set_color(c, c.a / 255.0);
        text_stack().cairo_fill(cr_);
    }

    void draw_shape(const MarkDrawing::Arrow& s, const MarkDrawing& mark) {
        // 4.5 widths is the longest the head can be.
        if (!fits(s.from) || !fits(s.to) || !fits(4.5 * mark.width)) return;
        const double dx = double(s.to.x) - s.from.x, dy = double(s.to.y) - s.from.y;
        // The floor avoids a division by zero when both ends coincide; the direction is then (0,
        // 0).
        const double d = std::max(std::hypot(dx, dy), 0.001);
        const double ux = dx / d, uy = dy / d;
        // The head is 4.5 widths long but at most 0.6 of the arrow. At width 6, an arrow 100 long
        // gets a head of 27, and one 20 long gets 12.
        const double h = std::min(4.5 * mark.width, 0.6 * d);
        text_stack().cairo_move_to(cr_, s.from.x, s.from.y);
        // The shaft ends inside the head, not at the tip, where its round cap would blunt the
        // point. With a head of 27 it stops 16.2 short.
        text_stack().cairo_line_to(cr_, s.to.x - ux * 0.6 * h, s.to.y - uy * 0.6 * h);
        stroke(mark);
        const double bx = s.to.x - ux * h, by = s.to.y - uy * h;
        // Offset at right angles to the arrow, from the middle of the head's base to either
        // corner: a head of 27 is 29.7 across.
        const double px = -uy * h * 0.55, py = ux * h * 0.55;
        text_stack().cairo_move_to(cr_, s.to.x, s.to.y);
        text_stack().cairo_line_to(cr_, bx + px, by + py);
        text_stack().cairo_line_to(cr_, bx - px, by - py);
        text_stack().cairo_close_path(cr_);
        fill(mark.color);
    }

    void draw_shape(const MarkDrawing::Rectangle& s, const MarkDrawing& mark) {
        const Box box = box_of(s.a, s.b);
        if (!fits(s.a) || !fits(s.b) || box.empty()) return;
        // The stroke is centred on the outline, so half of its width lies outside the box.
        text_stack().cairo_rectangle(cr_, box.x0, box.y0, box.width(), box.height());
        stroke(mark);
    }

    void draw_shape(const MarkDrawing::Ellipse& s, const MarkDrawing& mark) {
        const Box box = box_of(s.a, s.b);
        if (!fits(s.a) || !fits(s.b) || box.empty()) return;
        text_stack().cairo_save(cr_);
        // A unit circle is stretched to the box: (0, 0) to (40, 20) gives centre (20, 10) and
        // radii 20 and 10. The empty-box check above matters here, since a scale of 0 would put
        // the context into an error state that stops all later marks.
        text_stack().cairo_translate(cr_, (box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
        text_stack().cairo_scale(cr_, box.width() / 2, box.height() / 2);
        text_stack().cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
        text_stack().cairo_restore(cr_);  // the path stays; the stroke's width is not squeezed
        stroke(mark);
    }

    void draw_shape(const MarkDrawing::Pen& s, const MarkDrawing& mark) {
        // One undrawable point drops the whole stroke. An empty list passes this test and is
        // turned away by polyline_path.
        if (!std::ranges::all_of(s.points, [&](Point p) { return fits(p); })) return;
        if (polyline_path(cr_, s.points)) stroke(mark);
    }

    void draw_shape(const MarkDrawing::Highlight& s, const MarkDrawing& mark) {
        // Checks four times the width because that is what gets stroked below.
        if (!fits(4.0 * mark.width) || !std::ranges::all_of(s.points, [&](Point p) { return fits(p); })) return;
        if (!polyline_path(cr_, s.points)) return;
        // The saved state brings back the round caps that draw_marks_into set for the other marks.
        text_stack().cairo_save(cr_);
        text_stack().cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
        text_stack().cairo_set_line_width(cr_, 4.0 * std::max(0.0f, mark.width));
        set_color(mark.color, HIGHLIGHT_ALPHA);
        // The whole line is one stroke, so the translucent colour is not laid twice where it
        // crosses itself.
        text_stack().cairo_stroke(cr_);
        text_stack().cairo_restore(cr_);
    }

    // The block's far corner must be drawable too, glyphs reaching a size
    // beyond their advances.
    bool block_fits(double x, double y, double size, const TextExtent& extent) const {
        return fits(x - size) && fits(y - size) && fits(x + extent.width + size) && fits(y + extent.height + size);
    }

    void draw_shape(const MarkDrawing::Text& s, const MarkDrawing& mark) {
        if (!fits(s.at) || !fits(s.size) || !(s.size > 0)) return;
        // Measuring and drawing share one layout, so the extent checked is the extent drawn.
        if (!block_fits(s.at.x, s.at.y, s.size, measure_text_block(s.text, s.size, fonts_))) return;
        draw_text_block(cr_, s.text, s.at.x, s.at.y, s.size, fonts_, paint_of(mark.color));
    }

    void draw_shape(const MarkDrawing::Callout& s, const MarkDrawing& mark) {
        if (!fits(s.at) || !fits(s.tip) || !fits(s.size) || !(s.size > 0)) return;
        const double size = s.size;
        const TextExtent text = measure_text_block(s.text, size, fonts_);
        const double pad = 0.5 * size;
        // Half a font size of padding on each side: text of 100 x 24 at size 20 gives a bubble of
        // 120 x 44.
        const Box bubble{s.at.x, s.at.y, s.at.x + text.width + 2 * pad, s.at.y + text.height + 2 * pad};
        if (!block_fits(bubble.x0, bubble.y0, size, {bubble.width(), bubble.height()})) return;

        // The padding alone makes the bubble one font size wide and high, so 0.4 of the size
        // normally decides; the half sides keep opposite corners from overlapping.
        const double r = std::min({0.4 * size, bubble.width() / 2, bubble.height() / 2});
        const auto [x0, y0, x1, y1] = bubble;
        // The outline runs along the top to the right, then down, back along the bottom and up:
        // clockwise on screen. The tail below has to turn the same way.
        text_stack().cairo_move_to(cr_, x0 + r, y0);
        text_stack().cairo_line_to(cr_, x1 - r, y0);
        quadratic_to(cr_, x1 - r, y0, x1, y0, x1, y0 + r);
        text_stack().cairo_line_to(cr_, x1, y1 - r);
        quadratic_to(cr_, x1, y1 - r, x1, y1, x1 - r, y1);
        text_stack().cairo_line_to(cr_, x0 + r, y1);
        quadratic_to(cr_, x0 + r, y1, x0, y1, x0, y1 - r);
        text_stack().cairo_line_to(cr_, x0, y0 + r);
        quadratic_to(cr_, x0, y0 + r, x0, y0, x0 + r, y0);
        text_stack().cairo_close_path(cr_);

        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const double tx = s.tip.x, ty = s.tip.y;
        const double d = std::max(std::hypot(tx - cx, ty - cy), 0.001);
        // Half the width of the tail's base, which sits at the bubble's centre. A bubble of 120 x
        // 44 gives 0.3 * 44 / 2 = 6.6; the result is at least 2.
        const double half = std::max(0.3 * std::min(bubble.width(), bubble.height()), 4.0) / 2;
        double nx = -(ty - cy) / d * half, ny = (tx - cx) / d * half;
        // The tail turns the same way round as the bubble so that the
        // winding fill joins them where they overlap.
        if ((-2 * nx) * (ty - (cy + ny)) - (-2 * ny) * (tx - (cx + nx)) < 0) {
            nx = -nx;
            ny = -ny;
        }
        text_stack().cairo_move_to(cr_, cx + nx, cy + ny);
        text_stack().cairo_line_to(cr_, cx - nx, cy - ny);
        text_stack().cairo_line_to(cr_, tx, ty);
        text_stack().cairo_close_path(cr_);
        text_stack().cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        // Bubble and tail are filled in one go, so a translucent colour is not doubled where they
        // overlap.
        fill(mark.color);

        // Comes after the fill, so that the text lies on top of the bubble.
        draw_text_block(cr_, s.text, x0 + pad, y0 + pad, size, fonts_, contrast_paint(mark.color));
    }

    void draw_shape(const MarkDrawing::Number& s, const MarkDrawing& mark) {
        if (!fits(s.at) || !fits(s.size) || !(s.size > 0)) return;
        const std::string digits = std::to_string(s.n);
        const TextExtent text = measure_text_block(digits, s.size, fonts_);
        // Centres the measured block on the mark's point; draw_text_block takes its top-left
        // corner.
        const double x = s.at.x - text.width / 2, y = s.at.y - text.height / 2;
        if (!block_fits(x, y, s.size, text)) return;
        // The radius depends on the font size alone, not on the number of digits: size 20 gives a
        // disc 30 across.
        text_stack().cairo_arc(cr_, s.at.x, s.at.y, 0.75 * s.size, 0, 2 * std::numbers::pi);
        fill(mark.color);
        draw_text_block(cr_, digits, x, y, s.size, fonts_, contrast_paint(mark.color));
    }

    void draw_shape(const MarkDrawing::Magnifier& s, const MarkDrawing& mark) {
        // The zoom need only be finite, as values below 1 are raised to 1 next.
        if (!fits(s.center) || !fits(s.radius) || !std::isfinite(s.zoom) || !(s.radius > 0)) return;
        const double z = std::max(1.0, double(s.zoom));
        const double cx = s.center.x, cy = s.center.y;
        // The enlarged picture, limited to the surface, so that the edge
        // padding of the filter never shows as picture.
        const double w = picture_.width / scale_, h = picture_.height / scale_;
        // Each picture edge moves away from the centre by the zoom, then is held to the picture.
        // With a width of 100, centre 30 and zoom 2, the edges land at -30 and 170 and are cut to
        // 0 and 100. A centre at -10 puts the left edge at 10, and nothing is painted left of
        // that.
        const Box shown{std::max(0.0, cx - cx * z), std::max(0.0, cy - cy * z), std::min(w, cx + (w - cx) * z),
                        std::min(h, cy + (h - cy) * z)};
        if (!shown.empty()) {
            // Made by the first magnifier and shared by later ones.
            if (!original_) original_ = surface_over(picture_);
            Pattern pattern(text_stack().cairo_pattern_create_for_surface(original_.get()));
            cairo_matrix_t m;
            // The matrix leads from mark units to picture pixels, and the last call applies first:
            // subtract the centre, divide by the zoom, add the centre, multiply by the scale. With
            // centre 30, zoom 2 and scale 1, x = 50 shows the picture at 40.
            text_stack().cairo_matrix_init_scale(&m, scale_, scale_);
            text_stack().cairo_matrix_translate(&m, cx, cy);
            text_stack().cairo_matrix_scale(&m, 1 / z, 1 / z);
            text_stack().cairo_matrix_translate(&m, -cx, -cy);
            text_stack().cairo_pattern_set_matrix(pattern.get(), &m);
            text_stack().cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BEST);
            text_stack().cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
            text_stack().cairo_save(cr_);
            text_stack().cairo_rectangle(cr_, shown.x0, shown.y0, shown.width(), shown.height());
            // The clip holds the disc to the enlarged picture and lasts until the restore, so the
            // ring is drawn whole.
            text_stack().cairo_clip(cr_);
            text_stack().cairo_arc(cr_, cx, cy, s.radius, 0, 2 * std::numbers::pi);
            text_stack().cairo_set_source(cr_, pattern.get());
            text_stack().cairo_fill(cr_);
            text_stack().cairo_restore(cr_);
        }
        // The fill used up the first circle, so the ring needs a new one. It is drawn even when no
        // part of the picture shows.
        text_stack().cairo_arc(cr_, cx, cy, s.radius, 0, 2 * std::numbers::pi);
        stroke(mark);
    }

    void draw_shape(const MarkDrawing::PlacedPicture& s, const MarkDrawing&) {
        const Box box = box_of(s.a, s.b);
        if (!s.picture || !fits(s.a) || !fits(s.b) || box.empty()) return;
        auto source = premultiplied_pixmap(*s.picture);
        if (!source) return;
        const double device_w = box.width() * scale_, device_h = box.height() * scale_;
        // Halves both sides until cairo can do the rest. A picture 32,767 wide in a box one device
        // pixel wide goes to 16,384, still at the limit, then to 8,192. Sides shrink to 1 at the
        // least, where the test below ends the loop.
        while (source->width / device_w >= SHRINK_LIMIT || source->height / device_h >= SHRINK_LIMIT) {
            // A side of 1 that is still too much lies in a box thinner than
            // a ten-thousandth of a pixel: nothing of it would show.
            if ((source->width == 1 && 1 / device_w >= SHRINK_LIMIT) ||
                (source->height == 1 && 1 / device_h >= SHRINK_LIMIT))
                return;
            source = halved(*source);
        }
        Surface surface = surface_over(*source);
        Pattern pattern(text_stack().cairo_pattern_create_for_surface(surface.get()));
        cairo_matrix_t m;
        // Leads from mark units to source pixels, subtracting the box's corner first. A picture
        // 300 wide in a box 100 wide starting at x = 10 shows its pixel column 150 at x = 60.
        text_stack().cairo_matrix_init_scale(&m, source->width / box.width(), source->height / box.height());
        text_stack().cairo_matrix_translate(&m, -box.x0, -box.y0);
        text_stack().cairo_pattern_set_matrix(pattern.get(), &m);
        text_stack().cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BEST);
        text_stack().cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
        text_stack().cairo_rectangle(cr_, box.x0, box.y0, box.width(), box.height());
        // The context holds on to this pattern after the source pixmap is gone, so each later
        // drawing must set its own source before it paints.
        text_stack().cairo_set_source(cr_, pattern.get());
        text_stack().cairo_fill(cr_);
    }

    cairo_t* cr_;
    // Device pixels per mark unit; draw_marks_into lets only finite values above 0 through.
    double scale_;
    Pixmap& picture_;  // the picture before any mark, for magnifiers; only read
    std::span<const FaceBytes> fonts_;
    // Lies over picture_, which must keep its memory in place while this exists. Empty until a
    // magnifier needs it.
    Surface original_;
};

bool too_large(const Picture& p) { return p.width > MARK_SURFACE_MAX_SIDE || p.height > MARK_SURFACE_MAX_SIDE; }

}  // namespace

std::string MarkError::message() const {
    switch (kind) {
    case Kind::PictureTooLarge:
        return fmt::format("the picture is {} x {} pixels; marks can be drawn on pictures of up to {} pixels a side",
                           width, height, MARK_SURFACE_MAX_SIDE);
    case Kind::PlacedPictureTooLarge:
        return fmt::format("a placed picture is {} x {} pixels; placed pictures can have up to {} pixels a side",
                           width, height, MARK_SURFACE_MAX_SIDE);
    case Kind::DrawingFailed: break;
    }
    return fmt::format("the marks could not be drawn: {}", detail);
}

// Adds to the current path without stroking it; false, with the path untouched, when there are no
// points.
bool polyline_path(cairo_t* cr, std::span<const MarkDrawing::Point> points) {
    if (points.empty()) return false;
    text_stack().cairo_move_to(cr, points[0].x, points[0].y);
    if (points.size() == 1) text_stack().cairo_line_to(cr, points[0].x + 0.01, points[0].y);
    for (const auto& p : points.subspan(1)) text_stack().cairo_line_to(cr, p.x, p.y);
    return true;
}

// cairo has only cubic curves, so the quadratic is raised a degree: each cubic control point lies
// two thirds of the way from an end to the quadratic one. With start 0, control 3 and end 6, they
// are 2 and 4. The path's current point must already be (x0, y0).
void quadratic_to(cairo_t* cr, double x0, double y0, double cx, double cy, double x, double y) {
    text_stack().cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                   y + 2.0 / 3.0 * (cy - y), x, y);
}

Paint paint_of(MarkDrawing::Color c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

std::expected<Picture, MarkError> draw_marks(const Picture& picture, std::span<const MarkDrawing> marks,
                                             double scale, std::span<const FaceBytes> fonts) {
    MarkFrame frame;
    TRY(draw_marks_into(frame, picture, marks, scale, fonts));
    return std::move(frame.picture);
}

std::expected<void, MarkError> draw_marks_into(MarkFrame& frame, const Picture& picture,
                                               std::span<const MarkDrawing> marks, double scale,
                                               std::span<const FaceBytes> fonts) {
    // An empty picture counts as success and comes back as an empty four-channel one.
    if (picture.width == 0 || picture.height == 0) {
        frame.picture = converted_layout(picture, 4);
        return {};
    }
    // The size checks come before anything is written, so these errors leave the whole frame
    // untouched.
    if (too_large(picture))
        return std::unexpected(MarkError{MarkError::Kind::PictureTooLarge, picture.width, picture.height, {}});
    for (const auto& mark : marks)
        if (const auto* placed = std::get_if<MarkDrawing::PlacedPicture>(&mark.shape))
            if (placed->picture && too_large(*placed->picture))
                return std::unexpected(MarkError{MarkError::Kind::PlacedPictureTooLarge, placed->picture->width,
                                                 placed->picture->height, {}});

    Pixmap& pixmap = frame.drawn;
    if (!premultiply_into(picture, pixmap)) {
        frame.picture = converted_layout(picture, 4);
        return {};
    }
    // The picture still goes through premultiplied form, so translucent colours are rounded as
    // they would be in a drawing with marks.
    if (!std::isfinite(scale) || !(scale > 0)) {
        straighten_into(pixmap, frame.picture);
        return {};
    }

    const bool magnifies = std::ranges::any_of(
        marks, [](const MarkDrawing& m) { return std::holds_alternative<MarkDrawing::Magnifier>(m.shape); });
    // Copied only when a magnifier will read it, and before the first mark changes the pixels.
    // Otherwise it keeps whatever an earlier drawing left.
    if (magnifies) frame.original = pixmap;

    Surface surface = surface_over(pixmap);
    Context cr(text_stack().cairo_create(surface.get()));
    text_stack().cairo_scale(cr.get(), scale, scale);
    text_stack().cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
    text_stack().cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    text_stack().cairo_set_miter_limit(cr.get(), 4);
    {
        Canvas canvas(cr.get(), scale, frame.original, fonts);
        for (const auto& mark : marks) canvas.draw(mark);
    }
    // cairo may hold drawing back until a flush, and the words are read directly afterwards.
    text_stack().cairo_surface_flush(surface.get());
    // A stopped context ignores every later mark: never hand that back as drawn.
    if (cairo_status_t status = text_stack().cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(MarkError{MarkError::Kind::DrawingFailed, 0, 0, text_stack().cairo_status_to_string(status)});
    // Reached only when cairo reports success, so a failed drawing leaves the previous
    // frame.picture in place.
    straighten_into(pixmap, frame.picture);
    return {};
}

}  // namespace zk
