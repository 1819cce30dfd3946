#pragma once
// A workbook read with what its cells look like: number formats, fonts,
// fills, borders and alignment, column widths, row heights, merged ranges
// and page setup. For printing a workbook as it appears; the plain reader
// (sheet.hpp) gives values only.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"

namespace zk {

struct CellFont {
    std::string family;  // empty: the workbook's default
    double size_pt = 11;
    bool bold = false, italic = false, underline = false, strike = false;
    bool shadow = false;                 // drawn over a copy of itself a little right and down
    std::optional<std::uint32_t> color;  // 0xRRGGBB
};

struct CellEdge {
    double width_pt = 0.75;
    std::uint32_t color = 0;  // 0xRRGGBB
};

enum class CellHAlign : std::uint8_t { General, Left, Center, Right, Justify };
enum class CellVAlign : std::uint8_t { Top, Center, Bottom };

struct CellStyle {
    std::string number_format = "General";  // the format code
    CellFont font;
    std::optional<std::uint32_t> fill;  // 0xRRGGBB
    std::optional<CellEdge> left, right, top, bottom;
    CellHAlign halign = CellHAlign::General;
    CellVAlign valign = CellVAlign::Bottom;
    bool wrap = false;
    unsigned indent = 0;  // steps of three characters' width
    int rotation = 0;     // degrees, counterclockwise from -90 to 90
};

struct StyledCell {
    std::uint32_t row = 0, col = 0;
    Cell cell;
    std::uint32_t style = 0;  // index into StyledWorkbook::styles
};

struct CellRange {
    std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
};

struct PageLayout {
    // Inches, as the workbook gives them.
    double left = 0.75, right = 0.75, top = 1, bottom = 1, header = 0.5, footer = 0.5;
    // The page header and footer in their codes ("&C&A", "&RPage &P").
    std::string header_text, footer_text;
    unsigned paper = 0;  // the workbook's paper size number; 0: not given
    bool landscape = false;
    bool center_x = false;  // what is printed stands in the middle between the side margins
};

struct SheetLayout {
    double default_col_width = 8;  // characters of the default font's digits
    // Points the default width has beyond its characters: a width from the
    // sheet's base width leaves out the cells' margins (five pixels).
    double default_col_pad_pt = 3.75;
    std::optional<double> default_row_height;  // points, when the sheet gives it
    bool default_row_custom = false;           // that height was set by hand, not fitted to the fonts
    bool default_row_hidden = false;           // rows the sheet does not list are hidden (all listed are in rows)
    struct Columns {
        std::uint32_t first = 0, last = 0;  // zero-based, inclusive
        double width = 0;                   // characters; 0: the default
        bool hidden = false;
    };
    std::vector<Columns> columns;
    struct Row {
        std::optional<double> height;  // points, as the workbook gives it
        bool custom = false;           // the height was set by hand, not fitted to the row's fonts
        bool hidden = false;
    };
    std::map<std::uint32_t, Row> rows;
    std::vector<CellRange> merged;
    // The cells to print, when the workbook names them; else all that are used.
    std::optional<CellRange> print_area;
    PageLayout page;
    // Formula cells saved without their result that could not be evaluated.
    std::uint64_t formulas_without_value = 0;
    // While reading: the formulas saved without their result, to be evaluated.
    struct Formula {
        std::uint32_t row = 0, col = 0, style = 0;
        std::string text;
    };
    std::vector<Formula> unsaved_formulas;
};

struct StyledSheet {
    std::string name;
    // Cells with a value, and empty cells whose style is not the first.
    std::vector<StyledCell> cells;
    SheetLayout layout;
};

struct StyledWorkbook {
    std::vector<StyledSheet> sheets;
    std::vector<CellStyle> styles;  // never empty; the first is the default
};

// An XLSX (or XLSM) package; an error is a message text.
std::expected<StyledWorkbook, std::string> read_styled_xlsx(const std::filesystem::path& path);

}  // namespace zk
