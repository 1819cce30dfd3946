// Office Open XML workbooks (.xlsx, .xlsm, .xlam).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/sheet/formula.hpp"
#include "core/sheet/internal.hpp"
#include "platform/try.hpp"

namespace zk::sheet_detail {

// The whole text has to be a number: "12a", "-1", " 5" and values too large for unsigned all give
// the fallback, as a missing attribute does.
unsigned parse_unsigned(std::optional<std::string_view> s, unsigned fallback) {
    if (!s) return fallback;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    return ec == std::errc{} && p == s->data() + s->size() ? v : fallback;
}

// from_chars also reads "inf" and "nan". These give the fallback, so that callers can clamp the
// result into a range, which would not stop a NaN.
double parse_real(std::optional<std::string_view> s, double fallback) {
    if (!s) return fallback;
    double v = 0;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    return ec == std::errc{} && p == s->data() + s->size() && std::isfinite(v) ? v : fallback;
}

namespace {

using xml::Event;
using xml::EventKind;

// A relationship target resolved against the folder of its source part.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    // The target is walked segment by segment onto the source part's folder. From xl/workbook.xml,
    // worksheets/sheet1.xml gives xl/worksheets/sheet1.xml and ../docProps/app.xml gives
    // docProps/app.xml. A target that starts with a slash counts from the package root, so the
    // folder is left out.
    std::vector<std::string> parts;
    if (!target.starts_with('/')) {
        const size_t slash = source_part.rfind('/');
        std::string_view dir = slash == std::string_view::npos ? std::string_view{} : source_part.substr(0, slash);
        while (!dir.empty()) {
            const size_t s = dir.find('/');
            parts.emplace_back(dir.substr(0, s));
            dir = s == std::string_view::npos ? std::string_view{} : dir.substr(s + 1);
        }
    }
    while (!target.empty()) {
        const size_t s = target.find('/');
        const std::string_view seg = target.substr(0, s);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.emplace_back(seg);
        }
        target = s == std::string_view::npos ? std::string_view{} : target.substr(s + 1);
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels".
std::string rels_path_of(std::string_view part) {
    // An empty part name stands for the package itself and gives _rels/.rels, which is how
    // open_workbook_package() finds the root relationships.
    const size_t slash = part.rfind('/');
    const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    std::string out(part.substr(0, cut));
    out += "_rels/";
    out += part.substr(cut);
    out += ".rels";
    return out;
}

}  // namespace

std::expected<std::map<std::string, Relationship>, std::string> read_rels(const ZipPackage& pkg,
                                                                           std::string_view source_part) {
    std::map<std::string, Relationship> out;
    const std::string name = rels_path_of(source_part);
    if (!pkg.contains(name)) return out;
    auto doc = TRY(read_part(pkg, name));
    TRY(walk_xml(name, doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (!ev.opens() || local_name(ev.name) != "Relationship") return {};
        const auto id = ev.attr("Id");
        const auto type = ev.attr("Type");
        const auto target = ev.attr("Target");
        if (!id || !type || !target) return {};
        Relationship rel;
        // Only the last segment of the type is kept, so callers compare with short words such as
        // worksheet or styles, whatever namespace comes before them.
        const size_t slash = type->rfind('/');
        rel.type = std::string(slash == std::string_view::npos ? *type : type->substr(slash + 1));
        rel.external = ev.attr("TargetMode") == std::optional<std::string_view>("External");
        rel.target = resolve_target(source_part, *target);
        // When an Id occurs twice, the first one stays: emplace does not overwrite.
        out.emplace(std::string(*id), std::move(rel));
        return {};
    }));
    return out;
}

