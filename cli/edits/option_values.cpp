/*
 * Reads the text of one option into the JSON value its kind calls for, with `read_option_value`
 * choosing the reader. The readers build on each other: a span is two times, and a timed area is a
 * pixel area with a span behind `@`. A reader that returns none leaves the message to the end of
 * `read_option_value`, which words it by kind. Size sides, pixels and targets word their own
 * failures, and these leave the function early.
 */
#include "cli/edits/option_values.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "cli/args/args.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using nlohmann::json;

// Indexed by the value of `OptionKind`, so the rows must keep the order of the enumerators. The
// empty rows belong to Flag, Text and ListItem, whose reading cannot fail and so needs no words. A
// row forgotten at the end would still compile and read as empty.
constexpr std::array<std::string_view, OPTION_KIND_COUNT> KIND_WORDS{
    "a time such as 90 or 1:30",
    "a number",
    "a whole number",
    "",
    "times separated by commas",
    "an area X,Y,W,H in pixels",
    "an area X,Y,W,H or X,Y,W,H@FROM-TO",
    "sections such as 3.2-3.9,1:05-1:07",
    "",
    "a size such as 1080x1350",
    "an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V",
    "",
    "NAME=VALUE",
    "an area X,Y,W,H or X,Y,W,H@PAGES",
    "a number of pages",
    "a number of pixels (16 or more)",
    "a share such as `50%` or a size such as `2MB`",
};

// The text before the first separator and, when there is one, after it.
std::pair<std::string_view, std::optional<std::string_view>> split_first(std::string_view text, char separator) {
    // Later separators stay in the second part: `a=b=c` split at `=` gives `a` and `b=c`. A
    // separator at the very end gives an empty second part, which callers can tell from none.
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::optional<std::uint32_t> trimmed_whole(std::string_view text) {
    return parse_whole<std::uint32_t>(trim_unicode_space(text));
}

// A number, or null where JSON has no spelling for it.
json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// The count must match exactly. A number that is not finite still counts as read and enters the
// array as null.
std::optional<json> trimmed_numbers(std::string_view text, std::size_t count) {
    const auto pieces = split_at(text, ',');
    if (pieces.size() != count) return std::nullopt;
    json out = json::array();
    for (auto piece : pieces) {
        const auto n = parse_decimal(trim_unicode_space(piece), true);
        if (!n) return std::nullopt;
        out.push_back(number_or_null(*n));
    }
    return out;
}

// One piece that is no time refuses the whole list. `90,1:30` gives [90, 90].
std::optional<json> time_list(std::string_view text) {
    json out = json::array();
    for (auto piece : split_at(text, ',')) {
        const auto t = parse_time(piece);
        if (!t) return std::nullopt;
        out.push_back(*t);
    }
    return out;
}

std::optional<json> span_list(std::string_view text) {
    json out = json::array();
    for (auto piece : split_at(text, ',')) {
        auto span = parse_span(piece);
        if (!span) return std::nullopt;
        out.push_back(std::move(*span));
    }
    return out;
}

std::optional<json> timed_area(std::string_view text) {
    const auto [box, span_text] = split_first(text, '@');
    auto area = parse_area(box);
    if (!area) return std::nullopt;
    // Without `@` the members `from` and `to` are left out altogether. With `@3-5` they become 3
    // and 5.
    if (span_text) {
        const auto span = parse_span(*span_text);
        if (!span) return std::nullopt;
        (*area)["from"] = (*span)["from"];
        (*area)["to"] = (*span)["to"];
    }
    return area;
}

std::optional<json> shaped_area(std::string_view text) {
    const auto [box, shape_text] = split_first(text, '@');
    auto area = parse_area(box);
    // Two cases leave here: a bad area, where `area` is none, and an area without `@`, which is
    // returned with no outline.
    if (!area || !shape_text) return area;
    const std::string_view shape = trim_unicode_space(*shape_text);
    if (shape == "ellipse") {
        (*area)["outline"] = "ellipse";
        return area;
    }
    // `rect` adds no member, so it gives the same value as the area alone.
    if (shape == "rect") return area;
    // Any other shape text is read as points: `0,0;1,0;0.5,1` gives [[0,0],[1,0],[0.5,1]] and the
    // outline "free". How many points there are is not checked here.
    json points = json::array();
    for (auto point : split_at(shape, ';')) {
        const auto [u_text, v_text] = split_first(point, ',');
        if (!v_text) return std::nullopt;
        const auto u = parse_decimal(trim_unicode_space(u_text), true);
        const auto v = parse_decimal(trim_unicode_space(*v_text), true);
        if (!u || !v) return std::nullopt;
        points.push_back(json::array({number_or_null(*u), number_or_null(*v)}));
    }
    (*area)["outline"] = "free";
    (*area)["points"] = std::move(points);
    return area;
}

// These numbers may have fractions, unlike the whole pixels of `parse_area`. The page text is
// passed on unread, and is empty when there is no `@`.
std::optional<json> page_area(std::string_view text) {
    const auto [box, pages] = split_first(text, '@');
    const auto numbers = trimmed_numbers(box, 4);
    if (!numbers) return std::nullopt;
    return json{{"x", (*numbers)[0]}, {"y", (*numbers)[1]}, {"w", (*numbers)[2]}, {"h", (*numbers)[3]},
                {"pages", std::string(pages.value_or(""))}};
}

// Text without `=` is refused, but an empty name or value is not. `title=a=b` gives the name
// `title` and the value `a=b`.
std::optional<json> named_value(std::string_view text) {
    const auto [name, value] = split_first(text, '=');
    if (!value) return std::nullopt;
    return json{{std::string(name), std::string(*value)}};
}

}  // namespace

