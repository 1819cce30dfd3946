#pragma once
// The short texts the edit commands take as option values: times, numbers,
// areas, sizes and lists, each read into the JSON value the edit's
// parameters expect. Only pixels and shares are range-checked here, as their
// options have always refused them; the edit's own reader judges the rest.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zk {

enum class OptionKind : std::uint8_t {
    Time,             // 90, 1:30, 0:01:30.5
    Number,           // a decimal number; inf and nan become null
    WholeNumber,      // 0 to 4294967295
    Flag,             // no value; writes its own boolean
    TimeList,         // times separated by commas
    PixelArea,        // X,Y,W,H
    TimedAreaEntry,   // X,Y,W,H or X,Y,W,H@FROM-TO, one list entry each
    SpanList,         // FROM-TO,FROM-TO
    Text,             // as typed
    PixelSize,        // WxH
    ShapedAreaEntry,  // X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;...
    ListItem,         // as typed, one list entry each
    NamedValue,       // NAME=VALUE, one member each
    PageAreaEntry,    // X,Y,W,H or X,Y,W,H@PAGES in points
    PageCount,        // 1 or more pages
    Pixels,           // 16 or more pixels, "px" after it allowed
    ShareOrSize,      // 50% or 2MB: {"share": 50} or {"size": 2} in megabytes
};

inline constexpr std::size_t OPTION_KIND_COUNT = 17;

// The words of the failure message, "a time such as 90 or 1:30".
std::string_view option_kind_words(OptionKind kind);

// Seconds; none when the text is not a time.
std::optional<double> parse_time(std::string_view text);
// {"x", "y", "w", "h"} as unsigned integers.
std::optional<nlohmann::json> parse_area(std::string_view text);
// {"from", "to"} in seconds.
std::optional<nlohmann::json> parse_span(std::string_view text);
// One side of a size, or "`NAME` takes a size such as 1080x1350, not `WHOLE`".
std::expected<std::uint32_t, std::string> parse_size_side(std::string_view name, std::string_view whole,
                                                          std::string_view side);

// A share of the input's size, or a size.
struct CompressTarget {
    enum class Unit : std::uint8_t { Percent, Megabytes };
    Unit unit = Unit::Percent;
    double amount = 0;
    bool operator==(const CompressTarget&) const = default;
};

// The value of option NAME as a whole number of pixels, 16 or more, with
// any number of "px" after it (`--max-side`, `--height`).
std::expected<std::uint32_t, std::string> parse_pixels_option(std::string_view name, std::string_view text);
// The value of option NAME as a share or a size: "50%", "2MB", "500 kb",
// "1.5g" (`--target`).
std::expected<CompressTarget, std::string> parse_target_option(std::string_view name, std::string_view text);

// The JSON value of one option; a Flag writes `flag`. On failure the whole
// message: "`NAME` takes WORDS, not `TEXT`".
std::expected<nlohmann::json, std::string> read_option_value(std::string_view name, OptionKind kind, bool flag,
                                                             std::string_view text);

}  // namespace zk