std::expected<WorkbookPackage, std::string> open_workbook_package(const std::filesystem::path& path,
                                                                  std::string_view usual_workbook) {
    auto pkg = TRY(ZipPackage::open_file(path));
    // The usual path is only a default: an officeDocument relationship of the package root
    // replaces it, so a workbook stored under another name still opens. With several of them, the
    // last in order of Id wins.
    std::string workbook(usual_workbook);
    auto root_rels = TRY(read_rels(pkg, ""));
    for (const auto& [id, rel] : root_rels)
        if (rel.type == "officeDocument" && !rel.external) workbook = rel.target;
    if (!pkg.contains(workbook)) return std::unexpected(std::string("Cannot detect file format"));
    // Must come before the package is moved into the result below.
    auto rels = TRY(read_rels(pkg, workbook));
    WorkbookPackage out{std::move(pkg), std::move(workbook), std::move(rels), {}, {}, {}};
    for (const auto& [id, rel] : out.rels) {
        if (rel.external) continue;
        if (rel.type == "sharedStrings") out.shared_strings = rel.target;
        else if (rel.type == "styles") out.styles = rel.target;
        else if (rel.type == "theme") out.theme = rel.target;
    }
    return out;
}

namespace {

// ST_Xstring escapes such as _x000D_ stand for one UTF-16 unit each.
std::string decode_xstring(std::string s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    Utf16Appender utf16(out);
    // Seven characters make an escape: _x, four hex digits and _. A decoded character is not
    // looked at again, so _x005F_x0041_ gives the literal text _x0041_ and not _A.
    for (size_t i = 0; i < s.size();) {
        std::uint32_t unit = 0;
        bool escaped = false;
        if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, unit, 16);
            // All four characters must be hex digits; otherwise the underscore is plain text and
            // the scan goes on behind it.
            escaped = ec == std::errc{} && p == s.data() + i + 6;
        }
        if (escaped) {
            utf16.unit(unit);
            i += 7;
        } else {
            // Flushed only before plain text, so that two adjacent escapes reach the appender as
            // neighbouring units and a surrogate pair such as _xD83D__xDE00_ can join into one
            // character.
            utf16.flush();
            out += s[i++];
        }
    }
    utf16.flush();
    return out;
}

// Collects the text of <t> elements below the current element, leaving out
// phonetic runs; `done` turns true at the element's end tag.
class StringCollector {
public:
    void start(std::string_view end_name) {
        end_ = end_name;
        text_.clear();
        in_t_ = false;
        phonetic_ = 0;
        active_ = true;
    }
    bool active() const { return active_; }
    // Feeds one event; returns true when the collected element has ended.
    bool feed(const Event& ev) {
        const std::string_view n = ev.kind == EventKind::Text ? std::string_view{} : local_name(ev.name);
        switch (ev.kind) {
        case EventKind::Start:
            // Counted rather than flagged, so that text is taken up again only when the outermost
            // phonetic run has closed.
            if (n == "rPh") ++phonetic_;
            else if (n == "t") in_t_ = true;
            break;
        case EventKind::End:
            if (n == "rPh" && phonetic_ > 0) --phonetic_;
            else if (n == "t") in_t_ = false;
            else if (n == end_) {
                active_ = false;
                return true;
            }
            break;
        // An empty element brings no end event, so treating it as a start would leave in_t_ or
        // phonetic_ set with nothing to undo it.
        case EventKind::Empty: break;
        case EventKind::Text:
            // Appended, because a string with several formatted runs has a t element in each of
            // them.
            if (in_t_ && phonetic_ == 0) text_ += ev.text;
            break;
        }
        return false;
    }
    std::string take() { return decode_xstring(std::move(text_)); }

private:
    std::string_view end_;
    std::string text_;
    bool in_t_ = false;
    int phonetic_ = 0;
    bool active_ = false;
};

std::expected<std::vector<std::string>, std::string> read_shared_strings(const ZipPackage& pkg,
                                                                         const std::string& name) {
    std::vector<std::string> out;
    if (name.empty() || !pkg.contains(name)) return out;
    auto doc = TRY(read_part(pkg, name));
    StringCollector collect;
    TRY(walk_xml(name, doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (collect.active()) {
            if (collect.feed(ev)) out.push_back(collect.take());
            return {};
        }
        // An empty item still adds an empty string: cells refer to these by position, so leaving
        // one out would shift the later indices.
        if (ev.kind == EventKind::Start && local_name(ev.name) == "si") collect.start("si");
        else if (ev.kind == EventKind::Empty && local_name(ev.name) == "si") out.emplace_back();
        return {};
    }));
    return out;
}

