/*
 * Describes the picture edits as plain value structs that each list their members in `fields()`:
 * name, pointer to member, help text and, for some, a range. The JSON reader walks that tuple,
 * matches a key to a name and writes the value through the member pointer, so a member left out of
 * `fields()` cannot be set from JSON. An absent key leaves the member's initialiser in force, or
 * an optional unset. The word lists turn the spelling of an enum value into the value for the same
 * reader. Ranges are only declared here; reading a record does not apply them.
 */
#pragma once
// Parameter records of the picture edits.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/params/describe.hpp"
#include "ops/params/shared_params.hpp"

namespace zk {

struct ImageCrop {
    static constexpr std::string_view record_name = "ImageCrop";
    static constexpr std::string_view description =
        "Turn, mirror, then crop a picture; optionally resize the result exactly. The result keeps the "
        "picture's format when it can be written, PNG otherwise.";

    // Counted in the turned and mirrored picture, not the stored one: a 4000 × 3000 picture with
    // `turn` 90 is 3000 × 4000 when the crop is taken, so x then runs up to 3000.
    Area area{};
    // Four separate values are not a MIN..MAX range, so the field declares none and `range_text`
    // is empty for it.
    std::uint32_t turn = 0;
    bool flip_h = false;
    bool flip_v = false;
    // Unset, by a missing key or an explicit null, means the cropped part keeps its own pixel
    // size.
    std::optional<Size> size;

    // The order of the tuple is part of the input form, because a record may also be given as a
    // JSON array, which is read by position. `[area, 90, true]` sets `area`, `turn` and `flip_h`
    // and leaves the rest at their defaults, so reordering the entries changes what such input
    // means.
    static constexpr auto fields() {
        return std::tuple{
            defaulted("area", &ImageCrop::area,
                      "The part to keep, in pixels of the picture after `turn` and the flips."),
            defaulted("turn", &ImageCrop::turn, "Clockwise turn first: 0, 90, 180 or 270."),
            defaulted("flip_h", &ImageCrop::flip_h, "Mirror left to right (after the turn)."),
            defaulted("flip_v", &ImageCrop::flip_v, "Mirror top to bottom (after the turn)."),
            optional("size", &ImageCrop::size,
                     "Resize the result to exactly this size, e.g. 1080 × 1350 for an Instagram portrait post."),
        };
    }
    bool operator==(const ImageCrop&) const = default;
};

// The eighteen sliders, in the order the photo adjustments take them.
struct ImageAdjust {
    static constexpr std::string_view record_name = "ImageAdjust";
    static constexpr std::string_view description =
        "Light, colour and detail, as the Photo window's sliders. All 0 is the picture as it is. The result "
        "keeps the picture's format when it can be written, PNG otherwise.";

    // The zeros matter: a slider that is not given stays neutral, so `{"contrast": 20}` changes
    // the contrast alone.
    float exposure = 0;
    float brightness = 0;
    float contrast = 0;
    float highlights = 0;
    float shadows = 0;
    float whites = 0;
    float blacks = 0;
    float gamma = 0;
    float temperature = 0;
    float tint = 0;
    float saturation = 0;
    float vibrance = 0;
    float hue = 0;
    float clarity = 0;
    float sharpness = 0;
    float noise_reduction = 0;
    float grain = 0;
    float dehaze = 0;

    // Listed in member order, from exposure at index 0 to dehaze at index 17. A new slider belongs
    // at the same place in both lists, since array input goes by this one.
    static constexpr auto fields() {
        // Thirteen sliders share this text and pair it with a range of -100 to 100; one with
        // another range needs its own words, as exposure, hue and sharpness have. The view refers
        // to a string literal, so it stays valid after the function returns.
        constexpr std::string_view hundred = "-100 to 100.";
        return std::tuple{
            defaulted("exposure", &ImageAdjust::exposure, "Stops, -3 to 3.").within(-3, 3, 0.05),
            defaulted("brightness", &ImageAdjust::brightness, hundred).within(-100, 100, 1),
            defaulted("contrast", &ImageAdjust::contrast, hundred).within(-100, 100, 1),
            defaulted("highlights", &ImageAdjust::highlights, hundred).within(-100, 100, 1),
            defaulted("shadows", &ImageAdjust::shadows, hundred).within(-100, 100, 1),
            defaulted("whites", &ImageAdjust::whites, hundred).within(-100, 100, 1),
            defaulted("blacks", &ImageAdjust::blacks, hundred).within(-100, 100, 1),
            defaulted("gamma", &ImageAdjust::gamma, hundred).within(-100, 100, 1),
            defaulted("temperature", &ImageAdjust::temperature, hundred).within(-100, 100, 1),
            defaulted("tint", &ImageAdjust::tint, hundred).within(-100, 100, 1),
            defaulted("saturation", &ImageAdjust::saturation, hundred).within(-100, 100, 1),
            defaulted("vibrance", &ImageAdjust::vibrance, hundred).within(-100, 100, 1),
            defaulted("hue", &ImageAdjust::hue, "Degrees, -180 to 180.").within(-180, 180, 1),
            defaulted("clarity", &ImageAdjust::clarity, hundred).within(-100, 100, 1),
            defaulted("sharpness", &ImageAdjust::sharpness, "0 to 100.").within(0, 100, 1),
            defaulted("noise_reduction", &ImageAdjust::noise_reduction, "0 to 100.").within(0, 100, 1),
            defaulted("grain", &ImageAdjust::grain, "0 to 100.").within(0, 100, 1),
            defaulted("dehaze", &ImageAdjust::dehaze, hundred).within(-100, 100, 1),
        };
    }
    bool operator==(const ImageAdjust&) const = default;
};

// The three optionals are alternatives for what lies behind the photo; the reader does not check
// that only one is given. The four measures are percentages, not pixels, so the frame keeps its
// proportions whatever the size of the photo.
struct ImageFrame {
    static constexpr std::string_view record_name = "ImageFrame";
    static constexpr std::string_view description =
        "The picture on a new canvas: a gradient, a colour or another picture behind it.";

