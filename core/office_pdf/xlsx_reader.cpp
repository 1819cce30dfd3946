// XLSX into the layout markup: every sheet as its grid of cells, shown
// with their number formats, fonts, fills, borders, column widths and row
// heights, printed as the office suite prints a sheet: its print area, or
// from A1 to the last used cell and the columns its text runs on into, no
// grid lines, in bands of columns that fit the page (centred between the
// side margins when the sheet asks), each band going down the rows before
// the next one starts, and pages with nothing on them left out.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/office_pdf/ooxml.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "core/sheet/number_format.hpp"
#include "core/sheet/sheet_styles.hpp"
#include "core/text_shaping/pango_text.hpp"
#include "core/xml/zip_part.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk::office {

namespace {

// Rows of a sheet that gives no height, whatever its font, as the office
// suite makes them; no row grows for its text.
constexpr double DEFAULT_ROW_PT = 12.8;
constexpr double CELL_PAD_X = 1.4;
constexpr double TEXT_PAD_X = 1.0;
// The office suite keeps a cell's text a point from its top and bottom edges.
constexpr double CELL_PAD_Y = 1.0;
// A number may reach into its cell's left padding up to this close to the edge.
constexpr double NUMBER_LEFT_ROOM = 0.2;
// A number in the General format may take its whole column but this much.
constexpr double GENERAL_EDGE = 0.05;
constexpr double INCH = 72.0;
// Rows of one formatting at a column's end, beyond which they are not printed.
constexpr size_t LONG_FORMAT_RUN = 84;
constexpr std::uint64_t MAX_SHEET_COLUMNS = 16'384;
// The office suite's margin beside text that runs on, as its prints place
// the last columns such text takes; and the resolution it measures it at.
constexpr double SPILL_PAD = 0.435, RUN_ON_DPI = 600;
// Texts that run on are measured a batch at a time by each thread; another
// thread, with fonts of its own, pays only for so many texts.
constexpr size_t MEASURED_AT_ONCE = 64, TEXTS_PER_THREAD = 4096;
// Pages of a sheet laid out at once; a longer print is made page by page.
constexpr size_t HELD_PAGES = 64;

Color color_of(std::uint32_t rgb) {
    return Color{static_cast<double>((rgb >> 16) & 0xFF) / 255.0, static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
                 static_cast<double>(rgb & 0xFF) / 255.0};
}

std::optional<BorderLine> line_of(const std::optional<CellEdge>& edge) {
    if (!edge) return std::nullopt;
    return BorderLine{color_of(edge->color), edge->width_pt, 0, false};
}

// Paper sizes by the workbook's number, in points; A4 when not given.
void paper_size(unsigned paper, double& w, double& h) {
    switch (paper) {
        case 1: w = 612, h = 792; break;       // Letter
        case 5: w = 612, h = 1008; break;      // Legal
        case 8: w = 841.89, h = 1190.55; break;  // A3
        case 11: w = 419.53, h = 595.28; break;  // A5
        default: w = 595.28, h = 841.89; break;  // A4
    }
}

// Charts, pictures and shapes sit in drawing parts beside the cells; the
// grid does not show them, so each one is reported.
void report_drawings(const std::filesystem::path& path, std::vector<Warning>& warnings) {
    auto zip = ZipPackage::open_file(path);
    if (!zip) return;
    for (const std::string& name : zip->names()) {
        if (!name.starts_with("xl/drawings/") || !name.ends_with(".xml") || name.find('/', 12) != std::string::npos)
            continue;
        auto bytes = zip->read(name);
        pugi::xml_document doc;
        if (!bytes || !doc.load_buffer(bytes->data(), bytes->size())) {
            warnings.push_back(unsupported(name, "drawing"));
            continue;
        }
        for (pugi::xml_node anchor : doc.document_element().children()) {
            if (!local_name(anchor).ends_with("Anchor")) continue;
            std::string what = "drawing object";
            for (pugi::xml_node n : anchor.children()) {
                const auto kind = local_name(n);
                if (kind == "pic") what = "picture";
                else if (kind == "graphicFrame") what = "chart";
                else if (kind == "sp" || kind == "cxnSp") what = "shape";
                else if (kind == "grpSp") what = "group of shapes";
            }
            warnings.push_back(unsupported(name, what));
        }
    }
}

// About how wide a number's text is set in the worker's fonts, in ems;
// the characters of the General format exactly.
double number_text_em(std::string_view text) {
    double em = 0;
    for (char32_t c : decode_utf8(text)) {
        if ((c >= '0' && c <= '9') || c == '+') em += 0.572;
        else if (c == '.') em += 0.268;
        else if (c == '-') em += 0.322;
        else if (c == 'E') em += 0.556;
        else if (c == ',' || c == ':' || c == ' ') em += 0.27;
        else if (c == '(' || c == ')' || c == '/') em += 0.33;
        else if (c == '%') em += 0.82;
        else if (c == 'M' || c == 'W' || c == 'm' || c == 'w') em += 0.86;
        else em += 0.6;
    }
    return em;
}

// A page header or footer from its codes: &L, &C and &R start the left,
// centre and right parts, &P is the page number, &N the number of pages,
// &A the sheet's name; font codes are passed over and the codes not drawn
// (date, time, file) are left out.
std::vector<Block> page_band(std::string_view codes, const std::string& sheet_name, double size_pt) {
    std::vector<Run> parts[3];
    int part = 1;
    RunStyle style;
    style.size_pt = size_pt;
    auto text = [&](std::string_view t) {
        auto& runs = parts[part];
        if (runs.empty() || runs.back().page_number || runs.back().page_count) runs.push_back(Run{{}, style, false});
        runs.back().text += t;
    };
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != '&' || i + 1 >= codes.size()) {
            text(codes.substr(i, 1));
            continue;
        }
        const char c = codes[++i];
        if (c == 'L' || c == 'C' || c == 'R') part = c == 'L' ? 0 : c == 'C' ? 1 : 2;
        else if (c == 'P') parts[part].push_back(Run{{}, style, true});
        else if (c == 'N') parts[part].push_back(Run{{}, style, false, true});
        else if (c == 'A') text(sheet_name);
        else if (c == '&') text("&");
        else if (c == 'K') i = std::min(codes.size() - 1, i + 6);  // a colour, as six hex digits
        else if (c == '"') {
            const size_t end = codes.find('"', i + 1);
            i = end == std::string_view::npos ? codes.size() : end;
        } else if (c >= '0' && c <= '9') {
            while (i + 1 < codes.size() && codes[i + 1] >= '0' && codes[i + 1] <= '9') ++i;
        }
    }
    std::vector<Block> out;
    int filled = 0;
    for (const auto& runs : parts) filled += runs.empty() ? 0 : 1;
    if (filled == 0) return out;
    if (filled == 1 && parts[0].empty() == parts[2].empty()) {
        Paragraph p;
        p.align = Align::Center;
        p.runs = parts[1];
        out.push_back(Block{std::move(p)});
        return out;
    }
    // Left, centre and right parts side by side.
    Table t;
    t.borders = false;
    t.pad_x = 0;
    t.pad_y = 0;
    t.col_widths = {0, 0, 0};  // an equal share of the width each
    TableRow row;
    const Align aligns[3] = {Align::Left, Align::Center, Align::Right};
    for (int k = 0; k < 3; ++k) {
        TableCell cell;
        Paragraph p;
        p.align = aligns[k];
        p.runs = parts[k];
        cell.blocks.push_back(Block{std::move(p)});
        row.cells.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
    out.emplace_back().item.emplace<Table>(std::move(t));
    return out;
}