// "B3" to zero-based row 2, column 1; false when malformed.
bool parse_cell_ref(std::string_view ref, std::uint64_t& row, std::uint64_t& col) {
    // Letters count in base 26 with A as 1, so AB is 1 * 26 + 2 = 28, which is column 27 from
    // zero. At most four letters are read, which keeps the column small; a fifth then fails as
    // part of the row number.
    size_t i = 0;
    std::uint64_t c = 0;
    for (; i < ref.size() && i < 4; ++i) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + static_cast<std::uint64_t>(ch - 'A' + 1);
    }
    if (i == 0 || i == ref.size()) return false;
    std::uint64_t r = 0;
    auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    // Row 0 does not exist, and it would wrap around in the subtraction below.
    if (ec != std::errc{} || p != ref.data() + ref.size() || r == 0) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

bool attr_true(const Event& ev, std::string_view name) {
    const auto v = ev.attr(name);
    return v == std::optional<std::string_view>("1") || v == std::optional<std::string_view>("true");
}

// "A1:C3" (or "B2" alone) to a zero-based range.
std::optional<CellRange> parse_range(std::string_view ref) {
    // A1:C3 gives rows 0 to 2 and columns 0 to 2, both ends included; a single B2 gives row 1 and
    // column 1 as both ends.
    const size_t colon = ref.find(':');
    std::uint64_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    if (!parse_cell_ref(ref.substr(0, colon), r0, c0)) return std::nullopt;
    if (colon == std::string_view::npos) {
        r1 = r0;
        c1 = c0;
    } else if (!parse_cell_ref(ref.substr(colon + 1), r1, c1)) {
        return std::nullopt;
    }
    // Corners may come in either order, so C3:A1 gives the same range as A1:C3.
    if (r1 < r0) std::swap(r0, r1);
    if (c1 < c0) std::swap(c0, c1);
    // Rows are parsed in 64 bits, so a huge number is refused here instead of being cut down by
    // the casts below.
    if (r1 > UINT32_MAX || c1 > UINT32_MAX) return std::nullopt;
    return CellRange{static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(r1),
                     static_cast<std::uint32_t>(c1)};
}

// A print area of one range ("'Sheet 1'!$B$2:$F$20"); one of several
// ranges, each printed apart, is not taken.
std::optional<CellRange> parse_print_area(std::string_view text) {
    const size_t bang = text.rfind('!');
    if (bang != std::string_view::npos) text.remove_prefix(bang + 1);
    if (text.find(',') != std::string_view::npos) return std::nullopt;
    // The dollar signs only mark the reference as absolute: $B$2:$F$20 is parsed as B2:F20.
    std::string ref;
    for (char c : text)
        if (c != '$') ref += c;
    return parse_range(ref);
}

// Column and row counts a sheet can have; beyond them layout entries are dropped.
constexpr std::uint64_t MAX_SHEET_ROWS = 1'048'576, MAX_SHEET_COLS = 16'384;
// A worksheet's cells are reserved ahead, at about one for every so many
// bytes of its part, up to a limit: they are then not moved again and again
// as they come.
constexpr std::size_t PART_BYTES_PER_CELL = 48, MOST_CELLS_RESERVED = std::size_t{1} << 20;

