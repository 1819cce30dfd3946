/*
 * Holds the data of the annotate edit: a list of marks, each a variant with the fields of one kind
 * beside a shared colour and width. Each kind carries its word, its description and its field
 * list, and the reader, schema and JSON writer of Mark work from these through templates, so a new
 * kind needs only its struct and a place in MarkShape. Mark itself goes through CustomParam,
 * because which fields to expect depends on the value of "shape".
 */
#pragma once
// Parameter records of the annotate edit. A mark is tagged by its member
// "shape"; each kind has its own required fields, and the colour and the line
// width are shared by all kinds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ops/params/describe.hpp"
#include "ops/params/read.hpp"

namespace zk {

// Picture pixels, x to the right and y down from the top-left corner.
using MarkPoint = std::array<float, 2>;

// The kinds, each described like a record: `word` is its "shape" word, and
// every field is required.
namespace mark {

// The zero points only give a fresh object a definite value; they are no defaults for the user,
// since both fields are required. The empty description keeps that key out of the kind's schema.
struct Arrow {
    static constexpr std::string_view record_name = "Arrow";
    static constexpr std::string_view word = "arrow";
    static constexpr std::string_view description = "";
    MarkPoint from{};
    MarkPoint to{};
    static constexpr auto fields() { return std::tuple{required("from", &Arrow::from), required("to", &Arrow::to)}; }
    bool operator==(const Arrow&) const = default;
};

// Has the same field names and types as Ellipse, so in JSON only "shape" tells the two apart. In
// memory the variant does: a rectangle and an ellipse with equal points compare as unequal.
struct Rectangle {
    static constexpr std::string_view record_name = "Rectangle";
    static constexpr std::string_view word = "rectangle";
    static constexpr std::string_view description = "";
    MarkPoint a{};
    MarkPoint b{};
    static constexpr auto fields() { return std::tuple{required("a", &Rectangle::a), required("b", &Rectangle::b)}; }
    bool operator==(const Rectangle&) const = default;
};

struct Ellipse {
    static constexpr std::string_view record_name = "Ellipse";
    static constexpr std::string_view word = "ellipse";
    static constexpr std::string_view description = "";
    MarkPoint a{};
    MarkPoint b{};
    static constexpr auto fields() { return std::tuple{required("a", &Ellipse::a), required("b", &Ellipse::b)}; }
    bool operator==(const Ellipse&) const = default;
};

// The reader checks that each point is a pair of numbers but sets no least count, so an empty
// array reads as a pen with no points.
struct Pen {
    static constexpr std::string_view record_name = "Pen";
    static constexpr std::string_view word = "pen";
    static constexpr std::string_view description = "A freehand line through the points.";
    std::vector<MarkPoint> points;
    static constexpr auto fields() { return std::tuple{required("points", &Pen::points)}; }
    bool operator==(const Pen&) const = default;
};

// Holds the same data as Pen, yet it is a type of its own so that a visitor of MarkShape can treat
// the two strokes differently.
struct Highlight {
    static constexpr std::string_view record_name = "Highlight";
    static constexpr std::string_view word = "highlight";
    static constexpr std::string_view description = "A broad translucent stroke through the points.";
    std::vector<MarkPoint> points;
    static constexpr auto fields() { return std::tuple{required("points", &Highlight::points)}; }
    bool operator==(const Highlight&) const = default;
};

// The starting size of 0 is replaced on every successful read, because a mark of this kind without
// "size" is refused.
struct Text {
    static constexpr std::string_view record_name = "Text";
    static constexpr std::string_view word = "text";
    static constexpr std::string_view description =
        "Text whose top-left corner is `at`; `size` is the font size in pixels.";
    MarkPoint at{};
    std::string text;
    float size = 0;
    static constexpr auto fields() {
        return std::tuple{required("at", &Text::at), required("text", &Text::text), required("size", &Text::size)};
    }
    bool operator==(const Text&) const = default;
};

// The order in fields() is also the order in which gaps are reported: a callout given only its
// text is told about "at" first, then about "tip" on the next try.
struct Callout {
    static constexpr std::string_view record_name = "Callout";
    static constexpr std::string_view word = "callout";
    static constexpr std::string_view description = "Text in a bubble at `at`, its tail pointing to `tip`.";
    MarkPoint at{};
    MarkPoint tip{};
    std::string text;
    float size = 0;
    static constexpr auto fields() {
        return std::tuple{required("at", &Callout::at), required("tip", &Callout::tip),
                          required("text", &Callout::text), required("size", &Callout::size)};
    }
    bool operator==(const Callout&) const = default;
};

// Chosen by the word "number" or by its position, 7. A number given as "shape" is always such a
// position and has nothing to do with this kind's name.
struct Number {
    static constexpr std::string_view record_name = "Number";
    static constexpr std::string_view word = "number";
    static constexpr std::string_view description = "A numbered disc centred on `at`.";
    MarkPoint at{};
    std::uint32_t n = 0;
    float size = 0;
    static constexpr auto fields() {
        return std::tuple{required("at", &Number::at), required("n", &Number::n), required("size", &Number::size)};
    }
    bool operator==(const Number&) const = default;
};

// `zoom` is a factor, so 2 stands for twice as large. The zeros are placeholders until the
// required fields are read.
struct Magnifier {
    static constexpr std::string_view record_name = "Magnifier";
    static constexpr std::string_view word = "magnifier";
    static constexpr std::string_view description = "A circle showing the picture under it enlarged `zoom` times.";
    MarkPoint center{};
    float radius = 0;
    float zoom = 0;
    static constexpr auto fields() {
        return std::tuple{required("center", &Magnifier::center), required("radius", &Magnifier::radius),
                          required("zoom", &Magnifier::zoom)};
    }
    bool operator==(const Magnifier&) const = default;
};

// `path` is a filesystem path and not a string, which makes the reader treat it as a file named by
// the user and word its faults accordingly.
struct Picture {
    static constexpr std::string_view record_name = "Picture";
    static constexpr std::string_view word = "picture";
    static constexpr std::string_view description = "Another picture placed in the box from `a` to `b`.";
    MarkPoint a{};
    MarkPoint b{};
    std::filesystem::path path;
    static constexpr auto fields() {
        return std::tuple{required("a", &Picture::a), required("b", &Picture::b), required("path", &Picture::path)};
    }
    bool operator==(const Picture&) const = default;
};

}  // namespace mark

// The kind of a mark with its fields; the alternatives' order is the position
// a number in "shape" selects.
using MarkShape = std::variant<mark::Arrow, mark::Rectangle, mark::Ellipse, mark::Pen, mark::Highlight, mark::Text,
                               mark::Callout, mark::Number, mark::Magnifier, mark::Picture>;

// Follows from the variant, at present 10. It sizes the tables of words and readers and bounds a
// numeric "shape", so adding a kind adjusts them all. Put new kinds last: one inserted earlier
// shifts the number of every kind after it, and input that uses numbers would then select another
// kind.
inline constexpr std::size_t mark_kind_count = std::variant_size_v<MarkShape>;

// A default-made mark holds an arrow with both ends at zero, as a variant starts with its first
// alternative. There is no default shape for the user, though: reading fails without "shape".
struct Mark {
    MarkShape shape;
    std::string color = "#ef4444";
    // Allowed above 0 and up to 500. As 0 itself is left out, the range is not closed() and the
    // shared range check passes over it; refusing a bad width is up to the edit.
    float width = 6;
    bool operator==(const Mark&) const = default;
};

// The two fields every kind has; they are read before the kind is known.
inline constexpr auto mark_common_fields = std::tuple{
    defaulted("color", &Mark::color, "`#rrggbb` or `#rrggbbaa`."),
    defaulted("width", &Mark::width, "Line width in pixels.").above(0, 500),
};

// A declaration is enough here, because CustomParam only takes the generator by reference.
class SchemaGen;

// Has to be visible before anything asks whether Mark is a CustomParamType, since that concept
// tests whether this specialisation is complete. Mark has no record_name or fields() and so could
// not be read as an ordinary record.
template <>
struct CustomParam<Mark> {
    static ParamRead<Mark> read(const nlohmann::json& value, const std::string& path);
    static nlohmann::json schema(SchemaGen& gen);
    // The tagged object form, which reads back as the same mark.
    static nlohmann::json to_json(const Mark& mark);
};

// Leaving out "marks" gives an empty list, while null for it is a type fault. The order of the
// vector matters, as a later mark is drawn after the earlier ones.
struct ImageAnnotate {
    static constexpr std::string_view record_name = "ImageAnnotate";
    static constexpr std::string_view description =
        "Draw marks on a picture: arrows, boxes, freehand lines, text, numbers, a magnifier, pictures. The "
        "result keeps the picture's format when it can be written, PNG otherwise.";

    std::vector<Mark> marks;

    static constexpr auto fields() {
        return std::tuple{defaulted("marks", &ImageAnnotate::marks, "The marks, drawn in this order.")};
    }
    bool operator==(const ImageAnnotate&) const = default;
};

}  // namespace zk