std::string_view option_kind_words(OptionKind kind) { return KIND_WORDS[static_cast<std::size_t>(kind)]; }

// Each further piece multiplies the total so far by 60: `1:30` is 1 * 60 + 30 = 90, and
// `0:01:30.5` is 90.5. Pieces are not held below 60, so `1:90` gives 150. More than three pieces,
// or one that is negative or not finite, give none.
std::optional<double> parse_time(std::string_view text) {
    const auto pieces = split_at(text, ':');
    if (pieces.size() > 3) return std::nullopt;
    double total = 0;
    for (auto piece : pieces) {
        const auto n = parse_decimal(trim_unicode_space(piece), true);
        if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
        total = total * 60 + *n;
    }
    return total;
}

// The four sides must be whole numbers that fit in 32 bits. A width or height of zero passes here.
std::optional<json> parse_area(std::string_view text) {
    const auto pieces = split_at(text, ',');
    if (pieces.size() != 4) return std::nullopt;
    std::array<std::uint32_t, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = trimmed_whole(pieces[i]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return json{{"x", v[0]}, {"y", v[1]}, {"w", v[2]}, {"h", v[3]}};
}

// The order of the two times is not checked, so `5-3` gives from 5 to 3.
std::optional<json> parse_span(std::string_view text) {
    const auto [from_text, to_text] = split_first(text, '-');
    if (!to_text) return std::nullopt;
    const auto from = parse_time(from_text);
    const auto to = parse_time(*to_text);
    if (!from || !to) return std::nullopt;
    return json{{"from", *from}, {"to", *to}};
}

// `whole` serves only the message, which shows all of `1080xabc` although `abc` alone failed.
std::expected<std::uint32_t, std::string> parse_size_side(std::string_view name, std::string_view whole,
                                                          std::string_view side) {
    if (const auto n = trimmed_whole(side)) return *n;
    return std::unexpected(
        fmt::format("`{}` takes {}, not `{}`", name, option_kind_words(OptionKind::PixelSize), quoted_text(whole)));
}

std::expected<std::uint32_t, std::string> parse_pixels_option(std::string_view name, std::string_view text) {
    std::string_view t = text;
    while (t.ends_with("px")) t.remove_suffix(2);
    const auto px = parse_whole<std::uint32_t>(t);
    if (!px || *px < 16)
        return std::unexpected(fmt::format("`{}` takes {}, not `{}`", name, option_kind_words(OptionKind::Pixels), text));
    return *px;
}

std::expected<CompressTarget, std::string> parse_target_option(std::string_view name, std::string_view text) {
    const auto refused = [&] {
        return std::unexpected(
            fmt::format("`{}` takes {}, not `{}`", name, option_kind_words(OptionKind::ShareOrSize), text));
    };
    std::string t;
    // Spaces inside the text go too, so `500 KB` is read as `500kb`.
    for (char c : trim_unicode_space(text)) {
        if (c == ' ') continue;
        t += ascii_lower(c);
    }
    CompressTarget target;
    double factor = 1;
    std::string_view number = t;
    if (number.ends_with('%')) {
        target.unit = CompressTarget::Unit::Percent;
        number.remove_suffix(1);
    } else {
        // The factors turn each unit into megabytes, counted in thousands: `500kb` is 500 * 0.001
        // = 0.5, and `1.5g` is 1.5 * 1000 = 1500.
        static constexpr std::array<std::pair<std::string_view, double>, 6> UNITS{{
            {"kb", 0.001}, {"k", 0.001}, {"gb", 1000}, {"g", 1000}, {"mb", 1}, {"m", 1}}};
        bool found = false;
        for (const auto& [unit, f] : UNITS) {
            if (number.ends_with(unit)) {
                number.remove_suffix(unit.size());
                factor = f;
                found = true;
                break;
            }
        }
        // A bare number such as `50` is refused, since it could mean a share or a size.
        if (!found) return refused();
        target.unit = CompressTarget::Unit::Megabytes;
    }
    const auto value = parse_decimal(number);
    if (!value || !std::isfinite(*value) || *value <= 0) return refused();
    if (target.unit == CompressTarget::Unit::Percent && *value >= 100) return refused();
    // For a share the factor is still 1, so `50%` keeps the amount 50. The product needs its own
    // check: it can overflow to infinity, or a tiny size in kilobytes can round down to zero.
    target.amount = *value * factor;
    // A huge size in gigabytes must not become an endless target.
    if (!std::isfinite(target.amount) || target.amount <= 0) return refused();
    return target;
}

std::expected<json, std::string> read_option_value(std::string_view name, OptionKind kind, bool flag,
                                                   std::string_view text) {
    std::optional<json> value;
    switch (kind) {
        case OptionKind::Time:
            if (const auto t = parse_time(text)) value = *t;
            break;
        case OptionKind::Number:
            // A null from `number_or_null` still fills `value`, so a number that is not finite
            // does not count as a failure here.
            if (const auto n = parse_decimal(text, true)) value = number_or_null(*n);
            break;
        case OptionKind::WholeNumber:
            if (const auto n = parse_whole<std::uint32_t>(text)) value = *n;
            break;
        case OptionKind::Flag: value = flag; break;
        case OptionKind::TimeList: value = time_list(text); break;
        case OptionKind::PixelArea: value = parse_area(text); break;
        case OptionKind::TimedAreaEntry: value = timed_area(text); break;
        case OptionKind::SpanList: value = span_list(text); break;
        case OptionKind::Text:
        case OptionKind::ListItem: value = std::string(text); break;
        case OptionKind::PixelSize: {
            const auto at = text.find_first_of("xX");
            // Without an `x` the value stays empty and the common message applies.
            if (at == std::string_view::npos) break;
            const auto w = TRY(parse_size_side(name, text, text.substr(0, at)));
            const auto h = TRY(parse_size_side(name, text, text.substr(at + 1)));
            value = json{{"w", w}, {"h", h}};
            break;
        }
        case OptionKind::ShapedAreaEntry: value = shaped_area(text); break;
        case OptionKind::NamedValue: value = named_value(text); break;
        case OptionKind::PageAreaEntry: value = page_area(text); break;
        case OptionKind::PageCount:
            // Zero leaves `value` empty and is refused like text that is no number.
            if (const auto n = parse_whole<std::uint64_t>(text); n && *n > 0) value = *n;
            break;
        // These two show the value as typed, not shortened.
        case OptionKind::Pixels: {
            value = TRY(parse_pixels_option(name, text));
            break;
        }
        case OptionKind::ShareOrSize: {
            const auto target = TRY(parse_target_option(name, text));
            // The member's name tells `object_of` which of the option's two fields to fill.
            value = json{{target.unit == CompressTarget::Unit::Percent ? "share" : "size", target.amount}};
            break;
        }
    }
    if (!value) return std::unexpected(fmt::format("`{}` takes {}, not `{}`", name, option_kind_words(kind), quoted_text(text)));
    return std::move(*value);
}

}  // namespace zk