// Whether the package says a spreadsheet program of the kind that keeps
// row heights in whole screen pixels wrote it (as report generators'
// libraries say of their files too).
bool written_by_excel(Package& pkg) {
    std::string part = "docProps/app.xml";
    for (const auto& [id, rel] : pkg.relationships(""))
        if (rel.type == "extended-properties") part = rel.target;
    auto doc = pkg.xml(part);
    if (!doc) return false;
    const std::string_view app = child((*doc)->document_element(), "Application").text().as_string();
    return app.starts_with("Microsoft");
}

// A row's height as the office suite prints it: in whole twips (twentieths
// of a point), from a file of such a writer in whole pixels of its 96 dpi
// screen (at least one), each rounded down, and then in whole hundredths
// of a millimetre, rounded down too.
double printed_row_pt(double pt, bool pixels) {
    double twips = std::floor(pt * 20 + 1e-6);
    if (twips <= 0) return 0;
    if (pixels) twips = std::max(std::floor(twips / 15 + 1e-9), 1.0) * 15;
    constexpr double MM100_PER_TWIP = 2540.0 / 1440;
    return std::floor(twips * MM100_PER_TWIP + 1e-6) / MM100_PER_TWIP / 20;
}

bool draws_something(const CellStyle& s) { return s.fill || s.left || s.right || s.top || s.bottom; }

// How wide and high text is set in the typesetter's fonts, in points.
class TextMeter {
public:
    // `font_set`: that of the thread it measures on (`text_shaping::new_context`).
    explicit TextMeter(unsigned font_set = 0) : ctx_(text_shaping::new_context(nullptr, font_set)) {
        text_stack().pango_context_set_round_glyph_positions(ctx_, FALSE);  // as the typesetter sets text
        layout_ = text_stack().pango_layout_new(ctx_);
    }
    ~TextMeter() {
        text_stack().g_object_unref(layout_);
        text_stack().g_object_unref(ctx_);
    }
    TextMeter(const TextMeter&) = delete;
    TextMeter& operator=(const TextMeter&) = delete;

    double height(const CellFont& font) {
        lay_out("Xg", font);
        PangoRectangle logical;
        text_stack().pango_layout_get_extents(layout_, nullptr, &logical);
        return static_cast<double>(logical.height) / PANGO_SCALE;
    }

    // The advance of the digit zero, in points.
    double digit_width(const CellFont& font) {
        lay_out("0", font);
        PangoRectangle logical;
        text_stack().pango_layout_get_extents(layout_, nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    // How wide the office suite takes a line to be where it decides which
    // columns the line runs on into: each glyph's advance, kerning
    // included, in whole pixels of its 600 dpi device, at a size in whole
    // pixels too. The widest line of the text, in points.
    double run_on_width(std::string_view text, const CellFont& font) {
        const double size = std::max(font.size_pt, 1.0), px_per_em = std::round(size * RUN_ON_DPI / INCH);
        auto pixels = [&](const PangoGlyphString* glyphs) {
            long px = 0;
            for (int g = 0; g < glyphs->num_glyphs; ++g)
                px += std::lround(glyphs->glyphs[g].geometry.width / (PANGO_SCALE * size) * px_per_em);
            return px;
        };
        long widest = 0;
        if (plain_line(text)) {
            // One line: shaped as the layout would shape it, without breaking it into lines.
            PangoAttrList* attrs = font_attrs(text, font);
            PangoGlyphItem* run = text_shaping::shape_one_run(ctx_, text, attrs);
            text_stack().pango_attr_list_unref(attrs);
            if (run) {
                widest = pixels(run->glyphs);
                text_stack().pango_glyph_item_free(run);
                return static_cast<double>(widest) * INCH / RUN_ON_DPI;
            }
        }
        lay_out(text, font);
        for (int i = 0; PangoLayoutLine* line = text_stack().pango_layout_get_line_readonly(layout_, i); ++i) {
            long px = 0;
            for (GSList* r = line->runs; r; r = r->next) px += pixels(static_cast<PangoGlyphItem*>(r->data)->glyphs);
            widest = std::max(widest, px);
        }
        return static_cast<double>(widest) * INCH / RUN_ON_DPI;
    }

private:
    // Printable ASCII only: one line, and no character another font would set.
    static bool plain_line(std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), is_printable_ascii);
    }