    // Counts from 1, not 0; `range_text` gives `1..9` for it.
    std::optional<std::uint32_t> gradient;
    std::optional<std::string> color;
    std::optional<std::filesystem::path> image;
    // For a 4000 × 3000 photo the longer side is 4000, so the defaults come to a blur of 120
    // pixels, a padding of 320, and 80 each for corners and shadow.
    float blur = 3;
    float padding = 8;
    float corners = 2;
    float shadow = 2;
    // Kept as text: reading checks only that it is a string, so the width:height form still has to
    // be parsed where it is used.
    std::optional<std::string> ratio;

    static constexpr auto fields() {
        return std::tuple{
            optional("gradient", &ImageFrame::gradient,
                     "One of the nine gradients, 1 to 9 (the default fill is gradient 1).")
                .within(1, 9, 1),
            optional("color", &ImageFrame::color, "A plain colour instead, `#rrggbb`."),
            optional("image", &ImageFrame::image, "Another picture instead, scaled to cover the canvas."),
            defaulted("blur", &ImageFrame::blur,
                      "How much that picture is blurred, in percent of the longer side of the photo.")
                .within(0, 50, 0.5),
            defaulted("padding", &ImageFrame::padding, "Space around the photo, in percent of its longer side.")
                .within(0, 50, 0.5),
            defaulted("corners", &ImageFrame::corners, "Corner radius, in percent of the longer side.")
                .within(0, 50, 0.5),
            defaulted("shadow", &ImageFrame::shadow, "Shadow softness, in percent of the longer side (0: none).")
                .within(0, 50, 0.5),
            optional("ratio", &ImageFrame::ratio,
                     "The canvas shape, width:height such as `4:5`; the photo plus padding when left out."),
        };
    }
    // The path is compared as written, without looking at the disk, and the colour as text:
    // `#FFFFFF` and `#ffffff` make two records unequal.
    bool operator==(const ImageFrame&) const = default;
};

// Each value needs an entry in the word list below; without one it has no spelling and cannot be
// read from JSON.
enum class CollageLayout : std::uint8_t { Grid, Row, Column, Featured };

// Must stand before the first use that would instantiate `WordList<CollageLayout>`, hence ahead of
// the record with such a field.
template <>
struct WordList<CollageLayout> {
    static constexpr std::string_view name = "CollageLayout";
    static constexpr std::string_view description = "How the pictures of a collage are laid out.";
    // Words are matched exactly, case included: `Grid` is an unknown variant, and the fault lists
    // these four words in this order. The size is written out, so a fifth entry does not compile
    // until it is raised, while raising it without an entry would add an empty word.
    static constexpr std::array<Word<CollageLayout>, 4> words{{
        {"grid", CollageLayout::Grid, ""},
        {"row", CollageLayout::Row, ""},
        {"column", CollageLayout::Column, ""},
        {"featured", CollageLayout::Featured, "The first picture large on the left, the others stacked on the right."},
    }};
};

struct ImageCollage {
    static constexpr std::string_view record_name = "ImageCollage";
    static constexpr std::string_view description =
        "Several pictures in one, in the order given (a JPEG named after the first).";

    CollageLayout layout = CollageLayout::Grid;
    // When unset, four pictures make a 2 × 2 grid, while five go to 3 columns and so take two
    // rows.
    std::optional<std::uint32_t> columns;
    std::string ratio = "1:1";
    // The height follows from `ratio`: 2048 wide is 2048 high at `1:1` and 2560 high at `4:5`.
    std::uint32_t width = 2048;
    bool whole = false;
    // Unsigned, so the reader refuses a negative number: -1 gives "invalid value: integer `-1`,
    // expected u32".
    std::uint32_t spacing = 16;
    std::uint32_t corners = 0;
    std::string background = "#ffffff";

