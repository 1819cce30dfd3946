// The style part of OOXML workbooks: number formats for every reader, and
// fonts, fills, borders and alignment for printing.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/sheet/internal.hpp"
#include "core/sheet/number_format.hpp"
#include "platform/try.hpp"

namespace zk::sheet_detail {

namespace {

using xml::Event;
using xml::EventKind;

// The colours of the default palette by index, and the system's text (64)
// and window (65) colours.
constexpr std::array<std::uint32_t, 66> PALETTE = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, 0x000000, 0xFFFFFF,
};

// Takes six hex digits, or eight with the leading alpha pair dropped, so "FF336699" gives
// 0x336699. Any other length, or a character that is not a hex digit, gives no colour rather than
// a partly read one.
std::optional<std::uint32_t> parse_rgb(std::string_view hex) {
    if (hex.size() == 8) hex.remove_prefix(2);  // ARGB
    if (hex.size() != 6) return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(hex.data(), hex.data() + 6, v, 16);
    if (ec != std::errc{} || p != hex.data() + 6) return std::nullopt;
    return v;
}

// A tint lightens towards white (above 0) or darkens towards black.
std::uint32_t apply_tint(std::uint32_t rgb, double tint) {
    // Clamping keeps both formulas below within a channel's range. Each channel is then moved
    // separately: 0x80 (128) at tint 0.5 becomes 128 + 127 * 0.5 = 191.5, rounded to 192, and at
    // -0.5 it becomes 64.
    tint = std::clamp(tint, -1.0, 1.0);
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        double c = static_cast<double>((rgb >> shift) & 0xFF);
        c = tint < 0 ? c * (1 + tint) : c + (255 - c) * tint;
        out |= static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 255.0))) << shift;
    }
    return out;
}

// The theme's colours in the order cell styles number them: light 1,
// dark 1, light 2, dark 2, then the accents and the two link colours.
std::vector<std::uint32_t> read_theme_colors(const ZipPackage& pkg, const std::string& name) {
    std::vector<std::uint32_t> scheme;
    // A missing or unreadable theme is not an error here. The list stays empty, and read_color
    // then finds no colour for a theme index.
    if (name.empty() || !pkg.contains(name)) return scheme;
    auto doc = read_part(pkg, name);
    if (!doc) return scheme;
    bool in_scheme = false;
    (void)walk_xml(name, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (ev.kind == EventKind::Text) return {};
        const std::string_view n = local_name(ev.name);
        if (n == "clrScheme") {
            in_scheme = ev.kind == EventKind::Start;
        } else if (in_scheme && ev.opens() && (n == "srgbClr" || n == "sysClr")) {
            const auto value = n == "srgbClr" ? ev.attr("val") : ev.attr("lastClr");
            // A colour that cannot be parsed still takes a slot, as black, because styles refer to
            // these entries by position and skipping one would shift all the later ones.
            scheme.push_back(parse_rgb(value.value_or("")).value_or(0));
        }
        return {};
    });
    // The file lists dark 1, light 1, dark 2, light 2; styles number them swapped.
    if (scheme.size() >= 4) {
        std::swap(scheme[0], scheme[1]);
        std::swap(scheme[2], scheme[3]);
    }
    return scheme;
}

// Only the first attribute present counts, in the order rgb, theme, indexed. If its value is
// malformed or out of range the result is empty, without trying the next one; callers choose their
// own default.
std::optional<std::uint32_t> read_color(const Event& ev, const std::vector<std::uint32_t>& theme) {
    std::optional<std::uint32_t> rgb;
    if (auto v = ev.attr("rgb")) rgb = parse_rgb(*v);
    else if (auto t = ev.attr("theme")) {
        // The fallback is larger than any list index, so a value that does not parse fails the
        // bounds check instead of picking entry 0.
        const unsigned i = parse_unsigned(t, UINT32_MAX);
        if (i < theme.size()) rgb = theme[i];
    } else if (auto x = ev.attr("indexed")) {
        const unsigned i = parse_unsigned(x, UINT32_MAX);
        if (i < PALETTE.size()) rgb = PALETTE[i];
    }
    if (rgb) {
        // The tint applies to the resolved colour, whichever of the three attributes it came from.
        const double tint = parse_real(ev.attr("tint"), 0);
        if (tint != 0) rgb = apply_tint(*rgb, tint);
    }
    return rgb;
}

