// XLSX into the layout markup: every sheet as a grid of its display texts,
// in page-wide bands of columns.
#include <algorithm>

#include "core/office_pdf/ooxml.hpp"
#include "core/sheet/sheet.hpp"
#include "core/xml/zip_part.hpp"
#include "platform/text.hpp"

namespace zk::office {

namespace {

constexpr double SHEET_FONT_PT = 9.0;
constexpr double SHEET_CHAR_PT = SHEET_FONT_PT * 0.6;
constexpr double SHEET_MIN_COL = 24.0;
constexpr double SHEET_MAX_COL = 220.0;
constexpr double SHEET_CELL_PAD = 10.0;

bool is_number(const Cell& c) {
    return std::holds_alternative<Cell::Number>(c.value) || std::holds_alternative<Cell::Date>(c.value);
}

Paragraph line(std::string text) {
    Paragraph p;
    RunStyle style;
    style.size_pt = SHEET_FONT_PT;
    p.runs.push_back(Run{std::move(text), style, false});
    return p;
}

Block centered_line(std::string text, bool page_number) {
    Block b{line(std::move(text))};
    auto& p = std::get<Paragraph>(b.item);
    p.align = Align::Center;
    if (page_number) p.runs.push_back(Run{{}, p.runs.front().style, true});
    return b;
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

}  // namespace

std::expected<ReadResult, OfficeConvertError> read_xlsx(const std::filesystem::path& path) {
    // Only a package that opens is checked; the workbook reader names what is wrong with the others.
    if (auto pkg = Package::open_file(path))
        if (auto kind = check_package_kind(*pkg, PackageKind::Sheets, "xlsx"); !kind) return std::unexpected(kind.error());
    auto sheets = read_workbook(path);
    if (!sheets) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, sheets.error()});
    ReadResult result;
    PageSetup portrait;
    portrait.margin_top = portrait.margin_bottom = 50;
    portrait.margin_left = portrait.margin_right = 40;
    portrait.header_distance = portrait.footer_distance = 22;
    PageSetup landscape = portrait;
    std::swap(landscape.width, landscape.height);

    for (const Sheet& sheet : *sheets) {
        // Only the used range is printed.
        size_t rows = 0, cols = 0;
        for (size_t r = 0; r < sheet.rows.size(); ++r)
            for (size_t c = 0; c < sheet.rows[r].size(); ++c)
                if (!sheet.rows[r][c].is_empty()) {
                    rows = std::max(rows, r + 1);
                    cols = std::max(cols, c + 1);
                }
        if (rows == 0) continue;

        std::vector<std::vector<std::string>> texts(rows, std::vector<std::string>(cols));
        std::vector<double> widths(cols, SHEET_MIN_COL);
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < cols && c < sheet.rows[r].size(); ++c) {
                texts[r][c] = cell_display_text(sheet.rows[r][c]);
                const double w = static_cast<double>(decode_utf8(texts[r][c]).size()) * SHEET_CHAR_PT + SHEET_CELL_PAD;
                widths[c] = std::clamp(std::max(widths[c], w), SHEET_MIN_COL, SHEET_MAX_COL);
            }
        double total = 0;
        for (double w : widths) total += w;
        const PageSetup& page =
            total > portrait.width - portrait.margin_left - portrait.margin_right ? landscape : portrait;
        const double avail = page.width - page.margin_left - page.margin_right;

        // The sheet's name above and the page number below, as a printed
        // sheet has them.
        Section section;
        section.page = page;
        section.header.push_back(centered_line(sheet.name, false));
        section.footer.push_back(centered_line("Page ", true));
        size_t first = 0;
        while (first < cols) {
            size_t last = first;
            double band = 0;
            while (last < cols && (last == first || band + widths[last] <= avail)) band += widths[last++];
            Table table;
            table.pad_x = 3;
            table.pad_y = 1;
            table.col_widths.assign(widths.begin() + static_cast<long>(first), widths.begin() + static_cast<long>(last));
            for (size_t r = 0; r < rows; ++r) {
                TableRow row;
                for (size_t c = first; c < last; ++c) {
                    TableCell cell;
                    Paragraph p = line(texts[r][c]);
                    if (c < sheet.rows[r].size() && is_number(sheet.rows[r][c])) p.align = Align::Right;
                    cell.blocks.push_back(Block{std::move(p)});
                    row.cells.push_back(std::move(cell));
                }
                table.rows.push_back(std::move(row));
            }
            if (!section.body.empty()) section.body.push_back(Block{PageBreak{}});
            section.body.emplace_back().item.emplace<Table>(std::move(table));
            first = last;
        }
        result.doc.sections.push_back(std::move(section));
    }
    report_drawings(path, result.warnings);
    if (result.doc.sections.empty()) {
        // A workbook with nothing in it still makes one (empty) page.
        Section empty;
        empty.page = portrait;
        empty.body.push_back(Block{Paragraph{}});
        result.doc.sections.push_back(std::move(empty));
    }
    return result;
}

}  // namespace zk::office
