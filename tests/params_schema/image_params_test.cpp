// Reading the picture edits' records: word lists, pairs of f32, nested records and
// the fields whose null or type rules differ from their neighbours'.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "ops/edit/edit.hpp"
#include "ops/params/schema.hpp"
#include "platform/try.hpp"

namespace zk {
namespace {

// The parameters of one edit, read as edit_from_json reads them; on success
// the record written back as JSON.
std::expected<std::string, std::string> read_edit(std::string_view edit, const char* text) {
    // The text must be a JSON object: parse throws on malformed text, and adding a string key to
    // an array or a number throws too.
    auto object = nlohmann::json::parse(text);
    // Added after parsing so that the tables hold parameters only; an "edit" key in the text
    // itself would be overwritten.
    object["edit"] = edit;
    // On a fault TRY leaves read_edit with the error, so the caller gets the reader's message
    // unchanged.
    auto r = TRY(edit_from_json(std::move(object)));
    // The generic lambda is compiled for each record type the variant can hold, and std::visit
    // needs the same return type from all of them, here the dumped string.
    return std::visit([](const auto& record) { return param_json(record).dump(); }, r);
}

// `edit` picks the record, `params` is its JSON, and `want` is the whole message with its path,
// not a part of it.
struct FaultCase {
    const char* edit;
    const char* params;
    const char* want;
};

// Whether null is allowed depends on the field, not its type alone: `ratio` refuses it in
// image_collage, yet the table of equal forms has image_frame accept it. A path gives each level
// its own index, so the string in [[0, 0], [1, "1"]] is points[1][1]. -90 for `turn` is an integer
// out of range, "invalid value", while 2048.0 for `width` is the wrong kind of number, "invalid
// type". A ShapedArea has six fields, so the seventh element is one too many.
const FaultCase faults[] = {
    // Word lists: exact words, the one-member object form, and the other forms.
    {"image_collage", R"({"layout": "Grid"})",
     "layout: unknown variant `Grid`, expected one of `grid`, `row`, `column`, `featured`"},
    {"image_collage", R"({"layout": {"mosaic": null}})",
     "layout: unknown variant `mosaic`, expected one of `grid`, `row`, `column`, `featured`"},
    {"image_collage", R"({"layout": {}})", "layout: invalid value: map, expected map with a single key"},
    {"image_collage", R"({"layout": {"row": null, "grid": null}})",
     "layout: invalid value: map, expected map with a single key"},
    {"image_collage", R"({"layout": 1})", "layout: invalid type: integer `1`, expected string or map"},
    {"image_collage", R"({"layout": null})", "layout: invalid type: null, expected string or map"},
    {"image_redact", R"({"areas": [{"outline": "circle"}]})",
     "areas[0].outline: unknown variant `circle`, expected one of `rect`, `ellipse`, `free`"},
    {"image_redact", R"({"areas": [{"outline": ["free"]}]})",
     "areas[0].outline: invalid type: sequence, expected string or map"},
    // Pairs of f32.
    {"image_redact", R"({"areas": [{"points": [[0.5]]}]})",
     "areas[0].points[0]: invalid length 1, expected a tuple of size 2"},
    {"image_redact", R"({"areas": [{"points": [[0.5, 0.5, 1]]}]})",
     "areas[0].points[0]: invalid length 3, expected fewer elements in array"},
    {"image_redact", R"({"areas": [{"points": [0.5, 0.5]}]})",
     "areas[0].points[0]: invalid type: floating point `0.5`, expected a tuple of size 2"},
    {"image_redact", R"({"areas": [{"points": [[0, 0], [1, "1"]]}]})",
     "areas[0].points[1][1]: invalid type: string \"1\", expected f32"},
    // Nested records, in object and array form.
    {"image_redact", R"({"areas": [{"radius": 1}]})",
     "areas[0].radius: unknown field `radius`, expected one of `x`, `y`, `w`, `h`, `outline`, `points`"},
    {"image_redact", R"({"areas": [{}, {"w": -5}]})", "areas[1].w: invalid value: integer `-5`, expected u32"},
    {"image_redact", R"({"areas": [{"w": 10.5}]})", "areas[0].w: invalid type: floating point `10.5`, expected u32"},
    {"image_redact", R"({"areas": [5]})", "areas[0]: invalid type: integer `5`, expected struct ShapedArea"},
    {"image_redact", R"({"areas": {"x": 1}})", "areas: invalid type: map, expected a sequence"},
    {"image_redact", R"({"areas": [[1, 2, 3, 4, "rect", [], 7]]})",
     "areas[0]: invalid length 7, expected fewer elements in array"},
    {"image_crop", R"({"area": [0, 0, 100]})", "area: invalid length 3, expected struct Area with 4 elements"},
    {"image_crop", R"({"area": {"x": 10, "y": 20, "w": 100}})", "area: missing field `h`"},
    {"image_crop", R"({"area": null})", "area: invalid type: null, expected struct Area"},
    {"image_crop", R"({"size": {"w": 1080, "h": 1350, "d": 1}})", "size.d: unknown field `d`, expected `w` or `h`"},
    {"image_crop", R"({"turn": -90})", "turn: invalid value: integer `-90`, expected u32"},
    {"image_crop", R"({"angle": 90})",
     "angle: unknown field `angle`, expected one of `area`, `turn`, `flip_h`, `flip_v`, `size`"},
    // Null, path and number rules of single fields.
    {"image_collage", R"({"ratio": null})", "ratio: invalid type: null, expected a string"},
    {"image_collage", R"({"width": 2048.0})", "width: invalid type: floating point `2048.0`, expected u32"},
    {"image_frame", R"({"image": 5})", "image: invalid type: integer `5`, expected path string"},
    {"image_frame", R"({"blur": null})", "blur: invalid type: null, expected f32"},
    {"image_adjust", R"({"hue": "10"})", "hue: invalid type: string \"10\", expected f32"},
    {"image_resize", R"({"percent": "50"})", "percent: invalid type: string \"50\", expected f64"},
    {"image_resize", R"({"scale": 2})",
     "scale: unknown field `scale`, expected one of `width`, `height`, `percent`"},
    {"image_annotate", R"({"marks": {}})", "marks: invalid type: map, expected a sequence"},
    {"image_annotate", R"({"mark": []})", "mark: unknown field `mark`, expected `marks`"},
};

TEST(PictureRecords, ReadingFaults) {
    for (const auto& c : faults) {
        // All cases fail on the same source lines, so the trace is what names the edit and its
        // parameters.
        SCOPED_TRACE(std::string(c.edit) + " " + c.params);
        auto r = read_edit(c.edit, c.params);
        // Calling error() on an expected that holds a value is undefined, so a case that reads
        // after all must end the test. The record it gave is printed, and *r is evaluated only in
        // that event.
        ASSERT_FALSE(r) << *r;
        // A wrong text does not stop the loop, so one run shows every message that changed.
        EXPECT_EQ(r.error(), c.want);
    }
}

// Two texts that must read as the same record.
struct SameCase {
    // Both texts are read as this one edit.
    const char* edit;
    const char* a;
    const char* b;
};

// Each row pairs a short or unusual form with a plainer one. [10, 20, 100, 50] fills only the
// first four fields of a ShapedArea, and `outline` and `points` take their defaults, whereas an
// Area in array form needs all its elements. The rows with "{}" spell out default values, so
// changing a default in one of those records means changing its row here. In the last row shape 7
// is the same as "number", and the second text writes out the color and width the first leaves to
// their defaults.
const SameCase same[] = {
    {"image_redact", R"({"areas": [[10, 20, 100, 50]]})",
     R"({"areas": [{"x": 10, "y": 20, "w": 100, "h": 50, "outline": "rect", "points": []}]})"},
    {"image_redact", R"({"areas": [{}]})", R"({"areas": [[]]})"},
    {"image_redact", R"({"areas": [{"outline": {"ellipse": null}}]})", R"({"areas": [{"outline": "ellipse"}]})"},
    {"image_redact", R"({"areas": [{"points": [[0.25, 2]]}]})", R"({"areas": [{"points": [[0.25, 2.0]]}]})"},
    {"image_collage", R"({"layout": {"featured": null}})", R"({"layout": "featured"})"},
    {"image_collage", "{}", R"({"layout": "grid", "ratio": "1:1", "width": 2048, "whole": false, "spacing": 16,
        "corners": 0, "background": "#ffffff", "columns": null})"},
    {"image_crop", R"({"size": null, "area": [1, 2, 3, 4]})", R"({"area": {"x": 1, "y": 2, "w": 3, "h": 4}})"},
    {"image_frame", R"({"ratio": null, "gradient": null, "image": null, "color": null})", "{}"},
    {"image_frame", "{}", R"({"blur": 3, "padding": 8, "corners": 2, "shadow": 2})"},
    {"image_adjust", R"({"exposure": 1, "dehaze": -0.5})", R"({"exposure": 1.0, "dehaze": -0.5})"},
    {"image_annotate", R"({"marks": [{"shape": 7, "at": [0, 0], "n": 3, "size": 10}]})",
     R"({"marks": [{"shape": "number", "at": [0, 0], "n": 3, "size": 10, "color": "#ef4444", "width": 6}]})"},
};

// Both texts go through read_edit, so the records are compared by the JSON written back. That
// needs no comparison operator on the record types and shows both forms in full when they differ.
TEST(PictureRecords, EqualForms) {
    for (const auto& c : same) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.a);
        auto a = read_edit(c.edit, c.a);
        auto b = read_edit(c.edit, c.b);
        // Both results are checked before either is dereferenced, and the reader's message is
        // printed if one was refused.
        ASSERT_TRUE(a) << a.error();
        ASSERT_TRUE(b) << b.error();
        EXPECT_EQ(*a, *b);
    }
}

}  // namespace
}  // namespace zk