    static PangoAttrList* font_attrs(std::string_view text, const CellFont& font) {
        PangoAttrList* attrs = text_stack().pango_attr_list_new();
        text_shaping::add_font(attrs, font.family.empty() ? TypesetOptions{}.default_family : font.family, font.size_pt,
                               font.bold, font.italic, 0, static_cast<guint>(text.size()));
        return attrs;
    }

    void lay_out(std::string_view text, const CellFont& font) {
        PangoAttrList* attrs = font_attrs(text, font);
        text_stack().pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
        text_stack().pango_layout_set_attributes(layout_, attrs);
        text_stack().pango_attr_list_unref(attrs);
    }

    PangoContext* ctx_;
    PangoLayout* layout_ = nullptr;
};

struct Shown {
    std::string text;
    std::optional<std::uint32_t> color;
    Align align = Align::Left;
    bool empty = true;
    bool number = false;
};

class SheetPrinter {
public:
    SheetPrinter(const StyledWorkbook& book, const StyledSheet& sheet, const std::vector<NumberFormat>& formats,
                 bool pixel_rows)
        : book_(book), sheet_(sheet), formats_(formats), pixel_rows_(pixel_rows) {
        const CellFont& base = book.styles.front().font;
        // A column character is the width of a digit of the default font, in
        // whole twips, as the office suite measures it.
        char_pt_ = std::round(meter_.digit_width(base) * 20) / 20;
        if (!(char_pt_ > 0)) char_pt_ = 0.5727 * base.size_pt;
        row_pt_ = printed_row_pt(sheet.layout.default_row_height.value_or(DEFAULT_ROW_PT), pixel_rows);
    }

    // The used range, from A1; false when the sheet prints nothing.
    bool measure() {
        if (const auto& area = sheet_.layout.print_area) {
            // What the workbook names is printed, and text runs on only within it.
            cols_ = std::min<std::uint64_t>(std::uint64_t{area->last_col} + 1, MAX_SHEET_COLUMNS);
            rows_ = std::min<std::uint64_t>(std::uint64_t{area->last_row} + 1, MAX_WORKBOOK_CELLS / cols_);
            place_columns();
            return rows_ > area->first_row && cols_ > area->first_col;
        }
        // Formatting that goes on unchanged down many rows of a column is the
        // column's look, not something to print: the office suite leaves such
        // a run at a column's end out of what it prints.
        std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> formatted;  // column: rows, styles
        for (const StyledCell& c : sheet_.cells) {
            if (!c.cell.is_empty()) {
                rows_ = std::max<std::uint64_t>(rows_, std::uint64_t{c.row} + 1);
                cols_ = std::max<std::uint64_t>(cols_, std::uint64_t{c.col} + 1);
            } else if (draws_something(book_.styles[c.style])) {
                formatted[c.col].emplace_back(c.row, c.style);
            }
        }
        for (auto& [col, cells] : formatted) {
            std::sort(cells.begin(), cells.end());
            size_t end = cells.size(), start = end;
            while (start > 0 && (start == end || (cells[start - 1].first + 1 == cells[start].first &&
                                                  cells[start - 1].second == cells[start].second)))
                --start;
            if (end - start > LONG_FORMAT_RUN) end = start;
            if (end == 0) continue;
            rows_ = std::max<std::uint64_t>(rows_, std::uint64_t{cells[end - 1].first} + 1);
            cols_ = std::max<std::uint64_t>(cols_, std::uint64_t{col} + 1);
        }
        if (rows_ == 0) return false;
        // A merge that starts in the range may reach past it, within the
        // reader's cell limit.
        for (const CellRange& m : sheet_.layout.merged)
            if (m.first_row < rows_ && m.first_col < cols_) {
                const auto rows = std::max<std::uint64_t>(rows_, std::uint64_t{m.last_row} + 1);
                const auto cols = std::max<std::uint64_t>(cols_, std::uint64_t{m.last_col} + 1);
                if (rows <= MAX_WORKBOOK_CELLS / cols) rows_ = rows, cols_ = cols;
            }
        rows_ = std::min<std::uint64_t>(rows_, MAX_WORKBOOK_CELLS / cols_);
        place_columns();
        // Text that runs on past the last used column takes the columns it
        // reaches into the print, as the office suite prints it.
        const double reach = note_spills();
        std::uint64_t cols = cols_;
        while (cols < MAX_SHEET_COLUMNS && reach > col_x_.back() && rows_ <= MAX_WORKBOOK_CELLS / (cols + 1)) {
            ++cols;
            col_x_.push_back(col_x_.back() + (column_hidden(cols - 1) ? 0 : column_pt(cols - 1)));
        }
        if (cols != cols_) {
            cols_ = cols;
            place_columns();
        }
        return true;
    }