double border_width(std::string_view style) {
    if (style == "hair") return 0.25;
    if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot" ||
        style == "slantDashDot")
        return 1.5;
    if (style == "thick" || style == "double") return 2.25;
    // The width for every style not named above, such as thin or dashed. The caller filters out
    // "none" before asking.
    return 0.75;
}

// How much of the foreground a pattern shows.
double pattern_share(std::string_view pattern) {
    if (pattern == "gray0625") return 0.0625;
    if (pattern == "gray125") return 0.125;
    if (pattern == "lightGray") return 0.25;
    if (pattern == "darkGray") return 0.75;
    // Hatches and other patterns not listed count as an even blend of the two colours.
    return 0.5;
}

// Blends channel by channel, with share_a between 0 and 1. Black over white at 0.125 gives 0.875 *
// 255 = 223.125 per channel, so 0xDFDFDF.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, double share_a) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double c = share_a * ((a >> shift) & 0xFF) + (1 - share_a) * ((b >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(std::lround(c)) << shift;
    }
    return out;
}

// An element without a val attribute means on, so a bare b element makes the font bold; only "0"
// and "false" turn it off.
bool flag_on(const Event& ev) {
    const auto v = ev.attr("val");
    return !v || (*v != "0" && *v != "false");
}

// An empty pattern means that no pattern or gradient element was seen. A gradient is reduced to
// one colour, kept in fg under the pattern name "gradient".
struct Fill {
    std::string pattern;
    std::optional<std::uint32_t> fg, bg;
};

// One cell format as read. The first four fields are ids or list positions, still unchecked; they
// are resolved once the whole part has been walked.
struct Xf {
    unsigned num_fmt = 0, font = 0, fill = 0, border = 0;
    CellHAlign halign = CellHAlign::General;
    CellVAlign valign = CellVAlign::Bottom;
    bool wrap = false;
    unsigned indent = 0;
    int rotation = 0;
};

}  // namespace

