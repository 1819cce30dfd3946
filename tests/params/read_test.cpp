// The record reader on the shared records and on a few made for the test:
// every reading rule, path and fault text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "ops/params/any_file_params.hpp"
#include "ops/params/read.hpp"
#include "ops/params/shared_params.hpp"

namespace zk {

// The enumerators are capitalized while the words in the list below are lower case, so the case
// `Free` faults and `free` reads: words are matched exactly.
enum class Fill : std::uint8_t { Free, Fixed };
// The specialization has to be declared before anything makes the compiler instantiate
// WordList<Fill>, and outside the unnamed namespace, since a template is specialized in its own
// namespace or one enclosing it.
template <>
struct WordList<Fill> {
    static constexpr std::string_view name = "Fill";
    static constexpr std::string_view description = "";
    // The outer braces are for std::array, the next for the plain array inside it, and the
    // innermost for one Word each. The count must match the entries: a larger one would compile
    // and leave an empty word at the end. Fault texts name the words in this order, "`free` or
    // `fixed`".
    static constexpr std::array<Word<Fill>, 2> words{{{"free", Fill::Free, ""}, {"fixed", Fill::Fixed, ""}}};
};

namespace {

// One field for each kind of value the tables below try: lists of records, an optional record, a
// word, an f32, a usize, a pair and a path. Where a default is not zero, a test can tell a field
// left alone from one that was zeroed.
struct Sample {
    std::vector<Area> areas;
    // Being optional, this field accepts null and stays empty, while null for a plain f32 or
    // boolean is a fault.
    std::optional<Size> size;
    std::vector<Span> at;
    std::vector<TimedArea> spots;
    // Fixed has the value 1, so this default differs from a zeroed enum, and reading "free"
    // visibly changes it.
    Fill fill = Fill::Fixed;
    float gain = 1.0f;
    std::size_t every = 3;
    std::array<float, 2> point{};
    std::filesystem::path image;

