// PPTX into the layout markup: one fixed page per slide with its shapes,
// text boxes, pictures and tables; master and layout decoration first.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/text.hpp"

#include "core/office_pdf/ooxml.hpp"
#include "core/office_pdf/shape_geometry.hpp"
#include "platform/try.hpp"

namespace zk::office {

namespace {

// Maps a shape's coordinates to slide points. The child-space point (cx, cy) lands on (ox, oy),
// and distances from it are scaled by sx and sy. With ox = 100, cx = 50 and sx = 2, x = 60 becomes
// 100 + 10 * 2 = 120. The default values leave a point where it is.
struct Transform {
    // x' = ox + (x - cx) * sx
    double ox = 0, oy = 0, cx = 0, cy = 0, sx = 1, sy = 1;
    double apply_x(double x) const { return ox + (x - cx) * sx; }
    double apply_y(double y) const { return oy + (y - cy) * sy; }
};

// A position as the file gives it, turned into points but not yet passed through a group's
// Transform. valid says that a position was read at all, so a box of zero size at the origin still
// counts as placed.
struct Box {
    double x = 0, y = 0, w = 0, h = 0, rot = 0;
    bool flip_h = false, flip_v = false;
    bool valid = false;
};

// Both off and ext must be there for the box to be valid, which is how callers know to look for an
// inherited position instead. A missing number inside them counts as 0 and does not make the box
// invalid.
Box read_xfrm(const pugi::xml_node& xfrm) {
    Box b;
    if (!xfrm) return b;
    const pugi::xml_node off = child(xfrm, "off"), ext = child(xfrm, "ext");
    if (!off || !ext) return b;
    b.x = emu_to_pt(attr_number(off, "x").value_or(0));
    b.y = emu_to_pt(attr_number(off, "y").value_or(0));
    b.w = emu_to_pt(attr_number(ext, "cx").value_or(0));
    b.h = emu_to_pt(attr_number(ext, "cy").value_or(0));
    // Angles are stored in 60000ths of a degree, so 5400000 gives 90.
    b.rot = attr_number(xfrm, "rot").value_or(0) / 60000.0;
    b.flip_h = attr_text(xfrm, "flipH") == "1" || attr_text(xfrm, "flipH") == "true";
    b.flip_v = attr_text(xfrm, "flipV") == "1" || attr_text(xfrm, "flipV") == "true";
    b.valid = true;
    return b;
}

struct Placeholder {
    std::string type;
    std::string idx;
};

// Shapes, connectors and pictures each name their non-visual block differently (nvSpPr, nvPicPr
// and so on), so any child starting with "nv" is searched for the ph element.
Placeholder placeholder_of(const pugi::xml_node& sp) {
    for (pugi::xml_node nv : sp.children()) {
        if (!local_name(nv).starts_with("nv")) continue;
        if (pugi::xml_node ph = child(child(nv, "nvPr"), "ph"))
            return {std::string(attr_text(ph, "type")), std::string(attr_text(ph, "idx"))};
    }
    return {};
}

// Needed beside placeholder_of because a ph element may carry neither type nor idx. placeholder_of
// then returns the same two empty strings as for an ordinary shape, and only this test tells them
// apart.
bool is_placeholder(const pugi::xml_node& sp) {
    for (pugi::xml_node nv : sp.children())
        if (local_name(nv).starts_with("nv") && child(child(nv, "nvPr"), "ph")) return true;
    return false;
}

// Searches at any depth, so text inside fields counts as well as text in plain runs. A t element
// that is there but empty does not count.
bool has_text(const pugi::xml_node& body) {
    for (const pugi::xpath_node& t : body.select_nodes(".//*[local-name()='t']"))
        if (*t.node().child_value()) return true;
    return false;
}

bool is_title(const std::string& type) { return type == "title" || type == "ctrTitle"; }

// Paragraph properties of one list level, as each source of the cascade
// (master text styles, placeholders, the shape, the paragraph) gives them.
struct LevelProps {
    enum class Bullet : std::uint8_t { None, Char, Number };
    // An empty optional means that the source says nothing about the property, which is different
    // from a zero or a false that overrides a lower source. Margins, indents and sizes are in
    // points.
    std::optional<double> mar_l, indent;
    std::optional<Align> align;
    // Space before and after comes either in points or in percent of the text size, so each has
    // two fields of which one source fills at most one. Percentages are kept as 90 for 90 %, not
    // as 0.9.
    std::optional<double> before_pt, before_pct, after_pt, after_pct, line_pct;
    std::optional<Bullet> bullet;
    std::optional<std::string> bu_char, bu_font, bu_scheme;
    std::optional<int> start_at;
    std::optional<double> bu_size_pct;
    std::optional<Color> bu_color;
    std::optional<double> size;
    std::optional<bool> bold, italic;
    std::optional<Color> color;
    std::optional<std::string> latin;
};

// Lays the properties of b over those of a. Callers go from the lowest source to the highest, so
// the last source that gives a value decides it.
void merge(LevelProps& a, const LevelProps& b) {
    take(a.mar_l, b.mar_l);
    take(a.indent, b.indent);
    take(a.align, b.align);
    // The two units of a spacing travel as a pair. If a has 6 pt and b has 20 %, the points must
    // be cleared along with setting the percentage, because text_body looks at the points first
    // and would otherwise keep using the lower source's 6 pt.
    if (b.before_pt || b.before_pct) a.before_pt = b.before_pt, a.before_pct = b.before_pct;
    if (b.after_pt || b.after_pct) a.after_pt = b.after_pt, a.after_pct = b.after_pct;
    take(a.line_pct, b.line_pct);
    take(a.bullet, b.bullet);
    take(a.bu_char, b.bu_char);
    take(a.bu_font, b.bu_font);
    take(a.bu_scheme, b.bu_scheme);
    take(a.start_at, b.start_at);
    take(a.bu_size_pct, b.bu_size_pct);
    take(a.bu_color, b.bu_color);
    take(a.size, b.size);
    take(a.bold, b.bold);
    take(a.italic, b.italic);
    take(a.color, b.color);
    take(a.latin, b.latin);
}

// An absent attribute gives nothing rather than false, so merging it does not switch off a bold or
// italic set lower in the cascade. A present attribute with any value other than the three listed
// is an explicit false.
std::optional<bool> flag(const pugi::xml_node& n, std::string_view name) {
    const pugi::xml_attribute a = attr(n, name);
    if (!a) return std::nullopt;
    const std::string_view v = a.value();
    return v == "1" || v == "true" || v == "on";
}

// "arabicParenR", "romanUcPeriod", "alphaLcParenBoth" ...: the number in
// the scheme's figures and punctuation.
std::string auto_number(std::string_view scheme, int n) {
    std::string figure;
    // "roman" and "alpha" are both five letters long, so substr(5) starts at the case mark in
    // either. romanUcPeriod with 4 gives "IV", to which the ending below adds its full stop.
    if (scheme.starts_with("roman")) figure = roman_number(n, scheme.substr(5).starts_with("Uc"));
    else if (scheme.starts_with("alpha")) figure = letter_number(n, scheme.substr(5).starts_with("Uc"));
    else figure = std::to_string(n);
    if (scheme.ends_with("ParenBoth")) return "(" + figure + ")";
    if (scheme.ends_with("ParenR")) return figure + ")";
    if (scheme.ends_with("Plain")) return figure;
    if (scheme.ends_with("Minus")) return "- " + figure + " -";
    // Schemes ending in Period arrive here, and so does any ending not tested above, so an unknown
    // scheme still gives a readable label such as "3.".
    return figure + ".";
}

// The table style that files name by this id without defining it.
// How far above the text a slide paragraph's bullet stands, of its size.
constexpr double LABEL_RAISE_EM = 0.055;

// What a bullet of a symbol font stands higher still, of its size: the
// office suite draws it from the face that stands in for that font, whose
// bullets sit higher (measured on its prints at 10 to 40 pt).
double symbol_bullet_raise_em(std::string_view family) {
    const std::string f = ascii_lower(family);
    // Matching by prefix also covers the numbered Wingdings fonts. text_body adds this to
    // LABEL_RAISE_EM: a Wingdings bullet at 20 pt rises by (0.055 + 0.106) * 20 = 3.22 pt.
    return f == "symbol" ? 0.068 : f.starts_with("wingdings") ? 0.106 : 0.0;
}

// table_style compares a table's style id with this one after searching the package's own styles.
// Both this id and an unknown one end up with the style below, but an unknown one also leaves a
// warning.
constexpr std::string_view DEFAULT_TABLE_STYLE_ID = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";
// Writes one border side with its width pasted in as text, in EMU: 12700 is 1 pt and 38100 is 3
// pt. The macro serves just the string below and is undefined after it.
#define ZK_LT1_LINE(w) R"(<a:ln w=")" #w R"(" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln>)"
// Goes through the same look_of as a style from the package, so its elements must keep the names
// that look_of and read_table search for. Colours are scheme names, not fixed values, which lets
// one text follow the theme of whichever slide holds the table.
constexpr const char* DEFAULT_TABLE_STYLE =
    R"(<a:tblStyle xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
    R"(<a:wholeTbl><a:tcTxStyle><a:schemeClr val="dk1"/></a:tcTxStyle><a:tcStyle><a:tcBdr>)"
    "<a:left>" ZK_LT1_LINE(12700) "</a:left><a:right>" ZK_LT1_LINE(12700) "</a:right>"
    "<a:top>" ZK_LT1_LINE(12700) "</a:top><a:bottom>" ZK_LT1_LINE(12700) "</a:bottom>"
    "<a:insideH>" ZK_LT1_LINE(12700) "</a:insideH><a:insideV>" ZK_LT1_LINE(12700) "</a:insideV>"
    R"(</a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="20000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:wholeTbl>)"
    R"(<a:band1H><a:tcStyle><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1H>)"
    R"(<a:band1V><a:tcStyle><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1V>)"
    R"(<a:lastCol><a:tcTxStyle b="on"><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastCol>)"
    R"(<a:firstCol><a:tcTxStyle b="on"><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstCol>)"
    R"(<a:lastRow><a:tcTxStyle b="on"><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr><a:top>)" ZK_LT1_LINE(38100)
    R"(</a:top></a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastRow>)"
    R"(<a:firstRow><a:tcTxStyle b="on"><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr><a:bottom>)" ZK_LT1_LINE(38100)
    R"(</a:bottom></a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>)"
    "</a:tblStyle>";
#undef ZK_LT1_LINE

// One slide's sources: the slide, its layout and the layout's master.
struct Layer {
    std::string part;
    // A pugixml node is a handle without ownership, so the document it points into has to stay
    // alive as long as the layer is used.
    pugi::xml_node root;
    // Relationship ids are local to a part. A picture id found in the master must be looked up in
    // the master's own relationships, since the same id in the slide may point to something else.
    Relationships rels;
};

// Reads one package once. read() goes through the slides in order, and every slide first resets
// the theme and the layout and master pointers that the colour, font and placeholder lookups
// depend on. Pages and warnings gather in result_, which read() moves out at the end, so a reader
// is not meant for a second call.
class PptxReader {
public:
    explicit PptxReader(Package pkg) : pkg_(std::move(pkg)) {}

