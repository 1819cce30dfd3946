// Reading marks: the kind by word or by position, the shared colour and width
// read in a first pass, and the faults reported at the mark.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ops/params/annotate_params.hpp"
#include "ops/params/read.hpp"

namespace zk {
namespace {

// The marks list of an image_annotate object, read as the edit reads it.
std::expected<ImageAnnotate, std::string> read_marks(const std::string& marks) {
    // The case text is spliced in between the brackets, so it may hold several marks parted by
    // commas, as the last row of `faults` does to reach `marks[1]`. It must be valid JSON, since
    // parse() throws on anything else.
    return read_param<ImageAnnotate>(nlohmann::json::parse("{\"marks\": [" + marks + "]}"), "");
}

struct MarkCase {
    const char* marks;
    // Compared as a whole with ==. A row may stop after the kind; colour and width then take
    // Mark's own defaults, which the first row spells out as "#ef4444" and 6.
    Mark want;
};

// A number in `shape` is a position, counted from 0 in the order the unknown-variant message lists
// the kinds: 0 is arrow, 3 is pen, 9 is picture. The rows also show that key order is free and
// that reading does not judge values: a width of 0 and a colour that is no hex code are taken
// here, though the schema asks for a width above 0.
const MarkCase good[] = {
    {R"({"shape": "arrow", "from": [10, 10], "to": [200, 80]})", {mark::Arrow{{10, 10}, {200, 80}}, "#ef4444", 6}},
    {R"({"shape": 3, "points": [[0, 0], [5, 5]]})", {mark::Pen{{{0, 0}, {5, 5}}}}},
    {R"({"shape": 0, "to": [1, 1], "from": [0.5, -2]})", {mark::Arrow{{0.5f, -2}, {1, 1}}}},
    {R"({"shape": "pen", "points": []})", {mark::Pen{}}},
    {R"({"width": 2.5, "shape": "number", "n": 7, "at": [1, 2], "size": 40, "color": "#000"})",
     {mark::Number{{1, 2}, 7, 40}, "#000", 2.5f}},
    {R"({"shape": "callout", "at": [0, 0], "tip": [9, 9], "text": "a\nb", "size": 12})",
     {mark::Callout{{0, 0}, {9, 9}, "a\nb", 12}}},
    {R"({"shape": "magnifier", "center": [5, 5], "radius": 20, "zoom": 0.5, "width": 0})",
     {mark::Magnifier{{5, 5}, 20, 0.5f}, "#ef4444", 0}},
    {R"({"shape": 9, "a": [0, 0], "b": [1.5, 2], "path": "logo.png", "color": "not checked here"})",
     {mark::Picture{{0, 0}, {1.5f, 2}, "logo.png"}, "not checked here"}},
};

TEST(MarkReading, ReadsEachForm) {
    for (const auto& c : good) {
        SCOPED_TRACE(c.marks);
        auto r = read_marks(c.marks);
        // Ends the test at the first row that fails to read, because using `r->marks` without a
        // value is undefined.
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->marks.size(), 1u);
        EXPECT_EQ(r->marks[0], c.want);
    }
}

struct FaultCase {
    const char* marks;
    const char* want;
};

// Messages are compared whole, path included. Rows with two faults fix the order of the checks:
// `circle` with colour 5 reports the colour, and an arrow holding only `aaa` reports the unknown
// field before the missing `from`. A point of the wrong length has two wordings: three numbers
// give `expected 2 elements in sequence`, a single one `expected a tuple of size 2`. The value -1
// is an invalid type as a shape, yet an invalid value as `n`.
const FaultCase faults[] = {
    // The kind.
    {R"({"from": [0, 0], "to": [1, 1]})", "marks[0]: missing field `shape`"},
    {R"({"shape": 10})", "marks[0]: invalid value: integer `10`, expected variant index 0 <= i < 10"},
    {R"({"shape": -1})", "marks[0]: invalid type: integer `-1`, expected variant identifier"},
    {R"({"shape": 2.0})", "marks[0]: invalid type: floating point `2.0`, expected variant identifier"},
    {R"({"shape": {"arrow": null}})", "marks[0]: invalid type: map, expected variant identifier"},
    {R"({"shape": null})", "marks[0]: invalid type: null, expected variant identifier"},
    {R"({"shape": "circle", "at": [0, 0]})",
     "marks[0]: unknown variant `circle`, expected one of `arrow`, `rectangle`, `ellipse`, `pen`, `highlight`, "
     "`text`, `callout`, `number`, `magnifier`, `picture`"},
    {R"({"shape": "Arrow", "from": [0, 0], "to": [1, 1]})",
     "marks[0]: unknown variant `Arrow`, expected one of `arrow`, `rectangle`, `ellipse`, `pen`, `highlight`, "
     "`text`, `callout`, `number`, `magnifier`, `picture`"},
    // The kind's fields: unknown ones name that kind's fields only.
    {R"({"shape": "arrow", "from": [10, 10]})", "marks[0]: missing field `to`"},
    {R"({"shape": "arrow", "from": [0, 0], "to": [1, 1], "size": 3})",
     "marks[0]: unknown field `size`, expected `from` or `to`"},
    {R"({"shape": "callout", "at": [0, 0], "n": 1})",
     "marks[0]: unknown field `n`, expected one of `at`, `tip`, `text`, `size`"},
    {R"({"shape": "pen", "from": [0, 0]})", "marks[0]: unknown field `from`, expected `points`"},
    {R"({"shape": "arrow", "aaa": 1})", "marks[0]: unknown field `aaa`, expected `from` or `to`"},
    {R"({"shape": "text", "at": [0, 0], "size": 9})", "marks[0]: missing field `text`"},
    // Points and numbers, reported at the mark.
    {R"({"shape": "arrow", "from": [1, 2, 3], "to": [0, 0]})",
     "marks[0]: invalid length 3, expected 2 elements in sequence"},
    {R"({"shape": "arrow", "from": [1], "to": [0, 0]})", "marks[0]: invalid length 1, expected a tuple of size 2"},
    {R"({"shape": "arrow", "from": "1,2", "to": [0, 0]})",
     "marks[0]: invalid type: string \"1,2\", expected a tuple of size 2"},
    {R"({"shape": "arrow", "from": [1, "2"], "to": [0, 0]})",
     "marks[0]: invalid type: string \"2\", expected f32"},
    {R"({"shape": "pen", "points": {"x": 1}})", "marks[0]: invalid type: map, expected a sequence"},
    {R"({"shape": "pen", "points": [[0, 0], [1]]})", "marks[0]: invalid length 1, expected a tuple of size 2"},
    {R"({"shape": "number", "at": [0, 0], "n": 2.0, "size": 9})",
     "marks[0]: invalid type: floating point `2.0`, expected u32"},
    {R"({"shape": "number", "at": [0, 0], "n": -1, "size": 9})",
     "marks[0]: invalid value: integer `-1`, expected u32"},
    {R"({"shape": "text", "at": [0, 0], "text": 5, "size": 9})",
     "marks[0]: invalid type: integer `5`, expected a string"},
    {R"({"shape": "text", "at": [0, 0], "text": "a", "size": "big"})",
     "marks[0]: invalid type: string \"big\", expected f32"},
    {R"({"shape": "picture", "a": [0, 0], "b": [1, 1], "path": 5})",
     "marks[0]: invalid type: integer `5`, expected path string"},
    // Colour and width: the first pass, at their own path, before the kind.
    {R"({"shape": "arrow", "from": [0, 0], "to": [1, 1], "width": "thick"})",
     "marks[0].width: invalid type: string \"thick\", expected f32"},
    {R"({"shape": "circle", "color": 5})", "marks[0].color: invalid type: integer `5`, expected a string"},
    {R"({"color": null})", "marks[0].color: invalid type: null, expected a string"},
    // The mark itself, and its place in the list.
    {R"([0, 0])", "marks[0]: invalid type: sequence, expected struct Mark"},
    {R"("arrow")", "marks[0]: invalid type: string \"arrow\", expected struct Mark"},
    {R"({"shape": "pen", "points": []}, {"shape": "pen"})", "marks[1]: missing field `points`"},
};

TEST(MarkReading, FaultsNameTheirPlace) {
    for (const auto& c : faults) {
        SCOPED_TRACE(c.marks);
        auto r = read_marks(c.marks);
        // A case that reads without a fault ends the test here, since error() may only be called
        // when there is no value.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }
}

TEST(MarkReading, WrittenMarkReadsBackTheSame) {
    for (const auto& c : good) {
        SCOPED_TRACE(c.marks);
        // The result is compared with the wanted value, not with the case text, so the written
        // form may differ from the row, say in naming a kind that the row gave by position.
        auto again = read_marks(CustomParam<Mark>::to_json(c.want).dump());
        ASSERT_TRUE(again) << again.error();
        // at() throws on an empty list, which fails the test, so no size check comes first.
        EXPECT_EQ(again->marks.at(0), c.want);
    }
}

}  // namespace
}  // namespace zk