    static constexpr std::string_view record_name = "Sample";
    static constexpr std::string_view description = "";
    // Ties each JSON key to its member. No field is required, so a case can give a single key and
    // leave the others at their defaults. A member left out here would make its key an unknown
    // field.
    static constexpr auto fields() {
        return std::tuple{defaulted("areas", &Sample::areas), optional("size", &Sample::size),
                          defaulted("at", &Sample::at),       defaulted("spots", &Sample::spots),
                          defaulted("fill", &Sample::fill),   defaulted("gain", &Sample::gain),
                          defaulted("every", &Sample::every), defaulted("point", &Sample::point),
                          defaulted("image", &Sample::image)};
    }
};

// Folds both outcomes into one string, so that good and bad input can share a table. The value
// read is dropped, which is why the Values test looks at the records themselves. R cannot be
// deduced and must be named by the caller, and the text must be valid JSON, because parse throws
// otherwise.
template <class R>
std::string read_message(std::string_view text) {
    // The empty path makes a top-level fault start with the bare field name, as in "max_side:
    // ...", with no leading dot.
    auto r = read_record_object<R>(nlohmann::json::parse(text), "");
    return r ? "ok" : r.error().message();
}

TEST(ReadRecord, FaultTexts) {
    struct Case {
        std::string_view json;
        std::string_view want;
    };
    // The kind of number counts, not just its value: 1080.0 and 1e3 are whole but parse as
    // floating point, so u32 refuses them as a wrong type. -1 is an integer of the right kind
    // outside the range, hence "invalid value". The upper limit is tried on both sides: 4294967295
    // is 2^32 - 1 and reads, one more faults. Null passes for `target_mb` but not for `strong`.
    const Case compress[] = {
        {R"({})", "ok"},
        {R"({"target_mb": 5})", "ok"},
        {R"({"target_mb": null, "target_percent": 40})", "ok"},
        {R"({"max_side": 1080.0})", "max_side: invalid type: floating point `1080.0`, expected u32"},
        {R"({"max_side": 1e3})", "max_side: invalid type: floating point `1000.0`, expected u32"},
        {R"({"max_side": -1})", "max_side: invalid value: integer `-1`, expected u32"},
        {R"({"max_side": 4294967296})", "max_side: invalid value: integer `4294967296`, expected u32"},
        {R"({"max_side": 4294967295})", "ok"},
        {R"({"max_side": "1080"})", "max_side: invalid type: string \"1080\", expected u32"},
        {R"({"strong": null})", "strong: invalid type: null, expected a boolean"},
        {R"({"strong": 1})", "strong: invalid type: integer `1`, expected a boolean"},
        {R"({"target_mb": "5"})", "target_mb: invalid type: string \"5\", expected f64"},
        {R"({"target_mb": true})", "target_mb: invalid type: boolean `true`, expected f64"},
        {R"({"zzz": 1, "half": "no"})", "half: invalid type: string \"no\", expected a boolean"},
        {R"({"size": 1})",
         "size: unknown field `size`, expected one of `strong`, `target_percent`, `target_mb`, `max_side`, `half`, "
         "`video_height`"},
        {R"({"half": [1]})", "half: invalid type: sequence, expected a boolean"},
        {R"({"half": {}})", "half: invalid type: map, expected a boolean"},
        {R"({"half": "a\"b\\c\nd"})", R"(half: invalid type: string "a\"b\\c\nd", expected a boolean)"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed JSON tells which one
    // failed. nlohmann::json keeps object keys sorted, so in the case with `zzz` and `half` the
    // reader is handed `half` first, whatever the order in the text.
    for (const auto& c : compress) EXPECT_EQ(read_message<Compress>(c.json), c.want) << c.json;

    // Paths grow by ".key" for a map entry and "[index]" for a list element, counted from zero: in
    // ["a", 2] the first element reads and the second faults as remove[1]. The last case shows
    // that reading accepts `remove_all` together with `remove` and `set`.
    const Case metadata[] = {
        {R"({"remove": "exif/Model"})", "remove: invalid type: string \"exif/Model\", expected a sequence"},
        {R"({"set": {"file/Title": 5}})", "set.file/Title: invalid type: integer `5`, expected a string"},
        {R"({"set": []})", "set: invalid type: sequence, expected a map"},
        {R"({"remove": ["a", 2]})", "remove[1]: invalid type: integer `2`, expected a string"},
        {R"({"remove_all": true, "remove": [], "set": {"a": "b"}})", "ok"},
    };
    for (const auto& c : metadata) EXPECT_EQ(read_message<MetadataChange>(c.json), c.want) << c.json;

    // A record without fields has no names to offer, so the unknown field message has its own
    // ending.
    EXPECT_EQ(read_message<StripMetadata>(R"({"keep": true})"), "keep: unknown field `keep`, there are no fields");

    // A record reads from an object or from an array in field order. All four members of Area are
    // required, so three elements or a missing `h` fault, while TimedArea reads even from [] and
    // {}. Too many elements fault for both. In [1, 2, 3, 4, 5, null] the null lands on `to`, which
    // may be null; `from` may not. A span from 3 to 1 reads, so the order of its ends is not
    // checked here. Two names are joined by "or", more become "one of".
    const Case sample[] = {
        {R"({"areas": [[0, 0, 100]]})", "areas[0]: invalid length 3, expected struct Area with 4 elements"},
        {R"({"areas": [[0, 0, 100, 50, 7]]})", "areas[0]: invalid length 5, expected fewer elements in array"},
        {R"({"areas": [[0, "x", 100, 50, 7]]})", "areas[0][1]: invalid type: string \"x\", expected u32"},
        {R"({"areas": [{"x": 10, "y": 20, "w": 100}]})", "areas[0]: missing field `h`"},
        {R"({"areas": [{}, {"x": 1, "y": 2, "w": 3, "h": 4}]})", "areas[0]: missing field `x`"},
        {R"({"areas": [{"x": 1, "y": 2, "w": 3, "h": 4}, {"x": 1, "y": 2, "w": 1.5, "h": 4}]})",
         "areas[1].w: invalid type: floating point `1.5`, expected u32"},
        {R"({"areas": [{"width": 1}]})", "areas[0].width: unknown field `width`, expected one of `x`, `y`, `w`, `h`"},
        {R"({"areas": {"x": 1}})", "areas: invalid type: map, expected a sequence"},
        {R"({"areas": [5]})", "areas[0]: invalid type: integer `5`, expected struct Area"},
        {R"({"size": {"w": 1080, "h": 1350, "d": 1}})", "size.d: unknown field `d`, expected `w` or `h`"},
        {R"({"size": [1]})", "size: invalid length 1, expected struct Size with 2 elements"},
        {R"({"size": 1})", "size: invalid type: integer `1`, expected struct Size"},
        {R"({"size": null})", "ok"},
        {R"({"at": [[5]]})", "at[0]: invalid length 1, expected struct Span with 2 elements"},
        {R"({"at": [{"start": 1}]})", "at[0].start: unknown field `start`, expected `from` or `to`"},
        {R"({"at": [{"from": 3, "to": 1}]})", "ok"},
        {R"({"spots": [[], {}, [1, 2, 3, 4, 5, null], {"to": null}]})", "ok"},
        {R"({"spots": [[1, 2, 3, 4, 5, 6, 7]]})", "spots[0]: invalid length 7, expected fewer elements in array"},
        {R"({"spots": [{"left": 1}]})",
         "spots[0].left: unknown field `left`, expected one of `x`, `y`, `w`, `h`, `from`, `to`"},
        {R"({"spots": [{"from": null}]})", "spots[0].from: invalid type: null, expected f64"},
        {R"({"fill": "free"})", "ok"},
        {R"({"fill": {"free": null}})", "ok"},
        {R"({"fill": "Free"})", "fill: unknown variant `Free`, expected `free` or `fixed`"},
        {R"({"fill": {"loose": null}})", "fill: unknown variant `loose`, expected `free` or `fixed`"},
        {R"({"fill": {}})", "fill: invalid value: map, expected map with a single key"},
        {R"({"fill": {"free": null, "fixed": null}})", "fill: invalid value: map, expected map with a single key"},
        {R"({"fill": {"free": 1}})", "fill.free: invalid type: integer `1`, expected null"},
        {R"({"fill": 0})", "fill: invalid type: integer `0`, expected string or map"},
        {R"({"gain": 2})", "ok"},
        {R"({"gain": 3.4028235e38})", "ok"},
        {R"({"gain": 1e39})", "gain: invalid value: floating point `1e39`, expected f32"},
        // Halfway between the largest f32 and the next power of two.
        {R"({"gain": 3.4028235677973366e38})",
         "gain: invalid value: floating point `3.4028235677973366e38`, expected f32"},
        {R"({"gain": -1e300})", "gain: invalid value: floating point `-1e300`, expected f32"},
        {R"({"gain": "x"})", "gain: invalid type: string \"x\", expected f32"},
        {R"({"every": 18446744073709551615})", "ok"},
        {R"({"every": 18446744073709551616})",
         "every: invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {R"({"point": [1, 2]})", "ok"},
        {R"({"point": [1]})", "point: invalid length 1, expected a tuple of size 2"},
        {R"({"point": [1, 2, 3]})", "point: invalid length 3, expected fewer elements in array"},
        {R"({"point": 1})", "point: invalid type: integer `1`, expected a tuple of size 2"},
        {R"({"point": [1, null]})", "point[1]: invalid type: null, expected f32"},
        {R"({"image": 7})", "image: invalid type: integer `7`, expected path string"},
    };
    // For `every`, 18446744073709551615 is 2^64 - 1 and reads. One more no longer fits the
    // parser's integers, so it arrives as a double and is reported as a wrong type, not as a value
    // out of range.
    for (const auto& c : sample) EXPECT_EQ(read_message<Sample>(c.json), c.want) << c.json;
}

TEST(ReadRecord, Values) {
    auto area = read_value<Area>(nlohmann::json::parse("[10, 20, 100, 50]"), "area");
    // Dereferencing an expected that holds an error is undefined, so the test has to stop here on
    // a fault.
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, (Area{10, 20, 100, 50}));
    auto same = read_value<Area>(nlohmann::json::parse(R"({"x": 10, "y": 20, "w": 100, "h": 50})"), "area");
    EXPECT_EQ(*same, *area);

    // Only w and h are given: x, y and `from` become 0 and `to` stays empty.
    auto spot = read_value<TimedArea>(nlohmann::json::parse(R"({"w": 40, "h": 30})"), "a");
    ASSERT_TRUE(spot);
    EXPECT_EQ(*spot, (TimedArea{0, 0, 40, 30, 0.0, std::nullopt}));
    auto spot2 = read_value<TimedArea>(nlohmann::json::parse("[1, 2, 3, 4, 5.5, 9]"), "a");
    EXPECT_EQ(*spot2, (TimedArea{1, 2, 3, 4, 5.5, 9.0}));

    auto compress = read_record_object<Compress>(nlohmann::json::object(), "");
    EXPECT_EQ(*compress, Compress{});

    auto sample = read_record_object<Sample>(
        nlohmann::json::parse(R"({"fill": {"free": null}, "gain": 3.4028235e38, "point": [1.5, -2], "image": "a b.png"})"),
        "");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->fill, Fill::Free);
    // The decimal 3.4028235e38 lies slightly above FLT_MAX as a double but rounds to it as a
    // float, so the limit must apply to the rounded value.
    EXPECT_EQ(sample->gain, FLT_MAX);
    EXPECT_EQ(sample->point, (std::array<float, 2>{1.5f, -2.0f}));
    EXPECT_EQ(sample->image, "a b.png");
    // The text has no `every`, so the default of 3 must survive.
    EXPECT_EQ(sample->every, 3u);