    static constexpr auto fields() {
        return std::tuple{
            defaulted("layout", &ImageCollage::layout, "How the pictures are laid out."),
            optional("columns", &ImageCollage::columns,
                     "Columns of the grid; 2, or 3 for more than four pictures, when left out.")
                .within(1, 10, 1),
            defaulted("ratio", &ImageCollage::ratio,
                      "The canvas shape, width:height: `1:1`, `4:5`, `3:2`, `16:9`, `9:16`..."),
            defaulted("width", &ImageCollage::width, "Width of the result in pixels.").within(256, 8192, 1),
            defaulted("whole", &ImageCollage::whole,
                      "Show each picture whole, with background around it, instead of filling its cell."),
            defaulted("spacing", &ImageCollage::spacing, "Space between and around the pictures, in pixels."),
            defaulted("corners", &ImageCollage::corners, "Corner radius of each picture, in pixels."),
            defaulted("background", &ImageCollage::background, "`#rrggbb`."),
        };
    }
    bool operator==(const ImageCollage&) const = default;
};

// Width and height bound the result instead of fixing it: 4000 × 3000 with both set to 1000
// becomes 1000 × 750. An exact size is the job of `ImageCrop::size`.
struct ImageResize {
    static constexpr std::string_view record_name = "ImageResize";
    static constexpr std::string_view description =
        "Change a picture's size, keeping its proportions and its format when it can be written (PNG otherwise).";

    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // A double, so a share such as 12.5 can be read too; 50 turns 4000 × 3000 into 2000 × 1500.
    std::optional<double> percent;

    static constexpr auto fields() {
        return std::tuple{
            optional("width", &ImageResize::width,
                     "The width in pixels. With `height` too: the result fits inside both.")
                .within(1, 16384, 1),
            optional("height", &ImageResize::height, "The height in pixels.").within(1, 16384, 1),
            optional("percent", &ImageResize::percent,
                     "Instead of `width` and `height`: a share of the size, 1 to 1000 percent.")
                .within(1, 1000, 1),
        };
    }
    bool operator==(const ImageResize&) const = default;
};

// What part of a redacted box is covered.
enum class Outline : std::uint8_t { Rect, Ellipse, Free };

template <>
struct WordList<Outline> {
    static constexpr std::string_view name = "Outline";
    static constexpr std::string_view description = "The outline of a redacted area inside its box.";
    // `free` is the one word that depends on another field; the reader does not check that
    // `points` came with it.
    static constexpr std::array<Word<Outline>, 3> words{{
        {"rect", Outline::Rect, ""},
        {"ellipse", Outline::Ellipse, ""},
        {"free", Outline::Free, "The closed outline in `points`."},
    }};
};

// The outline is relative to the box, so moving or resizing the box carries it along. With x 100
// and w 200, a point with u 0.25 lies at pixel 100 + 0.25 × 200 = 150.
struct ShapedArea {
    static constexpr std::string_view record_name = "ShapedArea";
    static constexpr std::string_view description = "An area to cover: its box in pixels and the outline inside it.";

    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    Outline outline = Outline::Rect;
    // u across the box's width from its left edge, v down its height from its top.
    std::vector<std::array<float, 2>> points;

    // A point must be exactly two numbers: `[0.5]` fails with "invalid length 1, expected a tuple
    // of size 2", and `[0, 0, 1]` with "invalid length 3, expected fewer elements in array".
    static constexpr auto fields() {
        return std::tuple{
            defaulted("x", &ShapedArea::x, "Left edge of the box, in pixels."),
            defaulted("y", &ShapedArea::y, "Top edge of the box, in pixels."),
            defaulted("w", &ShapedArea::w, "Width of the box in pixels."),
            defaulted("h", &ShapedArea::h, "Height of the box in pixels."),
            defaulted("outline", &ShapedArea::outline,
                      "What is covered inside the box: all of it, the ellipse in it, or a free outline."),
            defaulted("points", &ShapedArea::points,
                      "For `free`: the outline as points from 0 to 1 across the box, `[[u, v], ...]`."),
        };
    }
    bool operator==(const ShapedArea&) const = default;
};

struct ImageRedact {
    static constexpr std::string_view record_name = "ImageRedact";
    static constexpr std::string_view description =
        "Cover areas of a picture, filled with a colour or blurred; the rest stays. The result keeps the picture's "
        "format when it can be written, PNG otherwise.";

    // Faults inside the list name the element, counted from 0: a null `w` in the second area is
    // reported at `areas[1].w`.
    std::vector<ShapedArea> areas;
    bool blur = false;
    // Plays no part while `blur` is set, as the areas are then blurred instead of filled.
    std::string color = "#000000";

    static constexpr auto fields() {
        return std::tuple{
            defaulted("areas", &ImageRedact::areas, "The areas to cover.").spelled("--area"),
            defaulted("blur", &ImageRedact::blur, "Blur instead of filling with `color`."),
            defaulted("color", &ImageRedact::color, "`#rrggbb` or `#rrggbbaa`."),
        };
    }
    bool operator==(const ImageRedact&) const = default;
};

}  // namespace zk
