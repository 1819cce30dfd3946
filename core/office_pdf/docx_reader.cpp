// DOCX into the layout markup: styles, lists, tables, pictures, headers and
// footers, page size and margins.
#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/office_pdf/ooxml.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk::office {

namespace {

// Line spacing: a multiple of single lines, or a height in points that
// lines have at least or exactly.
struct LineRule {
    enum Kind : std::uint8_t { Multiple, AtLeast, Exact } kind = Multiple;
    // A factor for Multiple, where 1.5 is one and a half lines, and points for AtLeast and Exact.
    // The default is plain single spacing.
    double value = 1;
};

// The paragraph properties one source gives: the document defaults, a style, a list level or the
// paragraph itself. An unset field means that source does not speak of it, which differs from a
// given "off" or 0, so that merge can lay one source over another without wiping out what lies
// below.
struct ParaProps {
    std::optional<Align> align;
    std::optional<double> before, after, left, right, first;
    std::optional<LineRule> line;
    std::optional<bool> keep_next, keep_lines, widow_control, break_before, contextual, bidi;
    std::optional<int> num_id, ilvl;
    std::optional<Color> shading;
    BorderSides borders;
};

// A table's own properties, from its style chain and its tblPr.
struct TableProps {
    TableBorders lines;
    std::optional<double> pad_left, pad_top, pad_right, pad_bottom;
};

// A side that is present but marked `none` replaces a line as well. That is how "nil" on a cell
// takes away the line its table style gives, while an absent side leaves the style's line
// standing.
void take_sides(BorderSides& a, const BorderSides& b) {
    if (b.top) a.top = b.top;
    if (b.bottom) a.bottom = b.bottom;
    if (b.left) a.left = b.left;
    if (b.right) a.right = b.right;
}

// `b` lies over `a`: the style chain is merged from its base upwards and the table's own
// properties come last.
void merge(TableProps& a, const TableProps& b) {
    take_sides(a.lines.outer, b.lines.outer);
    if (b.lines.inside_h) a.lines.inside_h = b.lines.inside_h;
    if (b.lines.inside_v) a.lines.inside_v = b.lines.inside_v;
    take(a.pad_left, b.pad_left);
    take(a.pad_top, b.pad_top);
    take(a.pad_right, b.pad_right);
    take(a.pad_bottom, b.pad_bottom);
}

// The sides a w:tblCellMar or w:tcMar gives, in points.
void read_margins(const pugi::xml_node& mar, TableProps& t) {
    if (!mar) return;
    // The same side may go by two names, "left" or "start" and "right" or "end"; the second is
    // tried when the first is absent. Widths given as percentages are passed over, and the rest is
    // held between 0 and 31,680 twips, which is 1,584 pt.
    auto side = [&](const char* name, const char* other) -> std::optional<double> {
        pugi::xml_node n = child(mar, name);
        if (!n && other) n = child(mar, other);
        if (auto v = attr_number(n, "w"); v && attr_text(n, "type") != "pct") return twips_to_pt(std::clamp(*v, 0.0, 31680.0));
        return std::nullopt;
    };
    take(t.pad_left, side("left", "start"));
    take(t.pad_right, side("right", "end"));
    take(t.pad_top, side("top", nullptr));
    take(t.pad_bottom, side("bottom", nullptr));
}

// One side of a w:pBdr, w:tblBorders or w:tcBorders: "nil" and "none" are
// no line; sizes are in eighths of a point, the paragraph's gap in points.
std::optional<BorderLine> border_line(const pugi::xml_node& n) {
    if (!n) return std::nullopt;
    BorderLine line;
    const auto val = attr_text(n, "val");
    // A side element without a value counts as no line too. It is returned as a line marked
    // `none`, not as nothing, because nothing would let an inherited line through.
    if (val.empty() || val == "nil" || val == "none") {
        line.none = true;
        return line;
    }
    line.color = parse_hex_color(attr_text(n, "color")).value_or(Color{});
    // A size of 12 is 1.5 pt, and a side without a size gets 4, or 0.5 pt. The limits apply before
    // a double line is made three times as wide, so a double line of size 4 comes to 1.5 pt.
    line.width = std::clamp(attr_number(n, "sz").value_or(4) / 8.0, 0.25, 12.0);
    if (val == "double") line.width *= 3;
    line.space = std::clamp(attr_number(n, "space").value_or(0), 0.0, 31.0);
    return line;
}

BorderSides border_sides(const pugi::xml_node& n) {
    BorderSides b;
    if (!n) return b;
    b.top = border_line(child(n, "top"));
    b.bottom = border_line(child(n, "bottom"));
    b.left = border_line(child(n, "left"));
    // "start" and "end" are read only where "left" and "right" are absent, so a side given under
    // both names keeps the older one.
    if (!b.left) b.left = border_line(child(n, "start"));
    b.right = border_line(child(n, "right"));
    if (!b.right) b.right = border_line(child(n, "end"));
    return b;
}

// Used for a style's tblPr and for the table's own, so that both can be merged as the same type.
// The inner lines are read here because border_sides knows the four outer sides only.
TableProps table_props(const pugi::xml_node& tblpr) {
    TableProps t;
    if (!tblpr) return t;
    if (pugi::xml_node b = child(tblpr, "tblBorders")) {
        t.lines.outer = border_sides(b);
        t.lines.inside_h = border_line(child(b, "insideH"));
        t.lines.inside_v = border_line(child(b, "insideV"));
    }
    read_margins(child(tblpr, "tblCellMar"), t);
    return t;
}

// What one source says about text. Family and size come in several forms because one run can mix
// scripts that are set in different fonts; as in ParaProps, an unset field leaves the lower
// layer's value alone.
struct RunProps {
    std::optional<std::string> family;
    std::optional<double> size;
    std::optional<std::string> cs_family;  // of right-to-left and other complex scripts
    std::optional<double> cs_size;
    std::optional<std::string> ea_family;  // of Chinese, Japanese and Korean
    std::optional<bool> bold, italic, underline, strike;
    // 1 raises, -1 lowers and 0 is the normal line. A given 0 differs from an unset value: it
    // cancels a raised or lowered position that a style gives.
    std::optional<int> baseline;
    std::optional<Color> color, highlight;
};

// Lays `b` over `a`. A field added to ParaProps needs its line here as well, or styles and list
// levels would silently fail to pass it on.
void merge(ParaProps& a, const ParaProps& b) {
    take(a.align, b.align);
    take(a.before, b.before);
    take(a.after, b.after);
    take(a.left, b.left);
    take(a.right, b.right);
    take(a.first, b.first);
    take(a.line, b.line);
    take(a.keep_next, b.keep_next);
    take(a.keep_lines, b.keep_lines);
    take(a.widow_control, b.widow_control);
    take(a.break_before, b.break_before);
    take(a.contextual, b.contextual);
    take(a.bidi, b.bidi);
    take_sides(a.borders, b.borders);
    take(a.num_id, b.num_id);
    take(a.ilvl, b.ilvl);
    take(a.shading, b.shading);
}

// The counterpart for text; a new field of RunProps has to be added here and in to_style to reach
// the page.
void merge(RunProps& a, const RunProps& b) {
    take(a.family, b.family);
    take(a.size, b.size);
    take(a.cs_family, b.cs_family);
    take(a.cs_size, b.cs_size);
    take(a.ea_family, b.ea_family);
    take(a.bold, b.bold);
    take(a.italic, b.italic);
    take(a.underline, b.underline);
    take(a.strike, b.strike);
    take(a.baseline, b.baseline);
    take(a.color, b.color);
    take(a.highlight, b.highlight);
}

std::optional<Color> highlight_color(std::string_view name) {
    // Built once, on first use. The keys are views of string literals, which outlive the map.
    static const std::map<std::string_view, Color> colors = {
        {"yellow", {1, 1, 0}},      {"green", {0, 1, 0}},        {"cyan", {0, 1, 1}},      {"magenta", {1, 0, 1}},
        {"blue", {0, 0, 1}},        {"red", {1, 0, 0}},          {"darkBlue", {0, 0, .5}}, {"darkCyan", {0, .5, .5}},
        {"darkGreen", {0, .5, 0}},  {"darkMagenta", {.5, 0, .5}}, {"darkRed", {.5, 0, 0}},  {"darkYellow", {.5, .5, 0}},
        {"darkGray", {.5, .5, .5}}, {"lightGray", {.75, .75, .75}}, {"black", {0, 0, 0}},   {"white", {1, 1, 1}},
    };
    if (auto it = colors.find(name); it != colors.end()) return it->second;
    return std::nullopt;
}

// One level of a list: how its number is written, the text around the number, where counting
// begins, and the formatting it brings along. In the text "%1" stands for the number of the first
// level, "%2" for that of the second.
struct Level {
    std::string format = "decimal";
    std::string text = "%1.";
    int start = 1;
    ParaProps para;
    RunProps run;
};

// Reads one package into the layout document, for a single call of read(). The loaders fill fonts,
// styles and list levels; the walk over the body then turns paragraphs and tables into blocks.
// Several members describe the place the walk has reached, such as table_style_, floats_,
// column_break_first_ and in_frame_. Paragraphs are read recursively (cells, text boxes, notes,
// frames), so code that goes into such a container has to set up or put aside the members that
// would leak from one level into the other.
class DocxReader {
public:
    explicit DocxReader(Package pkg) : pkg_(std::move(pkg)) {}