    Section section() {
        Section section;
        PageSetup& page = section.page;
        paper_size(sheet_.layout.page.paper, page.width, page.height);
        if (sheet_.layout.page.landscape) std::swap(page.width, page.height);
        page.margin_left = sheet_.layout.page.left * INCH;
        page.margin_right = sheet_.layout.page.right * INCH;
        page.margin_top = sheet_.layout.page.top * INCH;
        page.margin_bottom = sheet_.layout.page.bottom * INCH;
        if (page.width - page.margin_left - page.margin_right < 72 || page.height - page.margin_top - page.margin_bottom < 72) {
            page.margin_left = page.margin_right = 0.75 * INCH;
            page.margin_top = page.margin_bottom = INCH;
        }
        const double avail = page.width - page.margin_left - page.margin_right;
        page.header_distance = sheet_.layout.page.header * INCH;
        page.footer_distance = sheet_.layout.page.footer * INCH;
        const double band_size = book_.styles.front().font.size_pt;
        section.header = page_band(sheet_.layout.page.header_text, sheet_.name, band_size);
        section.footer = page_band(sheet_.layout.page.footer_text, sheet_.name, band_size);

        // The rows of each page, the same for every band of columns: rows
        // keep their heights, so they are counted here, as the typesetter
        // will place them.
        CellFont band_font;
        band_font.size_pt = band_size;
        const double band_line = std::ceil(meter_.height(band_font) * 20) / 20;
        double top = page.margin_top, bottom = page.height - page.margin_bottom;
        if (!section.header.empty()) top = std::max(top, page.header_distance + band_line);
        if (!section.footer.empty()) bottom = std::min(bottom, page.height - page.footer_distance - band_line);
        if (bottom - top < 36) top = page.margin_top, bottom = page.height - page.margin_bottom;
        const double room = bottom - top - 1e-6;
        pages_.clear();
        double filled = 0;
        for (std::uint64_t r = 0; r < rows_; ++r) {
            if (row_hidden(r)) continue;
            const double h = row_height(r);
            if (pages_.empty() || (filled + h > room && filled > 0)) {
                if (!pages_.empty()) pages_.back().second = r;
                pages_.emplace_back(r, rows_);
                filled = 0;
            }
            filled += h;
        }

        shown_cols_.clear();
        for (std::uint32_t c = 0; c < cols_; ++c)
            if (!col_hidden_[c]) shown_cols_.push_back(c);
        bands_.clear();
        for (size_t first = 0; first < shown_cols_.size();) {
            size_t last = first;
            double band = 0;
            while (last < shown_cols_.size() && (last == first || band + width_pt(shown_cols_[last]) <= avail))
                band += width_pt(shown_cols_[last++]);
            bands_.emplace_back(first, last);
            first = last;
        }
        plan_printed_pages();
        // A sheet of a few pages is laid out here; a longer one a page at a
        // time as the typesetter comes to it (`next_page`).
        if (!page_by_page())
            for (size_t k = 0; next_page(k, section.body); ++k) {}
        return section;
    }

    bool page_by_page() const { return bands_.size() * pages_.size() > HELD_PAGES; }

    // The pages printed, known before any is made.
    std::size_t printed_pages() const { return printed_.size(); }

    // About how long each printed page takes to draw, a page's worth on
    // average: by its cells and the texts that run on into it, beside what
    // a page itself takes, as long as some fifty cells.
    std::vector<double> printed_work() const {
        constexpr double PAGE_CELLS = 50;
        std::vector<double> work;
        work.reserve(printed_.size());
        double sum = 0;
        for (const PrintedPage& page : printed_) {
            const auto [first, last] = bands_[page.band];
            double cells = PAGE_CELLS;
            for (std::uint64_t r = page.first_row; r < page.end_row; ++r) {
                for (size_t i = first; i < last; ++i) cells += at(r, shown_cols_[i]) != nullptr;
                double back = 0;
                cells += spill_into(r, shown_cols_[first], back) != nullptr;
            }
            work.push_back(cells);
            sum += cells;
        }
        for (double& w : work) w *= static_cast<double>(work.size()) / sum;
        return work;
    }

    // The k-th printed page's blocks: the pages go down the rows of a band
    // of columns, then on to the next band. Pages are made in any order and
    // on several threads at once: nothing here changes the printer.
    bool next_page(std::size_t k, std::vector<Block>& out) const {
        if (k >= printed_.size()) return false;
        const PrintedPage& page = printed_[k];
        const auto [first, last] = bands_[page.band];
        if (k > 0) out.push_back(Block{PageBreak{}});
        out.emplace_back().item.emplace<Table>(band_table(shown_cols_, first, last, page.first_row, page.end_row));
        return true;
    }

private:
    double width_pt(std::uint32_t col) const { return widths_[col]; }

    // A column's width in points, in whole twentieths as the office suite keeps it.
    double column_pt(std::uint64_t col) const {
        double chars = sheet_.layout.default_col_width, pad = sheet_.layout.default_col_pad_pt;
        for (const auto& span : sheet_.layout.columns)
            if (col >= span.first && col <= span.last && span.width > 0) chars = span.width, pad = 0;
        return std::round((chars * char_pt_ + pad) * 20) / 20;
    }
    bool column_hidden(std::uint64_t col) const {
        for (const auto& span : sheet_.layout.columns)
            if (col >= span.first && col <= span.last && span.hidden) return true;
        return false;
    }
    bool row_hidden(std::uint64_t r) const {
        if (sheet_.layout.print_area && r < sheet_.layout.print_area->first_row) return true;
        const auto info = sheet_.layout.rows.find(static_cast<std::uint32_t>(r));
        return info != sheet_.layout.rows.end() ? info->second.hidden : sheet_.layout.default_row_hidden;
    }
    double row_height(std::uint64_t r) const {
        const auto info = sheet_.layout.rows.find(static_cast<std::uint32_t>(r));
        return info != sheet_.layout.rows.end() && info->second.height ? printed_row_pt(*info->second.height, pixel_rows_) : row_pt_;
    }