// Works in two passes: the walk collects fonts, fills, borders and formats into separate lists,
// then each format's indexes are resolved against them. Without full, only the number format kinds
// are produced. Failure to read or walk the styles part is returned as an error, unlike a failure
// in the theme.
std::expected<XlsxStyles, std::string> read_xlsx_styles(const ZipPackage& pkg, const std::string& name,
                                                        const std::string& theme_part, bool full) {
    XlsxStyles out;
    if (name.empty() || !pkg.contains(name)) {
        // With full set, the cell style list has at least one entry even when the workbook has no
        // styles part.
        if (full) out.cells.emplace_back();
        return out;
    }
    auto doc = TRY(read_part(pkg, name));
    // The theme must be loaded before the walk, since colours are resolved as their elements are
    // met.
    const std::vector<std::uint32_t> theme = full ? read_theme_colors(pkg, theme_part) : std::vector<std::uint32_t>{};

    std::map<unsigned, std::string> codes;
    std::vector<CellFont> fonts;
    std::vector<Fill> fills;
    std::vector<std::array<std::optional<CellEdge>, 4>> borders;  // left, right, top, bottom
    std::vector<Xf> xfs;
    std::string section;  // the list being read: fonts, fills, borders, cellXfs
    std::string edge;     // inside a border: left, right, top, bottom
    bool in_fg = false;

    TRY(walk_xml(name, doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (ev.kind == EventKind::Text) return {};
        const std::string_view n = local_name(ev.name);
        if (n == "fonts" || n == "fills" || n == "borders" || n == "cellXfs" || n == "cellStyleXfs" || n == "dxfs") {
            // The section separates elements that share a name: xf also occurs under cellStyleXfs,
            // and font, fill and border under dxfs. Adding those to the lists would shift the
            // positions that cell formats refer to. A list without a separate end tag never
            // becomes the current section.
            section = ev.kind == EventKind::Start ? std::string(n) : std::string();
            return {};
        }
        if (n == "numFmt" && ev.opens()) {
            if (auto code = ev.attr("formatCode")) codes[parse_unsigned(ev.attr("numFmtId"), 0)] = std::string(*code);
            return {};
        }
        if (section == "cellXfs" && n == "xf" && ev.opens()) {
            Xf xf;
            xf.num_fmt = parse_unsigned(ev.attr("numFmtId"), 0);
            xf.font = parse_unsigned(ev.attr("fontId"), 0);
            xf.fill = parse_unsigned(ev.attr("fillId"), 0);
            xf.border = parse_unsigned(ev.attr("borderId"), 0);
            xfs.push_back(xf);
            return {};
        }
        // Number formats and xf entries are handled above this line because the kinds need them in
        // both modes; what follows only affects appearance.
        if (!full) return {};
        // Alignment is a child of xf, so it belongs to the entry pushed last.
        if (section == "cellXfs" && n == "alignment" && ev.opens() && !xfs.empty()) {
            Xf& xf = xfs.back();
            const std::string_view h = ev.attr("horizontal").value_or("");
            if (h == "left") xf.halign = CellHAlign::Left;
            else if (h == "center" || h == "centerContinuous") xf.halign = CellHAlign::Center;
            else if (h == "right") xf.halign = CellHAlign::Right;
            else if (h == "justify" || h == "distributed") xf.halign = CellHAlign::Justify;
            const std::string_view v = ev.attr("vertical").value_or("");
            if (v == "top") xf.valign = CellVAlign::Top;
            else if (v == "center") xf.valign = CellVAlign::Center;
            xf.wrap = ev.attr("wrapText") == std::optional<std::string_view>("1") ||
                      ev.attr("wrapText") == std::optional<std::string_view>("true");
            xf.indent = std::min(parse_unsigned(ev.attr("indent"), 0), 250u);
            // 0-90 turn upwards, 91-180 downwards; 255 stacks the letters, shown here turned upwards.
            const unsigned turn = parse_unsigned(ev.attr("textRotation"), 0);
            // For example, 45 stays 45, 135 becomes -45 and 180 becomes -90. Values outside the
            // known ranges give no rotation.
            xf.rotation = turn <= 90 ? static_cast<int>(turn) : turn <= 180 ? -static_cast<int>(turn - 90) : turn == 255 ? 90 : 0;
        } else if (section == "fonts") {
            // Each font gets an entry even if it has no children, which keeps list positions equal
            // to the file's font ids. The child elements that follow fill in the last entry.
            if (n == "font" && ev.opens()) fonts.emplace_back();
            if (fonts.empty() || !ev.opens()) return {};
            // Underline is on for any val except "none", a missing one included. The size falls
            // back to 11 and is held between 1 and 409.
            CellFont& f = fonts.back();
            if (n == "b") f.bold = flag_on(ev);
            else if (n == "i") f.italic = flag_on(ev);
            else if (n == "strike") f.strike = flag_on(ev);
            else if (n == "shadow") f.shadow = flag_on(ev);
            else if (n == "u") f.underline = ev.attr("val") != std::optional<std::string_view>("none");
            else if (n == "sz") f.size_pt = std::clamp(parse_real(ev.attr("val"), 11), 1.0, 409.0);
            else if (n == "name" || n == "rFont") f.family = std::string(ev.attr("val").value_or(""));
            else if (n == "color") f.color = read_color(ev, theme);
        } else if (section == "fills") {
            if (n == "fill" && ev.opens()) fills.emplace_back();
            // Pattern colours come from fgColor and bgColor. For a gradient, color elements count
            // only inside a stop, and the first one that resolves is kept as fg.
            if (fills.empty()) return {};
            if (n == "patternFill" && ev.opens()) fills.back().pattern = std::string(ev.attr("patternType").value_or("none"));
            else if (n == "fgColor" && ev.opens()) fills.back().fg = read_color(ev, theme);
            else if (n == "bgColor" && ev.opens()) fills.back().bg = read_color(ev, theme);
            else if (n == "gradientFill" && ev.opens()) fills.back().pattern = "gradient";
            else if (n == "stop") in_fg = ev.kind == EventKind::Start;
            else if (n == "color" && ev.opens() && in_fg && !fills.back().fg) fills.back().fg = read_color(ev, theme);
        } else if (section == "borders") {
            if (n == "border" && ev.opens()) borders.emplace_back();
            if (borders.empty()) return {};
            if (n == "left" || n == "right" || n == "top" || n == "bottom" || n == "start" || n == "end") {
                // The edge name is set only between a side's start and end tags, so the color of
                // any other child, such as a diagonal, is not applied to a side. The end tag
                // clears it.
                edge = ev.kind == EventKind::Start ? std::string(n) : std::string();
                const auto style = ev.opens() ? ev.attr("style") : std::nullopt;
                if (!style || *style == "none") return {};
                const size_t side = n == "left" || n == "start" ? 0 : n == "right" || n == "end" ? 1 : n == "top" ? 2 : 3;
                // The line starts out black; a nested color element, which arrives later, replaces
                // that.
                borders.back()[side] = CellEdge{border_width(*style), 0};
            } else if (n == "color" && ev.opens() && !edge.empty()) {
                const size_t side = edge == "left" || edge == "start" ? 0 : edge == "right" || edge == "end" ? 1
                                    : edge == "top"                   ? 2 : 3;
                // A side without a style has no edge to colour, so its color is ignored.
                if (auto& e = borders.back()[side]) e->color = read_color(ev, theme).value_or(0);
            }
        }
        return {};
    }));

    std::map<unsigned, FormatKind> custom;
    // Each custom code is classified once here, however many cell formats share it.
    for (const auto& [id, code] : codes) custom[id] = format_code_kind(code);
    for (const Xf& xf : xfs) out.kinds.push_back(format_id_kind(xf.num_fmt, custom));
    if (!full) return out;

    // Same order as the loop above, so kinds and cells at one index describe the same cell format.
    for (const Xf& xf : xfs) {
        CellStyle s;
        // A code defined in the workbook wins over the built-in one with the same id. If neither
        // exists, the number format keeps its default.
        auto code = codes.find(xf.num_fmt);
        if (code != codes.end()) s.number_format = code->second;
        else if (auto b = builtin_format_code(xf.num_fmt); !b.empty()) s.number_format = std::string(b);
        // An index past the end of its list leaves the default in place; the same holds for fills
        // and borders below.
        if (xf.font < fonts.size()) s.font = fonts[xf.font];
        if (xf.fill < fills.size()) {
            const Fill& f = fills[xf.fill];
            // A solid fill shows its foreground, or the background if no foreground was resolved;
            // with neither, the cell stays unfilled. Other patterns become a single blended
            // colour, taking black on white for missing colours.
            if (f.pattern == "solid" || f.pattern == "gradient") s.fill = f.fg ? f.fg : f.bg;
            else if (!f.pattern.empty() && f.pattern != "none")
                s.fill = mix(f.fg.value_or(0x000000), f.bg.value_or(0xFFFFFF), pattern_share(f.pattern));
        }
        if (xf.border < borders.size()) {
            const auto& b = borders[xf.border];
            s.left = b[0];
            s.right = b[1];
            s.top = b[2];
            s.bottom = b[3];
        }
        s.halign = xf.halign;
        s.valign = xf.valign;
        s.wrap = xf.wrap;
        s.indent = xf.indent;
        s.rotation = xf.rotation;
        out.cells.push_back(std::move(s));
    }
    // No cell formats were found, so one default style is supplied, carrying the workbook's first
    // font if there is one.
    if (out.cells.empty()) {
        out.cells.emplace_back();
        if (!fonts.empty()) out.cells.back().font = fonts.front();
    }
    return out;
}

}  // namespace zk::sheet_detail