    std::expected<ReadResult, OfficeConvertError> read() {
        main_part_ = main_document_part();
        if (!pkg_.has(main_part_))
            return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "no word/document.xml in the package"});
        // The loaders find their parts by relationship type in rels_, so it must be filled before
        // they run.
        rels_ = pkg_.relationships(main_part_);
        // The theme comes before styles and numbering: both call run_props, which replaces a
        // reference to a theme font by the name load_theme has stored. In another order those
        // names would still be empty.
        TRY(load_theme());
        TRY(load_styles());
        TRY(load_numbering());
        // Settings only refine the layout, so unlike the loaders above this one cannot fail the
        // whole conversion.
        load_compat_mode();
        auto doc = TRY(pkg_.xml(main_part_));
        const pugi::xml_node body = child((doc)->document_element(), "body");
        if (!body) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "word/document.xml has no body"});

        result_.doc.gaps_above = true;
        // Blocks gather here until the section's properties turn up, because the format writes
        // them after the content they apply to.
        Section current;
        bool last_section_given = false;
        for (pugi::xml_node n : body.children()) {
            const auto name = local_name(n);
            if (name == "p") {
                // Properties inside a paragraph close the section that this paragraph belongs to;
                // the last section's properties stand directly in the body.
                const pugi::xml_node sect = child(child(n, "pPr"), "sectPr");
                // A paragraph that only holds the section's properties marks
                // where the section ends and takes no line, unless the section
                // begins with a table: then the office suite keeps it.
                const bool bare = sect &&
                                  !(!current.body.empty() && std::holds_alternative<Table>(current.body.front().item)) &&
                                  std::none_of(n.children().begin(), n.children().end(), [](const pugi::xml_node& c) {
                                      const auto cn = local_name(c);
                                      return cn != "pPr" && cn != "bookmarkStart" && cn != "bookmarkEnd";
                                  });
                if (!bare) read_paragraph(n, current.body, rels_, main_part_);
                if (sect) {
                    // Comes after the paragraph has been read, so the paragraph still belongs to
                    // the section it ends.
                    apply_section(sect, current);
                    // `current` stays the same object for the next section, so the address of its
                    // body stays the same too. An entry left here would describe a paragraph that
                    // has moved away with the finished section.
                    last_paragraph_.clear();
                    result_.doc.sections.push_back(std::move(current));
                    current = Section{};
                }
            } else if (name == "tbl") {
                current.body.push_back(Block{read_table(n, rels_, main_part_)});
            } else if (name == "sectPr") {
                apply_section(n, current);
                last_section_given = true;
            } else if (name == "sdt") {
                // A content control is transparent: the paragraphs and tables directly in it are
                // read as if they stood in the body.
                for (pugi::xml_node c : child(n, "sdtContent").children()) {
                    if (local_name(c) == "p") read_paragraph(c, current.body, rels_, main_part_);
                    else if (local_name(c) == "tbl") current.body.push_back(Block{read_table(c, rels_, main_part_)});
                }
            } else if (name != "bookmarkStart" && name != "bookmarkEnd" && name != "proofErr") {
                result_.warnings.push_back(unsupported("document", std::string(n.name())));
            }
        }
        if (!endnotes_.empty()) {
            // Endnotes close the document, under a short rule.
            Section& last = current.body.empty() && !result_.doc.sections.empty() ? result_.doc.sections.back() : current;
            // An empty paragraph whose top border is the rule. When nothing follows the last
            // section break, it goes to the end of that section instead of opening a new one.
            Paragraph rule;
            rule.space_before = 12;
            // Two thirds of the text width are indented away, so the rule is one third long: on a
            // 612 pt page with 72 pt margins the text is 468 pt wide, the indent 312 pt and the
            // rule 156 pt. The max keeps the indent from going negative.
            rule.indent_right = std::max(0.0, (last.page.width - last.page.margin_left - last.page.margin_right) * 2 / 3);
            rule.borders.top = BorderLine{Color{}, 0.5, 0, false};
            RunStyle tiny;
            // An empty run of 2 pt keeps the line below the rule low; with no run of its own the
            // paragraph would have no such small size to go by.
            tiny.size_pt = 2;
            rule.runs.push_back(Run{"", tiny, false});
            last.body.push_back(Block{std::move(rule)});
            for (Block& b : endnotes_) last.body.push_back(std::move(b));
        }
        // A last section that holds nothing but starts a page of its own
        // still makes that page, as the office suite prints it.
        if (current.body.empty() && last_section_given && current.new_page && !result_.doc.sections.empty())
            current.body.push_back(Block{Paragraph{}});
        // A trailing section without blocks is dropped, unless it would be the only one: the
        // result has at least one section even for an empty body.
        if (!current.body.empty() || result_.doc.sections.empty()) result_.doc.sections.push_back(std::move(current));
        return std::move(result_);
    }