    // Whether the row's height was set by hand: the office suite then prints
    // all of a cut cell's lines, else only those that reach into the row.
    bool row_custom(std::uint64_t r) const {
        const auto info = sheet_.layout.rows.find(static_cast<std::uint32_t>(r));
        return info != sheet_.layout.rows.end() && info->second.height ? info->second.custom
                                                                        : sheet_.layout.default_row_custom;
    }

    // The grid, the columns' widths and where each starts, for cols_ columns.
    void place_columns() {
        grid_.assign(rows_ * cols_, -1);
        for (size_t i = 0; i < sheet_.cells.size(); ++i) {
            const StyledCell& c = sheet_.cells[i];
            if (c.row < rows_ && c.col < cols_) grid_[c.row * cols_ + c.col] = static_cast<std::int32_t>(i);
        }
        const double default_pt =
            std::round((sheet_.layout.default_col_width * char_pt_ + sheet_.layout.default_col_pad_pt) * 20) / 20;
        widths_.assign(cols_, default_pt);
        col_hidden_.assign(cols_, false);
        for (const auto& span : sheet_.layout.columns)
            for (std::uint64_t c = span.first; c <= span.last && c < cols_; ++c) {
                if (span.width > 0) widths_[c] = std::round(span.width * char_pt_ * 20) / 20;
                col_hidden_[c] = span.hidden;
            }
        if (const auto& area = sheet_.layout.print_area)
            for (std::uint64_t c = 0; c < std::min<std::uint64_t>(area->first_col, cols_); ++c) col_hidden_[c] = true;
        col_x_.assign(cols_ + 1, 0);
        for (std::uint64_t c = 0; c < cols_; ++c) col_x_[c + 1] = col_x_[c] + (col_hidden_[c] ? 0 : widths_[c]);
    }

    // The pages that show something, each with its rows less the empty ones
    // at its end, as the office suite prints them.
    void plan_printed_pages() {
        printed_.clear();
        std::vector<char> shows(rows_);
        for (size_t band = 0; band < bands_.size(); ++band) {
            const auto [first, last] = bands_[band];
            for (std::uint64_t r = 0; r < rows_; ++r) shows[r] = shows_in_band(r, shown_cols_, first, last);
            for (auto [r0, r1] : pages_) {
                while (r1 > r0 && !shows[r1 - 1]) --r1;
                // A page starts at a row that is not hidden: it has rows.
                if (r1 > r0) printed_.push_back(PrintedPage{band, r0, r1});
            }
        }
    }

    bool blocks_text(std::uint64_t r, std::uint64_t c) const {
        const StyledCell* sc = at(r, c);
        return (sc && (!sc->cell.is_empty() || draws_something(book_.styles[sc->style]))) ||
               (!sheet_.layout.merged.empty() && merge_at(r, c));
    }

    // Where each cell's text that does not wrap and goes on to its right
    // over empty cells ends, from the sheet's left edge, noted for the
    // bands it runs into; the furthest end. The texts are measured on
    // several threads, each with a meter of its own.
    double note_spills() {
        struct RunOn {
            std::uint64_t r, c;
            std::string text;
            double width = 0;
        };
        std::vector<RunOn> texts;
        for (std::uint64_t r = 0; r < rows_; ++r)
            for (std::uint64_t c = 0; c < cols_; ++c)
                if (auto text = run_on_text(r, c)) texts.push_back(RunOn{r, c, std::move(*text)});
        std::atomic<size_t> next = 0;
        auto work = [&](TextMeter& meter) {
            for (size_t k; (k = next.fetch_add(MEASURED_AT_ONCE)) < texts.size();)
                for (size_t i = k; i < std::min(texts.size(), k + MEASURED_AT_ONCE); ++i)
                    texts[i].width = meter.run_on_width(texts[i].text, style_at(texts[i].r, texts[i].c).font);
        };
        {
            const auto threads = std::min<size_t>(thread_count(0), 1 + texts.size() / TEXTS_PER_THREAD);
            std::vector<std::jthread> helpers;
            for (unsigned t = 1; t < threads; ++t)
                helpers.emplace_back([&work, t] {
                    TextMeter meter(t);
                    work(meter);
                });
            work(meter_);
        }
        double reach = 0;
        for (const RunOn& t : texts) {
            const CellStyle& style = style_at(t.r, t.c);
            if (t.width <= run_on_room(style, t.c)) continue;
            // Where the office suite's text ends, by its measure: its margin
            // is narrower than ours, and it takes a line to need the next
            // column when it comes within its margin of it.
            const double end = col_x_[t.c] + 2 * SPILL_PAD + style.indent * 3 * char_pt_ + t.width;
            spills_[t.r * MAX_SHEET_COLUMNS + t.c] = end;
            reach = std::max(reach, end);
        }
        return reach;
    }

    const CellStyle& style_at(std::uint64_t r, std::uint64_t c) const { return book_.styles[at(r, c)->style]; }
    double run_on_room(const CellStyle& style, std::uint64_t c) const {
        return widths_[c] - 2 * CELL_PAD_X - style.indent * 3 * char_pt_;
    }

