/*
 * Plain value records that describe themselves: fields() ties a JSON name and a text to a member
 * pointer, and the schema and JSON writers walk that tuple. The member initialisers count as well,
 * since a value-initialised record supplies the defaults a schema shows. A member missing from
 * fields() would still be compared by ==, but would be absent from the JSON and the schema.
 */
#pragma once
// Small records that several edits' records hold: a rectangle of a picture,
// a width and height, a stretch of time and a rectangle shown for a stretch
// of time. Their values are checked by the edit that uses them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

// The four members are required, so a nested area is given whole; its zeros show up only as the
// default of a field that holds an Area, not in its own definition.
struct Area {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    static constexpr std::string_view record_name = "Area";
    static constexpr std::string_view description = "A rectangle of a picture, in pixels from the top left corner.";
    static constexpr auto fields() {
        return std::tuple{required("x", &Area::x, "Left edge, in pixels from the left."),
                          required("y", &Area::y, "Top edge, in pixels from the top."),
                          required("w", &Area::w, "Width in pixels."),
                          required("h", &Area::h, "Height in pixels.")};
    }
    bool operator==(const Area&) const = default;
};

struct Size {
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    // Also the key under "$defs", so two types in one document must not share a name: the second
    // would get the first one's definition.
    static constexpr std::string_view record_name = "Size";
    static constexpr std::string_view description = "A width and a height in pixels.";
    static constexpr auto fields() {
        return std::tuple{required("w", &Size::w, "Width in pixels."), required("h", &Size::h, "Height in pixels.")};
    }
    bool operator==(const Size&) const = default;
};

struct Span {
    double from = 0.0;
    double to = 0.0;

    static constexpr std::string_view record_name = "Span";
    static constexpr std::string_view description = "A stretch of time, in seconds.";
    static constexpr auto fields() {
        return std::tuple{required("from", &Span::from, "Start, in seconds."),
                          required("to", &Span::to, "End, in seconds.")};
    }
    bool operator==(const Span&) const = default;
};

// Unlike Area, members may be left out here: the schema accepts {"x": 10} and lists a default for
// the rest.
struct TimedArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    double from = 0.0;
    // Empty is not the same as 0: it is written as null, and the schema's type becomes ["number",
    // "null"].
    std::optional<double> to;  // none: to the end of the file

    static constexpr std::string_view record_name = "TimedArea";
    static constexpr std::string_view description = "An area of the picture for a stretch of time.";
    static constexpr auto fields() {
        return std::tuple{defaulted("x", &TimedArea::x, "Left edge, in pixels from the left."),
                          defaulted("y", &TimedArea::y, "Top edge, in pixels from the top."),
                          defaulted("w", &TimedArea::w, "Width in pixels."),
                          defaulted("h", &TimedArea::h, "Height in pixels."),
                          defaulted("from", &TimedArea::from, "From, in seconds."),
                          optional("to", &TimedArea::to, "To, in seconds; the end when left out.")};
    }
    bool operator==(const TimedArea&) const = default;
};

}  // namespace zk
