// Schema documents of the edits: one golden document, the shared definitions,
// the names that give none, and an independent validator over all of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <cmath>

#include "ops/edit/edit.hpp"
#include "ops/edit/field_range.hpp"
#include "ops/edit_schema/edit_schema.hpp"
#include "ops/params/ranges.hpp"
#include "ops/params/schema.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

using nlohmann::json;

// The text of a nlohmann dump: keys in alphabetical order, because the library keeps them in a
// sorted map, and floating values with their point, so `95.0` for the double fields but `16` for
// the uint32 ones. A field that may stay unset lists "null" beside its own type and defaults to
// null. A change to a description, default or range of this edit has to be repeated here.
const char* const compress_document = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "additionalProperties": false,
  "description": "Make a file smaller: a preset, optionally a target size, optionally smaller pictures or video. A result that misses its target is still written and listed in `over_target` in the answer.",
  "properties": {
    "half": {
      "default": false,
      "description": "Pictures: half the width and height.",
      "type": "boolean"
    },
    "max_side": {
      "default": null,
      "description": "Pictures: the longest side at most this many pixels.",
      "format": "uint32",
      "minimum": 16,
      "type": [
        "integer",
        "null"
      ]
    },
    "strong": {
      "default": false,
      "description": "Smaller files, lower quality (the default is balanced).",
      "type": "boolean"
    },
    "target_mb": {
      "default": null,
      "description": "Or as a size in megabytes.",
      "exclusiveMinimum": 0.0,
      "format": "double",
      "type": [
        "number",
        "null"
      ]
    },
    "target_percent": {
      "default": null,
      "description": "What each result must fit, as a share of the original, 5 to 95 percent.",
      "format": "double",
      "maximum": 95.0,
      "minimum": 5.0,
      "type": [
        "number",
        "null"
      ]
    },
    "video_height": {
      "default": null,
      "description": "Video: at most this many pixels high (1080, 720, 480...).",
      "format": "uint32",
      "minimum": 16,
      "type": [
        "integer",
        "null"
      ]
    }
  },
  "title": "Compress",
  "type": "object"
})";

TEST(EditSchema, CompressDocumentByteForByte) {
    auto doc = schema_for_edit("compress");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->dump(2), compress_document);
}

TEST(EditSchema, OnlyExactEditNamesGiveADocument) {
    // The name is matched as it stands, with no trimming, case folding or swapping of hyphens for
    // underscores: `video-trim` gives nothing although `video_trim` is an edit. `edit` is the key
    // that holds the name in an edit object, not a name itself.
    for (const char* name : {"compress ", "Compress", " compress", "", "video-trim", "edit"}) {
        EXPECT_FALSE(schema_for_edit(name)) << '"' << name << '"';
    }
}

// A JSON pointer into one edit's document and what must stand there; an empty
// want: nothing.
struct PartCase {
    const char* edit;
    // In JSON pointer syntax the empty string is the whole document, which the first row uses;
    // other pointers start with a slash.
    const char* pointer;
    const char* want;
};