    // The text of the cell at (r, c) when it may run on to its right over
    // empty cells: it does not wrap and may be wider than its cell.
    std::optional<std::string> run_on_text(std::uint64_t r, std::uint64_t c) const {
        const StyledCell* sc = at(r, c);
        if (!sc || !std::holds_alternative<Cell::Text>(sc->cell.value)) return std::nullopt;
        const CellStyle& style = book_.styles[sc->style];
        if (style.wrap || style.rotation != 0 || (style.halign != CellHAlign::General && style.halign != CellHAlign::Left))
            return std::nullopt;
        if ((c + 1 < cols_ && blocks_text(r, c + 1)) || (!sheet_.layout.merged.empty() && merge_at(r, c))) return std::nullopt;
        std::string text = shown(sc, static_cast<std::uint32_t>(c)).text;
        // No character is wider than its size.
        if (static_cast<double>(text.size()) * style.font.size_pt <= run_on_room(style, c)) return std::nullopt;
        return text;
    }

    // The cell whose text runs on into (r, first column of a band) from
    // the band before, and how far left of that column its own begins.
    const StyledCell* spill_into(std::uint64_t r, std::uint32_t c0, double& back) const {
        if (spills_.empty() || blocks_text(r, c0)) return nullptr;
        const std::uint64_t from = sheet_.layout.print_area ? sheet_.layout.print_area->first_col : 0;
        for (std::uint64_t c = c0; c > from; --c) {
            if (!blocks_text(r, c - 1)) continue;
            const auto it = spills_.find(r * MAX_SHEET_COLUMNS + (c - 1));
            if (it == spills_.end() || it->second <= col_x_[c0]) return nullptr;
            back = col_x_[c0] - col_x_[c - 1];
            return at(r, c - 1);
        }
        return nullptr;
    }

    bool shows_in_band(std::uint64_t r, const std::vector<std::uint32_t>& cols, size_t first, size_t last) const {
        if (row_hidden(r)) return false;
        for (size_t i = first; i < last; ++i)
            if (blocks_text(r, cols[i])) return true;
        double back = 0;
        return spill_into(r, cols[first], back) != nullptr;
    }

    const StyledCell* at(std::uint64_t r, std::uint64_t c) const {
        if (r >= rows_ || c >= cols_) return nullptr;
        const std::int32_t i = grid_[r * cols_ + c];
        return i < 0 ? nullptr : &sheet_.cells[static_cast<size_t>(i)];
    }

    Shown shown(const StyledCell* sc, std::uint32_t col) const {
        Shown s;
        if (!sc || sc->cell.is_empty()) return s;
        s.empty = false;
        const CellStyle& style = book_.styles[sc->style];
        const NumberFormat& fmt = formats_[sc->style];
        ShownValue v;
        const auto* n = std::get_if<Cell::Number>(&sc->cell.value);
        const auto* d = std::get_if<Cell::Date>(&sc->cell.value);
        if (n || d) {
            // A number never wraps: General drops digits to fit its column,
            // any other format that does not fit shows "###".
            const double value = n ? n->value : d->serial;
            const double room = width_pt(col) - CELL_PAD_X - NUMBER_LEFT_ROOM, size = style.font.size_pt;
            if (fmt.is_general()) {
                // General keeps as many characters as the column holds digits, the
                // sign and the point counted, and shows "###" when not even one does.
                const double column = width_pt(col) - GENERAL_EDGE;
                const double chars = std::floor(width_pt(col) / char_pt_ + 0.01);
                v.text = general_number_text_fitted(value, [&](std::string_view text) {
                             return static_cast<double>(text.size()) <= chars && number_text_em(text) * size <= column;
                         }).value_or("###");
            } else {
                v = fmt.show(value);
                if (too_wide(v.text, style.font, room)) v.text = "###";
                else if (v.fill_at && !v.fill.empty() && *v.fill_at <= v.text.size()) {
                    // The fill character repeats to spread the text over the
                    // cell: in accounting formats the currency sign goes left.
                    const double spare = room - number_text_em(v.text) * size;
                    const double each = std::max(number_text_em(v.fill) * size, 0.5);
                    const auto times = static_cast<size_t>(std::clamp(spare / each, 0.0, 512.0));
                    std::string repeated;
                    for (size_t k = 0; k < times; ++k) repeated += v.fill;
                    v.text.insert(*v.fill_at, repeated);
                }
            }
            s.align = Align::Right;
            s.number = true;
        } else if (const auto* t = std::get_if<Cell::Text>(&sc->cell.value)) {
            v = fmt.show_text(t->value);
        } else if (const auto* b = std::get_if<Cell::Bool>(&sc->cell.value)) {
            v.text = b->value ? "TRUE" : "FALSE";
            s.align = Align::Center;
        }
        switch (style.halign) {
            case CellHAlign::Left: s.align = Align::Left; break;
            case CellHAlign::Center: s.align = Align::Center; break;
            case CellHAlign::Right: s.align = Align::Right; break;
            case CellHAlign::Justify: s.align = Align::Justify; break;
            case CellHAlign::General: break;
        }
        // A damaged part can carry bytes that are not UTF-8; the typesetter takes text only.
        s.text = is_valid_utf8(v.text) ? std::move(v.text) : to_valid_utf8(v.text);
        s.color = v.color;
        return s;
    }