    // An unreadable presentation or slide part ends the conversion with its error. Trouble further
    // down, such as an undecodable picture or a chart, becomes a warning and the rest of the slide
    // is still read.
    std::expected<ReadResult, OfficeConvertError> read() {
        // The usual path serves as the default; a package relationship of type officeDocument
        // replaces it with the part the file really names.
        std::string pres_part = "ppt/presentation.xml";
        for (const auto& [id, rel] : pkg_.relationships(""))
            if (rel.type == "officeDocument") pres_part = rel.target;
        auto pres = TRY(pkg_.xml(pres_part));
        const pugi::xml_node root = (pres)->document_element();
        if (!root) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "no ppt/presentation.xml in the package"});
        // Without a sldSz element the members keep their initial 720 x 540 pt, which equals the
        // 9144000 x 6858000 EMU used here for a missing attribute.
        if (pugi::xml_node sz = child(root, "sldSz")) {
            width_ = emu_to_pt(attr_number(sz, "cx").value_or(9144000));
            height_ = emu_to_pt(attr_number(sz, "cy").value_or(6858000));
        }
        // One unusable side replaces both, so that a good width is not paired with a default
        // height that does not belong to it.
        if (!usable_page_side(width_) || !usable_page_side(height_)) {
            result_.warnings.push_back(Warning{WarningKind::Fallback, "presentation",
                                               fmt::format("slide size {} x {} pt", shortest_decimal(width_), shortest_decimal(height_)),
                                               "the default slide size"});
            width_ = emu_to_pt(9144000);
            height_ = emu_to_pt(6858000);
        }
        // Kept for the text of shapes that are not placeholders and of table cells, which take
        // their lowest level properties from here.
        default_text_style_ = child(root, "defaultTextStyle");
        table_styles_part_ = "ppt/tableStyles.xml";
        const Relationships rels = pkg_.relationships(pres_part);
        for (const auto& [id, rel] : rels)
            if (rel.type == "tableStyles") table_styles_part_ = rel.target;
        // The order of the slides is the order of this list; part names such as slide10.xml say
        // nothing about it. A presentation without the list yields a null node, whose children are
        // an empty range.
        for (pugi::xml_node id : child(root, "sldIdLst").children()) {
            const auto it = rels.find(relationship_id(id));
            // An entry whose relationship is not found takes no slide number, because the number
            // is counted up at the end of read_slide.
            if (it == rels.end()) continue;
            TRY(read_slide(it->second.target));
        }
        // A presentation that yields no slide still gives a document with one blank white page.
        if (result_.doc.pages.empty()) result_.doc.pages.push_back(FixedPage{width_, height_, Color{1, 1, 1}, {}, {}});
        return std::move(result_);
    }

