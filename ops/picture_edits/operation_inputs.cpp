// The records turned into the inputs of the picture operations, each check
// in its fixed place.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "ops/picture_edits/picture_edits.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/text.hpp"
#include "ops/edit/field_range.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// frame_spec checks a request's gradient number against this and then indexes frame_gradients()
// with n - 1, so that list must hold at least this many entries.
constexpr std::uint32_t GRADIENT_COUNT = 9;

// Half away from zero, as every pixel amount of these edits.
std::uint32_t rounded_pixels(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN ends here too, together with zero and negatives. The cap
    // below is needed because converting a double outside the 32-bit range to an integer is
    // undefined. 2.5 gives 3, and 0.4 gives 0.
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

// A ratio side: an optional "+", then decimal digits only, within 32 bits.
std::optional<std::uint32_t> ratio_side(std::string_view s) {
    // Spaces go before the sign is looked for, so " +4" is read as 4 while "+ 4" is refused. Zero
    // passes here and is turned down by read_ratio.
    s = trim_unicode_space(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is not a digit, so the end must be compared as
    // well: "4.5" would otherwise count as 4. A number above 4294967295 sets ec.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

RgbaColor color_bytes(Rgba c) { return {c.r, c.g, c.b, c.a}; }

MarkDrawing::Point point(const MarkPoint& p) { return {p[0], p[1]}; }

std::vector<MarkDrawing::Point> points(const std::vector<MarkPoint>& list) {
    std::vector<MarkDrawing::Point> out;
    out.reserve(list.size());
    for (const auto& p : list) out.push_back(point(p));
    return out;
}

}  // namespace

// Splits at the first colon. "4:5:6" leaves "5:6" for the right side, which ratio_side refuses,
// and text with no colon leaves both sides empty, so every bad form ends in the same error. Zero
// is refused because callers divide one side by the other.
EditResult<Ratio> read_ratio(std::string_view text) {
    const std::string_view t = trim_unicode_space(text);
    const auto colon = t.find(':');
    std::optional<std::uint32_t> w, h;
    if (colon != std::string_view::npos) {
        w = ratio_side(t.substr(0, colon));
        h = ratio_side(t.substr(colon + 1));
    }
    if (!w || !h || *w == 0 || *h == 0)
        return std::unexpected(
            field_error("ratio", fmt::format("`{}` is not a shape: write width:height, e.g. 4:5", text)));
    return Ratio{*w, *h};
}

EditResult<Adjustments> adjustments_from(const ImageAdjust& r) {
    // The two-sided sliders first, dehaze among them though it is the
    // record's last field, then the one-sided ones.
    constexpr std::string_view order[] = {"exposure", "brightness", "contrast",   "highlights",     "shadows",
                                          "whites",   "blacks",     "gamma",      "temperature",    "tint",
                                          "saturation", "vibrance", "hue",        "clarity",        "dehaze",
                                          "sharpness", "noise_reduction", "grain"};
    // Only the number of names is compared. A new slider needs its name in the list above and its
    // value in the braces below.
    static_assert(std::size(order) == field_count<ImageAdjust>(), "every slider is checked");
    for (const std::string_view field : order)
        if (auto fault = range_fault(r, field)) return std::unexpected(std::move(*fault));
    // The values go in by position, so this order must follow the fields of Adjustments. Dehaze
    // stands last here although it was checked earlier.
    return Adjustments{r.exposure, r.brightness, r.contrast,   r.highlights, r.shadows,   r.whites,
                       r.blacks,   r.gamma,      r.temperature, r.tint,      r.saturation, r.vibrance,
                       r.hue,      r.clarity,    r.sharpness,   r.noise_reduction, r.grain, r.dehaze};
}

// Percentages become pixels of the photo's longer side, and the chosen fill is built here. The
// plain number and conflict checks come first, so a request they refuse never costs the loading of
// a background picture.
EditResult<FrameDesign> frame_spec(const ImageFrame& r, std::uint32_t longer_side, const ToolInventory& tools,
                                 const CancelFlag& cancel) {
    const std::pair<const char*, float> percents[] = {
        {"blur", r.blur}, {"padding", r.padding}, {"corners", r.corners}, {"shadow", r.shadow}};
    // The test is negated so that NaN fails it. Both ends, 0 and 50, are allowed.
    for (const auto& [name, value] : percents)
        if (!(value >= 0 && value <= 50))
            return std::unexpected(field_error(
                name, fmt::format("{}: use 0 to 50 (percent of the longer side)", shortest_decimal(value))));
    // Naming two fills is an error, but naming none is not: that case falls through to gradient 1
    // below.
    if ((r.gradient && (r.color || r.image)) || (r.color && r.image))
        return std::unexpected(field_error("gradient", "give one of `gradient`, `color` or `image`"));

    // With a longer side of 3000, 5 percent gives 150 pixels. The work is done in double and
    // rounded once at the end.
    const auto pixels = [&](float percent) { return rounded_pixels(double(percent) / 100.0 * longer_side); };
    FrameDesign out;
    if (r.color) {
        auto color = TRY(parse_color(*r.color, "color"));
        out.background.fill = FrameBackground::Color{color_bytes(color)};
    } else if (r.image) {
        auto picture = TRY(load_picture(*r.image, tools, cancel));
        // Blur is range-checked for every request but is used with a picture background only.
        out.background.fill = FrameBackground::Image{frame_backdrop(picture), pixels(r.blur)};
    } else {
        const std::uint32_t n = r.gradient.value_or(1);
        if (n < 1 || n > GRADIENT_COUNT)
            return std::unexpected(field_error("gradient", fmt::format("{}: use 1 to {}", n, GRADIENT_COUNT)));
        // Requests count gradients from 1, the list from 0.
        out.background.fill = FrameBackground::Gradient{std::move(frame_gradients()[n - 1])};
    }
    if (r.ratio) {
        auto ratio = TRY(read_ratio(*r.ratio));
        out.has_ratio = true;
        // Width over height: 4:5 is stored as 0.8.
        out.ratio = static_cast<float>(double(ratio.w) / double(ratio.h));
    }
    out.padding = pixels(r.padding);
    out.corners = pixels(r.corners);
    out.shadow = pixels(r.shadow);
    return out;
}

// The photo count serves only to pick the columns when the request names none: 4 photos get 2
// columns, 5 get 3.
EditResult<CollageDesign> collage_spec(const ImageCollage& r, std::size_t count) {
    auto ratio = TRY(read_ratio(r.ratio));
    if (r.width < 256 || r.width > 8192)
        return std::unexpected(field_error("width", fmt::format("{}: use 256 to 8192 pixels", r.width)));
    const std::uint32_t columns = r.columns.value_or(count > 4 ? 3 : 2);
    if (columns < 1 || columns > 10)
        return std::unexpected(field_error("columns", fmt::format("{}: use 1 to 10", columns)));
    auto background = TRY(parse_color(r.background, "background"));
    // A shape such as 1:100000 would ask for a canvas no memory holds.
    auto canvas = collage_canvas(r.width, ratio.w, ratio.h);
    if (!canvas) return std::unexpected(field_error(canvas.error().field, canvas.error().message));

    CollageDesign out;
    // The cast carries over the number and not the name, so the two layout enums must give the
    // same value to the same layout.
    out.layout = static_cast<CollageDesign::Layout>(r.layout);
    out.columns = columns;
    out.width = canvas->width;
    out.height = canvas->height;
    out.spacing = r.spacing;
    out.corners = r.corners;
    out.background = color_bytes(background);
    out.whole = r.whole;
    return out;
}

// The shape is built before width and colour are checked, so a placed picture that fails to load
// is reported ahead of a bad width.
EditResult<MarkDrawing> mark_drawing(const Mark& mark, const ToolInventory& tools, const CancelFlag& cancel) {
    MarkDrawing d;
    using D = MarkDrawing;
    // A return inside the visitor leaves only the lambda, so a failure is put here and passed on
    // after the visit.
    std::optional<EditError> failed;
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, mark::Arrow>) d.shape = D::Arrow{point(k.from), point(k.to)};
            else if constexpr (std::is_same_v<K, mark::Rectangle>) d.shape = D::Rectangle{point(k.a), point(k.b)};
            else if constexpr (std::is_same_v<K, mark::Ellipse>) d.shape = D::Ellipse{point(k.a), point(k.b)};
            else if constexpr (std::is_same_v<K, mark::Pen>) d.shape = D::Pen{points(k.points)};
            else if constexpr (std::is_same_v<K, mark::Highlight>) d.shape = D::Highlight{points(k.points)};
            else if constexpr (std::is_same_v<K, mark::Text>) d.shape = D::Text{k.text, point(k.at), k.size};
            else if constexpr (std::is_same_v<K, mark::Callout>)
                d.shape = D::Callout{k.text, point(k.at), point(k.tip), k.size};
            else if constexpr (std::is_same_v<K, mark::Number>) d.shape = D::Number{point(k.at), k.n, k.size};
            else if constexpr (std::is_same_v<K, mark::Magnifier>)
                d.shape = D::Magnifier{point(k.center), k.radius, k.zoom};
            else {
                // A mark kind added without its own branch stops the build here instead of being
                // treated as a picture.
                static_assert(std::is_same_v<K, mark::Picture>);
                auto picture = load_picture(k.path, tools, cancel);
                if (!picture) {
                    failed = std::move(picture.error());
                    return;
                }
                // Tested before the RGBA conversion, so a picture that is too large is not
                // converted first.
                if (picture->width > MARK_SURFACE_MAX_SIDE || picture->height > MARK_SURFACE_MAX_SIDE) {
                    failed = field_error("marks", MarkError{MarkError::Kind::PlacedPictureTooLarge, picture->width,
                                                            picture->height, {}}
                                                      .message());
                    return;
                }
                // The pixels are held through a shared pointer, so copying the drawing does not
                // copy them.
                d.shape = D::PlacedPicture{std::make_shared<const Picture>(to_rgba8(std::move(*picture))), point(k.a),
                                           point(k.b)};
            }
        },
        mark.shape);
    if (failed) return std::unexpected(std::move(*failed));
    // Negated so that NaN is refused along with zero and negatives. 500 itself is allowed.
    if (!(mark.width > 0 && mark.width <= 500))
        return std::unexpected(
            field_error("width", fmt::format("{}: use more than 0, up to 500 pixels", shortest_decimal(mark.width))));
    auto color = TRY(parse_color(mark.color, "color"));
    d.color = {color.r, color.g, color.b, color.a};
    d.width = mark.width;
    return d;
}

}  // namespace zk