// In these rows an optional plain value widens its `type` to a list with "null", while an optional
// record, being a `$ref`, needs `anyOf` with a null branch. Enum values without a description
// share one `enum` list; a described one gets its own `const` branch. Area must be given in full
// and has a `required` list; ShapedArea has none. Mark keeps colour and width in shared
// `properties` and puts its kinds in `oneOf` at the positions the reader accepts as numbers: 7 is
// `number`, 9 holds the `path` of a picture.
const PartCase parts[] = {
    {"strip_metadata", "", R"({"$schema": "https://json-schema.org/draft/2020-12/schema",
        "additionalProperties": false, "title": "StripMetadata", "type": "object",
        "description": "Remove every metadata field that can be removed; a photo keeps only its orientation, so it still shows the right way up. No parameters."})"},
    {"image_crop", "/properties/size", R"({"anyOf": [{"$ref": "#/$defs/Size"}, {"type": "null"}], "default": null,
        "description": "Resize the result to exactly this size, e.g. 1080 × 1350 for an Instagram portrait post."})"},
    {"image_crop", "/properties/area/default", R"({"h": 0, "w": 0, "x": 0, "y": 0})"},
    {"image_crop", "/$defs/Area/required", R"(["x", "y", "w", "h"])"},
    {"image_crop", "/$defs/Size", R"({"type": "object", "additionalProperties": false,
        "description": "A width and a height in pixels.", "required": ["w", "h"], "properties": {
        "w": {"type": "integer", "format": "uint32", "minimum": 0, "description": "Width in pixels."},
        "h": {"type": "integer", "format": "uint32", "minimum": 0, "description": "Height in pixels."}}})"},
    {"image_crop", "/required", ""},
    {"image_collage", "/$defs/CollageLayout", R"({"description": "How the pictures of a collage are laid out.",
        "oneOf": [{"type": "string", "enum": ["grid", "row", "column"]}, {"type": "string", "const": "featured",
        "description": "The first picture large on the left, the others stacked on the right."}]})"},
    {"image_collage", "/properties/layout", R"({"$ref": "#/$defs/CollageLayout", "default": "grid",
        "description": "How the pictures are laid out."})"},
    {"image_collage", "/properties/columns/type", R"(["integer", "null"])"},
    {"image_adjust", "/properties/exposure", R"({"type": "number", "format": "float", "default": 0.0,
        "minimum": -3.0, "maximum": 3.0, "description": "Stops, -3 to 3."})"},
    {"image_resize", "/properties/percent", R"({"type": ["number", "null"], "format": "double", "default": null,
        "minimum": 1.0, "maximum": 1000.0,
        "description": "Instead of `width` and `height`: a share of the size, 1 to 1000 percent."})"},
    {"audio_normalize", "/properties/lufs/minimum", "-30.0"},
    {"video_speed", "/properties/factor/maximum", "4.0"},
    {"image_frame", "/properties/blur/default", "3.0"},
    {"image_frame", "/properties/image", R"({"type": ["string", "null"], "default": null,
        "description": "Another picture instead, scaled to cover the canvas."})"},
    {"image_resize", "/properties/percent/type", R"(["number", "null"])"},
    {"image_redact", "/properties/areas", R"({"type": "array", "items": {"$ref": "#/$defs/ShapedArea"},
        "default": [], "description": "The areas to cover."})"},
    {"image_redact", "/$defs/ShapedArea/required", ""},
    {"image_redact", "/$defs/ShapedArea/title", ""},
    {"image_redact", "/$defs/ShapedArea/properties/outline", R"({"$ref": "#/$defs/Outline", "default": "rect",
        "description": "What is covered inside the box: all of it, the ellipse in it, or a free outline."})"},
    {"image_redact", "/$defs/ShapedArea/properties/points/items", R"({"type": "array", "minItems": 2,
        "maxItems": 2,
        "prefixItems": [{"type": "number", "format": "float"}, {"type": "number", "format": "float"}]})"},
    {"image_redact", "/$defs/ShapedArea/properties/x/default", "0"},
    {"image_redact", "/$defs/Outline", R"({"description": "The outline of a redacted area inside its box.",
        "oneOf": [{"type": "string", "enum": ["rect", "ellipse"]}, {"type": "string", "const": "free",
        "description": "The closed outline in `points`."}]})"},
    {"image_annotate", "/properties/marks", R"({"type": "array", "items": {"$ref": "#/$defs/Mark"}, "default": [],
        "description": "The marks, drawn in this order."})"},
    {"image_annotate", "/$defs/Mark/properties", R"({"color": {"type": "string", "default": "#ef4444",
        "description": "`#rrggbb` or `#rrggbbaa`."}, "width": {"type": "number", "format": "float",
        "exclusiveMinimum": 0.0, "maximum": 500.0, "default": 6.0, "description": "Line width in pixels."}})"},
    {"image_annotate", "/$defs/Mark/required", ""},
    {"image_annotate", "/$defs/Mark/oneOf/0", R"({"type": "object", "required": ["shape", "from", "to"],
        "properties": {"shape": {"type": "string", "const": "arrow"},
        "from": {"type": "array", "minItems": 2, "maxItems": 2, "prefixItems": [{"type": "number", "format": "float"},
            {"type": "number", "format": "float"}]},
        "to": {"type": "array", "minItems": 2, "maxItems": 2, "prefixItems": [{"type": "number", "format": "float"},
            {"type": "number", "format": "float"}]}}})"},
    {"image_annotate", "/$defs/Mark/oneOf/7", R"({"type": "object", "required": ["shape", "at", "n", "size"],
        "description": "A numbered disc centred on `at`.",
        "properties": {"shape": {"type": "string", "const": "number"},
        "at": {"type": "array", "minItems": 2, "maxItems": 2, "prefixItems": [{"type": "number", "format": "float"},
            {"type": "number", "format": "float"}]},
        "n": {"type": "integer", "format": "uint32", "minimum": 0},
        "size": {"type": "number", "format": "float"}}})"},
    {"image_annotate", "/$defs/Mark/oneOf/9/properties/path", R"({"type": "string"})"},
    {"video_crop", "/properties/size/anyOf", R"([{"$ref": "#/$defs/Size"}, {"type": "null"}])"},
    {"video_crop", "/properties/size/default", "null"},
    {"video_crop", "/$defs/Area/required", R"(["x", "y", "w", "h"])"},
    {"audio_bleep", "/$defs/Span/required", R"(["from", "to"])"},
    {"audio_bleep", "/properties/at/items", R"({"$ref": "#/$defs/Span"})"},
    {"video_redact", "/$defs/TimedArea/required", ""},
    {"video_redact", "/$defs/TimedArea/properties/to", R"({"type": ["number", "null"], "format": "double",
        "default": null, "description": "To, in seconds; the end when left out."})"},
    {"video_redact", "/$defs/TimedArea/properties/from/default", "0.0"},
    {"video_redact", "/$defs/TimedArea/properties/x/default", "0"},
    {"audio_visualize", "/properties/shape", R"({"$ref": "#/$defs/Shape", "default": "landscape"})"},
    {"audio_visualize", "/$defs/Shape/oneOf/0", R"({"type": "string", "const": "landscape",
        "description": "1920 × 1080."})"},
    {"audio_normalize", "/properties/peak/default", "-1.5"},
    {"video_mute", "/properties", ""},
    {"pdf_split", "/properties/every", R"({"type": ["integer", "null"], "format": "uint", "minimum": 1,
        "default": null, "description": "Instead of `ranges`: a part every this many pages."})"},
};