private:
    std::expected<Layer, OfficeConvertError> layer(const std::string& part) {
        auto doc = TRY(pkg_.xml(part));
        return Layer{part, (doc)->document_element(), pkg_.relationships(part)};
    }

    static std::optional<std::string> related(const Layer& l, std::string_view type) {
        // The first match in the map's order is taken. A default Layer has no relationships, so
        // asking it gives nothing, and read_slide can chain from layout to master to theme without
        // separate checks.
        for (const auto& [id, rel] : l.rels)
            if (rel.type == type) return rel.target;
        return std::nullopt;
    }

    // Sets up the slide's layers and theme, then fills one page: background, decoration, and the
    // slide's own shapes last. Frames are appended in that order, so the slide's content comes
    // after what it should cover.
    std::expected<void, OfficeConvertError> read_slide(const std::string& part) {
        auto slide = TRY(layer(part));
        // Both may stay empty. Only the slide itself is read through TRY; a layout that cannot be
        // read leaves an empty Layer, which in turn has no master and no theme, and the slide is
        // drawn with default colours and fonts.
        Layer layout, master;
        if (auto lp = related(slide, "slideLayout")) {
            if (auto l = layer(*lp)) layout = std::move(*l);
            if (auto mp = related(layout, "slideMaster")) {
                if (auto m = layer(*mp)) master = std::move(*m);
            }
        }
        // Slides of one presentation may use masters with different themes. Without clearing, a
        // colour or font that this theme lacks would be answered from the theme of the slide
        // before.
        theme_.clear();
        major_font_.clear();
        minor_font_.clear();
        if (auto tp = related(master, "theme")) load_theme(*tp);
        // These point at locals of this call, so placeholder lookups through them are valid just
        // while this slide is being read. They must be set before the first shape is read.
        layout_ = &layout;
        master_ = &master;

        FixedPage page{width_, height_, Color{1, 1, 1}, {}, {}};
        // The slide's own background, else its layout's, else its master's.
        for (const Layer* l : {&slide, &layout, &master}) {
            if (auto bg = background(*l)) {
                // A picture background carries no plain colour, so the page is white beneath its
                // paint.
                page.background = bg->color.value_or(Color{1, 1, 1});
                page.background_paint = std::move(bg->paint);
                break;
            }
        }
        if (!attr(slide.root, "showMasterSp") || attr_text(slide.root, "showMasterSp") != "0") {
            // The last argument marks decoration: placeholders on the master and the layout are
            // patterns for the slide's shapes to inherit from, and drawing them would put their
            // prompt text on the page. With showMasterSp at 0, neither layer's decoration is
            // drawn.
            shapes(master, child(child(master.root, "cSld"), "spTree"), Transform{}, page, true);
            shapes(layout, child(child(layout.root, "cSld"), "spTree"), Transform{}, page, true);
        }
        shapes(slide, child(child(slide.root, "cSld"), "spTree"), Transform{}, page, false);
        result_.doc.pages.push_back(std::move(page));
        // Counted after the shapes, since context() and slide number fields add 1 to the number of
        // slides finished so far.
        ++slide_number_;
        return {};
    }

    void load_theme(const std::string& part) {
        auto doc = pkg_.xml(part);
        // Without a theme, scheme colours turn black in color_of and theme font references give no
        // family.
        if (!doc) return;
        for (pugi::xpath_node n : (*doc)->select_nodes("//*[local-name()='clrScheme']/*")) {
            const pugi::xml_node c = n.node();
            std::string hex(attr_text(child(c, "srgbClr"), "val"));
            // A system colour has no fixed value of its own, so the colour it last had, stored
            // beside it, is used. When neither can be parsed the key is left out of the map.
            if (hex.empty()) hex = attr_text(child(c, "sysClr"), "lastClr");
            if (auto col = parse_hex_color(hex)) theme_[std::string(local_name(c))] = *col;
        }
        const pugi::xml_node fonts = (*doc)->select_node("//*[local-name()='fontScheme']").node();
        // pugixml answers a missing node or attribute with an empty string, which typeface() reads
        // as "the theme has no such font".
        major_font_ = child(child(fonts, "majorFont"), "latin").attribute("typeface").value();
        minor_font_ = child(child(fonts, "minorFont"), "latin").attribute("typeface").value();
    }

    // A typeface as the text names it; "+mj-lt" and "+mn-lt" are the theme's
    // heading and body fonts.
    std::optional<std::string> typeface(const pugi::xml_node& latin) const {
        const std::string_view face = latin.attribute("typeface").value();
        if (face.empty()) return std::nullopt;
        if (face.starts_with("+mj")) return major_font_.empty() ? std::nullopt : std::optional(major_font_);
        if (face.starts_with("+mn")) return minor_font_.empty() ? std::nullopt : std::optional(minor_font_);
        // Any other name with a leading plus is a reference too, not a font. Returning nothing
        // leaves the family from the lower levels in place.
        if (face.starts_with('+')) return std::nullopt;
        return std::string(face);
    }

    // Takes a colour from the holder's first child that is a known colour element and can be
    // resolved, then applies that child's adjustments. Other children, and colours that fail to
    // parse, are passed over. A null holder gives nothing, so callers may hand in the result of a
    // failed lookup.
    std::optional<Color> color_of(const pugi::xml_node& holder) {
        for (pugi::xml_node c : holder.children()) {
            std::optional<Color> col;
            const auto name = local_name(c);
            if (name == "srgbClr") col = parse_hex_color(attr_text(c, "val"));
            else if (name == "sysClr") col = parse_hex_color(attr_text(c, "lastClr"));
            else if (name == "prstClr") col = attr_text(c, "val") == "white" ? Color{1, 1, 1} : Color{0, 0, 0};
            else if (name == "schemeClr") {
                // The theme map is keyed by the names of the theme's own entries, so the text and
                // background names used by shapes are translated first: tx1 is looked up as dk1,
                // bg2 as lt2. Accent names pass unchanged.
                std::string key(attr_text(c, "val"));
                if (key == "tx1") key = "dk1";
                else if (key == "bg1") key = "lt1";
                else if (key == "tx2") key = "dk2";
                else if (key == "bg2") key = "lt2";
                // A scheme name that the theme does not hold gives black instead of nothing, so
                // the text or shape that asked for a colour still shows.
                if (auto it = theme_.find(key); it != theme_.end()) col = it->second;
                else col = Color{0, 0, 0};
            } else {
                continue;
            }
            if (!col) continue;
            // Tints and shades as the theme applies them, roughly.
            if (auto t = attr_number(child(c, "tint"), "val"))
                for (double* ch : {&col->r, &col->g, &col->b}) *ch = 1 - (1 - *ch) * std::clamp(*t / 100000.0, 0.0, 1.0);
            // Tint moves a channel towards 1 and shade towards 0, each keeping the given share.
            // From 0.5, a tint of 20000 gives 1 - 0.5 * 0.2 = 0.9, while a shade of 50000 gives
            // 0.25.
            if (auto t = attr_number(child(c, "shade"), "val"))
                for (double* ch : {&col->r, &col->g, &col->b}) *ch *= std::clamp(*t / 100000.0, 0.0, 1.0);
            // Scales and shifts each RGB channel; absent values leave it unchanged. With lumMod
            // 40000 and lumOff 60000 a channel of 0.2 becomes 0.2 * 0.4 + 0.6 = 0.68. The clamp is
            // needed because the sum can pass 1.
            const double mod = attr_number(child(c, "lumMod"), "val").value_or(100000) / 100000.0;
            const double off = attr_number(child(c, "lumOff"), "val").value_or(0) / 100000.0;
            for (double* ch : {&col->r, &col->g, &col->b}) *ch = std::clamp(*ch * mod + off, 0.0, 1.0);
            return col;
        }
        return std::nullopt;
    }

    // Opacity sits inside the colour element, so it is looked for one level below the holder.
    // 75000 gives 0.75, and a colour without it is opaque.
    static double alpha_of(const pugi::xml_node& holder) {
        for (pugi::xml_node c : holder.children())
            if (auto a = attr_number(child(c, "alpha"), "val")) return std::clamp(*a / 100000.0, 0.0, 1.0);
        return 1;
    }

    // A fill of shape or background properties: one colour, a paint, or
    // explicitly none; nothing when the properties give no fill.
    struct FillRead {
        std::optional<Color> color;
        std::optional<Paint> paint;
        bool none = false;
    };

    // The first fill element that can be used decides. A gradient without stops or a picture that
    // cannot be loaded is passed over, and if nothing else follows the result is the same as for
    // properties without a fill. The layer is needed to resolve picture ids in the part that holds
    // them.
    std::optional<FillRead> fill_of_props(const Layer& l, const pugi::xml_node& props) {
        for (pugi::xml_node n : props.children()) {
            const auto name = local_name(n);
            FillRead out;
            if (name == "noFill") {
                // Returned as a value with none set, so that a shape which asks for no fill is not
                // given the fill of its style.
                out.none = true;
                return out;
            }
            if (name == "solidFill") {
                out.color = color_of(n);
                return out;
            }
            if (name == "gradFill") {
                Paint p;
                // A path element means that the colours spread from a centre; without one the
                // gradient runs along the lin angle, again in 60000ths of a degree.
                p.kind = child(n, "path") ? Paint::Kind::Radial : Paint::Kind::Linear;
                p.angle_deg = attr_number(child(n, "lin"), "ang").value_or(0) / 60000.0;
                for (pugi::xml_node gs : child(n, "gsLst").children()) {
                    if (local_name(gs) != "gs") continue;
                    GradientStop stop;
                    stop.offset = std::clamp(attr_number(gs, "pos").value_or(0) / 100000.0, 0.0, 1.0);
                    stop.color = color_of(gs).value_or(Color{});
                    stop.alpha = alpha_of(gs);
                    p.stops.push_back(stop);
                }
                // The stops need not be listed by position. The sort is stable because two stops
                // at one offset make a hard edge, and swapping them would turn its colours round.
                std::stable_sort(p.stops.begin(), p.stops.end(),
                                 [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
                if (p.stops.empty()) continue;
                // The first stop's colour is stored beside the paint, so the fill also has a plain
                // colour; read_slide uses it as the page colour.
                out.color = p.stops.front().color;
                out.paint = std::move(p);
                return out;
            }
            if (name == "blipFill") {
                const auto it = l.rels.find(attr_text(child(n, "blip"), "embed"));
                // An external target is not inside the package, so there are no bytes to read.
                if (it == l.rels.end() || it->second.external) continue;
                auto bytes = pkg_.bytes(it->second.target);
                std::optional<Picture> pic = bytes ? picture_from_bytes(std::move(*bytes)) : std::nullopt;
                if (!pic) {
                    result_.warnings.push_back(unsupported(context(), fmt::format("picture {}", it->second.target)));
                    continue;
                }
                Paint p;
                p.kind = Paint::Kind::Picture;
                p.picture = std::move(*pic);
                // The mere presence of the tile element decides between a repeated and a single
                // picture.
                p.tile = static_cast<bool>(child(n, "tile"));
                out.paint = std::move(p);
                return out;
            }
            if (name == "pattFill") {
                Paint p;
                p.kind = Paint::Kind::Pattern;
                p.pattern = attr_text(n, "prst");
                p.fore = color_of(child(n, "fgClr")).value_or(Color{});
                p.back = color_of(child(n, "bgClr")).value_or(Color{1, 1, 1});
                // The background colour is also given as the plain colour of the pattern fill.
                out.color = p.back;
                out.paint = std::move(p);
                return out;
            }
        }
        return std::nullopt;
    }

    std::optional<FillRead> background(const Layer& l) {
        const pugi::xml_node bg = child(child(l.root, "cSld"), "bg");
        if (!bg) return std::nullopt;
        // An explicit "no fill" is not accepted as a background. The search goes on to bgRef here,
        // and after that to the next layer in read_slide.
        if (auto fill = fill_of_props(l, child(bg, "bgPr")); fill && !fill->none) return fill;
        // Of a theme background reference just the colour is used. A reference whose colour is not
        // found still counts as a background, so the page becomes white and the layers below are
        // not asked.
        if (pugi::xml_node ref = child(bg, "bgRef")) return FillRead{color_of(ref), std::nullopt, false};
        return std::nullopt;
    }

    // The placeholder of the same kind on a layout (by index or type) or on
    // the master (by type: every body-like placeholder is its body).
    static pugi::xml_node placeholder_in(const Layer* l, const Placeholder& ph, bool master) {
        if (!l || !l->root) return {};
        // Folds the placeholder types into the few that a master has. Titles of both kinds become
        // "title"; date, footer and slide number stay themselves; everything else, including
        // subTitle and a placeholder without a type, becomes "body".
        auto master_type = [](const std::string& t) -> std::string {
            if (is_title(t)) return "title";
            if (t == "dt" || t == "ftr" || t == "sldNum") return t;
            return "body";
        };
        for (pugi::xml_node sp : child(child(l->root, "cSld"), "spTree").children()) {
            if (!is_placeholder(sp)) continue;
            const Placeholder other = placeholder_of(sp);
            if (master) {
                if (master_type(other.type) == master_type(ph.type)) return sp;
                continue;
            }
            // On a layout the first placeholder in document order that meets one of these three
            // tests is returned, so a match by type can come before one by index.
            const bool same_idx = !ph.idx.empty() && other.idx == ph.idx;
            const bool same_type = !ph.type.empty() && other.type == ph.type;
            // A placeholder without a type is a body, but it needs an index to be matched to the
            // layout's body. One with neither finds nothing on the layout and goes on to the
            // master.
            const bool both_body = ph.type.empty() && other.type == "body";
            if (same_idx || same_type || (both_body && !ph.idx.empty())) return sp;
        }
        return {};
    }

    // The placeholder of the same kind on the layout, then the master.
    pugi::xml_node inherited(const Placeholder& ph) {
        if (pugi::xml_node sp = placeholder_in(layout_, ph, false)) return sp;
        return placeholder_in(master_, ph, true);
    }

    // Walks one shape tree in document order, which is also the stacking order, and hands each
    // element to its reader. Groups and fallback branches recurse with the same layer and
    // decoration flag, so placeholders nested inside a decorative group are skipped as well.
    void shapes(const Layer& l, const pugi::xml_node& tree, const Transform& t, FixedPage& page, bool decoration) {
        for (pugi::xml_node n : tree.children()) {
            const auto name = local_name(n);
            if (decoration && is_placeholder(n)) continue;
            if (name == "sp" || name == "cxnSp") {
                shape(l, n, t, page);
            } else if (name == "pic") {
                picture(l, n, t, page);
            } else if (name == "grpSp") {
                const pugi::xml_node xfrm = child(child(n, "grpSpPr"), "xfrm");
                // A group without its own xfrm adds no mapping, and its children use the parent's
                // coordinates.
                Transform inner = t;
                if (xfrm) {
                    const Box b = read_xfrm(xfrm);
                    const pugi::xml_node choff = child(xfrm, "chOff"), chext = child(xfrm, "chExt");
                    const double cw = emu_to_pt(attr_number(chext, "cx").value_or(0));
                    const double ch = emu_to_pt(attr_number(chext, "cy").value_or(0));
                    // The group's own mapping, from its child coordinates to its box. With a box
                    // 200 pt wide and a child extent of 100, sx is 2, and a child 10 right of
                    // chOff lands 20 right of the group's edge. Putting this into t gives t(g.ox)
                    // + (x - g.cx) * t.sx * g.sx, hence the mapped origin, unchanged centre and
                    // multiplied scales below.
                    Transform g;
                    g.ox = b.x;
                    g.oy = b.y;
                    g.cx = emu_to_pt(attr_number(choff, "x").value_or(0));
                    g.cy = emu_to_pt(attr_number(choff, "y").value_or(0));
                    // A child extent of zero would divide by zero, so the scale then stays 1.
                    g.sx = cw > 0 ? b.w / cw : 1;
                    g.sy = ch > 0 ? b.h / ch : 1;
                    // Compose: outer after inner.
                    inner.ox = t.apply_x(g.ox);
                    inner.oy = t.apply_y(g.oy);
                    inner.cx = g.cx;
                    inner.cy = g.cy;
                    inner.sx = t.sx * g.sx;
                    inner.sy = t.sy * g.sy;
                }
                shapes(l, n, inner, page, decoration);
            } else if (name == "graphicFrame") {
                graphic_frame(l, n, t, page);
            } else if (name == "AlternateContent") {
                // Of the alternatives, the Fallback branch is followed, which states the content
                // in elements meant for readers without the newer feature.
                if (pugi::xml_node fb = child(n, "Fallback")) shapes(l, fb, t, page, decoration);
            } else if (name == "contentPart") {
                result_.warnings.push_back(unsupported(context(), "ink"));
            } else if (name != "nvGrpSpPr" && name != "grpSpPr" && name != "extLst") {
                // The names excluded in this branch are a group's own properties and extensions,
                // not content. Anything else that is not handled is reported, so that content does
                // not vanish silently.
                result_.warnings.push_back(unsupported(context(), std::string(n.name())));
            }
        }
    }

    std::string context() const { return fmt::format("slide {}", slide_number_ + 1); }

    // The corner goes through the full mapping, while width and height are lengths and are only
    // scaled. Rotation and flips are taken over from the box.
    Frame place(const Box& b, const Transform& t) const {
        Frame f;
        f.x = t.apply_x(b.x);
        f.y = t.apply_y(b.y);
        f.w = b.w * t.sx;
        f.h = b.h * t.sy;
        f.rotation_deg = b.rot;
        f.flip_h = b.flip_h;
        f.flip_v = b.flip_v;
        return f;
    }

    // The position must be settled first, because the outline is computed for the frame's final
    // size. Fill, line and text are then added, and the frame is moved into the page as the last
    // step, after which f must not be used.
    void shape(const Layer& l, const pugi::xml_node& sp, const Transform& t, FixedPage& page) {
        const Placeholder ph = placeholder_of(sp);
        const bool placeholder = is_placeholder(sp);
        const pugi::xml_node sppr = child(sp, "spPr");
        Box box = read_xfrm(child(sppr, "xfrm"));
        pugi::xml_node base;
        // Looked up for placeholders alone: an ordinary shape has an empty type, which would match
        // the master's body and take over its position.
        if (placeholder) base = inherited(ph);
        if (!box.valid && base) box = read_xfrm(child(child(base, "spPr"), "xfrm"));
        // A layout's placeholder may leave its place to the master's.
        if (!box.valid && placeholder) box = read_xfrm(child(child(placeholder_in(master_, ph, true), "spPr"), "xfrm"));
        if (!box.valid) {
            // Without a place on the slide only an empty placeholder is nothing.
            if (!placeholder || has_text(child(sp, "txBody")))
                result_.warnings.push_back(unsupported(context(), "shape without a position"));
            return;
        }
        Frame f = place(box, t);
        const std::string geom = outline(sppr, f);
        // The shape's own properties come before its style, and an explicit noFill also counts as
        // its own. The style's fillRef is consulted when the properties name no usable fill, and
        // its index 0 stands for no fill.
        if (auto fill = fill_of_props(l, sppr)) {
            f.fill = fill->color;
            f.paint = std::move(fill->paint);
        } else if (pugi::xml_node ref = child(child(sp, "style"), "fillRef"); ref && attr_text(ref, "idx") != "0") {
            f.fill = color_of(ref);
        }
        const pugi::xml_node ln = child(sppr, "ln");
        // An ln with noFill meets neither branch and so gets no line. The style's lnRef is
        // considered when the shape has no ln element at all.
        if (ln && !child(ln, "noFill")) {
            if (pugi::xml_node lf = child(ln, "solidFill")) f.line = color_of(lf);
            if (auto w = attr_number(ln, "w")) f.line_width = emu_to_pt(*w);
        } else if (!ln) {
            if (pugi::xml_node ref = child(child(sp, "style"), "lnRef"); ref && attr_text(ref, "idx") != "0")
                f.line = color_of(ref);
        }
        if (geom == "line" || geom == "straightConnector1") {
            // A line encloses no area, so a fill from its style is dropped. It gets black if no
            // colour was found, since without a colour nothing of it would be visible.
            f.fill.reset();
            if (!f.line) f.line = Color{0, 0, 0};
        }

        if (pugi::xml_node body = child(sp, "txBody")) text_body(body, ph, placeholder, f);
        page.frames.push_back(std::move(f));
    }

    // The frame's outline from the shape's geometry; returns the preset's name.
    std::string outline(const pugi::xml_node& sppr, Frame& f) {
        if (pugi::xml_node cust = child(sppr, "custGeom")) {
            // Custom geometry has no preset name, so an empty string is returned and the caller's
            // test for line shapes does not match.
            f.outline = custom_outline(cust, f.w, f.h);
            return {};
        }
        const pugi::xml_node prst = child(sppr, "prstGeom");
        std::string geom(attr_text(prst, "prst"));
        f.ellipse = geom == "ellipse" || geom == "flowChartConnector";
        // A plain box or ellipse needs no path: the frame's own bounds, or the ellipse flag,
        // describe it fully. A shape without geometry is treated as a box.
        if (geom.empty() || geom == "rect" || f.ellipse) return geom;
        // The points depend on the frame's width and height as well as on the adjustment values,
        // so f must already be placed. A preset for which no outline is available keeps its
        // bounding box; this is reported when the shape has its own solid or gradient fill, where
        // the difference in form would show.
        if (auto paths = preset_outline(geom, child(prst, "avLst"), f.w, f.h)) f.outline = std::move(*paths);
        else if (child(sppr, "solidFill") || child(sppr, "gradFill"))
            result_.warnings.push_back(Warning{WarningKind::Fallback, context(), fmt::format("shape {}", geom), "its bounding box"});
        return geom;
    }

    // Reads a single source of the cascade and leaves unset what it does not mention. The file's
    // units are converted here: lengths from EMU, sizes and point spacings from hundredths of a
    // point (sz 1800 is 18 pt), percentages from thousandths (90000 is 90). A null node gives an
    // empty result, so missing levels need no check by callers.
    LevelProps level_props(const pugi::xml_node& ppr) {
        LevelProps lp;
        if (!ppr) return lp;
        if (auto v = attr_number(ppr, "marL")) lp.mar_l = emu_to_pt(*v);
        if (auto v = attr_number(ppr, "indent")) lp.indent = emu_to_pt(*v);
        if (attr(ppr, "algn")) {
            const auto algn = attr_text(ppr, "algn");
            lp.align = algn == "ctr" ? Align::Center : algn == "r" ? Align::Right : algn == "just" || algn == "dist" ? Align::Justify : Align::Left;
        }
        auto spacing = [](const pugi::xml_node& n, std::optional<double>& pt, std::optional<double>& pct) {
            if (!n) return;
            if (auto v = attr_number(child(n, "spcPts"), "val")) pt = *v / 100.0;
            else if (auto v = attr_number(child(n, "spcPct"), "val")) pct = *v / 1000.0;
        };
        spacing(child(ppr, "spcBef"), lp.before_pt, lp.before_pct);
        spacing(child(ppr, "spcAft"), lp.after_pt, lp.after_pct);
        if (auto v = attr_number(child(child(ppr, "lnSpc"), "spcPct"), "val")) lp.line_pct = *v / 1000.0;
        // Stored as a value of its own, not as unset, because it has to cancel a bullet that a
        // lower source gave.
        if (child(ppr, "buNone")) lp.bullet = LevelProps::Bullet::None;
        if (pugi::xml_node bu = child(ppr, "buChar")) {
            lp.bullet = LevelProps::Bullet::Char;
            lp.bu_char = std::string(attr_text(bu, "char"));
        }
        if (pugi::xml_node bu = child(ppr, "buAutoNum")) {
            lp.bullet = LevelProps::Bullet::Number;
            lp.bu_scheme = std::string(attr_text(bu, "type"));
            // Clamped while still a double, so the conversion to int cannot overflow on an absurd
            // number.
            lp.start_at = static_cast<int>(std::clamp(attr_number(bu, "startAt").value_or(1), 1.0, 32767.0));
        }
        if (pugi::xml_node f = child(ppr, "buFont")) lp.bu_font = std::string(attr_text(f, "typeface"));
        if (auto v = attr_number(child(ppr, "buSzPct"), "val")) lp.bu_size_pct = *v / 1000.0;
        if (pugi::xml_node c = child(ppr, "buClr")) lp.bu_color = color_of(c);
        // Default run properties of the level. If the element is absent, the attribute lookups on
        // the null node find nothing and the fields stay unset.
        const pugi::xml_node rpr = child(ppr, "defRPr");
        if (auto sz = attr_number(rpr, "sz")) lp.size = *sz / 100.0;
        lp.bold = flag(rpr, "b");
        lp.italic = flag(rpr, "i");
        if (pugi::xml_node fill = child(rpr, "solidFill")) lp.color = color_of(fill);
        if (pugi::xml_node latin = child(rpr, "latin")) lp.latin = typeface(latin);
        return lp;
    }

    // The list styles a shape's text takes its levels from, lowest first.
    std::vector<pugi::xml_node> list_styles(const Placeholder& ph, bool placeholder, const pugi::xml_node& body) {
        std::vector<pugi::xml_node> out;
        if (placeholder) {
            const pugi::xml_node styles = master_ && master_->root ? child(master_->root, "txStyles") : pugi::xml_node();
            // Must stay the first entry: text_body removes the bullets of source 0 for titles,
            // footers and the like. The entry may be a null node, which contributes nothing.
            out.push_back(child(styles, is_title(ph.type) ? "titleStyle" : "bodyStyle"));
            // The master comes before the layout, because later entries override earlier ones. The
            // comparison with master_ selects the looser matching by kind for that layer.
            for (const Layer* l : {master_, layout_})
                if (pugi::xml_node sp = placeholder_in(l, ph, l == master_)) out.push_back(child(child(sp, "txBody"), "lstStyle"));
        } else {
            out.push_back(default_text_style_);
        }
        out.push_back(child(body, "lstStyle"));
        return out;
    }

    // The body properties a placeholder's text takes: its own, then those of
    // the layout's and the master's placeholder of its kind.
    std::vector<pugi::xml_node> body_props(const pugi::xml_node& body, const Placeholder& ph, bool placeholder) const {
        // The shape's own bodyPr is put first even when it is null, since text_body reads the text
        // scaling from the front entry. The order here is highest source first, the reverse of
        // list_styles, because lookups stop at the first hit.
        std::vector<pugi::xml_node> out{child(body, "bodyPr")};
        if (placeholder)
            for (const Layer* l : {layout_, master_})
                if (pugi::xml_node sp = placeholder_in(l, ph, l == master_)) out.push_back(child(child(sp, "txBody"), "bodyPr"));
        return out;
    }

    // Fills the frame's text settings and paragraphs. For each paragraph the level properties are
    // merged from list styles, table style and paragraph, turned into a base run style, and then
    // refined by every run. table_text is given for table cells; besides the style it carries, it
    // switches line spacing to the font's own height.
    void text_body(const pugi::xml_node& body, const Placeholder& ph, bool placeholder, Frame& f,
                   const LevelProps* table_text = nullptr) {
        const std::vector<pugi::xml_node> props = body_props(body, ph, placeholder);
        // Inheritance works per attribute, not per element: a shape that sets just lIns still
        // takes its anchor from the layout. If no source has the attribute the null node returned
        // reads as an empty value.
        auto holder = [&](std::string_view name) -> pugi::xml_node {
            for (const pugi::xml_node& bpr : props)
                if (attr(bpr, name)) return bpr;
            return {};
        };
        const std::string_view anchor = attr_text(holder("anchor"), "anchor");
        // A title with no anchor anywhere is centred vertically, other text starts at the top.
        f.anchor = anchor == "ctr" ? Anchor::Middle
                   : anchor == "b" ? Anchor::Bottom
                   : anchor.empty() && is_title(ph.type) ? Anchor::Middle
                                                         : Anchor::Top;
        const std::string_view vert = attr_text(holder("vert"), "vert");
        f.text_turn = vert == "vert" || vert == "eaVert" ? 90 : vert == "vert270" ? 270 : 0;
        const std::pair<const char*, double*> insets[] = {
            {"lIns", &f.inset_l}, {"rIns", &f.inset_r}, {"tIns", &f.inset_t}, {"bIns", &f.inset_b}};
        // An inset that no source gives keeps the value the Frame was created with.
        for (auto [name, inset] : insets)
            if (auto v = attr_number(holder(name), name)) *inset = emu_to_pt(*v);
        const pugi::xml_node bpr = props.front();
        // The shrink factor belongs to this shape's own text, so it is read from its own
        // properties. With fontScale 62500 a 32 pt run becomes 20 pt. It is applied to every size
        // set below, explicit run sizes included.
        const double scale = attr_number(child(bpr, "normAutofit"), "fontScale").value_or(100000) / 100000.0;
        // Footers, dates, numbers and subtitles take the body's sizes, not its bullets.
        const bool inherits_bullets = placeholder && !is_title(ph.type) && ph.type != "subTitle" &&
                                      ph.type != "sldNum" && ph.type != "dt" && ph.type != "ftr";
        const std::vector<pugi::xml_node> sources = list_styles(ph, placeholder, body);

        // Numbers count on per level while the paragraphs keep their scheme.
        struct Counter {
            std::string scheme;
            int next = 1;
        };
        // Indexed by level. An empty entry means that no numbering is running at that level.
        std::vector<std::optional<Counter>> counters;
        for (pugi::xml_node p : body.children()) {
            if (local_name(p) != "p") continue;
            Paragraph para;
            const pugi::xml_node ppr = child(p, "pPr");
            // Levels count from 0 in the paragraph and from 1 in the styles: lvl 0 reads lvl1pPr.
            // The clamp keeps the name within the nine levels that exist and the index into
            // counters non-negative.
            const int level = std::clamp(static_cast<int>(attr_number(ppr, "lvl").value_or(0)), 0, 8);
            LevelProps lp;
            const std::string lvl_name = fmt::format("lvl{}pPr", level + 1);
            for (size_t i = 0; i < sources.size(); ++i) {
                LevelProps from = level_props(child(sources[i], lvl_name));
                // Removes just the bullet from the master's text style. One given by a
                // placeholder's list style or by the paragraph itself is merged later and still
                // appears.
                if (i == 0 && placeholder && !inherits_bullets) from.bullet.reset();
                merge(lp, from);
            }
            // The table style stands above the default text and list styles but below the
            // paragraph's own settings.
            if (table_text) merge(lp, *table_text);
            merge(lp, level_props(ppr));

            para.align = lp.align.value_or(Align::Left);
            if (!lp.align && (ph.type == "ctrTitle" || ph.type == "subTitle")) para.align = Align::Center;
            RunStyle base;
            // The fixed sizes apply when no source gives one. For a title without a size and a
            // scale of 0.5 the base is 22 pt.
            base.size_pt = lp.size.value_or(is_title(ph.type) ? 44 : 18) * scale;
            base.bold = lp.bold.value_or(false);
            base.italic = lp.italic.value_or(false);
            base.family = lp.latin.value_or("");
            // Text without a colour takes the theme's dark colour; if the theme has none the
            // colour is left open.
            base.color = lp.color ? lp.color : theme_.count("dk1") ? std::optional<Color>(theme_["dk1"]) : std::nullopt;
            // Slide text lines are 1.2 times their size apart with the baseline 0.2 of
            // it above the line's foot, whatever the font, as the office suites set them;
            // cells keep the fonts' own line height.
            if (table_text) {
                para.line_spacing = lp.line_pct.value_or(100) / 100.0;
            } else {
                // A line spacing of 90 % gives 1.2 * 0.9 = 1.08 em, so lines of 20 pt text are
                // 21.6 pt apart.
                para.line_pitch_em = 1.2 * lp.line_pct.value_or(100) / 100.0;
                para.line_descent_em = 0.2;
            }
            para.indent_left = lp.mar_l.value_or(0);
            para.indent_first = lp.indent.value_or(0);
            // A word too long for its line runs past the box, unbroken.
            para.break_words = false;

            // Line breaks alone do not count as text. A paragraph without runs or fields gets no
            // label and leaves the numbering as it was, so an empty line inside a list does not
            // restart it.
            const bool has_text = static_cast<bool>(child(p, "r")) || static_cast<bool>(child(p, "fld"));
            // Grows the vector so that the level's entry can be used below.
            if (counters.size() <= static_cast<size_t>(level)) counters.resize(static_cast<size_t>(level) + 1);
            const auto bullet = lp.bullet.value_or(LevelProps::Bullet::None);
            if (has_text) {
                if (bullet == LevelProps::Bullet::Number) {
                    auto& c = counters[static_cast<size_t>(level)];
                    const std::string scheme = lp.bu_scheme.value_or("arabicPeriod");
                    if (!c || c->scheme != scheme || attr(child(ppr, "buAutoNum"), "startAt"))
                        c = Counter{scheme, lp.start_at.value_or(1)};
                    // The label takes the current number and the counter then moves on, so an
                    // arabicPeriod list from 1 reads "1.", "2.", "3.".
                    para.label = auto_number(scheme, c->next++);
                } else {
                    // A paragraph with text but no number ends the list at its level, and the next
                    // numbered one starts afresh.
                    counters[static_cast<size_t>(level)].reset();
                    if (bullet == LevelProps::Bullet::Char) {
                        const std::string ch = lp.bu_char.value_or("\u2022");
                        // In a symbol font the stored character code stands for a different glyph,
                        // so the font is passed along to find the character to print. A bullet
                        // with an empty or absent character is drawn as a round dot.
                        para.label = symbol_font_text(lp.bu_font.value_or(""), ch.empty() ? "\u2022" : ch);
                    }
                }
                // Drops the counters of deeper levels, so a sublist starts again under each new
                // parent: 1., a., b., 2., a. Shallower counters are kept, which lets the parent
                // list continue after its sublist.
                counters.resize(static_cast<size_t>(level) + 1);
            }
            if (!para.label.empty()) {
                RunStyle label = base;
                // The label follows the size of the first run rather than the level's size. With a
                // run of 20 pt and a bullet size of 80 % the label is 16 pt.
                if (pugi::xml_node r = child(p, "r")) {
                    if (auto sz = attr_number(child(r, "rPr"), "sz")) label.size_pt = *sz / 100.0 * scale;
                }
                label.size_pt *= lp.bu_size_pct.value_or(100) / 100.0;
                if (lp.bu_color) label.color = lp.bu_color;
                // The text's font is not handed on to the label. A character bullet may name a
                // font of its own, but not a symbol font, whose characters were already
                // translated, nor a theme reference beginning with a plus.
                label.family.clear();
                if (bullet == LevelProps::Bullet::Char && lp.bu_font && !is_symbol_font(*lp.bu_font) &&
                    !lp.bu_font->starts_with('+'))
                    label.family = *lp.bu_font;
                label.underline = false;
                para.label_style = label;
                // Slide bullets stand a little above the text's baseline, whatever
                // their font, as the office suites draw them; numbers stand on it.
                if (bullet == LevelProps::Bullet::Char)
                    para.label_raise = (LABEL_RAISE_EM + symbol_bullet_raise_em(lp.bu_font.value_or(""))) * label.size_pt;
                // The text starts at its indent whenever the label fits before it.
                para.label_tight = true;
                // With no hanging indent the text follows its label on the first line.
                if (para.indent_first > -1) {
                    // Makes a hanging indent wide enough for the label while the first line still
                    // starts where it did. At 20 pt with no indents a number gets a gap of 32: the
                    // left indent becomes 32 and the first line's -32, so the label stands at 0
                    // and the text at 32.
                    const double gap = label.size_pt * (bullet == LevelProps::Bullet::Number ? 1.6 : 0.9);
                    para.indent_left += para.indent_first + gap;
                    para.indent_first = -gap;
                }
            }
            for (pugi::xml_node r : p.children()) {
                const auto name = local_name(r);
                if (name == "r" || name == "fld") {
                    // Each run starts again from the paragraph's base, so settings of one run do
                    // not leak into the next.
                    RunStyle s = base;
                    const pugi::xml_node rpr = child(r, "rPr");
                    if (auto sz = attr_number(rpr, "sz")) s.size_pt = *sz / 100.0 * scale;
                    if (auto b = flag(rpr, "b")) s.bold = *b;
                    if (auto i = flag(rpr, "i")) s.italic = *i;
                    if (attr(rpr, "u")) s.underline = attr_text(rpr, "u") != "none";
                    if (attr(rpr, "strike")) s.strike = attr_text(rpr, "strike") != "noStrike";
                    // Just the sign is used: positive is superscript, negative subscript, and the
                    // exact shift is dropped.
                    if (auto base_off = attr_number(rpr, "baseline")) s.baseline = *base_off > 0 ? 1 : *base_off < 0 ? -1 : 0;
                    if (pugi::xml_node fill = child(rpr, "solidFill")) s.color = color_of(fill);
                    if (pugi::xml_node latin = child(rpr, "latin")) {
                        if (auto face = typeface(latin)) s.family = *face;
                    }
                    std::string text = child(r, "t").text().get();
                    // A symbol font set for the run takes precedence over its ordinary family.
                    // Either way the text is translated to ordinary characters, and the family has
                    // to be cleared, as those characters no longer fit the symbol font's codes.
                    if (pugi::xml_node sym = child(rpr, "sym"); sym && is_symbol_font(attr_text(sym, "typeface"))) {
                        text = symbol_font_text(attr_text(sym, "typeface"), text);
                        s.family.clear();
                    } else if (is_symbol_font(s.family)) {
                        text = symbol_font_text(s.family, text);
                        s.family.clear();
                    }
                    // The text stored in a slide number field is whatever was last shown there, so
                    // it is replaced by the slide's real position. Other fields keep their stored
                    // text.
                    if (name == "fld" && attr_text(r, "type") == "slidenum") text = std::to_string(slide_number_ + 1);
                    para.runs.push_back(Run{std::move(text), s, false});
                } else if (name == "br") {
                    // A line break is as high as its own run's size.
                    RunStyle s = base;
                    if (auto sz = attr_number(child(r, "rPr"), "sz")) s.size_pt = *sz / 100.0 * scale;
                    para.runs.push_back(Run{"\n", s, false});
                } else if (name == "endParaRPr" && para.runs.empty()) {
                    // A paragraph without runs still takes up a line. The empty run carries the
                    // size of that line, which would otherwise be the base size.
                    RunStyle s = base;
                    if (auto sz = attr_number(r, "sz")) s.size_pt = *sz / 100.0 * scale;
                    para.runs.push_back(Run{"", s, false});
                }
            }
            // Spacing in percent is of the paragraph's largest text size, as
            // the office suites take it; the first paragraph of a text body
            // gets none above it.
            double size = para.runs.empty() ? base.size_pt : 0;
            for (const Run& r : para.runs) size = std::max(size, r.style.size_pt);
            para.space_before = lp.before_pt ? *lp.before_pt : lp.before_pct ? size * *lp.before_pct / 100.0 : 0;
            para.space_after = lp.after_pt ? *lp.after_pt : lp.after_pct ? size * *lp.after_pct / 100.0 : 0;
            if (f.text.empty()) para.space_before = 0;
            f.text.push_back(std::move(para));
        }
    }

    void picture(const Layer& l, const pugi::xml_node& pic, const Transform& t, FixedPage& page) {
        Box box = read_xfrm(child(child(pic, "spPr"), "xfrm"));
        // A picture placed in a placeholder may leave out its position; the layout's or master's
        // placeholder then supplies it.
        if (!box.valid && is_placeholder(pic)) box = read_xfrm(child(child(inherited(placeholder_of(pic)), "spPr"), "xfrm"));
        if (!box.valid) {
            result_.warnings.push_back(unsupported(context(), "picture without a position"));
            return;
        }
        const pugi::xml_node blip = child(child(pic, "blipFill"), "blip");
        const auto it = l.rels.find(attr_text(blip, "embed"));
        if (it == l.rels.end() || it->second.external) {
            result_.warnings.push_back(unsupported(context(), "linked picture"));
            return;
        }
        auto bytes = pkg_.bytes(it->second.target);
        // Bytes that cannot be read and bytes that are not a usable picture end in the same empty
        // value, and so in one warning.
        std::optional<Picture> p = bytes ? picture_from_bytes(std::move(*bytes)) : std::nullopt;
        if (!p) {
            result_.warnings.push_back(unsupported(context(), fmt::format("picture {}", it->second.target)));
            return;
        }
        Frame f = place(box, t);
        const pugi::xml_node sppr = child(pic, "spPr");
        // Called for its effect on the frame, which gives a picture the form of its geometry, for
        // example an ellipse. The returned name is not needed.
        outline(sppr, f);
        f.picture = std::move(*p);
        if (pugi::xml_node ln = child(sppr, "ln"); ln && !child(ln, "noFill")) {
            if (pugi::xml_node lf = child(ln, "solidFill")) f.line = color_of(lf);
            if (auto w = attr_number(ln, "w")) f.line_width = emu_to_pt(*w);
        }
        page.frames.push_back(std::move(f));
    }

    void graphic_frame(const Layer& l, const pugi::xml_node& gf, const Transform& t, FixedPage& page) {
        const pugi::xml_node data = child(child(gf, "graphic"), "graphicData");
        const std::string_view uri = data.attribute("uri").value();
        const pugi::xml_node tbl = child(data, "tbl");
        // Tables are the one kind of graphic frame that is drawn. For others the uri is searched
        // for a telling word, so that the warning can name what was left out.
        if (!tbl) {
            std::string what = uri.find("chart") != std::string_view::npos     ? "chart"
                               : uri.find("diagram") != std::string_view::npos ? "SmartArt diagram"
                                                                               : "embedded object";
            result_.warnings.push_back(unsupported(context(), what));
            return;
        }
        // A graphic frame holds its xfrm directly, not inside spPr as shapes do.
        const Box box = read_xfrm(child(gf, "xfrm"));
        if (!box.valid) {
            result_.warnings.push_back(unsupported(context(), "table without a position"));
            return;
        }
        Frame f = place(box, t);
        // The transform is passed on because column widths and row heights are stored in the
        // file's units and need the same group scaling as the frame.
        f.table = read_table(tbl, t);
        page.frames.push_back(std::move(f));
        (void)l;
    }

    // --- tables ----------------------------------------------------------------

    struct Edge {
        bool set = false;  // set without a colour: no line
        std::optional<Color> color;
        double width = 0;
    };
    struct CellLook {
        // The outer optional says whether a fill is given at all, the inner one whether it is a
        // colour. "No fill" is therefore an outer value holding an empty inner one, and it can
        // override a style's colour.
        std::optional<std::optional<Color>> fill;  // set: this fill, or none
        Edge left, right, top, bottom, inside_h, inside_v;
        LevelProps text;
    };
    using TableStyle = std::map<std::string, CellLook, std::less<>>;

    // Turns a border element into an Edge. A null holder stays unset, so a side that is not
    // mentioned changes nothing when applied.
    Edge edge_of(const pugi::xml_node& holder) {
        Edge e;
        if (!holder) return e;
        e.set = true;
        // A cell's own lnL/lnR/lnT/lnB, or a style side holding its ln.
        if (pugi::xml_node ln = local_name(holder).starts_with("ln") ? holder : child(holder, "ln")) {
            // The edge stays set without a colour here, which takes away a line that a weaker
            // source drew.
            if (child(ln, "noFill")) return e;
            e.width = emu_to_pt(attr_number(ln, "w").value_or(12700));
            if (pugi::xml_node fill = child(ln, "solidFill")) e.color = color_of(fill);
            else e.set = false;  // a line without a fill of its own changes nothing
            return e;
        }
        // The style reference contributes its colour, at a fixed 1 pt. With index 0, or with no
        // line description at all, the edge remains set without a colour and means no line.
        if (pugi::xml_node ref = child(holder, "lnRef"); ref && attr_text(ref, "idx") != "0") {
            e.width = 1;
            e.color = color_of(ref);
        }
        return e;
    }

    std::optional<std::optional<Color>> fill_of(const pugi::xml_node& holder) {
        // The empty inner optional becomes the value of the outer one, so the caller sees a fill
        // that was given as none. The last return, by contrast, leaves the outer one empty.
        if (child(holder, "noFill")) return std::optional<Color>();
        if (pugi::xml_node fill = child(holder, "solidFill")) return color_of(fill);
        if (pugi::xml_node ref = child(holder, "fillRef"); ref && attr_text(ref, "idx") != "0") return color_of(ref);
        return std::nullopt;
    }

    // Reads one part of a table style, such as wholeTbl or firstRow. Colours are resolved against
    // the current theme at this point, so the result holds for the slide being read.
    CellLook look_of(const pugi::xml_node& part) {
        CellLook look;
        const pugi::xml_node tc_style = child(part, "tcStyle");
        const pugi::xml_node bdr = child(tc_style, "tcBdr");
        look.left = edge_of(child(bdr, "left"));
        look.right = edge_of(child(bdr, "right"));
        look.top = edge_of(child(bdr, "top"));
        look.bottom = edge_of(child(bdr, "bottom"));
        look.inside_h = edge_of(child(bdr, "insideH"));
        look.inside_v = edge_of(child(bdr, "insideV"));
        look.fill = fill_of(child(tc_style, "fill"));
        if (const pugi::xml_node tx = child(part, "tcTxStyle")) {
            if (attr(tx, "b")) look.text.bold = attr_text(tx, "b") == "on";
            if (attr(tx, "i")) look.text.italic = attr_text(tx, "i") == "on";
            // The colour element is a direct child of tcTxStyle, without a solidFill around it.
            look.text.color = color_of(tx);
        }
        return look;
    }

    // Looks for the id among the package's styles, then falls back to the built-in one. A table
    // that names no style gets an empty one and shows just what its cells and properties set.
    TableStyle table_style(std::string_view id) {
        auto parse = [&](const pugi::xml_node& style) {
            TableStyle out;
            // Keyed by element name, which is how read_table asks for parts such as "band1H".
            for (pugi::xml_node part : style.children()) out[std::string(local_name(part))] = look_of(part);
            return out;
        };
        if (auto doc = pkg_.xml(table_styles_part_)) {
            for (pugi::xml_node style : (*doc)->document_element().children())
                if (attr_text(style, "styleId") == id) return parse(style);
        }
        if (id.empty()) return {};
        // The common built-in style, which files name without defining it; an
        // unknown style is drawn like it.
        if (id != DEFAULT_TABLE_STYLE_ID)
            result_.warnings.push_back(Warning{WarningKind::Fallback, context(), fmt::format("table style {}", id), "the default table style"});
        // The text is loaded on first use and kept for later tables. Just the XML is reused: its
        // parts are evaluated anew for each table, because their colours depend on the slide's
        // theme.
        if (!builtin_style_.document_element()) builtin_style_.load_string(DEFAULT_TABLE_STYLE);
        return parse(builtin_style_.document_element());
    }

    static void apply_edge(Edge& into, const Edge& from) {
        if (from.set) into = from;
    }

    // Builds the table row by row. Each cell's look is layered from the table style's parts, the
    // table's fill and the cell's own properties, from weakest to strongest, before its text is
    // read with the resulting text properties.
    Table read_table(const pugi::xml_node& tbl, const Transform& t) {
        Table table;
        table.borders = false;
        // Slide tables draw their lines over the cells' edges: rows fit their text alone.
        table.lines_take_room = false;
        for (pugi::xml_node c : child(tbl, "tblGrid").children())
            if (local_name(c) == "gridCol") table.col_widths.push_back(emu_to_pt(attr_number(c, "w").value_or(0)) * t.sx);
        const pugi::xml_node tpr = child(tbl, "tblPr");
        const TableStyle style = table_style(child(tpr, "tableStyleId").text().get());
        const bool first_row = flag(tpr, "firstRow").value_or(false), last_row = flag(tpr, "lastRow").value_or(false);
        const bool first_col = flag(tpr, "firstCol").value_or(false), last_col = flag(tpr, "lastCol").value_or(false);
        const bool band_row = flag(tpr, "bandRow").value_or(false), band_col = flag(tpr, "bandCol").value_or(false);
        std::optional<std::optional<Color>> table_fill = fill_of(tpr);

        std::vector<pugi::xml_node> rows;
        for (pugi::xml_node tr : tbl.children())
            if (local_name(tr) == "tr") rows.push_back(tr);
        const size_t nrows = rows.size(), ncols = table.col_widths.size();
        bool margins_read = false;
        for (size_t r = 0; r < nrows; ++r) {
            TableRow row;
            row.min_height = emu_to_pt(attr_number(rows[r], "h").value_or(0)) * t.sy;
            size_t col = 0;
            for (pugi::xml_node tc : rows[r].children()) {
                if (local_name(tc) != "tc") continue;
                const size_t c = col;
                const int span = std::clamp(static_cast<int>(attr_number(tc, "gridSpan").value_or(1)), 1, 1000);
                col += 1;
                // Covered by the cell to the left: that cell's span takes its place.
                if (flag(tc, "hMerge").value_or(false)) continue;
                col += static_cast<size_t>(span - 1);
                const size_t last = std::min(col, std::max<size_t>(ncols, 1)) - 1;

                // The style's parts in the order they override each other; each
                // part's outer sides apply at the edges of the region it covers.
                CellLook look;
                auto apply = [&](std::string_view name, bool row_region, bool col_region) {
                    const auto it = style.find(name);
                    if (it == style.end()) return;
                    const CellLook& part = it->second;
                    const bool at_left = col_region || c == 0, at_right = col_region || last + 1 >= ncols;
                    // A part for a single row, such as firstRow, treats that row as its whole
                    // region and uses its own top and bottom. A part for the whole table does so
                    // just at the outer rows: in the first of three rows its top is the outer line
                    // and its bottom is the insideH line.
                    const bool at_top = row_region || r == 0, at_bottom = row_region || r + 1 >= nrows;
                    apply_edge(look.left, at_left ? part.left : part.inside_v);
                    apply_edge(look.right, at_right ? part.right : part.inside_v);
                    apply_edge(look.top, at_top ? part.top : part.inside_h);
                    apply_edge(look.bottom, at_bottom ? part.bottom : part.inside_h);
                    if (part.fill) look.fill = part.fill;
                    merge(look.text, part.text);
                };
                // Later parts override earlier ones: whole table, row bands, column bands, first
                // and last column, then first and last row. In a corner cell the header row thus
                // wins over the first column.
                apply("wholeTbl", false, false);
                const bool in_header = first_row && r == 0, in_footer = last_row && r + 1 == nrows;
                // Bands count from the first row below the header: with a header, row 1 gives (1 -
                // 1) % 2 = 0 and takes band1H, row 2 takes band2H. Row 0 is excluded then, so the
                // unsigned subtraction cannot wrap.
                if (band_row && !in_header && !in_footer)
                    apply((r - (first_row ? 1 : 0)) % 2 == 0 ? "band1H" : "band2H", true, false);
                const bool in_first_col = first_col && c == 0, in_last_col = last_col && last + 1 >= ncols;
                if (band_col && !in_first_col && !in_last_col)
                    apply((c - (first_col ? 1 : 0)) % 2 == 0 ? "band1V" : "band2V", false, true);
                if (in_first_col) apply("firstCol", false, true);
                if (in_last_col) apply("lastCol", false, true);
                if (in_header) apply("firstRow", true, false);
                if (in_footer) apply("lastRow", true, false);
                // The table's own fill lies beneath the style, so it is used when no part gave a
                // fill. A part that explicitly says "none" counts as having given one.
                if (!look.fill && table_fill) look.fill = table_fill;

                const pugi::xml_node tcpr = child(tc, "tcPr");
                // The cell's own borders and fill are applied last and beat those of the style;
                // sides it does not mention keep the style's line.
                apply_edge(look.left, edge_of(child(tcpr, "lnL")));
                apply_edge(look.right, edge_of(child(tcpr, "lnR")));
                apply_edge(look.top, edge_of(child(tcpr, "lnT")));
                apply_edge(look.bottom, edge_of(child(tcpr, "lnB")));
                if (auto fill = fill_of(tcpr)) look.fill = fill;

                TableCell cell;
                cell.span = span;
                // A cell covered from above stays in the row, marked and without text.
                cell.merged_away = flag(tc, "vMerge").value_or(false);
                cell.row_span = std::clamp(static_cast<int>(attr_number(tc, "rowSpan").value_or(1)), 1, 100000);
                // The first test asks whether a fill was given, the second whether it is a colour.
                // An explicit "none" leaves the cell unfilled.
                if (look.fill && *look.fill) cell.fill = **look.fill;
                const auto anchor = attr_text(tcpr, "anchor");
                cell.valign = anchor == "ctr" ? Anchor::Middle : anchor == "b" ? Anchor::Bottom : Anchor::Top;
                // The padding is stored once for the whole table, so the first cell that gets this
                // far decides it. The defaults of 91440 and 45720 EMU are 7.2 and 3.6 pt.
                if (!margins_read) {
                    margins_read = true;
                    table.pad_x = emu_to_pt(attr_number(tcpr, "marL").value_or(91440));
                    table.pad_y = emu_to_pt(attr_number(tcpr, "marT").value_or(45720));
                }
                if (!cell.merged_away) {
                    if (pugi::xml_node body = child(tc, "txBody")) {
                        // text_body writes into a Frame, so a temporary one receives the
                        // paragraphs and they are moved to the cell. The empty placeholder makes
                        // the text start from the presentation's default style, with the cell's
                        // look laid over it.
                        Frame text_frame;
                        text_body(body, Placeholder{}, false, text_frame, &look.text);
                        for (Paragraph& p : text_frame.text) cell.blocks.push_back(Block{std::move(p)});
                    }
                }
                set_edges(cell, look);
                row.cells.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(row));
        }
        return table;
    }

    // Carries the three states of an Edge over to the table: nothing for an unset one, an entry
    // with its last field true for "no line", and otherwise the line with its colour and width. A
    // width of zero counts as no line.
    static std::optional<BorderLine> border_line(const Edge& e) {
        if (!e.set) return std::nullopt;
        if (!e.color || e.width <= 0) return BorderLine{Color{}, 0, 0, true};
        return BorderLine{*e.color, e.width, 0, false};
    }

    static void set_edges(TableCell& cell, const CellLook& look) {
        cell.borders.left = border_line(look.left);
        cell.borders.right = border_line(look.right);
        cell.borders.top = border_line(look.top);
        cell.borders.bottom = border_line(look.bottom);
    }

    Package pkg_;
    // Warnings are added from every stage of reading, pages at the end of each slide.
    ReadResult result_;
    // In points, and shared by all pages.
    double width_ = 720, height_ = 540;
    // Holds the current slide's colours by theme entry name, such as dk1 or accent1; refilled for
    // every slide.
    std::map<std::string, Color> theme_;
    // Set by read_slide to its own local layers, so neither pointer has a meaning between slides.
    const Layer* layout_ = nullptr;
    const Layer* master_ = nullptr;
    // The number of slides finished, which makes it the zero-based index of the one being read.
    int slide_number_ = 0;
    pugi::xml_node default_text_style_;
    std::string table_styles_part_;
    std::string major_font_, minor_font_;
    // A member rather than a local, so that the nodes taken from it remain valid and the text is
    // parsed once.
    pugi::xml_document builtin_style_;
};

}  // namespace

// Opens the package, checks that it holds slides and then reads it. An error from either of the
// first two steps is returned at once, before a reader exists.
std::expected<ReadResult, OfficeConvertError> read_pptx(std::string bytes) {
    auto pkg = TRY(Package::open(std::move(bytes)));
    TRY(check_package_kind(pkg, PackageKind::Slides, "pptx"));
    return PptxReader(std::move(pkg)).read();
}

}  // namespace zk::office
