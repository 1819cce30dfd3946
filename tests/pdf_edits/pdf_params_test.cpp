/*
 * Feeds edit objects as JSON to `edit_from_json` and compares the outcome with either a filled
 * record or the exact fault text. One table drives both sides: an empty `fault` means that the
 * parsed edit must equal `want`, which `same` decides for the variant. The fault texts start with
 * the path of the offending value, as in `areas[0].q`.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ops/edit/edit.hpp"

namespace zk {
namespace {

// Whether the edit holds the same record (the PDF records compare).
bool same(const Edit& got, const Edit& want) {
    // Visits `want` and asks `got` for that same type, so a different record type gives a null
    // pointer and thus false.
    return std::visit(
        [&](const auto& w) {
            using R = std::decay_t<decltype(w)>;
            // Lets the visitor compile for records that have no `==`; those count as unequal, even
            // to themselves.
            if constexpr (requires { w == w; }) {
                const R* g = std::get_if<R>(&got);
                return g != nullptr && *g == w;
            } else {
                return false;
            }
        },
        want);
}

// The records of the PDF edits as the edit objects give them: names, order,
// types and defaults of their fields.
TEST(PdfParams, EditObjectsToRecordsOrTheFault) {
    struct Case {
        const char* json;
        Edit want;        // when `fault` is empty
        std::string fault;
    };
    PdfRedact one_area;
    // Matches `[1, 2, 3]`: the array fills the fields in order, and the two left out fall back to
    // 0 and an empty text.
    one_area.areas = {{1, 2, 3, 0, ""}};
    one_area.dpi = 72;
    // `null` leaves the optional `every` unset but is a fault for the plain boolean `same_width`.
    // Numbers are not converted: `2.0` is no integer.
    const Case cases[] = {
        {R"({"edit": "pdf_pages"})", PdfPages{}, ""},
        {R"({"edit": "pdf_pages", "pages": "3,1", "remove": "2", "rotate": "1:90", "same_width": true})",
         PdfPages{"3,1", "2", "1:90", true}, ""},
        {R"({"edit": "pdf_pages", "page": "1"})", {},
         "page: unknown field `page`, expected one of `pages`, `remove`, `rotate`, `same_width`"},
        {R"({"edit": "pdf_pages", "pages": [1, 2]})", {}, "pages: invalid type: sequence, expected a string"},
        {R"({"edit": "pdf_split", "every": null})", PdfSplit{}, ""},
        {R"({"edit": "pdf_split", "every": 4, "ranges": " "})", PdfSplit{" ", 4}, ""},
        {R"({"edit": "pdf_split", "every": -1})", {}, "every: invalid value: integer `-1`, expected usize"},
        {R"({"edit": "pdf_split", "x": 1})", {}, "x: unknown field `x`, expected `ranges` or `every`"},
        {R"({"edit": "pdf_merge", "pages": "1"})", {}, "pages: unknown field `pages`, expected `same_width`"},
        {R"({"edit": "pdf_merge", "same_width": null})", {}, "same_width: invalid type: null, expected a boolean"},
        {R"({"edit": "pdf_redact"})", PdfRedact{}, ""},
        {R"({"edit": "pdf_redact", "areas": [[1, 2, 3]], "dpi": 72})", one_area, ""},
        {R"({"edit": "pdf_redact", "dpi": 2.0})", {}, "dpi: invalid type: floating point `2.0`, expected u32"},
        {R"({"edit": "pdf_redact", "areas": [{"x": 1, "q": 2}]})", {},
         "areas[0].q: unknown field `q`, expected one of `x`, `y`, `w`, `h`, `pages`"},
        {R"({"edit": "pdf_redact", "areas": [[0, 0, 1, 1, "", 5]]})", {},
         "areas[0]: invalid length 6, expected fewer elements in array"},
        {R"({"edit": "pdf_redact", "areas": [{"pages": 3}]})", {},
         "areas[0].pages: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) {
        auto edit = edit_from_json(nlohmann::json::parse(c.json));
        if (c.fault.empty()) {
            // Stops the test on a fault, because the next line reads the edit.
            ASSERT_TRUE(edit) << c.json << ": " << edit.error();
            EXPECT_TRUE(same(*edit, c.want)) << c.json;
        } else {
            ASSERT_FALSE(edit) << c.json;
            EXPECT_EQ(edit.error(), c.fault) << c.json;
        }
    }
}

}  // namespace
}  // namespace zk
