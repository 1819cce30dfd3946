#pragma once
// Annotation marks drawn onto a copy of a picture: arrows, boxes, ellipses,
// pen and highlighter strokes, texts, callouts, numbered discs, magnifiers
// and placed pictures, anti-aliased, in list order.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "codec/picture.hpp"
#include "platform/fonts/fonts.hpp"

namespace zk {

// The ten kinds of marks. Points are in mark units (picture pixels at
// scale 1), x to the right, y down.
namespace mark_kinds {

struct Point {
    float x = 0;
    float y = 0;
};
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Arrow {
    Point from, to;
};
struct Rectangle {
    Point a, b;
};
struct Ellipse {  // inscribed in the box from a to b
    Point a, b;
};
struct Pen {
    std::vector<Point> points;
};
struct Highlight {
    std::vector<Point> points;
};
struct Text {
    std::string text;  // UTF-8; line feeds break lines
    Point at;          // top-left corner
    float size = 0;    // font size
};
struct Callout {
    std::string text;
    Point at;   // top-left corner of the bubble
    Point tip;  // where the tail points
    float size = 0;
};
struct Number {
    Point at;  // centre of the disc
    std::uint32_t n = 0;
    float size = 0;
};
struct Magnifier {
    Point center;
    float radius = 0;
    float zoom = 1;
};
struct PlacedPicture {
    std::shared_ptr<const Picture> picture;  // RGBA
    Point a, b;  // the box it is stretched to
};

}  // namespace mark_kinds

// One mark as drawn: its shape, colour and line width (in mark units).
struct MarkDrawing {
    using Point = mark_kinds::Point;
    using Color = mark_kinds::Color;
    using Arrow = mark_kinds::Arrow;
    using Rectangle = mark_kinds::Rectangle;
    using Ellipse = mark_kinds::Ellipse;
    using Pen = mark_kinds::Pen;
    using Highlight = mark_kinds::Highlight;
    using Text = mark_kinds::Text;
    using Callout = mark_kinds::Callout;
    using Number = mark_kinds::Number;
    using Magnifier = mark_kinds::Magnifier;
    using PlacedPicture = mark_kinds::PlacedPicture;
    using Shape = std::variant<Arrow, Rectangle, Ellipse, Pen, Highlight, Text, Callout, Number, Magnifier,
                               PlacedPicture>;

    Shape shape;
    Color color;
    float width = 6;
};

// The 2D rasteriser takes at most this many pixels a side.
inline constexpr std::uint32_t MARK_SURFACE_MAX_SIDE = 32767;

struct MarkError {
    enum class Kind : std::uint8_t {
        PictureTooLarge,        // the annotated picture has a side over the limit
        PlacedPictureTooLarge,  // a placed picture has a side over the limit
        DrawingFailed,          // the rasteriser stopped (detail: its own text)
    };
    Kind kind = Kind::DrawingFailed;
    std::uint32_t width = 0, height = 0;  // the picture that is too large
    std::string detail;

    std::string message() const;
    bool operator==(const MarkError&) const = default;
};

// Draws the marks onto a copy of the picture and gives it as 8-bit RGBA of
// the same size. scale is picture pixels per mark unit (1 for the edit,
// other values for previews drawn on a resized picture): every position,
// width and size is multiplied by it; a scale that is not a positive number
// draws nothing. Marks with coordinates that are not finite, or too far out
// to be drawn exactly, and marks with an empty box are skipped. Nothing is
// drawn at all when the picture or a placed picture is too large for the
// rasteriser, or when the rasteriser stops.
std::expected<Picture, MarkError> draw_marks(const Picture& picture, std::span<const MarkDrawing> marks,
                                             double scale, std::span<const FaceBytes> fonts);

// Premultiplied pixels as the rasteriser keeps them: one word per pixel,
// alpha in the top byte, then red, green, blue; rows without padding.
struct Pixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Each colour times alpha / 255, rounded; none for a side of 0 or a width
// of 536,870,912 pixels or more. The _into form fills out, keeping its
// memory when the size is the same (false where the other gives none).
std::optional<Pixmap> premultiplied_pixmap(const Picture& picture);
bool premultiply_into(const Picture& picture, Pixmap& out);

// Back to straight 8-bit RGBA: colours divided by alpha / 255, rounded half
// up and held to 0..255; alpha 0 gives 0, 0, 0, 0. The _into form keeps
// out's memory when it is 8-bit RGBA of the same size.
Picture straight_picture(const Pixmap& pixmap);
void straighten_into(const Pixmap& pixmap, Picture& out);

// Memory kept from one drawing to the next of the same size, as a preview's
// frames are: a fresh picture of megabytes costs a page fault every 4 KB.
struct MarkFrame {
    Pixmap drawn;
    Pixmap original;  // for magnifiers
    Picture picture;  // the last drawing
};

// draw_marks into frame.picture, which is left as it was on an error.
std::expected<void, MarkError> draw_marks_into(MarkFrame& frame, const Picture& picture,
                                               std::span<const MarkDrawing> marks, double scale,
                                               std::span<const FaceBytes> fonts);

}  // namespace zk