    // Whether a formatted value is wider than the `room` its cell has. Words
    // such as month and day names are measured in the cell's font as the
    // office suite measures them; digits and signs are estimated.
    bool too_wide(std::string_view text, const CellFont& font, double room) const {
        const bool words = std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x80 || (std::isalpha(b) && c != 'E');
        });
        if (!words) return number_text_em(text) * font.size_pt > room;
        std::lock_guard lock(shown_meter_guard_);
        const double w = shown_meter_.run_on_width(text, font);
        return w > room;
    }

    // A shadow as the office suite draws one: light grey under black text,
    // else black, as far right and down as 1 + (h - 24) / 24 tenths of a
    // point for a font h tenths of a point high (rounded down).
    void add_shadow(TableCell& cell, const Paragraph& p, const CellFont& font) const {
        const RunStyle& rs = p.runs.front().style;
        double high = 0;
        {
            std::lock_guard lock(shown_meter_guard_);
            high = shown_meter_.height(font);
        }
        const double tenths = std::round(high * 10);
        cell.shadow_offset = std::max(1.0 + std::floor((tenths - 24) / 24), 1.0) / 10;
        Paragraph shade = p;
        const bool black = !rs.color || (rs.color->r + rs.color->g + rs.color->b) < 0.1;
        constexpr double LIGHT_GREY = 192.0 / 255;
        for (Run& run : shade.runs) run.style.color = black ? Color{LIGHT_GREY, LIGHT_GREY, LIGHT_GREY} : Color{0, 0, 0};
        cell.shadow.push_back(Block{std::move(shade)});
    }

    RunStyle run_style(const CellStyle& style, std::optional<std::uint32_t> color) const {
        RunStyle rs;
        rs.family = style.font.family;
        rs.size_pt = style.font.size_pt;
        rs.bold = style.font.bold;
        rs.italic = style.font.italic;
        rs.underline = style.font.underline;
        rs.strike = style.font.strike;
        rs.kerning = false;  // the office suite does not kern a sheet's text
        if (color) rs.color = color_of(*color);
        else if (style.font.color && *style.font.color != 0) rs.color = color_of(*style.font.color);
        return rs;
    }

    // The merged range whose top-left cell is (r, c), or that covers it.
    const CellRange* merge_at(std::uint64_t r, std::uint64_t c) const {
        for (const CellRange& m : sheet_.layout.merged)
            if (r >= m.first_row && r <= m.last_row && c >= m.first_col && c <= m.last_col) return &m;
        return nullptr;
    }

    // The band of columns [first, last) over rows [r0, r1).
    Table band_table(const std::vector<std::uint32_t>& cols, size_t first, size_t last, std::uint64_t r0,
                     std::uint64_t r1) const {
        Table table;
        table.borders = false;
        table.pad_x = TEXT_PAD_X;
        table.pad_y = CELL_PAD_Y;
        if (sheet_.layout.page.center_x) table.align = Align::Center;
        for (size_t i = first; i < last; ++i) table.col_widths.push_back(width_pt(cols[i]));
        const bool merges = !sheet_.layout.merged.empty();
        table.rows.reserve(r1 - r0);
        std::vector<TableCell> cells;
        for (std::uint64_t r = r0; r < r1; ++r) {
            if (row_hidden(r)) continue;
            TableRow row;
            // Built aside and moved in at their number: no row's cells are
            // allocated twice.
            cells.clear();
            row.min_height = row_height(r);
            row.fixed = true;
            row.cut = row_custom(r) ? TableRow::Cut::BoxKeepingLines : TableRow::Cut::LinesReaching;
            for (size_t i = first; i < last;) {
                const std::uint32_t c = cols[i];
                const StyledCell* sc = at(r, c);
                double back = 0;
                const StyledCell* from = i == first ? spill_into(r, c, back) : nullptr;
                const CellStyle& style = book_.styles[from ? from->style : sc ? sc->style : 0];
                TableCell cell;
                const CellRange* merge = merges ? merge_at(r, c) : nullptr;
                size_t span = 1;
                if (merge) {
                    while (i + span < last && cols[i + span] <= merge->last_col) ++span;
                    if (r != merge->first_row || c != merge->first_col) {
                        cell.merged_away = r != merge->first_row;
                        if (!cell.merged_away) {
                            // A band that starts inside a merge shows the part it holds empty.
                            cell.span = static_cast<int>(span);
                            cells.push_back(std::move(cell));
                            i += span;
                            continue;
                        }
                    } else {
                        // Hidden rows take no room in the merge; it reaches no further than the page's rows.
                        int shown_rows = 0;
                        for (std::uint64_t k = merge->first_row; k <= std::min<std::uint64_t>(merge->last_row, r1 - 1); ++k)
                            shown_rows += row_hidden(k) ? 0 : 1;
                        cell.row_span = std::max(shown_rows, 1);
                    }
                }
                Shown s = cell.merged_away ? Shown{} : from ? shown(from, from->col) : shown(sc, c);
                const bool turned = style.rotation != 0 && !s.empty;
                const bool one_line = !merge && !s.empty && !s.number && !style.wrap && s.align != Align::Justify && !turned;
                if (turned) cell.rotation_deg = style.rotation;
                if (one_line) {
                    // Text that does not wrap runs on over the empty cells beside
                    // it, on the side its alignment points to, and is cut at the
                    // first cell that shows something or at the band's edge, where
                    // the next band's page goes on with it.
                    auto room = [&](bool rightwards, bool& blocked) {
                        double free = 0;
                        for (size_t k = rightwards ? i + 1 : i; rightwards ? k < last : k > first;) {
                            const size_t col = rightwards ? k : k - 1;
                            if (blocks_text(r, cols[col])) return blocked = true, free;
                            free += width_pt(cols[col]);
                            rightwards ? ++k : --k;
                        }
                        return free;
                    };
                    cell.clip_text = true;
                    if (s.align != Align::Right) cell.spill_right = room(true, cell.drop_past_right);
                    if (s.align != Align::Left) cell.spill_left = room(false, cell.drop_past_left);
                }
                // Text from the band before goes on where it left the page, cut at the band's edge.
                if (from) cell.spill_left = 0;
                cell.span = static_cast<int>(span);
                cell.fill = style.fill ? std::optional<Color>(color_of(*style.fill)) : std::nullopt;
                cell.borders.left = line_of(style.left);
                cell.borders.top = line_of(style.top);
                cell.borders.bottom = line_of(style.bottom);
                cell.borders.right = line_of(style.right);
                cell.valign = style.valign == CellVAlign::Top ? Anchor::Top
                              : style.valign == CellVAlign::Center ? Anchor::Middle : Anchor::Bottom;
                if (s.text.empty()) {
                    // Most cells of a sheet are empty: they hold no paragraph.
                    cells.push_back(std::move(cell));
                    i += span;
                    continue;
                }
                Paragraph p;
                p.align = s.align;
                p.indent_left = style.indent * 3 * char_pt_ - back;
                if (s.number && p.indent_left == 0) p.indent_left = NUMBER_LEFT_ROOM - TEXT_PAD_X;
                // A number is one line, fitted to its column when it is drawn.
                p.no_wrap = one_line || turned || s.number;
                p.runs.push_back(Run{std::move(s.text), run_style(style, s.color), false});
                if (style.font.shadow && !turned) add_shadow(cell, p, style.font);
                cell.blocks.push_back(Block{std::move(p)});
                cells.push_back(std::move(cell));
                i += span;
            }
            // Cells that show nothing at a row's end are left out: a sheet's
            // rows are mostly empty past their last value.
            auto blank = [](const TableCell& c) {
                return c.blocks.empty() && !c.fill && !c.borders.left && !c.borders.top && !c.borders.bottom &&
                       !c.borders.right && !c.merged_away && c.row_span == 1;
            };
            while (!cells.empty() && blank(cells.back())) cells.pop_back();
            row.cells.assign(std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
            table.rows.push_back(std::move(row));
        }
        return table;
    }

    const StyledWorkbook& book_;
    const StyledSheet& sheet_;
    const std::vector<NumberFormat>& formats_;
    const bool pixel_rows_;
    double char_pt_ = 6.3, row_pt_ = DEFAULT_ROW_PT;
    std::uint64_t rows_ = 0, cols_ = 0;
    std::vector<std::int32_t> grid_;  // index into the sheet's cells, or -1
    std::vector<double> widths_;      // points
    std::vector<double> col_x_;       // where each column starts, from the first
    std::vector<bool> col_hidden_;
    std::unordered_map<std::uint64_t, double> spills_;  // grid index: where its text ends
    TextMeter meter_;
    // Values are shown from the threads that draw the pages.
    mutable std::mutex shown_meter_guard_;
    mutable TextMeter shown_meter_;
    // The print's plan: rows [first, end) of each page, the columns shown,
    // bands of them [first, last) in shown_cols_, and the pages printed.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pages_;
    std::vector<std::uint32_t> shown_cols_;
    std::vector<std::pair<size_t, size_t>> bands_;
    struct PrintedPage {
        size_t band;
        std::uint64_t first_row, end_row;
    };
    std::vector<PrintedPage> printed_;
};

}  // namespace