TEST(EditSchema, PartsAndDefinitions) {
    for (const auto& c : parts) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.pointer);
        auto doc = schema_for_edit(c.edit);
        ASSERT_TRUE(doc);
        const json::json_pointer ptr(c.pointer);
        // An empty want has to be dealt with before the parse below, which throws on empty text.
        // contains() also answers false when a parent on the way is missing, where at() would
        // throw.
        if (*c.want == '\0') {
            EXPECT_FALSE(doc->contains(ptr));
            continue;
        }
        ASSERT_TRUE(doc->contains(ptr));
        // Text comparison: 0 and 0.0 must differ.
        EXPECT_EQ(doc->at(ptr).dump(), json::parse(c.want).dump());
    }
}

// The definitions each document holds, by name.
struct DefsCase {
    const char* edit;
    // In alphabetical order, since the names are gathered from a sorted JSON object and the two
    // vectors are compared place by place.
    std::vector<std::string> defs;
};

const DefsCase defs[] = {
    {"compress", {}},
    {"metadata", {}},
    {"image_crop", {"Area", "Size"}},
    {"image_adjust", {}},
    {"image_collage", {"CollageLayout"}},
    {"image_redact", {"Outline", "ShapedArea"}},
    {"image_annotate", {"Mark"}},
    {"pdf_redact", {"PageArea"}},
    {"video_crop", {"Area", "Size"}},
    {"audio_bleep", {"Span"}},
    {"video_redact", {"TimedArea"}},
    {"audio_visualize", {"Shape"}},
    {"video_join", {}},
    {"pdf_pages", {}},
};

TEST(EditSchema, EachTypeHasOneDefinition) {
    for (const auto& c : defs) {
        SCOPED_TRACE(c.edit);
        auto doc = schema_for_edit(c.edit);
        ASSERT_TRUE(doc);
        std::vector<std::string> names;
        if (doc->contains("$defs")) {
            for (const auto& [name, def] : (*doc)["$defs"].items()) {
                names.push_back(name);
                // References are written from the root, as in `#/$defs/Size`, so they would not
                // reach a definition nested inside another. The title likewise stays at the root
                // of the document.
                EXPECT_FALSE(def.contains("$defs")) << name;
                EXPECT_FALSE(def.contains("title")) << name;
            }
        }
        EXPECT_EQ(names, c.defs);
    }
}

// Each edit's name and its record's default value as JSON.
std::vector<std::pair<std::string, json>> edit_defaults() {
    std::vector<std::pair<std::string, json>> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (out.emplace_back(EDIT_CATALOG[I].name, param_json(std::variant_alternative_t<I, Edit>{})), ...);
    }(std::make_index_sequence<EDIT_COUNT>{});
    return out;
}