// One element of a worksheet outside its cells.
void read_layout_element(std::string_view n, const Event& ev, SheetLayout& layout) {
    if (n == "sheetFormatPr") {
        // A stated default width replaces the layout's own and drops the extra padding. Without it
        // the width comes from baseColWidth, or 8 when that is missing too, and the padding stays
        // as it is.
        if (auto w = ev.attr("defaultColWidth")) {
            layout.default_col_width = std::clamp(parse_real(w, 8.43), 0.0, 255.0);
            layout.default_col_pad_pt = 0;
        } else {
            layout.default_col_width = std::clamp(parse_real(ev.attr("baseColWidth"), 8), 0.0, 255.0);
        }
        // An unreadable height counts as 15, while a missing attribute leaves the layout's own
        // default.
        if (ev.attr("defaultRowHeight"))
            layout.default_row_height = std::clamp(parse_real(ev.attr("defaultRowHeight"), 15), 0.0, 409.5);
        layout.default_row_custom = attr_true(ev, "customHeight");
        layout.default_row_hidden = attr_true(ev, "zeroHeight");
    } else if (n == "col") {
        // Columns are counted from 1 here and from 0 in the layout. A range from 3 to 20000
        // becomes 2 to 16383; one that starts past the last column, or has no usable min or max,
        // is dropped.
        const unsigned first = parse_unsigned(ev.attr("min"), 0), last = parse_unsigned(ev.attr("max"), 0);
        if (first == 0 || last < first || first > MAX_SHEET_COLS) return;
        SheetLayout::Columns cols;
        cols.first = first - 1;
        cols.last = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, MAX_SHEET_COLS) - 1);
        cols.width = std::clamp(parse_real(ev.attr("width"), 0), 0.0, 255.0);
        cols.hidden = attr_true(ev, "hidden");
        if (layout.columns.size() < MAX_SHEET_COLS) layout.columns.push_back(cols);
    } else if (n == "mergeCell") {
        if (auto range = parse_range(ev.attr("ref").value_or(""))) layout.merged.push_back(*range);
    } else if (n == "pageMargins") {
        // A missing or unreadable margin keeps the value already in the layout.
        auto margin = [&](std::string_view key, double fallback) {
            return std::clamp(parse_real(ev.attr(key), fallback), 0.0, 20.0);
        };
        layout.page.left = margin("left", layout.page.left);
        layout.page.right = margin("right", layout.page.right);
        layout.page.top = margin("top", layout.page.top);
        layout.page.bottom = margin("bottom", layout.page.bottom);
        layout.page.header = margin("header", layout.page.header);
        layout.page.footer = margin("footer", layout.page.footer);
    } else if (n == "printOptions") {
        layout.page.center_x = attr_true(ev, "horizontalCentered");
    } else if (n == "pageSetup") {
        layout.page.paper = parse_unsigned(ev.attr("paperSize"), 0);
        layout.page.landscape = ev.attr("orientation") == std::optional<std::string_view>("landscape");
    }
}