    // The value just below the rounding limit, and a signed whole number
    // built in code rather than parsed.
    EXPECT_EQ(read_value<float>(nlohmann::json(3.4028235677973362e38), "gain"), FLT_MAX);
    // The parser stores whole numbers without a minus sign as unsigned, so a positive number of
    // the signed kind has to be built here. 255 is the largest value that fits.
    EXPECT_EQ(read_value<std::uint8_t>(nlohmann::json(std::int64_t{255}), "v"), std::uint8_t{255});
}

TEST(ReadRecord, FloatFoundText) {
    // Whole values keep ".0" so they cannot be taken for integers. Plain digits are used from 1e-5
    // up to 1e15; 1e-6 and 1e16 already take an exponent, written without a plus sign. The sum 0.1
    // + 0.2 needs all 17 digits to be told from 0.3.
    const std::pair<double, std::string_view> cases[] = {
        {2.0, "2.0"},       {1.5, "1.5"},       {1e21, "1e21"},     {1080.0, "1080.0"},
        {-0.25, "-0.25"},   {0.001, "0.001"},   {1e-5, "0.00001"},  {1e-6, "1e-6"},
        {1e15, "1000000000000000.0"},           {1e16, "1e16"},     {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},     {-1.25e-300, "-1.25e-300"}, {0.0, "0.0"},
        {1.5e21, "1.5e21"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(float_found_text(v), want) << v;
}

}  // namespace
}  // namespace zk