TEST(EditSchema, EveryEditHasOneStableDocument) {
    for (const auto& [name, defaults] : edit_defaults()) {
        // Two separate calls must give the same text, so nothing gathered during the first, such
        // as definitions, may carry over into the second.
        auto a = schema_for_edit(name);
        auto b = schema_for_edit(name);
        ASSERT_TRUE(a) << name;
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(a->dump(), b->dump()) << name;
    }
}

// The schema's defaults, read as an edit, write back as those defaults: no
// field is named, left out or defaulted differently in the two.
TEST(EditSchema, DefaultsRoundTripThroughTheReader) {
    for (const auto& [name, defaults] : edit_defaults()) {
        SCOPED_TRACE(name);
        auto doc = schema_for_edit(name);
        ASSERT_TRUE(doc);
        json params = json::object();
        // An edit without parameters, such as video_mute, has no `properties` member; the empty
        // fallback then leaves `params` as an empty object.
        const json properties = doc->value("properties", json::object());
        for (const auto& [field, schema] : properties.items()) {
            // No top-level field may be mandatory. The check also guards the next line, where
            // operator[] on a const object is undefined for a missing key.
            ASSERT_TRUE(schema.contains("default")) << field;
            params[field] = schema["default"];
        }
        // Compared as text, so a default of 0 in the schema and 0.0 in the record count as
        // different.
        EXPECT_EQ(params.dump(), defaults.dump());
        // A copy, because the `edit` key is for the reader only and would spoil the last
        // comparison, where param_json writes the parameters alone.
        json object = params;
        object["edit"] = name;
        auto edit = edit_from_json(object);
        ASSERT_TRUE(edit) << edit.error();
        EXPECT_EQ(edit_name(*edit), name);
        // The generic lambda is instantiated for each alternative of Edit, so param_json must
        // accept each record type.
        std::visit([&](const auto& record) { EXPECT_EQ(param_json(record).dump(), params.dump()); }, *edit);
    }
}

// Parameters the schema must take or refuse, as the reader does.
struct InstanceCase {
    const char* edit;
    const char* params;
    bool valid;
};

// The refusals each turn on a rule of the schema: an unknown field, a value below the minimum (-1
// where `max_side` starts at 16), a missing required field (`to` in a span), a wrong type (`pages`
// as 3), a word in the wrong case (`Square`), a point with three numbers, an unknown kind of mark,
// or a field of another kind (`size` on an arrow).
const InstanceCase instances[] = {
    {"compress", R"({"target_mb": null, "max_side": 1080, "half": true})", true},
    {"compress", R"({"size": 1})", false},
    {"compress", R"({"max_side": -1})", false},
    {"strip_metadata", R"({"keep": true})", false},
    {"pdf_redact", R"({"areas": [{"x": 1.5, "pages": "1-2"}], "dpi": 300})", true},
    {"video_redact", R"({"areas": [{"w": 40, "h": 30, "to": null}, {"from": 2, "to": 30}]})", true},
    {"video_mute", R"({"keep": true})", false},
    {"audio_bleep", R"({"at": [{"from": 1, "to": 2}]})", true},
    {"audio_bleep", R"({"at": [{"from": 1}]})", false},
    {"audio_visualize", R"({"shape": "square", "still": true})", true},
    {"audio_visualize", R"({"shape": "Square"})", false},
    {"pdf_redact", R"({"areas": [{"pages": 3}]})", false},
    {"image_crop", R"({"area": {"x": 0, "y": 0, "w": 1, "h": 1}, "size": null, "turn": 90})", true},
    {"image_crop", R"({"area": {"x": 0}})", false},
    {"image_collage", R"({"layout": "featured", "columns": null})", true},
    {"image_collage", R"({"layout": "Grid"})", false},
    {"image_redact", R"({"areas": [{"outline": "free", "points": [[0, 0], [1, 0], [0, 1]]}], "blur": true})", true},
    {"image_redact", R"({"areas": [{"points": [[0.5, 0.5, 1]]}]})", false},
    {"image_annotate",
     R"({"marks": [{"shape": "arrow", "from": [0, 0], "to": [5, 5], "color": "#ffffff", "width": 3},
        {"shape": "number", "at": [1, 2], "n": 3, "size": 10}, {"shape": "pen", "points": []}]})",
     true},
    {"image_annotate", R"({"marks": [{"shape": "arrow", "from": [0, 0], "to": [5, 5], "size": 3}]})", false},
    {"image_annotate", R"({"marks": [{"shape": "arrow", "from": [0, 0]}]})", false},
    {"image_annotate", R"({"marks": [{"shape": "circle", "at": [0, 0]}]})", false},
};