// The sheet's cells; with `layout` also its empty styled cells, and its
// columns, rows, merged ranges, page setup and formulas without a result.
std::expected<std::vector<PlacedCell>, std::string> read_worksheet(const ZipPackage& pkg, const std::string& name,
                                                                   const SheetContext& ctx, SheetLayout* layout,
                                                                   SheetLayout* formulas_only = nullptr) {
    // Without a layout, the formulas without a result still go somewhere.
    SheetLayout* formulas_to = layout ? layout : formulas_only;
    auto doc = TRY(read_part(pkg, name));
    std::vector<PlacedCell> cells;
    cells.reserve(std::min(doc.size() / PART_BYTES_PER_CELL, MOST_CELLS_RESERVED));
    // row and col are the current cell's place; next_row and next_col are where a row or cell
    // without its own reference goes.
    std::uint64_t next_row = 0, row = 0, next_col = 0, col = 0;
    bool in_data = false, in_cell = false, in_v = false;
    std::string type, value;
    unsigned style = 0;
    StringCollector inline_text;
    bool has_inline = false;
    bool has_formula = false, in_f = false, has_v = false;
    std::string formula;
    std::string* page_text = nullptr;  // inside a header or footer

    // Turns what the events have gathered for one cell into a value. It runs at the cell's end
    // tag, or at once for an empty element, when type, style, value and formula are all known.
    auto finish_cell = [&]() -> std::expected<void, std::string> {
        Cell cell;
        if (has_inline) {
            std::string s = inline_text.take();
            if (!s.empty()) cell = Cell::text(std::move(s));
        } else if (type == "s") {
            // A value that is not a number becomes UINT32_MAX, which lies past the end of the
            // table and so is reported as a missing string; only an empty value passes as an empty
            // cell.
            const unsigned i = parse_unsigned(value, UINT32_MAX);
            if (i >= ctx.shared.size()) {
                if (!value.empty()) return std::unexpected(name + ": a cell refers to a missing shared string");
            } else if (!ctx.shared[i].empty()) {
                cell = Cell::text(ctx.shared[i]);
            }
        } else if (value.empty()) {
            // no value: an empty (perhaps styled) cell
        } else if (type == "b") {
            cell = Cell::boolean(value != "0" && value != "false");
        } else if (type == "e") {
            const auto code = error_code_from_text(value);
            // A printed sheet shows the error as written.
            cell = code && !layout ? error_cell(*code) : Cell::text(value);
        } else if (type == "str" || type == "inlineStr" || type == "d") {
            cell = Cell::text(decode_xstring(value));
        } else {
            double d = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), d);
            if (ec != std::errc{} || p != value.data() + value.size()) {
                cell = Cell::text(value);
            } else {
                cell = number_cell(d, style < ctx.styles.size() ? ctx.styles[style] : FormatKind::Plain);
            }
        }
        // An empty result of text type is a result: the empty text.
        if (formulas_to && has_formula && !has_inline && (!has_v || (value.empty() && type != "str")) &&
            row <= UINT32_MAX && col <= UINT32_MAX) {
            // Counted even when the formula has no text of its own, as in the later cells of a
            // shared formula. Those are not handed on for evaluation and stay in the count as left
            // empty.
            ++formulas_to->formulas_without_value;
            if (!formula.empty())
                formulas_to->unsaved_formulas.push_back(
                    {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), style, std::move(formula)});
        }
        // With a layout, an empty cell that has a style is kept, since the style alone can be
        // visible; without one it is dropped before it costs any budget.
        if (cell.is_empty() && !(layout && style != 0)) return {};
        if (row > UINT32_MAX || col > UINT32_MAX) return std::unexpected(name + ": a cell lies outside the sheet grid");
        if (!ctx.budget.take_cells(cell)) return std::unexpected(too_many_cells_message());
        cells.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), std::move(cell), style});
        return {};
    };

    TRY(walk_xml(name, doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (inline_text.active()) {
            inline_text.feed(ev);
            return {};
        }
        if (ev.kind == EventKind::Text) {
            // Text is added, not assigned, so a value split over several text events stays whole.
            if (in_v) value += ev.text;
            else if (in_f && formula.size() < 8192) formula += ev.text;
            else if (page_text && page_text->size() < 4096) *page_text += ev.text;
            return {};
        }
        const std::string_view n = local_name(ev.name);
        if (n == "sheetData") {
            // True only at the start tag; the end tag and an empty element both clear it.
            in_data = ev.kind == EventKind::Start;
            return {};
        }
        // Elements outside the cells matter only to the layout. Those that stand before the rows,
        // such as the default row height, are in place by the time the rows are read.
        if (!in_data) {
            if (layout && ev.opens()) read_layout_element(n, ev, *layout);
            // The first page header and footer: odd pages, the usual ones.
            if (layout && (n == "oddHeader" || n == "oddFooter")) {
                std::string& text = n == "oddHeader" ? layout->page.header_text : layout->page.footer_text;
                page_text = ev.kind == EventKind::Start ? &text : nullptr;
            }
            return {};
        }
        if (n == "row" && ev.opens()) {
            // A row without a usable number follows the one before it. After a row numbered 5,
            // held as 4, the next one without a number is held as 5.
            row = next_row;
            if (auto r = ev.attr("r")) {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(r->data(), r->data() + r->size(), v);
                if (ec == std::errc{} && p == r->data() + r->size() && v > 0) row = v - 1;
            }
            next_row = row + 1;
            next_col = 0;
            if (layout && row < MAX_SHEET_ROWS) {
                // A height without customHeight is the one the writer fitted to the
                // row's fonts; it is printed all the same.
                const bool hidden = attr_true(ev, "hidden");
                const double ht = parse_real(ev.attr("ht"), -1);
                // A row gets an entry only when it says something of its own. Where rows are
                // hidden by default, each listed row within the limit gets one, so that its own
                // hidden flag can say otherwise.
                if (hidden || ht >= 0 || layout->default_row_hidden) {
                    auto& info = layout->rows[static_cast<std::uint32_t>(row)];
                    info.hidden = hidden;
                    if (ht >= 0) info.height = std::min(ht, 409.5);
                    info.custom = ht >= 0 && attr_true(ev, "customHeight");
                }
            }
        } else if (n == "c" && ev.opens()) {
            // The reference wins over the position; one that cannot be parsed leaves the cell next
            // to the one before it. After B3, a cell without a reference lands in C3.
            col = next_col;
            if (auto r = ev.attr("r")) {
                std::uint64_t rr = 0, cc = 0;
                if (parse_cell_ref(*r, rr, cc)) {
                    col = cc;
                    row = rr;
                }
            }
            next_col = col + 1;
            type = std::string(ev.attr("t").value_or(""));
            style = parse_unsigned(ev.attr("s"), 0);
            // What was gathered for the last cell is reset here, or a cell without a value would
            // inherit the one before it.
            value.clear();
            has_inline = false;
            has_formula = false;
            has_v = false;
            formula.clear();
            in_cell = ev.kind == EventKind::Start;
            if (!in_cell) return finish_cell();
        } else if (in_cell && n == "c" && ev.kind == EventKind::End) {
            in_cell = false;
            return finish_cell();
        } else if (in_cell && n == "v") {
            in_v = ev.kind == EventKind::Start;
            // Set even for an empty element: finish_cell() tells a missing value from an empty one
            // by it.
            has_v = true;
        } else if (in_cell && n == "f") {
            if (ev.opens()) has_formula = true;
            in_f = ev.kind == EventKind::Start;
        } else if (in_cell && n == "is" && ev.kind == EventKind::Start) {
            has_inline = true;
            inline_text.start(ev.name);
        }
        return {};
    }));
    return cells;
}

}  // namespace