private:
    std::string main_document_part() {
        // An empty source name asks for the package's own relationships, which name the main part.
        // The usual path is the fallback when none of them does.
        for (const auto& [id, rel] : pkg_.relationships(""))
            if (rel.type == "officeDocument") return rel.target;
        return "word/document.xml";
    }

    std::expected<void, OfficeConvertError> load_theme() {
        for (const auto& [id, rel] : rels_) {
            if (rel.type != "theme") continue;
            auto doc = TRY(pkg_.xml(rel.target));
            // Matching on local names makes the query independent of the namespace prefix a
            // program chose. The nodes found are the children of the font scheme, of which the
            // major and minor fonts are used below.
            for (pugi::xpath_node xn : (doc)->select_nodes("//*[local-name()='fontScheme']/*")) {
                const pugi::xml_node n = xn.node();
                // pugixml answers for an absent element or attribute with an empty text, so a
                // theme without one of these faces gives an empty name, not an error.
                const std::string face = child(n, "latin").attribute("typeface").value();
                const std::string cs = child(n, "cs").attribute("typeface").value();
                // A theme that names no East Asian face measures such text
                // by its Latin face, as the office suite does.
                std::string ea = child(n, "ea").attribute("typeface").value();
                if (ea.empty()) ea = face;
                if (local_name(n) == "majorFont") major_font_ = face, major_cs_font_ = cs, major_ea_font_ = ea;
                if (local_name(n) == "minorFont") minor_font_ = face, minor_cs_font_ = cs, minor_ea_font_ = ea;
            }
        }
        return {};
    }

    std::expected<void, OfficeConvertError> load_styles() {
        std::string part;
        for (const auto& [id, rel] : rels_)
            if (rel.type == "styles") part = rel.target;
        // A document without a styles part is valid; its paragraphs then rest on the built-in
        // defaults alone.
        if (part.empty()) return {};
        auto doc = TRY(pkg_.xml(part));
        const pugi::xml_node root = (doc)->document_element();
        if (pugi::xml_node defaults = child(root, "docDefaults")) {
            default_run_ = run_props(child(child(defaults, "rPrDefault"), "rPr"));
            default_para_ = para_props(child(child(defaults, "pPrDefault"), "pPr"));
        }
        for (pugi::xml_node s : root.children()) {
            if (local_name(s) != "style") continue;
            Style st;
            // Only the id is kept. The chain is followed when a style is used, so a style may
            // stand in the file before the one it is based on.
            st.based_on = attr_text(child(s, "basedOn"), "val");
            st.para = para_props(child(s, "pPr"));
            st.run = run_props(child(s, "rPr"));
            st.table = table_props(child(s, "tblPr"));
            for (pugi::xml_node part : s.children()) {
                if (local_name(part) != "tblStylePr") continue;
                // Parts are kept by their type, such as "firstRow" or "band1Horz", the names
                // cell_part asks for. Two entries of the same type share one slot, and the later
                // one replaces what it sets.
                CellPart& cp = st.parts[std::string(attr_text(part, "type"))];
                cp.para = para_props(child(part, "pPr"));
                cp.run = run_props(child(part, "rPr"));
                const pugi::xml_node tcpr = child(part, "tcPr");
                if (pugi::xml_node shd = child(tcpr, "shd")) cp.fill = parse_hex_color(attr_text(shd, "fill"));
                cp.borders = border_sides(child(tcpr, "tcBorders"));
            }
            const std::string id(attr_text(s, "styleId"));
            const auto is_default = attr_text(s, "default");
            // Remembered for paragraphs and tables that name no style: read_paragraph and
            // read_table put these ids in.
            if (is_default == "1" || is_default == "true") {
                if (attr_text(s, "type") == "paragraph") default_para_style_ = id;
                if (attr_text(s, "type") == "table") default_table_style_ = id;
            }
            styles_[id] = std::move(st);
        }
        return {};
    }

    void load_compat_mode() {
        for (const auto& [id, rel] : rels_) {
            if (rel.type != "settings") continue;
            auto doc = pkg_.xml(rel.target);
            // Settings that cannot be read leave the defaults of the members in place.
            if (!doc) return;
            for (pugi::xml_node n : child((*doc)->document_element(), "compat").children()) {
                // The value decides about table placement: below 15, read_table moves a table out
                // by its cell margin. An entry without a number counts as 12, the same as no
                // entry.
                if (local_name(n) == "compatSetting" && attr_text(n, "name") == "compatibilityMode")
                    compat_mode_ = static_cast<int>(attr_number(n, "val").value_or(12));
                if (local_name(n) == "compatSetting" && attr_text(n, "name") == "overrideTableStyleFontSizeAndJustification")
                    override_table_size_align_ = attr_text(n, "val") == "1" || attr_text(n, "val") == "true";
                if (local_name(n) == "noLeading" && on_off(n)) result_.doc.line_gaps = false;
            }
        }
    }

    std::expected<void, OfficeConvertError> load_numbering() {
        std::string part;
        for (const auto& [id, rel] : rels_)
            if (rel.type == "numbering") part = rel.target;
        if (part.empty()) return {};
        auto doc = TRY(pkg_.xml(part));
        const pugi::xml_node root = (doc)->document_element();
        // Numbering has two steps: an abstract definition holds the levels, and a numbered
        // instance points to one. Paragraphs name the instance, so the abstract definitions are
        // needed during this function only.
        std::map<int, std::map<int, Level>> abstract;
        for (pugi::xml_node a : root.children()) {
            if (local_name(a) != "abstractNum") continue;
            const int aid = static_cast<int>(attr_number(a, "abstractNumId").value_or(-1));
            for (pugi::xml_node l : a.children()) {
                if (local_name(l) != "lvl") continue;
                Level lv;
                lv.format = attr_text(child(l, "numFmt"), "val");
                // Reading the attribute has overwritten the default of Level, so an absent format
                // must be put back by hand. An absent text is left empty, which makes a label
                // without characters, except for bullets, where list_label puts in a round one.
                if (lv.format.empty()) lv.format = "decimal";
                lv.text = attr_text(child(l, "lvlText"), "val");
                lv.start = static_cast<int>(attr_number(child(l, "start"), "val").value_or(1));
                lv.para = para_props(child(l, "pPr"));
                lv.run = run_props(child(l, "rPr"));
                abstract[aid][static_cast<int>(attr_number(l, "ilvl").value_or(0))] = lv;
            }
        }
        // A second pass, so that an instance finds its definition wherever that stands in the
        // part.
        for (pugi::xml_node n : root.children()) {
            if (local_name(n) != "num") continue;
            const int nid = static_cast<int>(attr_number(n, "numId").value_or(-1));
            const int aid = static_cast<int>(attr_number(child(n, "abstractNumId"), "val").value_or(-1));
            // Two instances of one definition get their own copies here and count separately,
            // since counters_ goes by instance. An instance whose definition is unknown is left
            // out, and its paragraphs get no label.
            if (auto it = abstract.find(aid); it != abstract.end()) numbering_[nid] = it->second;
        }
        return {};
    }

    // Reads a w:pPr wherever it occurs: in the defaults, a style, a table style's part, a list
    // level or a paragraph. An absent node gives properties with nothing set, so callers need not
    // test for it.
    ParaProps para_props(const pugi::xml_node& ppr) {
        ParaProps p;
        if (!ppr) return p;
        if (pugi::xml_node jc = child(ppr, "jc")) {
            const auto v = attr_text(jc, "val");
            // Justification values without a case of their own, "left" and "start" among them, set
            // Left explicitly and so win over an alignment from a style.
            if (v == "center") p.align = Align::Center;
            else if (v == "right" || v == "end") p.align = Align::Right;
            else if (v == "both" || v == "distribute") p.align = Align::Justify;
            else p.align = Align::Left;
        }
        if (pugi::xml_node sp = child(ppr, "spacing")) {
            // Twips are twentieths of a point: 240 gives 12 pt.
            if (auto v = attr_number(sp, "before")) p.before = twips_to_pt(*v);
            if (auto v = attr_number(sp, "after")) p.after = twips_to_pt(*v);
            if (auto v = attr_number(sp, "line")) {
                const auto rule = attr_text(sp, "lineRule");
                // The unit of the number depends on the rule. Without a rule or with "auto" it
                // counts 240ths of a line, so 360 is 1.5 lines; with the other two it is in twips,
                // so the same 360 is 18 pt. The limits keep a line from vanishing or from growing
                // past 1,584 pt, and a rule of another name leaves the spacing unset.
                if (rule.empty() || rule == "auto") p.line = LineRule{LineRule::Multiple, std::clamp(*v / 240.0, 0.1, 10.0)};
                else if (rule == "atLeast") p.line = LineRule{LineRule::AtLeast, std::clamp(twips_to_pt(*v), 0.0, 1584.0)};
                else if (rule == "exact") p.line = LineRule{LineRule::Exact, std::clamp(twips_to_pt(std::abs(*v)), 1.0, 1584.0)};
            }
        }
        if (pugi::xml_node ind = child(ppr, "ind")) {
            if (auto v = attr_number(ind, "left")) p.left = twips_to_pt(*v);
            else if (auto s = attr_number(ind, "start")) p.left = twips_to_pt(*s);
            if (auto v = attr_number(ind, "right")) p.right = twips_to_pt(*v);
            // A hanging indent is a first line that starts further left, so it is kept as a
            // negative number: 360 gives -18 pt. It wins when a first-line indent is given as
            // well.
            if (auto v = attr_number(ind, "hanging")) p.first = -twips_to_pt(*v);
            else if (auto f = attr_number(ind, "firstLine")) p.first = twips_to_pt(*f);
        }
        if (pugi::xml_node k = child(ppr, "keepNext")) p.keep_next = on_off(k);
        if (pugi::xml_node k = child(ppr, "keepLines")) p.keep_lines = on_off(k);
        if (pugi::xml_node w = child(ppr, "widowControl")) p.widow_control = on_off(w);
        if (pugi::xml_node b = child(ppr, "pageBreakBefore")) p.break_before = on_off(b);
        if (pugi::xml_node num = child(ppr, "numPr")) {
            // An id of 0 is stored like the others. It is how a paragraph steps out of the list
            // its style would put it in, and read_paragraph tests for it.
            if (auto v = attr_number(child(num, "numId"), "val")) p.num_id = static_cast<int>(*v);
            if (auto v = attr_number(child(num, "ilvl"), "val")) p.ilvl = static_cast<int>(*v);
        }
        if (pugi::xml_node shd = child(ppr, "shd")) p.shading = parse_hex_color(attr_text(shd, "fill"));
        if (pugi::xml_node c = child(ppr, "contextualSpacing")) p.contextual = on_off(c);
        if (pugi::xml_node b = child(ppr, "bidi")) p.bidi = on_off(b);
        p.borders = border_sides(child(ppr, "pBdr"));
        return p;
    }

    // Reads a w:rPr for styles, list levels and runs alike. Relies on load_theme having run, since
    // references to theme fonts are replaced by names here.
    RunProps run_props(const pugi::xml_node& rpr) {
        RunProps r;
        if (!rpr) return r;
        if (pugi::xml_node f = child(rpr, "rFonts")) {
            // For each kind of script a font given by name is taken first, then the theme's major
            // or minor one. The prefix test covers the several theme names that begin with "major"
            // or "minor". With neither, the family stays unset and is inherited.
            std::string_view face = attr_text(f, "ascii");
            if (face.empty()) face = attr_text(f, "hAnsi");
            const std::string_view theme = attr_text(f, "asciiTheme");
            if (!face.empty()) r.family = std::string(face);
            else if (theme.starts_with("major")) r.family = major_font_;
            else if (theme.starts_with("minor")) r.family = minor_font_;
            const std::string_view cs = attr_text(f, "cs"), cs_theme = attr_text(f, "cstheme");
            if (!cs.empty()) r.cs_family = std::string(cs);
            else if (cs_theme.starts_with("major")) r.cs_family = major_cs_font_;
            else if (cs_theme.starts_with("minor")) r.cs_family = minor_cs_font_;
            const std::string_view ea = attr_text(f, "eastAsia"), ea_theme = attr_text(f, "eastAsiaTheme");
            if (!ea.empty()) r.ea_family = std::string(ea);
            else if (ea_theme.starts_with("major")) r.ea_family = major_ea_font_;
            else if (ea_theme.starts_with("minor")) r.ea_family = minor_ea_font_;
        }
        // Sizes are in half points: 22 gives 11 pt.
        if (auto v = attr_number(child(rpr, "sz"), "val")) r.size = *v / 2.0;
        if (auto v = attr_number(child(rpr, "szCs"), "val")) r.cs_size = *v / 2.0;
        if (pugi::xml_node b = child(rpr, "b")) r.bold = on_off(b);
        if (pugi::xml_node i = child(rpr, "i")) r.italic = on_off(i);
        // The element is not a plain switch: its value names a line style, and "none" is the one
        // that turns an inherited underline off.
        if (pugi::xml_node u = child(rpr, "u")) r.underline = attr_text(u, "val") != "none";
        if (pugi::xml_node s = child(rpr, "strike")) r.strike = on_off(s);
        if (pugi::xml_node va = child(rpr, "vertAlign")) {
            const auto v = attr_text(va, "val");
            r.baseline = v == "superscript" ? 1 : v == "subscript" ? -1 : 0;
        }
        if (pugi::xml_node c = child(rpr, "color")) {
            // A colour that does not parse leaves the field unset, so the inherited colour stays.
            if (auto col = parse_hex_color(attr_text(c, "val"))) r.color = col;
        }
        if (pugi::xml_node h = child(rpr, "highlight")) r.highlight = highlight_color(attr_text(h, "val"));
        if (pugi::xml_node shd = child(rpr, "shd")) {
            if (auto col = parse_hex_color(attr_text(shd, "fill"))) r.highlight = col;
        }
        return r;
    }

    // What a table style gives one kind of its cells: the first row,
    // banded rows, the last column...
    struct CellPart {
        ParaProps para;
        RunProps run;
        std::optional<Color> fill;
        BorderSides borders;
    };
    using CellParts = std::map<std::string, CellPart, std::less<>>;

    // Lays part `b` over part `a`; a fill or side that `b` lacks stays as `a` has it.
    static void merge_part(CellPart& a, const CellPart& b) {
        merge(a.para, b.para);
        merge(a.run, b.run);
        if (b.fill) a.fill = b.fill;
        take_sides(a.borders, b.borders);
    }

    static void merge_parts(CellParts& into, const CellParts& from) {
        // Indexing creates an empty part for a type seen for the first time. A style can therefore
        // change just the font of its base's first row and keep that row's fill.
        for (const auto& [type, part] : from) merge_part(into[type], part);
    }

    struct Style {
        // A style as it is written, without what it inherits; style_chain and table_chain add that
        // when the style is used.
        std::string based_on;
        ParaProps para;
        RunProps run;
        TableProps table;
        CellParts parts;
    };

    // A style over the styles it is based on; `stop` and what it is based
    // on are left out.
    void style_chain(const std::string& id, ParaProps& para, RunProps& run, int depth = 0,
                     std::string_view stop = {}) {
        auto it = styles_.find(id);
        // An unknown id changes nothing. The depth bound ends a chain after 17 styles, which also
        // stops styles that are based on each other in a circle.
        if (it == styles_.end() || depth > 16 || (!stop.empty() && id == stop)) return;
        // The base is merged first, so the style nearest to the paragraph has the last word.
        if (!it->second.based_on.empty()) style_chain(it->second.based_on, para, run, depth + 1, stop);
        merge(para, it->second.para);
        merge(run, it->second.run);
    }

    // A table style with its bases already merged in. read_table also makes one per cell, with the
    // cell's part laid over paragraph and run properties, and read_paragraph takes those from
    // table_style_.
    struct TableStyle {
        TableProps table;
        ParaProps para;
        RunProps run;
        CellParts parts;
    };

    void table_chain(const std::string& id, TableStyle& into, int depth = 0) {
        auto it = styles_.find(id);
        if (it == styles_.end() || depth > 16) return;
        // Base first, as in style_chain, with the parts merged by type as well.
        if (!it->second.based_on.empty()) table_chain(it->second.based_on, into, depth + 1);
        merge(into.table, it->second.table);
        merge(into.para, it->second.para);
        merge(into.run, it->second.run);
        merge_parts(into.parts, it->second.parts);
    }

    // The parts of the table style that apply to a cell, by the table's
    // look (which of first and last row and column, and which bands, it
    // shows), in the order later ones win: bands, columns, rows.
    static CellPart cell_part(const TableStyle& style, unsigned look, size_t row, size_t rows, size_t col,
                              size_t span, size_t cols) {
        // The two band bits work the other way round from the rest: when set, they switch the
        // bands off.
        const bool first_row = look & 0x0020, last_row = look & 0x0040, first_col = look & 0x0080,
                   last_col = look & 0x0100, row_bands = !(look & 0x0200), col_bands = !(look & 0x0400);
        CellPart part;
        auto add = [&](std::string_view type) {
            if (auto it = style.parts.find(type); it != style.parts.end()) merge_part(part, it->second);
        };
        // Bands are counted from the first row or column that is not a heading. With a heading
        // row, row 1 gives (1 - 1) % 2 = 0 and gets band1Horz, and row 2 gets band2Horz; without
        // one, row 0 is already band1Horz. The heading itself gets no band.
        if (col_bands && !(first_col && col == 0)) add((col - (first_col ? 1 : 0)) % 2 == 0 ? "band1Vert" : "band2Vert");
        if (row_bands && !(first_row && row == 0)) add((row - (first_row ? 1 : 0)) % 2 == 0 ? "band1Horz" : "band2Horz");
        if (first_col && col == 0) add("firstCol");
        // The cell's span counts, so a merged cell that reaches the right edge is in the last
        // column too: in a grid of 4, a cell at column 2 with a span of 2.
        if (last_col && col + span >= cols) add("lastCol");
        if (first_row && row == 0) add("firstRow");
        if (last_row && row + 1 == rows) add("lastRow");
        return part;
    }

    // w:tblLook as bits (its hex value, then its named flags); without
    // one, the first row and column are shown with row bands.
    static unsigned table_look(const pugi::xml_node& look) {
        // 0x04A0 is 0x0020 + 0x0080 + 0x0400: first row, first column and no column bands.
        unsigned bits = 0x04A0;
        if (!look) return bits;
        // strtoul needs a terminated string, which a view does not promise, hence the copy.
        if (const auto v = attr_text(look, "val"); !v.empty()) bits = static_cast<unsigned>(std::strtoul(std::string(v).c_str(), nullptr, 16));
        const std::pair<std::string_view, unsigned> flags[] = {{"firstRow", 0x0020},   {"lastRow", 0x0040},
                                                               {"firstColumn", 0x0080}, {"lastColumn", 0x0100},
                                                               {"noHBand", 0x0200},    {"noVBand", 0x0400}};
        for (const auto& [name, bit] : flags) {
            // A named flag outranks the same bit of the hex value in both directions; an absent
            // one leaves the bit as it is.
            const auto v = attr_text(look, name);
            if (v == "1" || v == "true" || v == "on") bits |= bit;
            else if (v == "0" || v == "false" || v == "off") bits &= ~bit;
        }
        return bits;
    }

    // The point where "not given" ends: once the layers are merged, what is still unset becomes a
    // plain value, such as 10 pt for the size, an empty family or 0 for the complex script size.
    // The two colours stay optional.
    static RunStyle to_style(const RunProps& r) {
        RunStyle s;
        s.family = r.family.value_or("");
        s.size_pt = r.size.value_or(10);
        s.cs_family = r.cs_family.value_or("");
        s.cs_size_pt = r.cs_size.value_or(0);
        s.ea_family = r.ea_family.value_or("");
        s.bold = r.bold.value_or(false);
        s.italic = r.italic.value_or(false);
        s.underline = r.underline.value_or(false);
        s.strike = r.strike.value_or(false);
        s.baseline = r.baseline.value_or(0);
        s.color = r.color;
        s.highlight = r.highlight;
        return s;
    }

    // Moves the counters on by one paragraph and returns its label, so it must be called once for
    // each list paragraph and in document order. Paragraphs at levels 0, 0, 1, 1, 0, 1 with starts
    // of 1 count 1, 2, then 1, 2 below it, then 3, and again 1 below that.
    std::string list_label(int num_id, int ilvl, const Level& lv) {
        auto& counters = counters_[num_id];
        if (counters.size() <= static_cast<size_t>(ilvl)) counters.resize(static_cast<size_t>(ilvl) + 1, 0);
        // 0 marks a level that has not counted yet; it takes the level's start value, and later
        // paragraphs add one.
        counters[static_cast<size_t>(ilvl)] = counters[static_cast<size_t>(ilvl)] == 0
                                                  ? lv.start
                                                  : counters[static_cast<size_t>(ilvl)] + 1;
        // A paragraph at one level ends the lists below it, so their next paragraph begins again
        // at the start value.
        for (size_t deeper = static_cast<size_t>(ilvl) + 1; deeper < counters.size(); ++deeper) counters[deeper] = 0;
        // The counters have moved on even for bullets and unnumbered levels. A bullet's character
        // is translated with the level's font in mind, since in a symbol font its code means
        // another sign.
        if (lv.format == "bullet") return lv.text.empty() ? "\u2022" : symbol_font_text(lv.run.family.value_or(""), lv.text);
        if (lv.format == "none") return "";
        std::string out;
        const auto& levels = numbering_[num_id];
        for (size_t i = 0; i < lv.text.size(); ++i) {
            // A percent sign and a digit from 1 to 9 stand for that level's number: with the
            // counters at 3 and 1, "%1.%2" gives "3.1". Other characters, a lone percent sign
            // included, are copied byte by byte, which keeps UTF-8 sequences whole.
            if (lv.text[i] == '%' && i + 1 < lv.text.size() && lv.text[i + 1] >= '1' && lv.text[i + 1] <= '9') {
                const int level = lv.text[i + 1] - '1';
                const int value = static_cast<size_t>(level) < counters.size() ? counters[static_cast<size_t>(level)] : 0;
                std::string fmt_name = "decimal";
                // Each number is written in the format of its own level, not of the level the
                // label belongs to, so a roman chapter number stays roman in "II.3".
                if (auto it = levels.find(level); it != levels.end()) fmt_name = it->second.format;
                // A level above that has not counted yet holds 0 and is shown as 1; a list may
                // begin directly at a deeper level.
                out += format_number(std::max(value, 1), fmt_name);
                ++i;
            } else {
                out += lv.text[i];
            }
        }
        return out;
    }

    static std::string format_number(int n, std::string_view format) {
        if (format == "lowerLetter") return letter_number(n, false);
        if (format == "upperLetter") return letter_number(n, true);
        if (format == "lowerRoman") return roman_number(n, false);
        if (format == "upperRoman") return roman_number(n, true);
        // Formats without a case here are written as decimal numbers.
        return std::to_string(n);
    }

    // Whether the first letter of the runs is of a right-to-left script.
    static bool starts_right_to_left(const std::vector<Run>& runs) {
        for (const Run& r : runs)
            for (char32_t c : decode_utf8(r.text)) {
                if (complex_script(c)) return true;
                // An ASCII letter, or a character from U+00C0 on that is not of a complex script,
                // settles the matter as left-to-right. Digits, punctuation and the signs below
                // U+00C0 say nothing about direction and are passed over.
                if (c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : c >= 0x00C0) return false;
            }
        return false;
    }

    // A framed paragraph stands in its frame, placed on the page apart from
    // the text; the paragraphs after it with the same frame share it.
    void read_framed(const pugi::xml_node& p, const pugi::xml_node& frame, std::vector<Block>& out,
                     const Relationships& rels, const std::string& part) {
        // Two paragraphs share a frame when all attributes of their framePr agree, so the
        // attributes joined into one text serve as the key.
        std::string key;
        for (pugi::xml_attribute a : frame.attributes()) key += fmt::format("{}={};", a.name(), a.value());
        // The last frame can be continued only if it is still the last block of the same list; a
        // paragraph in between starts a new one. The index test comes before out.back(), which
        // must not be called on an empty list.
        const bool same = last_frame_.out == &out && last_frame_.index + 1 == out.size() && last_frame_.key == key &&
                          std::holds_alternative<Floating>(out.back().item);
        if (!same) {
            out.push_back(Block{frame_place(frame)});
            last_frame_ = {&out, out.size() - 1, std::move(key)};
        }
        auto& content = std::get<Floating>(out.back().item).content;
        // Keeps read_paragraph from sending the same paragraph back here without end.
        in_frame_ = true;
        read_paragraph(p, content, rels, part);
        in_frame_ = false;
        // The content lies inside a block of `out`, which moves when that list grows, so its
        // address must not stay behind as a key.
        last_paragraph_.erase(&content);
    }

    // Where a frame stands: offsets or alignments from the page, the
    // margins or the text; a frame without a height is as high as its text.
    Floating frame_place(const pugi::xml_node& frame) const {
        Floating f;
        // Frames have no inner margin of their own; the text starts at the frame's edge.
        f.inset_l = f.inset_r = f.inset_t = f.inset_b = 0;
        f.w = twips_to_pt(std::clamp(attr_number(frame, "w").value_or(0), 0.0, 31680.0));
        f.h = twips_to_pt(std::clamp(attr_number(frame, "h").value_or(0), 0.0, 31680.0));
        f.fit_width = f.w <= 0;
        // A height alone is a minimum, and the frame still grows with its text. It is fixed only
        // with the rule "exact" and a height above 0.
        f.fit_height = attr_text(frame, "hRule") != "exact" || f.h <= 0;
        auto from = [](std::string_view v) {
            return v == "page" ? Floating::From::Page : v == "margin" ? Floating::From::Margin : Floating::From::Paragraph;
        };
        f.from_x = from(attr_text(frame, "hAnchor"));
        // Anything but page and margin means the text, which is the column across the page and the
        // paragraph down it.
        if (f.from_x == Floating::From::Paragraph) f.from_x = Floating::From::Column;
        f.from_y = from(attr_text(frame, "vAnchor"));
        f.x = twips_to_pt(std::clamp(attr_number(frame, "x").value_or(0), -31680.0, 31680.0));
        f.y = twips_to_pt(std::clamp(attr_number(frame, "y").value_or(0), -31680.0, 31680.0));
        const std::string_view xa = attr_text(frame, "xAlign"), ya = attr_text(frame, "yAlign");
        // "outside" is taken as the right and "inside" as the left, without regard to odd or even
        // pages. An alignment that is given is set besides the offset read above.
        if (!xa.empty()) f.align_x = xa == "center" ? Align::Center : xa == "right" || xa == "outside" ? Align::Right : Align::Left;
        if (!ya.empty() && ya != "inline")
            f.align_y = ya == "center" ? Anchor::Middle : ya == "bottom" || ya == "outside" ? Anchor::Bottom : Anchor::Top;
        const std::string_view wrap = attr_text(frame, "wrap");
        // With "notBeside" the text goes on below the frame. A frame that says nothing about
        // wrapping has the text flow around it.
        f.push_text = wrap == "notBeside";
        f.wraps = wrap.empty() || wrap == "around" || wrap == "tight" || wrap == "through" || wrap == "auto";
        f.gap_l = f.gap_r = twips_to_pt(std::clamp(attr_number(frame, "hSpace").value_or(0), 0.0, 31680.0));
        f.gap_t = f.gap_b = twips_to_pt(std::clamp(attr_number(frame, "vSpace").value_or(0), 0.0, 31680.0));
        return f;
    }

    // Reads one w:p into `out`. Its properties are stacked from the document defaults, the table
    // style, the paragraph style's chain, the list level and the paragraph's own formatting.
    // read_runs then fills in the text and collects pictures and breaks in `after` and anchored
    // drawings in floats_. What reaches `out` is decided at the end: a lone page break, or else a
    // column break, the drawings, the paragraph unless it holds pictures only, and the blocks of
    // `after`, in that order.
    void read_paragraph(const pugi::xml_node& p, std::vector<Block>& out, const Relationships& rels,
                        const std::string& part) {
        ParaProps pp = default_para_;
        RunProps base_run = default_run_;
        const pugi::xml_node ppr = child(p, "pPr");
        // Frames inside a table or inside another frame are not placed apart; their paragraphs are
        // read like others.
        if (const pugi::xml_node frame = child(ppr, "framePr"); frame && !in_frame_ && !table_style_) {
            read_framed(p, frame, out, rels, part);
            return;
        }
        std::string style_id(attr_text(child(ppr, "pStyle"), "val"));
        if (style_id.empty()) style_id = default_para_style_;
        if (table_style_) {
            // In a table, the table style's paragraph and run properties come
            // over the document's defaults, under the paragraph's style chain;
            // save that the default paragraph style's size of 11 or 12 pt and
            // its left alignment give way to the table style's, unless the
            // settings ask otherwise, as the office suite reads them.
            ParaProps chain_para;
            RunProps chain_run;
            // The chain is collected on its own first, because two of its values may have to be
            // dropped before it goes over the table style.
            style_chain(style_id, chain_para, chain_run);
            if (style_id == default_para_style_ && !override_table_size_align_) {
                // With 11 pt in the default style and 9 pt in the table style, the cell's text is
                // set in 9 pt. A default style of 10 pt would keep its 10, and so would text in
                // another paragraph style.
                if (chain_run.size && (*chain_run.size == 11 || *chain_run.size == 12) && table_style_->run.size)
                    chain_run.size.reset();
                if (chain_para.align == Align::Left && table_style_->para.align) chain_para.align.reset();
            }
            merge(pp, table_style_->para);
            merge(base_run, table_style_->run);
            merge(pp, chain_para);
            merge(base_run, chain_run);
        } else {
            style_chain(style_id, pp, base_run);
        }
        merge(pp, para_props(ppr));

        Paragraph para;
        const Level* level = nullptr;
        // The paragraph's own properties are merged by now, so a list may come from the style or
        // from the paragraph, and an own id of 0 switches the style's list off. An unknown list or
        // level leaves an ordinary paragraph without a label.
        if (pp.num_id && *pp.num_id != 0) {
            const int ilvl = pp.ilvl.value_or(0);
            if (auto it = numbering_.find(*pp.num_id); it != numbering_.end()) {
                if (auto lit = it->second.find(ilvl); lit != it->second.end()) {
                    level = &lit->second;
                    // The level's indents go over the style's but under the paragraph's own, which
                    // `pp` already holds. They are therefore laid over the level once more before
                    // the merge: with 36 pt from the level and 18 pt given directly, the indent is
                    // 18 pt.
                    ParaProps with_level = level->para;
                    merge(with_level, para_props(ppr));
                    merge(pp, with_level);
                    para.label = list_label(*pp.num_id, ilvl, *level);
                    // The label follows the paragraph's text properties, not those of its first
                    // run, with the level's own laid over them.
                    RunProps label_run = base_run;
                    merge(label_run, level->run);
                    para.label_style = to_style(label_run);
                    // A level's own font is mostly a symbol font for its bullet.
                    if (level->run.family) para.label_style.family.clear();
                }
            }
        }
        para.align = pp.align.value_or(Align::Left);
        para.space_before = pp.before.value_or(0);
        para.space_after = pp.after.value_or(0);
        para.indent_left = pp.left.value_or(0);
        para.indent_right = pp.right.value_or(0);
        para.indent_first = pp.first.value_or(0);
        const LineRule line = pp.line.value_or(LineRule{});
        // One rule is spread over three fields: a multiple goes to line_spacing with a line_height
        // of 0, and a height in points to line_height with a line_spacing of 1. An "exact" 18 pt
        // therefore gives 1, 18 and line_exact.
        para.line_spacing = line.kind == LineRule::Multiple ? line.value : 1.0;
        para.line_height = line.kind == LineRule::Multiple ? 0 : line.value;
        para.line_exact = line.kind == LineRule::Exact;
        para.keep_with_next = pp.keep_next.value_or(false);
        para.keep_together = pp.keep_lines.value_or(false);
        // Word processors keep widows and orphans unless told not to.
        para.widow_control = pp.widow_control.value_or(true);
        para.page_break_before = pp.break_before.value_or(false);
        para.shading = pp.shading;
        para.borders = pp.borders;
        if (para.label.empty() && level) para.label.clear();
        // Paragraphs of one style with contextual spacing have no space
        // between them.
        Neighbour& before = last_paragraph_[&out];
        // The first test guards the default index, the largest size_t: adding 1 turns it into 0,
        // which would match an empty list. The second makes sure that no table, picture or break
        // has come in between.
        const bool follows = before.index < out.size() && before.index + 1 == out.size() && before.style == style_id &&
                             std::holds_alternative<Paragraph>(out[before.index].item);
        if (follows) {
            auto& prev = std::get<Paragraph>(out[before.index].item);
            // Each of the two paragraphs gives up its own space only: the one before loses the
            // space below it if it asked for contextual spacing, this one the space above it.
            if (before.contextual) prev.space_after = 0;
            if (pp.contextual.value_or(false)) para.space_before = 0;
        }

        std::vector<Block> after;  // pictures and breaks that follow the text
        // Lives outside the runs because the begin mark, the instruction, the result and the end
        // mark of a field are spread over several of them.
        FieldState field;
        read_runs(p, para, base_run, after, rels, part, field);
        // An empty paragraph's line is as high as its mark's font.
        if (para.runs.empty()) para.runs.push_back(Run{{}, to_style(run_over(base_run, child(ppr, "rPr"))), false});
        // A paragraph that only holds pictures is those pictures, aligned
        // as the paragraph is; it adds no empty line of its own.
        // Spaces and tabs beside a picture make no line of their own.
        const bool has_text = std::any_of(para.runs.begin(), para.runs.end(), [](const Run& r) {
            return r.text.find_first_not_of(" \t") != std::string::npos || r.page_number || r.page_count;
        });
        // Looks at inline pictures and boxes in `after`; anchored drawings wait in floats_ and do
        // not make a paragraph one of pictures only.
        const bool has_picture = std::any_of(after.begin(), after.end(), [](const Block& b) {
            return std::holds_alternative<Picture>(b.item) || std::holds_alternative<Floating>(b.item);
        });
        // A list label counts as content, so a numbered picture keeps its paragraph and its
        // number.
        const bool pictures_only = has_picture && !has_text && para.label.empty();
        // A right-to-left paragraph starts at the right; one whose text begins
        // in a left-to-right script would be set from the left.
        if (pp.bidi.value_or(false) && (para.align == Align::Left || para.align == Align::Right) &&
            !starts_right_to_left(para.runs))
            para.align = para.align == Align::Left ? Align::Right : Align::Left;
        // A paragraph that holds only a page break is that break: the office
        // suite leaves no empty line of it at the top of the next page.
        if (para.page_break_before && !pp.break_before.value_or(false) && !has_text && !has_picture && para.label.empty() &&
            floats_.empty() && !column_break_first_) {
            // Here the flag was set by a w:br in the text, not by the paragraph's properties. A
            // paragraph with pageBreakBefore of its own stays a paragraph even when it is empty.
            out.push_back(Block{PageBreak{}});
            // The next paragraph follows a break now, so it has no neighbour to share contextual
            // spacing with.
            last_paragraph_.erase(&out);
            return;
        }
        for (auto& b : after)
            if (auto* pic = std::get_if<Picture>(&b.item)) {
                pic->align = para.align;
                if (pictures_only) {
                    // Line spacing over single adds its part of a text line
                    // (of the default family, 1.362 times the size) below.
                    const double extra = std::max(0.0, para.line_spacing - 1) * 1.362 * to_style(base_run).size_pt;
                    // The paragraph itself is not added in this case, so its spacing has to move
                    // to the picture. At 1.5 lines and 10 pt the extra below is 0.5 * 1.362 * 10 =
                    // 6.81 pt; single spacing adds nothing.
                    pic->space_before = para.space_before;
                    pic->space_after = para.space_after + extra;
                    // With nothing but spaces beside the picture, the first run that holds some
                    // still tells which font its line has.
                    for (const Run& r : para.runs)
                        if (!r.text.empty() && !pic->line_font) pic->line_font = r.style;
                }
            }
        // Goes out before the anchored drawings, so that they stand in the new column together
        // with their paragraph.
        if (column_break_first_) {
            column_break_first_ = false;
            out.push_back(Block{ColumnBreak{}});
        }
        // Drawings anchored to the paragraph stand before it, where its top is.
        for (Block& f : floats_) out.push_back(std::move(f));
        // Emptied before the next paragraph, which would otherwise show the same drawings again.
        floats_.clear();
        if (!pictures_only) {
            out.push_back(Block{std::move(para)});
            // The index is taken after the push and points at the paragraph just added. Blocks of
            // `after` that follow make it out of date, and the test for a neighbour then fails as
            // it should.
            last_paragraph_[&out] = Neighbour{out.size() - 1, style_id, pp.contextual.value_or(false)};
        }
        last_paragraph_.erase(&after);
        for (auto& b : after) out.push_back(std::move(b));
    }

    // The last paragraph added to a list of blocks, as the next one needs it for contextual
    // spacing. The default index stands for none.
    struct Neighbour {
        size_t index = static_cast<size_t>(-1);
        std::string style;
        bool contextual = false;
    };

    // The fields whose value the pages give: the page's number and the number of pages.
    enum class FieldKind : std::uint8_t { Other, Page, Pages };
    static FieldKind field_kind(std::string_view instr) {
        // The instruction may carry switches: " PAGE \* MERGEFORMAT " is trimmed and cut at its
        // first space to give "PAGE". Upper and lower case do not matter.
        std::string_view name = trim_ascii_space(instr);
        name = name.substr(0, name.find(' '));
        const std::string upper = ascii_upper(name);
        if (upper == "PAGE") return FieldKind::Page;
        if (upper == "NUMPAGES" || upper == "SECTIONPAGES") return FieldKind::Pages;
        return FieldKind::Other;
    }

    // Where the walk stands in a complex field. From "begin" to "separate" the runs hold the
    // instruction, which is gathered and not shown; from there to "end" they hold the stored
    // result, which is shown unless the field is one whose value the pages give.
    struct FieldState {
        int depth = 0;
        bool in_result = false;
        bool page_field = false;
        std::string instr;
    };

    // Goes through the wrappers that may stand around runs, handing down the same paragraph,
    // `after` list and field state, so that their text joins the paragraph as if unwrapped.
    // Elements not named here are passed over; w:del is one of them, so tracked insertions are
    // read and deletions stay out.
    void read_runs(const pugi::xml_node& parent, Paragraph& para, const RunProps& base, std::vector<Block>& after,
                   const Relationships& rels, const std::string& part, FieldState& field) {
        for (pugi::xml_node n : parent.children()) {
            const auto name = local_name(n);
            if (name == "r") {
                read_run(n, para, base, after, rels, part, field);
            } else if (name == "hyperlink" || name == "ins" || name == "smartTag" || name == "customXml" ||
                       name == "fldSimple" || name == "dir" || name == "bdo") {
                if (const FieldKind kind = name == "fldSimple" ? field_kind(attr_text(n, "instr")) : FieldKind::Other;
                    kind != FieldKind::Other) {
                    // The stored result of a simple page field is not used, but the formatting of
                    // its first run is.
                    RunProps rp = base;
                    if (pugi::xml_node r = child(n, "r")) merge(rp, run_props(child(r, "rPr")));
                    // An empty run with a mark: the number is known only when the pages are laid
                    // out.
                    para.runs.push_back(Run{{}, to_style(rp), kind == FieldKind::Page, kind == FieldKind::Pages});
                    continue;
                }
                read_runs(n, para, base, after, rels, part, field);
            } else if (name == "sdt") {
                read_runs(child(n, "sdtContent"), para, base, after, rels, part, field);
            } else if (name == "oMath" || name == "oMathPara") {
                result_.warnings.push_back(unsupported(part, "equation"));
            }
        }
    }

    // A w:rPr's properties, with those of its character style, over `base`.
    RunProps run_over(const RunProps& base, const pugi::xml_node& rpr) {
        RunProps rp = base;
        if (const auto cs = attr_text(child(rpr, "rStyle"), "val"); !cs.empty()) {
            // style_chain fills paragraph properties as well; a character style has no say in
            // those, so they go into a throwaway.
            ParaProps ignored;
            style_chain(std::string(cs), ignored, rp);
        }
        // Direct formatting comes last and wins over the character style.
        merge(rp, run_props(rpr));
        return rp;
    }

    // Reads the children of one w:r in order. Text goes into the paragraph's runs, inline pictures
    // and later breaks into `after`, anchored drawings into floats_ and notes to the paragraph or
    // the end of the document.
    void read_run(const pugi::xml_node& r, Paragraph& para, const RunProps& base, std::vector<Block>& after,
                  const Relationships& rels, const std::string& part, FieldState& field) {
        const RunStyle style = to_style(run_over(base, child(r, "rPr")));
        auto add_text = [&](std::string_view text) {
            // Inside a field, text is held back until its result begins. For page fields the
            // result is held back too, since the mark pushed at "separate" already stands for it.
            if (field.depth > 0 && !field.in_result) return;
            if (field.depth > 0 && field.page_field) return;
            if (!para.runs.empty() && !para.runs.back().page_number &&
                para.runs.back().style.family == style.family && para.runs.back().style.size_pt == style.size_pt &&
                para.runs.back().style.bold == style.bold && para.runs.back().style.italic == style.italic &&
                para.runs.back().style.underline == style.underline && para.runs.back().style.color == style.color &&
                para.runs.back().style.highlight == style.highlight && para.runs.back().style.baseline == style.baseline &&
                para.runs.back().style.strike == style.strike)
                para.runs.back().text += text;
            else
                para.runs.push_back(Run{std::string(text), style, false});
        };
        for (pugi::xml_node n : r.children()) {
            const auto name = local_name(n);
            if (name == "t") {
                add_text(n.text().get());
            } else if (name == "tab" || name == "ptab") {
                add_text("\t");
            } else if (name == "br" || name == "cr") {
                const auto type = attr_text(n, "type");
                // Page marks count as text although their runs are empty, so a break after a page
                // number is not taken for a leading one.
                const bool text_before = std::any_of(para.runs.begin(), para.runs.end(),
                                                     [](const Run& r) { return !r.text.empty() || r.page_number || r.page_count; });
                // A break before any text of its paragraph moves the whole
                // paragraph on: nothing is left behind to fill a page of its own.
                if (type == "page" && !text_before && after.empty()) para.page_break_before = true;
                else if (type == "page") after.push_back(Block{PageBreak{}});
                else if (type == "column" && !text_before && after.empty()) column_break_first_ = true;
                else if (type == "column") after.push_back(Block{ColumnBreak{}});
                else add_text("\n");
            } else if (name == "noBreakHyphen") {
                add_text("\u2011");
            } else if (name == "sym") {
                add_text("\u2022");
            } else if (name == "fldChar") {
                const auto type = attr_text(n, "fldCharType");
                if (type == "begin") {
                    ++field.depth;
                    field.in_result = false;
                    field.instr.clear();
                    field.page_field = false;
                } else if (type == "separate") {
                    field.in_result = true;
                    // The instruction is complete at this point, even when it was split over
                    // several runs, so the field can be classified now.
                    const FieldKind kind = field_kind(field.instr);
                    field.page_field = kind != FieldKind::Other;
                    if (field.page_field) para.runs.push_back(Run{{}, style, kind == FieldKind::Page, kind == FieldKind::Pages});
                } else if (type == "end") {
                    // An end mark without its begin must not take the depth below 0.
                    if (field.depth > 0) --field.depth;
                    field.in_result = false;
                    field.page_field = false;
                }
            } else if (name == "instrText") {
                // Appends, because one instruction may be cut into several pieces.
                field.instr += n.text().get();
            } else if (name == "drawing") {
                read_drawing(n, para, base, after, rels, part);
            } else if (name == "AlternateContent") {
                // The preferred form is read like a run of its own. The fallback holds the same
                // drawing in an older form and is left alone, so nothing appears twice.
                if (pugi::xml_node choice = child(n, "Choice")) read_run(choice, para, base, after, rels, part, field);
            } else if (name == "pict" || name == "object") {
                result_.warnings.push_back(unsupported(part, name == "object" ? "embedded object" : "VML picture"));
            } else if (name == "footnoteReference" || name == "endnoteReference") {
                const bool foot = name == "footnoteReference";
                // Notes are numbered by the order of their references, not by their ids: footnotes
                // as 1, 2, 3 and endnotes as i, ii, iii, each with its own counter for the whole
                // document.
                const int number = ++(foot ? footnote_count_ : endnote_count_);
                const std::string mark = foot ? std::to_string(number) : roman_number(number, false);
                RunStyle raised = style;
                raised.baseline = 1;
                para.runs.push_back(Run{mark, raised, false});
                std::vector<Block> note = read_note(foot, attr_text(n, "id"), mark);
                // The raised mark has been added already, so a reference whose note is not found
                // still shows its number.
                if (note.empty()) continue;
                // A footnote stays with the paragraph that refers to it, for the foot of that
                // page; endnotes wait in endnotes_ until read() puts them behind the text.
                if (foot) para.footnotes.push_back(std::move(note));
                else for (Block& b : note) endnotes_.push_back(std::move(b));
            } else if ((name == "footnoteRef" || name == "endnoteRef") && !note_mark_.empty()) {
                // Inside a note this element stands for the note's own number. note_mark_ is empty
                // outside of notes, and there the element is passed over.
                RunStyle raised = style;
                raised.baseline = 1;
                para.runs.push_back(Run{note_mark_, raised, false});
            }
        }
    }

    // A footnote's or endnote's paragraphs, its own mark shown as `mark`.
    std::vector<Block> read_note(bool foot, std::string_view id, const std::string& mark) {
        std::vector<Block> out;
        std::string note_part;
        for (const auto& [rid, rel] : rels_)
            if (rel.type == (foot ? "footnotes" : "endnotes")) note_part = rel.target;
        if (note_part.empty() || ++note_depth_ > 1) {
            --note_depth_;
            return out;
        }
        auto doc = pkg_.xml(note_part);
        if (doc) {
            // Relationship ids count per part, so pictures in a note have to be looked up in the
            // note part's own list, not in that of the main document.
            const Relationships part_rels = pkg_.relationships(note_part);
            for (pugi::xml_node note : (*doc)->document_element().children()) {
                // Notes with a type are the separator lines and the like that word processors keep
                // in the same part; they are not the text of a reference.
                if (attr_text(note, "id") != id || !attr_text(note, "type").empty()) continue;
                // The note is read while the paragraph that refers to it is still open. That
                // paragraph's mark and its pending column break are therefore put aside here and
                // put back below.
                const std::string outer_mark = std::exchange(note_mark_, mark);
                const bool outer_break = std::exchange(column_break_first_, false);
                for (pugi::xml_node c : note.children()) {
                    if (local_name(c) == "p") read_paragraph(c, out, part_rels, note_part);
                    else if (local_name(c) == "tbl") out.push_back(Block{read_table(c, part_rels, note_part)});
                }
                last_paragraph_.erase(&out);
                note_mark_ = outer_mark;
                column_break_first_ = outer_break;
                break;
            }
        }
        --note_depth_;
        return out;
    }

    // Where an anchored drawing stands: its offsets or alignments and what
    // they are measured from, and how the text goes around it.
    static Floating anchor_place(const pugi::xml_node& anchor, double w, double h) {
        Floating f;
        f.w = w;
        f.h = h;
        const pugi::xml_node ph = child(anchor, "positionH"), pv = child(anchor, "positionV");
        const auto fx = attr_text(ph, "relativeFrom"), fy = attr_text(pv, "relativeFrom");
        // Side margins such as "leftMargin" are treated as the margin as a whole, and whatever
        // else is named, such as "character", as the column.
        f.from_x = fx == "page" ? Floating::From::Page
                   : fx == "margin" || fx.ends_with("Margin") ? Floating::From::Margin
                                                              : Floating::From::Column;
        f.from_y = fy == "page" ? Floating::From::Page
                   : fy == "margin" || fy.ends_with("Margin") ? Floating::From::Margin
                                                              : Floating::From::Paragraph;
        // Position elements hold an alignment or an offset. An absent offset reads as an empty
        // text, which strtod turns into 0.
        if (pugi::xml_node a = child(ph, "align")) {
            const std::string_view v = a.text().get();
            f.align_x = v == "center" ? Align::Center : v == "right" || v == "outside" ? Align::Right : Align::Left;
        } else {
            // Offsets are in EMU, 12,700 to the point: 1,270,000 gives 100 pt. The clamp keeps
            // absurd numbers out of the layout.
            f.x = emu_to_pt(std::clamp(std::strtod(child(ph, "posOffset").text().get(), nullptr), -1e9, 1e9));
        }
        if (pugi::xml_node a = child(pv, "align")) {
            const std::string_view v = a.text().get();
            f.align_y = v == "center" ? Anchor::Middle : v == "bottom" || v == "outside" ? Anchor::Bottom : Anchor::Top;
        } else {
            f.y = emu_to_pt(std::clamp(std::strtod(child(pv, "posOffset").text().get(), nullptr), -1e9, 1e9));
        }
        // Text above and below only, with none at the sides, is kept apart from wrapping around
        // the drawing.
        f.push_text = static_cast<bool>(child(anchor, "wrapTopAndBottom"));
        // Square, tight and through wrapping are handled alike. When none is present the node is
        // empty, and the drawing lies over or under the text without moving it.
        const pugi::xml_node wrap = child(anchor, "wrapSquare") ? child(anchor, "wrapSquare")
                                    : child(anchor, "wrapTight") ? child(anchor, "wrapTight")
                                                                 : child(anchor, "wrapThrough");
        f.wraps = static_cast<bool>(wrap);
        const std::string_view side = attr_text(wrap, "wrapText");
        f.wrap_side = side == "left"      ? Floating::Side::Left
                      : side == "right"   ? Floating::Side::Right
                      : side == "largest" ? Floating::Side::Largest
                                          : Floating::Side::Both;
        // The anchor's distances from the text, 1/8 inch at the sides when it does not say.
        auto gap = [&](const char* name, double fallback) {
            return emu_to_pt(std::clamp(attr_number(anchor, name).value_or(fallback), 0.0, 1e8));
        };
        // 114,300 EMU are 9 pt.
        f.gap_l = gap("distL", 114300);
        f.gap_r = gap("distR", 114300);
        f.gap_t = gap("distT", 0);
        f.gap_b = gap("distB", 0);
        return f;
    }

    // Sorts a drawing by the URI of its graphic data. Pictures and text boxes become blocks:
    // anchored ones go to floats_ and stand before the paragraph, inline ones to `after` and
    // follow its text. Charts, diagrams and other graphics leave a warning.
    void read_drawing(const pugi::xml_node& drawing, Paragraph& para, const RunProps& base, std::vector<Block>& after,
                      const Relationships& rels, const std::string& part) {
        for (pugi::xml_node holder : drawing.children()) {
            // The holder is the inline or the anchor element; both carry the size of the drawing
            // in EMU.
            const pugi::xml_node extent = child(holder, "extent");
            const double w = emu_to_pt(attr_number(extent, "cx").value_or(0));
            const double h = emu_to_pt(attr_number(extent, "cy").value_or(0));
            const pugi::xml_node data = child(child(holder, "graphic"), "graphicData");
            const std::string_view uri = data.attribute("uri").value();
            if (uri.ends_with("/picture")) {
                const pugi::xml_node blip = child(child(child(data, "pic"), "blipFill"), "blip");
                const auto it = rels.find(attr_text(blip, "embed"));
                std::optional<Picture> pic;
                // A picture that is only linked lies outside the package and is not fetched.
                if (it == rels.end() || it->second.external) {
                    result_.warnings.push_back(unsupported(part, "linked picture"));
                } else {
                    auto bytes = pkg_.bytes(it->second.target);
                    pic = bytes ? picture_from_bytes(std::move(*bytes)) : std::nullopt;
                    if (!pic) result_.warnings.push_back(unsupported(part, fmt::format("picture {}", it->second.target)));
                }
                if (!pic) {
                    // Its place stays, so that the text around it does not move.
                    if (w <= 0 || h <= 0) continue;
                    pic = Picture{};
                    pic->missing = true;
                }
                // The size on the page comes from the drawing, not from the pixels of the picture,
                // which may well be scaled.
                pic->width_pt = w;
                pic->height_pt = h;
                if (local_name(holder) == "anchor") {
                    Floating f = anchor_place(holder, w, h);
                    // The picture fills its place to the edge, unlike a text box, which keeps
                    // inner margins.
                    f.inset_l = f.inset_r = f.inset_t = f.inset_b = 0;
                    f.picture = std::move(*pic);
                    floats_.push_back(Block{std::move(f)});
                } else {
                    after.push_back(Block{std::move(*pic)});
                }
            } else if (uri.ends_with("wordprocessingShape")) {
                const pugi::xml_node wsp = child(data, "wsp");
                const pugi::xml_node content = child(child(wsp, "txbx"), "txbxContent");
                // A text box in its place on the page, with its fill and line;
                // an inline one stands where it is in the text, which goes on below it.
                const bool anchored = local_name(holder) == "anchor";
                // An anchored shape without text goes on, because its fill or outline may be worth
                // drawing; an inline one is only reported.
                if (!content && !anchored) {
                    result_.warnings.push_back(unsupported(part, "shape"));
                    continue;
                }
                Floating f;
                if (anchored) {
                    f = anchor_place(holder, w, h);
                } else {
                    f.w = w;
                    f.h = h;
                    // An inline box is made a floating block that pushes the text down. It has no
                    // position of its own and takes the paragraph's alignment when that is centred
                    // or right.
                    f.push_text = true;
                    if (para.align == Align::Center || para.align == Align::Right) f.align_x = para.align;
                }
                const pugi::xml_node sppr = child(wsp, "spPr");
                if (pugi::xml_node fill = child(sppr, "solidFill")) f.fill = parse_hex_color(attr_text(child(fill, "srgbClr"), "val"));
                if (pugi::xml_node ln = child(sppr, "ln"); ln && !child(ln, "noFill")) {
                    f.line = parse_hex_color(attr_text(child(child(ln, "solidFill"), "srgbClr"), "val"));
                    // A line needs an RGB colour to be drawn. Without a width it gets 9,525 EMU,
                    // which is 0.75 pt, and thinner ones are raised to 0.25 pt.
                    if (f.line) f.line_width = std::max(0.25, emu_to_pt(attr_number(ln, "w").value_or(9525)));
                }
                const pugi::xml_node bpr = child(wsp, "bodyPr");
                // Inner margins that are not given are 91,440 EMU or 7.2 pt at the sides, and
                // 45,720 EMU or 3.6 pt above and below.
                f.inset_l = emu_to_pt(attr_number(bpr, "lIns").value_or(91440));
                f.inset_r = emu_to_pt(attr_number(bpr, "rIns").value_or(91440));
                f.inset_t = emu_to_pt(attr_number(bpr, "tIns").value_or(45720));
                f.inset_b = emu_to_pt(attr_number(bpr, "bIns").value_or(45720));
                // The outer paragraph is still being read, and its drawings wait in floats_.
                // read_paragraph empties that list into whatever it fills, so without this
                // exchange they would end up inside the box.
                const std::vector<Block> outer_floats = std::exchange(floats_, {});
                for (pugi::xml_node p : content.children()) {
                    if (local_name(p) == "p") read_paragraph(p, f.content, rels, part);
                    else if (local_name(p) == "tbl") f.content.push_back(Block{read_table(p, rels, part)});
                }
                last_paragraph_.erase(&f.content);
                // Boxes anchored inside it stand with it.
                std::vector<Block> inner_floats = std::exchange(floats_, outer_floats);
                // A box with neither content nor fill nor line would take up room and show
                // nothing.
                if (f.content.empty() && !f.fill && !f.line) continue;
                if (anchored) {
                    floats_.push_back(Block{std::move(f)});
                } else {
                    after.push_back(Block{std::move(f)});
                }
                for (Block& b : inner_floats) (anchored ? floats_ : after).push_back(std::move(b));
            } else if (uri.find("chart") != std::string_view::npos) {
                result_.warnings.push_back(unsupported(part, "chart"));
            } else if (uri.find("diagram") != std::string_view::npos) {
                result_.warnings.push_back(unsupported(part, "SmartArt diagram"));
            } else {
                result_.warnings.push_back(unsupported(part, fmt::format("graphic {}", uri)));
            }
        }
        (void)base;
    }

    // Reads a w:tbl, nested ones by recursion from its cells. Styles are settled first, then the
    // rows are read in order, with `grid` following the column of the table's grid. That differs
    // from the index of the cell as soon as a cell spans columns, and the merging downwards and
    // the style parts go by the grid column.
    Table read_table(const pugi::xml_node& tbl, const Relationships& rels, const std::string& part) {
        Table t;
        for (pugi::xml_node col : child(tbl, "tblGrid").children())
            if (local_name(col) == "gridCol") t.col_widths.push_back(twips_to_pt(attr_number(col, "w").value_or(0)));
        const pugi::xml_node tblpr = child(tbl, "tblPr");
        // The table style's properties, then the table's own; its lines are
        // only those they give.
        TableStyle style;
        std::string style_id(attr_text(child(tblpr, "tblStyle"), "val"));
        if (style_id.empty()) style_id = default_table_style_;
        table_chain(style_id, style);
        const unsigned look = table_look(child(tblpr, "tblLook"));
        // Counted ahead, because cell_part must know during the pass which row is the last.
        size_t row_count = 0;
        for (pugi::xml_node tr : tbl.children()) row_count += local_name(tr) == "tr";
        // The table's own properties go over those of the style chain. Before this point
        // style.table holds the style alone.
        merge(style.table, table_props(tblpr));
        t.borders = false;
        t.lines = style.table.lines;
        // The table keeps one horizontal and one vertical padding, taken from the left and the
        // top. table_pad holds all four sides for comparing cells with them.
        if (style.table.pad_left) t.pad_x = *style.table.pad_left;
        if (style.table.pad_top) t.pad_y = *style.table.pad_top;
        const CellPadding table_pad{t.pad_x, t.pad_y, style.table.pad_right.value_or(t.pad_x),
                                    style.table.pad_bottom.value_or(t.pad_y)};
        // Before the 2013 layout, a table stands out by its cell margin so
        // that its text lines up with the text around it.
        t.indent = twips_to_pt(std::clamp(attr_number(child(tblpr, "tblInd"), "w").value_or(0), -14400.0, 14400.0)) -
                   (compat_mode_ < 15 ? t.pad_x : 0);
        const std::string_view jc = attr_text(child(tblpr, "jc"), "val");
        t.align = jc == "center" ? Align::Center : jc == "right" || jc == "end" ? Align::Right : Align::Left;
        // A nested table is read while its outer one is under way; the outer style is put back
        // once the rows are done.
        const TableStyle* outer_style = table_style_;
        table_style_ = &style;
        // Cells merged downwards: for each grid column, the row and cell
        // that a "continue" cell there joins.
        std::map<size_t, std::pair<size_t, size_t>> merge_owner;
        for (pugi::xml_node tr : tbl.children()) {
            if (local_name(tr) != "tr") continue;
            TableRow row;
            const pugi::xml_node trpr = child(tr, "trPr");
            row.header = static_cast<bool>(child(trpr, "tblHeader"));
            const pugi::xml_node cant_split = child(trpr, "cantSplit");
            // Rows may break across pages unless cantSplit is there and not switched off.
            row.can_split = !cant_split || !on_off(cant_split);
            // A set height is the row's least, or with the rule "exact" all of it.
            if (pugi::xml_node height = child(trpr, "trHeight")) {
                row.min_height = twips_to_pt(std::clamp(attr_number(height, "val").value_or(0), 0.0, 31680.0));
                row.fixed = attr_text(height, "hRule") == "exact" && row.min_height > 0;
            }
            // Filled afresh for each row, so a merge ends by itself when a row has no cell that
            // continues it.
            std::map<size_t, std::pair<size_t, size_t>> next_owner;
            size_t grid = 0;
            if (auto before = attr_number(child(trpr, "gridBefore"), "val"); before && *before >= 1) {
                // Grid columns left out at the start of the row: an empty, unlined cell.
                TableCell gap;
                // The gap counts in the grid like a cell, so the cells after it find their proper
                // columns and merges.
                gap.span = static_cast<int>(std::min(*before, 64.0));
                gap.borders = BorderSides{BorderLine{.none = true}, BorderLine{.none = true}, BorderLine{.none = true},
                                          BorderLine{.none = true}};
                grid += static_cast<size_t>(gap.span);
                row.cells.push_back(std::move(gap));
            }
            for (pugi::xml_node tc : tr.children()) {
                if (local_name(tc) != "tc") continue;
                TableCell cell;
                const pugi::xml_node tcpr = child(tc, "tcPr");
                cell.span = static_cast<int>(std::clamp(attr_number(child(tcpr, "gridSpan"), "val").value_or(1), 1.0, 64.0));
                if (pugi::xml_node vm = child(tcpr, "vMerge")) {
                    // The row under way is not in t.rows yet, so its index is the present size;
                    // likewise the cell's index is the number of cells before it. Indices are kept
                    // instead of pointers because both lists still grow.
                    const size_t here = t.rows.size();
                    if (attr_text(vm, "val") == "restart") {
                        next_owner[grid] = {here, row.cells.size()};
                    } else if (auto it = merge_owner.find(grid); it != merge_owner.end()) {
                        // The cell that began the merge grows by one row: begun in row 0 and
                        // continued in rows 1 and 2, it is raised twice. The continuing cells stay
                        // in their rows, marked as merged away. One with no beginning above it is
                        // kept as an ordinary cell.
                        ++t.rows[it->second.first].cells[it->second.second].row_span;
                        cell.merged_away = true;
                        next_owner[grid] = it->second;
                    }
                }
                // The style's part for this cell, under the cell's own properties.
                const CellPart style_part = cell_part(style, look, t.rows.size(), row_count, grid,
                                                static_cast<size_t>(cell.span), t.col_widths.size());
                cell.fill = style_part.fill;
                // A shading element replaces the style's fill even when it names no colour, so a
                // cell can be cleared of it.
                if (pugi::xml_node shd = child(tcpr, "shd")) cell.fill = parse_hex_color(attr_text(shd, "fill"));
                cell.borders = style_part.borders;
                take_sides(cell.borders, border_sides(child(tcpr, "tcBorders")));
                // A copy for this cell, with the part for its place in the table laid over the
                // whole table's properties. table_style_ points to it while the cell's paragraphs
                // are read.
                TableStyle cell_style = style;
                merge(cell_style.para, style_part.para);
                merge(cell_style.run, style_part.run);
                table_style_ = &cell_style;
                grid += static_cast<size_t>(cell.span);
                const auto valign = attr_text(child(tcpr, "vAlign"), "val");
                cell.valign = valign == "center" ? Anchor::Middle : valign == "bottom" ? Anchor::Bottom : Anchor::Top;
                TableProps own;
                read_margins(child(tcpr, "tcMar"), own);
                const CellPadding pad{own.pad_left.value_or(table_pad.left), own.pad_top.value_or(table_pad.top),
                                      own.pad_right.value_or(table_pad.right), own.pad_bottom.value_or(table_pad.bottom)};
                // A cell gets padding of its own only where it differs from what the table can
                // express. If the table has 5.4 pt at the left and 8 pt at the right, every cell
                // without margins of its own differs at the right and carries all four sides.
                if (pad.left != t.pad_x || pad.right != t.pad_x || pad.top != t.pad_y || pad.bottom != t.pad_y)
                    cell.padding = pad;
                for (pugi::xml_node c : tc.children()) {
                    if (local_name(c) == "p") read_paragraph(c, cell.blocks, rels, part);
                    else if (local_name(c) == "tbl") cell.blocks.push_back(Block{read_table(c, rels, part)});
                }
                last_paragraph_.erase(&cell.blocks);
                spare_last_line(cell.blocks);
                // cell_style ends with this turn of the loop, so the pointer must leave it here.
                table_style_ = &style;
                row.cells.push_back(std::move(cell));
            }
            merge_owner = std::move(next_owner);
            t.rows.push_back(std::move(row));
        }
        table_style_ = outer_style;
        // Without a grid there are as many columns as the longest row has cells, with widths of 0.
        if (t.col_widths.empty()) {
            size_t cols = 0;
            for (const auto& r : t.rows) cols = std::max(cols, r.cells.size());
            t.col_widths.assign(cols, 0);
        }
        return t;
    }

    // Fills in page, columns, headers and footers of a section whose blocks have been gathered.
    // The page must be settled before the columns, which divide its text width, and the sections
    // must come in order, because headers and footers pass from one to the next.
    void apply_section(const pugi::xml_node& sect, Section& s) {
        if (pugi::xml_node sz = child(sect, "pgSz")) {
            if (auto w = attr_number(sz, "w")) s.page.width = twips_to_pt(*w);
            if (auto h = attr_number(sz, "h")) s.page.height = twips_to_pt(*h);
        }
        if (pugi::xml_node m = child(sect, "pgMar")) {
            // The format allows a negative top or bottom margin with a meaning of its own; only
            // its size is used here.
            if (auto v = attr_number(m, "top")) s.page.margin_top = std::abs(twips_to_pt(*v));
            if (auto v = attr_number(m, "bottom")) s.page.margin_bottom = std::abs(twips_to_pt(*v));
            if (auto v = attr_number(m, "left")) s.page.margin_left = twips_to_pt(*v);
            if (auto v = attr_number(m, "right")) s.page.margin_right = twips_to_pt(*v);
            if (auto v = attr_number(m, "header")) s.page.header_distance = twips_to_pt(*v);
            if (auto v = attr_number(m, "footer")) s.page.footer_distance = twips_to_pt(*v);
        }
        // Zero, non-finite or absurd sizes would give empty pages or numbers
        // no viewer reads; such a section gets the default page instead.
        const PageSetup& p = s.page;
        // One infinity or NaN among the six makes the sum non-finite, so a single test covers them
        // all. The text area left between the margins must be a usable size as well.
        const bool margins_ok = std::isfinite(p.margin_top + p.margin_bottom + p.margin_left + p.margin_right +
                                              p.header_distance + p.footer_distance) &&
                                p.margin_left >= 0 && p.margin_right >= 0 &&
                                usable_page_side(p.width - p.margin_left - p.margin_right) &&
                                usable_page_side(p.height - p.margin_top - p.margin_bottom);
        if (!usable_page_side(p.width) || !usable_page_side(p.height)) {
            result_.warnings.push_back(Warning{WarningKind::Fallback, "document",
                                               fmt::format("page size {} x {} pt", shortest_decimal(p.width), shortest_decimal(p.height)),
                                               "the default page size"});
            // Replaces the margins together with the size, which is why the margins need no look
            // of their own in this case.
            s.page = PageSetup{};
        } else if (!margins_ok) {
            result_.warnings.push_back(Warning{WarningKind::Fallback, "document", "page margins", "the default margins"});
            const PageSetup d;
            s.page.margin_top = d.margin_top, s.page.margin_bottom = d.margin_bottom;
            s.page.margin_left = d.margin_left, s.page.margin_right = d.margin_right;
            s.page.header_distance = d.header_distance, s.page.footer_distance = d.footer_distance;
        }
        // The other section types are treated as starting a new page, and so is a section that
        // names none.
        if (attr_text(child(sect, "type"), "val") == "continuous") s.new_page = false;
        if (pugi::xml_node t = child(sect, "titlePg")) s.title_page = on_off(t);
        read_columns(child(sect, "cols"), s);
        // A header or footer the section does not name is the one before it.
        bool given[4] = {false, false, false, false};
        for (pugi::xml_node ref : sect.children()) {
            const auto name = local_name(ref);
            if (name != "headerReference" && name != "footerReference") continue;
            const auto type = attr_text(ref, "type");
            const bool header = name == "headerReference";
            if (type != "default" && type != "first") {
                result_.warnings.push_back(Warning{WarningKind::Fallback, "document",
                                                   fmt::format("{} {}", type, header ? "header" : "footer"),
                                                   "the default one"});
                continue;
            }
            // Slots 0 and 1 are the header and footer, 2 and 3 those of the first page: a
            // first-page footer gives 1 + 2 = 3.
            const int slot = (header ? 0 : 1) + (type == "first" ? 2 : 0);
            std::vector<Block>& into = slot == 0 ? s.header : slot == 1 ? s.footer : slot == 2 ? s.first_header : s.first_footer;
            // Set before the part is looked up. A reference whose part cannot be read leaves the
            // slot empty instead of bringing back the one of the section before.
            given[slot] = true;
            into.clear();
            const auto it = rels_.find(relationship_id(ref));
            if (it == rels_.end()) continue;
            auto doc = pkg_.xml(it->second.target);
            if (!doc) continue;
            // As with notes, pictures in a header are found through the header part's own
            // relationships.
            const Relationships part_rels = pkg_.relationships(it->second.target);
            for (pugi::xml_node c : (*doc)->document_element().children()) {
                if (local_name(c) == "p") read_paragraph(c, into, part_rels, it->second.target);
                else if (local_name(c) == "tbl") into.push_back(Block{furniture_table(read_table(c, part_rels, it->second.target))});
            }
            last_paragraph_.erase(&into);
            spare_last_line(into);
        }
        std::vector<Block>* slots[4] = {&s.header, &s.footer, &s.first_header, &s.first_footer};
        for (int k = 0; k < 4; ++k) {
            // What a section gives is remembered for those after it; what it leaves out is copied
            // from there. In the first section the memory is still empty, so a slot it leaves out
            // stays empty.
            if (!given[k]) *slots[k] = furniture_[k];
            else furniture_[k] = *slots[k];
        }
    }

    // The last line of a cell, header or footer takes line spacing over
    // single of a line of the suite's default family (1.149 times the size)
    // at the document's default size, whatever the size and font of its own
    // text or mark, as the office suite lays it out.
    void spare_last_line(std::vector<Block>& blocks) const {
        // Nothing to do for a list that is empty or ends in a table or picture, nor for spacing of
        // single or less, which has nothing over it.
        auto* p = blocks.empty() ? nullptr : std::get_if<Paragraph>(&blocks.back().item);
        if (!p || p->line_spacing <= 1) return;
        // Rounded to a twentieth of a point: at 11 pt, 1.149 * 11 = 12.639 becomes 12.65.
        p->last_spacing_base = std::round(1.149 * default_run_.size.value_or(10) * 20) / 20;
    }

    // A table in a header or footer: the office suite keeps the space after
    // each cell's last paragraph once more below it, and the spacing over
    // single of its last line twice.
    static Table furniture_table(Table t) {
        for (TableRow& row : t.rows)
            for (TableCell& c : row.cells) {
                auto* p = c.blocks.empty() ? nullptr : std::get_if<Paragraph>(&c.blocks.back().item);
                // Doubling works because read_table has already passed each cell through
                // spare_last_line.
                if (p) p->last_spacing_base *= 2;
                if (!p || p->space_after <= 0) continue;
                // A cell without padding of its own starts from the table's, so the other three
                // sides stay as they were. With 8 pt after the last paragraph and a bottom padding
                // of 0, it gets 8 pt at the bottom.
                CellPadding pad = c.padding.value_or(CellPadding{t.pad_x, t.pad_y, t.pad_x, t.pad_y});
                pad.bottom += p->space_after;
                c.padding = pad;
            }
        return t;
    }

    // Newspaper columns: equal ones of the given number and gap, or each of
    // its own width and gap.
    void read_columns(const pugi::xml_node& cols, Section& s) {
        if (!cols) return;
        // The width between the margins, which the columns and their gaps have to share.
        const double text = s.page.width - s.page.margin_left - s.page.margin_right;
        std::vector<double> widths, gaps;
        const auto equal = attr_text(cols, "equalWidth");
        // Widths of their own are read only when the columns are declared unequal; if none are
        // listed even then, the equal division below takes over.
        if (equal == "0" || equal == "false") {
            for (pugi::xml_node c : cols.children()) {
                if (local_name(c) != "col") continue;
                widths.push_back(twips_to_pt(attr_number(c, "w").value_or(0)));
                gaps.push_back(twips_to_pt(attr_number(c, "space").value_or(0)));
            }
        }
        if (widths.empty()) {
            const int n = static_cast<int>(std::clamp(attr_number(cols, "num").value_or(1), 1.0, 45.0));
            const double gap = twips_to_pt(attr_number(cols, "space").value_or(720));
            // Two columns with the usual gap of 720 twips, or 36 pt, on a text width of 468 pt get
            // (468 - 36) / 2 = 216 pt each.
            const double w = (text - gap * (n - 1)) / n;
            widths.assign(static_cast<size_t>(n), w);
            gaps.assign(static_cast<size_t>(n), gap);
        }
        double sum = 0;
        // The gap after the last column does not count, though the file may give one.
        for (size_t i = 0; i < widths.size(); ++i) sum += widths[i] + (i + 1 < widths.size() ? gaps[i] : 0);
        // Rounded widths may add up to a little more than the text, so 5 percent and 1 pt are
        // allowed: 492.4 pt for a text of 468. Columns under 18 pt, or fewer than two, leave the
        // section as it was.
        const bool usable = widths.size() >= 2 && sum > 0 && sum <= text * 1.05 + 1 &&
                            std::all_of(widths.begin(), widths.end(), [](double w) { return w >= 18; });
        if (!usable) return;
        // One gap less than there are columns, as the gaps lie between them.
        gaps.resize(widths.size() - 1);
        s.columns = std::move(widths);
        s.column_gaps = std::move(gaps);
    }

    Package pkg_;
    std::string main_part_;
    // Relationships of the main part. Notes, headers and footers pass their own along as an
    // argument instead.
    Relationships rels_;
    ReadResult result_;
    std::string major_font_, minor_font_, major_cs_font_, minor_cs_font_, major_ea_font_, minor_ea_font_;
    ParaProps default_para_;
    RunProps default_run_;
    std::string default_para_style_, default_table_style_;
    int compat_mode_ = 12;  // the word processor's layout version the document asks for
    bool override_table_size_align_ = false;  // the default paragraph style's size and alignment win over table styles
    // Points at a local object of read_table and is null outside of tables, which read_paragraph
    // uses to tell the two cases apart.
    const TableStyle* table_style_ = nullptr;  // of the table being read
    // Keyed by the address of the list being filled. Entries are erased when a list is finished,
    // because another list may later come to lie at the same address and would take up a neighbour
    // that is not its own.
    std::map<const std::vector<Block>*, Neighbour> last_paragraph_;
    std::map<std::string, Style> styles_;
    std::map<int, std::map<int, Level>> numbering_;
    // For each list instance, the present number of its levels. It is kept for the whole document,
    // so a list goes on counting after other text in between.
    std::map<int, std::vector<int>> counters_;
    // The headers and footers of the section before: default header and
    // footer, first-page header and footer.
    std::vector<Block> furniture_[4];
    bool column_break_first_ = false;  // the paragraph being read begins with a column break
    std::vector<Block> floats_;        // drawings anchored to the paragraph being read
    // The frame added last. Its list is only compared by address and its index checked against the
    // list's end before the block is used.
    struct LastFrame {
        const std::vector<Block>* out = nullptr;
        size_t index = 0;
        std::string key;  // its frame's attributes
    } last_frame_;
    bool in_frame_ = false;
    int footnote_count_ = 0, endnote_count_ = 0;
    std::string note_mark_;  // the mark of the note being read
    int note_depth_ = 0;
    // Collected here while the text is read and moved behind the last section by read().
    std::vector<Block> endnotes_;
};

}  // namespace

std::expected<ReadResult, OfficeConvertError> read_docx(std::string bytes) {
    auto pkg = TRY(Package::open(std::move(bytes)));
    // The kind is checked before the reader starts, so a package that is not a text document ends
    // with that error and not with one about a part it lacks.
    TRY(check_package_kind(pkg, PackageKind::Text, "docx"));
    return DocxReader(std::move(pkg)).read();
}

}  // namespace zk::office