// An outside validator checks every document against the 2020-12
// meta-schema, and the default parameters and the cases above against it.
TEST(EditSchema, IndependentValidatorAgrees) {
    test::TempDir dir("schemas");
    json cases = json::array();
    // want[i] belongs to cases[i]: both get one entry per turn of the loop, and the script has to
    // answer in that order.
    std::vector<std::vector<bool>> want;
    for (const auto& [name, defaults] : edit_defaults()) {
        json inst = json::array({defaults});
        // Instance 0 is the edit's default record, which must be valid; the matching rows follow
        // in table order. For compress this ends as {true, true, false, false}.
        std::vector<bool> valid = {true};
        for (const auto& c : instances) {
            // Compares the characters, as `name` is a std::string. A row whose name is not spelled
            // as in the catalogue matches no turn and is not sent to the validator.
            if (c.edit != name) continue;
            inst.push_back(json::parse(c.params));
            valid.push_back(c.valid);
            // Only rows that must pass go through the reader as well; refused rows are judged by
            // the schema alone. The message is evaluated only when the check fails, so
            // read.error() is not touched on success.
            if (c.valid) {
                json object = inst.back();
                object["edit"] = name;
                auto read = edit_from_json(object);
                EXPECT_TRUE(read) << c.params << ": " << read.error();
            }
        }
        // A braced list of pairs that each start with a string becomes a JSON object. The document
        // is dereferenced unchecked, relying on each catalogue name having one, which
        // EveryEditHasOneStableDocument tests.
        cases.push_back({{"name", name}, {"schema", *schema_for_edit(name)}, {"instances", inst}});
        want.push_back(valid);
    }
    // Written on one line, with characters such as the × in descriptions left as they are. The
    // `replace` handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    const auto input = dir.write("cases.json", cases.dump(-1, ' ', false, json::error_handler_t::replace));
    const auto r = test::run({"python3", std::string(ZK_SOURCE_DIR) + "/tests/params_schema/check_schemas.py",
                              input.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const auto results = json::parse(r.out);
    // Checked before the loop, because want[i] has no bounds check of its own.
    ASSERT_EQ(results.size(), want.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(results[i]["name"].get<std::string>());
        EXPECT_TRUE(results[i]["meta"].is_null()) << results[i]["meta"];
        // Compared place by place with the defaults first, so a differing position points to the
        // instance that was judged otherwise.
        EXPECT_EQ(results[i]["valid"].get<std::vector<bool>>(), want[i]);
    }
}

}  // namespace
}  // namespace zk