namespace {

// sheets and layouts run in step: entry i of one belongs to entry i of the other, which the
// formula step and the styled reader rely on.
struct XlsxRead {
    std::vector<RawSheet> sheets;
    std::vector<SheetLayout> layouts;  // with `styled` their layouts, else only their formulas without a result
    std::vector<CellStyle> styles;     // with `styled` only
};

std::expected<XlsxRead, std::string> read_xlsx_package(const std::filesystem::path& path, CellBudget& budget,
                                                       bool styled) {
    auto wb = TRY(open_workbook_package(path, "xl/workbook.xml"));
    const ZipPackage& pkg = wb.pkg;
    const std::string& workbook = wb.workbook;
    const auto& rels = wb.rels;

    struct SheetEntry {
        std::string name;
        std::string part;
        std::size_t index = 0;  // among all the workbook's sheets, as a defined name's sheet is given
    };
    std::vector<SheetEntry> entries;
    std::size_t sheet_index = 0;
    std::map<std::size_t, std::string> print_areas;  // by sheet index, as written ("'Sheet'!$A$1:$C$9")
    std::optional<std::size_t> area_of;              // inside the print area of that sheet
    auto doc = TRY(read_part(pkg, workbook));
    TRY(walk_xml(workbook, doc, [&](const Event& ev) -> std::expected<void, std::string> {
        const std::string_view n = local_name(ev.name);
        if (ev.kind == EventKind::Text) {
            if (area_of) print_areas[*area_of] += ev.text;
            return {};
        }
        if (n == "definedName") {
            // Cleared at each definedName tag and set again only at the start of a print area tied
            // to a sheet, so the text of other names is not collected.
            area_of.reset();
            if (ev.kind == EventKind::Start && ev.attr("name") == std::optional<std::string_view>("_xlnm.Print_Area") &&
                ev.attr("localSheetId"))
                area_of = parse_unsigned(ev.attr("localSheetId"), 0);
            return {};
        }
        if (!ev.opens() || n != "sheet") return {};
        // Counted for the sheets skipped below as well. With sheets Data, a chart and Report,
        // Report has index 2 though it is the second entry, and a print area given for sheet 2
        // finds it.
        const std::size_t index = sheet_index++;
        std::optional<std::string_view> rid;
        // The relationship id is the attribute with a prefix, commonly r:id; a plain id is left
        // out. The local name is compared because the prefix may differ.
        for (const auto& a : ev.attrs)
            if (a.name != "id" && local_name(a.name) == "id") rid = a.value;
        auto it = rid ? rels.find(std::string(*rid)) : rels.end();
        // Chart sheets and dialog sheets hold no cells.
        if (it == rels.end() || it->second.type != "worksheet") return {};
        entries.push_back({std::string(ev.attr("name").value_or("")), it->second.target, index});
        return {};
    }));

    auto shared = TRY(read_shared_strings(pkg, wb.shared_strings));
    auto styles = TRY(read_xlsx_styles(pkg, wb.styles, wb.theme, styled));
    const SheetContext ctx{shared, styles.kinds, budget};

    XlsxRead out;
    for (auto& e : entries) {
        SheetLayout& layout = out.layouts.emplace_back();
        // Both calls collect the formulas without a result. Only the styled one passes the layout
        // as such, which also turns on the page elements, row heights and empty styled cells.
        auto cells = TRY(styled ? read_worksheet(pkg, e.part, ctx, &layout)
                                : read_worksheet(pkg, e.part, ctx, nullptr, &layout));
        if (const auto area = print_areas.find(e.index); styled && area != print_areas.end())
            layout.print_area = parse_print_area(area->second);
        out.sheets.push_back({std::move(e.name), std::move(cells)});
    }
    out.styles = std::move(styles.cells);
    return out;
}

}  // namespace

}  // namespace zk::sheet_detail