std::expected<ReadResult, OfficeConvertError> read_xlsx(const std::filesystem::path& path) {
    // Only a package that opens is checked; the workbook reader names what is wrong with the others.
    bool pixel_rows = false;
    if (auto pkg = Package::open_file(path)) {
        TRY(check_package_kind(*pkg, PackageKind::Sheets, "xlsx"));
        pixel_rows = written_by_excel(*pkg);
    }
    auto read = read_styled_xlsx(path);
    if (!read) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, read.error()});
    // Pages made while the document is typeset need the workbook till then.
    struct Book {
        StyledWorkbook book;
        std::vector<NumberFormat> formats;
    };
    auto held = std::make_shared<Book>(Book{std::move(*read), {}});
    held->formats.reserve(held->book.styles.size());
    for (const CellStyle& s : held->book.styles) held->formats.emplace_back(s.number_format);
    ReadResult result;
    // The office suite sets a cell's lines as high as their fonts' ascent and
    // descent, without the line gap some fonts add.
    result.doc.line_gaps = false;

    for (const StyledSheet& sheet : held->book.sheets) {
        if (const auto n = sheet.layout.formulas_without_value; n > 0)
            result.warnings.push_back(
                Warning{WarningKind::PartialRendering, sheet.name, "formulas", formulas_left_empty_text(n)});
        auto printer = std::make_shared<SheetPrinter>(held->book, sheet, held->formats, pixel_rows);
        if (!printer->measure()) continue;
        Section section = printer->section();
        if (printer->page_by_page()) {
            if (printer->printed_pages() == 0) continue;
            section.more_body = [printer, held](std::size_t k, std::vector<Block>& out) { return printer->next_page(k, out); };
            section.more_body_calls = printer->printed_pages();
            section.more_body_work = printer->printed_work();
        } else if (section.body.empty()) {
            continue;
        }
        result.doc.sections.push_back(std::move(section));
    }
    report_drawings(path, result.warnings);
    if (result.doc.sections.empty()) {
        // A workbook with nothing in it still makes one (empty) page.
        Section empty;
        empty.page.margin_left = empty.page.margin_right = 0.75 * INCH;
        empty.page.margin_top = empty.page.margin_bottom = INCH;
        empty.body.push_back(Block{Paragraph{}});
        result.doc.sections.push_back(std::move(empty));
    }
    return result;
}

}  // namespace zk::office