namespace {

// Every number field whose edit refuses values outside a range says so in
// its schema: a closed range as minimum and maximum, "more than" as an
// exclusive minimum, "at least" as a minimum alone.
TEST(FieldRanges, TheSchemasCarryTheRangesTheEditsCheck) {
    using nlohmann::json;
    struct Row {
        const char* edit;
        const char* pointer;  // within the edit's schema document
        // Compared as text, so an integer field needs 8 and a floating one 0.0.
        json bounds;          // the property's bound members, exactly
    };
    // An explicit empty object, because `{}` as a json value means null and would dump as `null`.
    const json none = json::object();
    // Fields of nested records are reached through `$defs`, as with PageArea, whose x may be 0
    // while its w must be more than 0.
    const Row rows[] = {
        {"audio_channels", "/properties/left", {{"minimum", 0.0}, {"maximum", 2.0}}},
        {"audio_channels", "/properties/right", {{"minimum", 0.0}, {"maximum", 2.0}}},
        {"audio_fade", "/properties/fade_in", {{"minimum", 0.0}}},
        {"audio_fade", "/properties/fade_out", {{"minimum", 0.0}}},
        {"audio_trim", "/properties/from", {{"minimum", 0.0}}},
        {"audio_trim", "/properties/to", none},
        {"audio_bitrate", "/properties/kbps", {{"minimum", 8}, {"maximum", 512}}},
        {"video_trim", "/properties/from", {{"minimum", 0.0}}},
        {"video_split", "/properties/parts", {{"minimum", 2}, {"maximum", 50}}},
        {"video_frames", "/properties/every", {{"exclusiveMinimum", 0.0}}},
        {"video_resize", "/properties/width", {{"minimum", 16}, {"maximum", 8192}}},
        {"video_resize", "/properties/height", {{"minimum", 16}, {"maximum", 8192}}},
        {"video_subtitles", "/properties/size", {{"minimum", 1}, {"maximum", 200}}},
        {"compress", "/properties/target_percent", {{"minimum", 5.0}, {"maximum", 95.0}}},
        {"compress", "/properties/target_mb", {{"exclusiveMinimum", 0.0}}},
        {"image_frame", "/properties/gradient", {{"minimum", 1}, {"maximum", 9}}},
        {"image_frame", "/properties/blur", {{"minimum", 0.0}, {"maximum", 50.0}}},
        {"image_frame", "/properties/padding", {{"minimum", 0.0}, {"maximum", 50.0}}},
        {"image_frame", "/properties/corners", {{"minimum", 0.0}, {"maximum", 50.0}}},
        {"image_frame", "/properties/shadow", {{"minimum", 0.0}, {"maximum", 50.0}}},
        {"image_collage", "/properties/columns", {{"minimum", 1}, {"maximum", 10}}},
        {"image_collage", "/properties/width", {{"minimum", 256}, {"maximum", 8192}}},
        {"image_collage", "/properties/spacing", {{"minimum", 0}}},
        {"image_resize", "/properties/width", {{"minimum", 1}, {"maximum", 16384}}},
        {"pdf_split", "/properties/every", {{"minimum", 1}}},
        {"pdf_redact", "/properties/dpi", {{"minimum", 72}, {"maximum", 600}}},
        {"pdf_redact", "/$defs/PageArea/properties/x", {{"minimum", 0.0}}},
        {"pdf_redact", "/$defs/PageArea/properties/w", {{"exclusiveMinimum", 0.0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.edit) + row.pointer);
        auto doc = zk::schema_for_edit(row.edit);
        ASSERT_TRUE(doc);
        const json& property = doc->at(json::json_pointer(row.pointer));
        json bounds = json::object();
        // The four bound keywords are looked for in each property, so an extra bound fails the row
        // as well as a missing one. No row lists an exclusiveMaximum, so one turning up would fail
        // too.
        for (const char* key : {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"})
            if (property.contains(key)) bounds[key] = property[key];
        EXPECT_EQ(bounds.dump(), row.bounds.dump()) << property.dump();
    }
}

// The descriptor's range is the one the edit checks and the texts show.
TEST(FieldRanges, OneRangeForTheCheckTheSchemaAndTheTexts) {
    // The lookup by name runs at compile time, which lets static_assert use the result. An unknown
    // name gives an empty result rather than a compile error, so a misspelt field shows only if
    // the result is tested.
    constexpr auto exposure = zk::field_range<zk::ImageAdjust>("exposure");
    static_assert(exposure && exposure->min == -3 && exposure->max == 3 && exposure->step > 0);
    static_assert(!zk::field_range<zk::ImageAdjust>("nothing"));
    // The text drops needless zeros, 4 and not 4.0, and is empty for a field without a range, such
    // as `turn`.
    EXPECT_EQ(zk::range_text<zk::ImageAdjust>("hue"), "-180..180");
    EXPECT_EQ(zk::range_text<zk::VideoSpeed>("factor"), "0.25..4");
    EXPECT_EQ(zk::range_text<zk::ImageCrop>("turn"), "");

    struct Row {
        float exposure;
        std::string fault;  // empty: inside
    };
    // Both ends belong to the range. NAN compares false with any bound, so it is caught only by
    // asking whether the value is inside; asking whether it is below -3 or above 3 would let it
    // pass.
    const Row rows[] = {{-3, ""}, {3, ""}, {0.5f, ""}, {3.5f, "`exposure`: 3.5: use -3 to 3"},
                        {-4, "`exposure`: -4: use -3 to 3"}, {NAN, "`exposure`: nan: use -3 to 3"}};
    for (const auto& r : rows) {
        zk::ImageAdjust adjust;
        adjust.exposure = r.exposure;
        const auto fault = zk::range_fault(adjust, "exposure");
        EXPECT_EQ(fault ? fault->display() : "", r.fault) << r.exposure;
    }
    zk::ImageResize resize;
    // An unset optional has nothing to check and is no fault; the same field set to 0.5 falls
    // below its minimum of 1.
    EXPECT_FALSE(zk::range_fault(resize, "percent")) << "unset";
    resize.percent = 0.5;
    EXPECT_EQ(zk::range_fault(resize, "percent")->display(), "`percent`: 0.5: use 1 to 1000");
}

}  // namespace