namespace zk {

namespace {

// Formulas saved without their result get one where they are in the common
// subset; the others stay counted as left empty. `layout_of(i)` holds sheet
// i's formulas; cells of either reader's kind (row, column, cell, style).
template <class SheetT, class LayoutOf>
void evaluate_unsaved_formulas(std::vector<SheetT>& sheets, std::size_t style_count, LayoutOf layout_of) {
    std::vector<FormulaBook::Sheet> extents;
    // For each sheet, the index of a cell by its place. Indices are kept rather than pointers
    // because new cells are appended later, which can move the vector's content.
    std::vector<std::unordered_map<std::uint64_t, std::size_t>> where(sheets.size());
    bool any = false;
    // Row in the high half, column in the low: row 2, column 1 gives 8589934593, and no two places
    // share a key.
    auto key = [](std::uint32_t r, std::uint32_t c) { return (std::uint64_t{r} << 32) | c; };
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetT& s = sheets[i];
        const SheetLayout& layout = layout_of(i);
        FormulaBook::Sheet e{s.name, 0, 0};
        for (const auto& c : s.cells) {
            e.rows = std::max(e.rows, c.row + 1);
            e.cols = std::max(e.cols, c.col + 1);
        }
        for (const auto& f : layout.unsaved_formulas) {
            e.rows = std::max(e.rows, f.row + 1);
            e.cols = std::max(e.cols, f.col + 1);
        }
        extents.push_back(std::move(e));
        any |= !layout.unsaved_formulas.empty();
    }
    if (!any) return;
    // When two cells claim the same place, emplace keeps the first, and both the lookups and the
    // results use that one.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        for (std::size_t k = 0; k < sheets[i].cells.size(); ++k)
            where[i].emplace(key(sheets[i].cells[k].row, sheets[i].cells[k].col), k);
    FormulaBook formulas(std::move(extents), [&](std::size_t sheet, std::uint32_t row, std::uint32_t col) {
        const auto it = where[sheet].find(key(row, col));
        return it == where[sheet].end() ? Cell::empty() : sheets[sheet].cells[it->second].cell;
    });
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        auto& list = layout_of(i).unsaved_formulas;
        // The layout's own list is sorted, so the loop over the results below meets the formulas
        // in the order they were added here. Changing the order of either loop alone would give
        // results to the wrong cells.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
        for (const auto& f : list) formulas.add(i, f.row, f.col, f.text);
    }
    const auto results = formulas.evaluate_all();
    std::size_t n = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SheetT& s = sheets[i];
        SheetLayout& layout = layout_of(i);
        for (const auto& f : layout.unsaved_formulas) {
            // The counter moves on for a formula without a result too; otherwise the later ones
            // would be out of step.
            const auto& r = results[n++];
            if (!r) continue;
            // Only a formula that got a result leaves the count, so what remains is the number
            // left empty.
            --layout.formulas_without_value;
            // A styled empty cell may already be there for the formula, and it keeps its style.
            // Otherwise a cell is added, with style 0 when the formula's own style is out of
            // range.
            if (const auto it = where[i].find(key(f.row, f.col)); it != where[i].end()) s.cells[it->second].cell = *r;
            else s.cells.push_back({f.row, f.col, *r, f.style < style_count ? f.style : 0});
        }
        layout.unsaved_formulas.clear();
    }
}

}  // namespace

namespace sheet_detail {

std::expected<std::vector<RawSheet>, std::string> read_xlsx(const std::filesystem::path& path, CellBudget& budget) {
    auto read = TRY(read_xlsx_package(path, budget, false));
    // Each cell's style is not kept here: a result takes the plain style.
    evaluate_unsaved_formulas(read.sheets, 0, [&](std::size_t i) -> SheetLayout& { return read.layouts[i]; });
    // Done after the evaluation, which lowers these counts.
    for (std::size_t i = 0; i < read.sheets.size(); ++i)
        read.sheets[i].formulas_left_empty = read.layouts[i].formulas_without_value;
    return std::move(read.sheets);
}

}  // namespace sheet_detail

std::expected<StyledWorkbook, std::string> read_styled_xlsx(const std::filesystem::path& path) {
    sheet_detail::CellBudget budget;
    auto read = TRY(sheet_detail::read_xlsx_package(path, budget, true));
    // The sheets' grids from A1 to their last cell stay within the cell limit.
    sheet_detail::CellBudget grid_budget;
    for (const auto& sheet : read.sheets) {
        // A grid spans everything from A1 to the last used row and column, so a single cell in C5
        // counts as 5 * 3 = 15.
        std::uint64_t rows = 0, cols = 0;
        for (const auto& pc : sheet.cells) {
            rows = std::max<std::uint64_t>(rows, std::uint64_t{pc.row} + 1);
            cols = std::max<std::uint64_t>(cols, std::uint64_t{pc.col} + 1);
        }
        // The division refuses an oversized grid before the product is formed, and the test on
        // cols keeps an empty sheet from dividing by zero. One grid_budget is used for all the
        // sheets together.
        if (cols > 0 && (rows > MAX_WORKBOOK_CELLS / cols || !grid_budget.take(rows * cols)))
            return std::unexpected(sheet_detail::too_many_cells_message());
    }
    StyledWorkbook out;
    out.styles = std::move(read.styles);
    const auto style_count = static_cast<std::uint32_t>(out.styles.size());
    for (size_t i = 0; i < read.sheets.size(); ++i) {
        StyledSheet sheet;
        sheet.name = std::move(read.sheets[i].name);
        sheet.layout = std::move(read.layouts[i]);
        sheet.cells = std::move(read.sheets[i].cells);
        // Styles past the end become 0, so that a cell's style can index out.styles whenever that
        // list is not empty.
        for (StyledCell& c : sheet.cells)
            if (c.style >= style_count) c.style = 0;
        out.sheets.push_back(std::move(sheet));
    }
    evaluate_unsaved_formulas(out.sheets, out.styles.size(), [&](std::size_t i) -> SheetLayout& { return out.sheets[i].layout; });
    return out;
}

}  // namespace zk
