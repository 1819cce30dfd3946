#pragma once
// The small layout markup between the office readers and the typesetter:
// flowing sections (DOCX, XLSX) and fixed pages (PPTX), in points.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zk::office {

struct Color {
    double r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

struct RunStyle {
    std::string family;  // empty: the default family
    double size_pt = 11;
    // Right-to-left and other complex-script text: its own family and size;
    // empty and 0: the default family for such text and `size_pt`.
    std::string cs_family;
    double cs_size_pt = 0;
    // Chinese, Japanese and Korean text: its own family; empty: the
    // office suite's own face for such text.
    std::string ea_family;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int baseline = 0;  // 1 superscript, -1 subscript
    bool kerning = true;  // pairs of letters the font kerns are set closer
    std::optional<Color> color;
    std::optional<Color> highlight;
};

// Hebrew, Arabic and the right-to-left scripts beside them, with their
// presentation forms: set in the family for complex scripts.
inline bool complex_script(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Han, kana, Hangul and their punctuation and full-width forms: set in
// the family for East Asian text.
inline bool east_asian_script(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

struct Run {
    std::string text;  // "\n" breaks the line, "\t" is a tab
    RunStyle style;
    bool page_number = false;  // replaced by the page's number when drawn
    bool page_count = false;   // replaced by the number of pages
};

enum class Align : std::uint8_t { Left, Center, Right, Justify };

// One side's line of a cell or paragraph border. `none` says there is
// explicitly no line, which hides a line the table would otherwise draw.
struct BorderLine {
    Color color;
    double width = 0.5;  // points
    double space = 0;    // gap between the text and a paragraph's line, points
    bool none = false;
    bool operator==(const BorderLine&) const = default;
};

// Absent sides take the line of whatever encloses them (the table's); a
// paragraph draws only the sides it has.
struct BorderSides {
    std::optional<BorderLine> top, bottom, left, right;
    bool operator==(const BorderSides&) const = default;
};

struct Picture {
    std::string bytes;  // PNG or JPEG
    bool jpeg = false;
    int px_width = 0, px_height = 0;
    double width_pt = 0, height_pt = 0;  // 0: from the pixels at 96 dpi
    Align align = Align::Left;           // in the text flow
    double space_before = 0, space_after = 0;
    bool missing = false;  // could not be loaded: its place is kept and framed
    // Spaces or tabs beside it on its line, in this font: the line reaches
    // the font's descent below the picture, which stands on the baseline.
    std::optional<RunStyle> line_font;
};

struct Paragraph {
    std::vector<Run> runs;
    Align align = Align::Left;
    double indent_left = 0, indent_right = 0, indent_first = 0;  // first may be negative (hanging)
    double space_before = 0, space_after = 0;
    double line_spacing = 1.0;  // multiple of single spacing
    double line_height = 0;     // points: every line at least this high, or exactly with line_exact
    bool line_exact = false;
    double line_pitch_em = 0;   // when set: lines this many times their font size apart, whatever the font
    double line_descent_em = 0; // with a pitch: the baseline this many ems above the line's foot, whatever the font
    double last_spacing_base = 0; // points: when set, the last line's spacing over single is of a line this high, not its own
    std::string label;           // list bullet or number, drawn in the hanging indent
    RunStyle label_style;
    bool label_tight = false;  // a label that fits its hanging indent needs no room after it
    double label_raise = 0;    // how far the label stands above the text's baseline, in points
    bool keep_with_next = false;
    bool keep_together = false;  // all its lines on one page
    bool widow_control = false;  // no first or last line alone on a page
    bool page_break_before = false;
    bool no_wrap = false;  // one line however long, aligned in the width it is given
    bool break_words = true;  // a word longer than a line is broken; else it runs past the line
    std::optional<Color> shading;
    BorderSides borders;
    // Notes its text refers to, drawn at the foot of the page it starts on.
    std::vector<std::vector<struct Block>> footnotes;
};

struct Block;

enum class Anchor : std::uint8_t { Top, Middle, Bottom };

// The room between a cell's edges and its text, in points.
struct CellPadding {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct TableCell {
    std::vector<Block> blocks;
    std::optional<CellPadding> padding;  // else the table's pad_x and pad_y
    int span = 1;      // grid columns
    int row_span = 1;  // rows, this one included; the cells below it are merged_away
    std::optional<Color> fill;
    BorderSides borders;       // over the table's lines
    bool merged_away = false;  // covered by a vertical merge from above
    Anchor valign = Anchor::Top;
    // Text that does not wrap may run this far beside the cell and is cut
    // there; infinite: as far as it goes.
    bool clip_text = false;
    double spill_left = 0, spill_right = 0;
    // Cut there by a cell that shows something: what lies past the cut is
    // left out, not only hidden.
    bool drop_past_left = false, drop_past_right = false;
    double rotation_deg = 0;  // its one line of text turned counterclockwise
    // Text with a shadow: these blocks are drawn too, this far right and down.
    std::vector<Block> shadow;
    double shadow_offset = 0;
};

struct TableRow {
    std::vector<TableCell> cells;
    bool header = false;    // repeated at the top of each page
    double min_height = 0;  // the row grows past it to fit its cells
    // The row keeps min_height: text that wraps is cut to it, and a line
    // that does not wrap stands out of it whole.
    bool fixed = false;
    // With fixed, how text that wraps is cut to the row: to the cell's box;
    // to it with its lines kept in the PDF, those wholly past the row too
    // (hidden, but there for text readers): all of them, or of text set
    // from the top the first four and those that reach into the row; or
    // only the lines that reach into the row are drawn, whole.
    enum class Cut { Box, BoxKeepingLines, LinesReaching };
    Cut cut = Cut::Box;
    // At a page's end the row may be split between the lines of its cells,
    // the rest going on on the next page; else it moves there whole.
    bool can_split = false;
};

// The table's lines: the outer sides, and the lines between rows and
// between columns. An absent line is the default thin grey one when
// `borders` is set, else none.
struct TableBorders {
    BorderSides outer;
    std::optional<BorderLine> inside_h, inside_v;
    bool operator==(const TableBorders&) const = default;
};

struct Table {
    std::vector<double> col_widths;  // points
    std::vector<TableRow> rows;
    bool borders = true;
    TableBorders lines;
    double pad_x = 5.4, pad_y = 1.5;  // inside each cell
    bool lines_take_room = true;      // else the lines lie over the cells' edges and rows fit only their text
    double indent = 0;                // of its left edge from the text's; may be negative
    Align align = Align::Left;        // Center and Right: in the text's width, the indent left out
};

struct PageBreak {};
struct ColumnBreak {};

// A picture or text box placed on the page apart from the text flow: its
// place is an offset or an alignment within the page, the margins, the
// column or (vertically) the paragraph it stands before. It holds what fits
// its box.
struct Floating {
    enum class From : std::uint8_t { Page, Margin, Column, Paragraph };
    From from_x = From::Column, from_y = From::Paragraph;
    std::optional<Align> align_x;    // else the offset `x`
    std::optional<Anchor> align_y;   // else the offset `y`
    double x = 0, y = 0, w = 0, h = 0;
    // Without a width of its own it is as wide as what it is placed in; with
    // `fit_height` at least as high as its content, `h` or more.
    bool fit_width = false, fit_height = false;
    std::optional<Picture> picture;
    std::vector<struct Block> content;
    std::optional<Color> fill, line;
    double line_width = 0.75;
    double inset_l = 7.2, inset_r = 7.2, inset_t = 3.6, inset_b = 3.6;
    bool push_text = false;  // the text goes on below it
    bool wraps = false;      // the text runs beside it, on `wrap_side`
    // The side of it the wrapping text takes: Both and Largest take the wider one.
    enum class Side : std::uint8_t { Both, Left, Right, Largest };
    Side wrap_side = Side::Both;
    double gap_l = 0, gap_r = 0, gap_t = 0, gap_b = 0;  // kept free of the text around it
};

struct Block {
    std::variant<Paragraph, Table, Picture, PageBreak, ColumnBreak, Floating> item;
};

struct PageSetup {
    double width = 595.28, height = 841.89;  // A4
    double margin_top = 72, margin_bottom = 72, margin_left = 72, margin_right = 72;
    double header_distance = 36, footer_distance = 36;
};

struct Section {
    PageSetup page;
    std::vector<Block> body;
    std::vector<Block> header, footer;
    // With `title_page`, the section's first page has these instead.
    std::vector<Block> first_header, first_footer;
    bool title_page = false;
    bool new_page = true;
    // Columns of the text, left to right, and the gaps after each but the
    // last, in points; none: one column the page's width.
    std::vector<double> columns, column_gaps;
    // Blocks after `body`, made only when the typesetter comes to them: call
    // k (from 0, and again from 0 for another run) puts the next ones into
    // `out`, or returns false after the last. Each call's blocks are laid
    // out, drawn and let go before the next call, so a long sheet is never
    // held whole; they hold no pictures and no notes.
    std::function<bool(std::size_t k, std::vector<Block>& out)> more_body;
    // When not 0: the calls of `more_body` that give blocks, which may then
    // be made in any order and from several threads at once; each call's
    // blocks after the first begin with a page break.
    std::size_t more_body_calls = 0;
    // When given: about how long each call's blocks take to draw, a page's
    // worth on average, for cutting the section where it is drawn in parts.
    std::vector<double> more_body_work;
};

// One step of a shape's outline, in points from the frame's top left.
// Arcs and quadratic curves come as cubic ones.
struct PathStep {
    enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
    Kind kind = Kind::Move;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a cubic's control points
    double x = 0, y = 0;                    // where the step ends
};

struct ShapePath {
    std::vector<PathStep> steps;
    bool filled = true, stroked = true;
};

struct GradientStop {
    double offset = 0;  // 0 to 1 along the gradient
    Color color;
    double alpha = 1;
};

// A fill other than one colour: a gradient, a picture or a two-colour pattern.
struct Paint {
    enum class Kind : std::uint8_t { Linear, Radial, Picture, Pattern };
    Kind kind = Kind::Linear;
    std::vector<GradientStop> stops;
    double angle_deg = 0;  // a linear gradient's direction, clockwise from left to right
    std::optional<Picture> picture;
    bool tile = false;  // the picture repeats at its own size instead of filling the box
    std::string pattern;  // a preset pattern's name ("pct50", "ltHorz", ...)
    Color fore, back;
};

struct Frame {
    double x = 0, y = 0, w = 0, h = 0;
    double rotation_deg = 0;
    bool flip_h = false, flip_v = false;
    std::optional<Color> fill;
    std::optional<Paint> paint;     // over `fill` when set
    std::vector<ShapePath> outline;  // empty: the box, or the ellipse in it
    std::optional<Color> line;
    double line_width = 0.75;
    bool ellipse = false;
    std::optional<Picture> picture;
    std::vector<Paragraph> text;
    std::optional<Table> table;  // drawn from the top left, its rows growing to fit
    Anchor anchor = Anchor::Top;
    double inset_l = 7.2, inset_r = 7.2, inset_t = 3.6, inset_b = 3.6;
    int text_turn = 0;  // 90: the text runs downwards, 270: upwards
};

struct FixedPage {
    double width = 720, height = 540;
    std::optional<Color> background;
    std::optional<Paint> background_paint;  // over `background` when set
    std::vector<Frame> frames;
};

struct Document {
    std::vector<Section> sections;  // flowing text
    std::vector<FixedPage> pages;   // slides; drawn after the sections
    // Lines are as high as their fonts with the fonts' line gaps; some
    // documents ask for them without.
    bool line_gaps = true;
    // A word processor's lines have that gap above their text; a sheet's
    // and a slide's below it.
    bool gaps_above = false;
};

enum class WarningKind : std::uint8_t { UnsupportedElement, PartialRendering, Fallback, Skipped };

struct Warning {
    WarningKind kind = WarningKind::UnsupportedElement;
    std::string context;
    std::string what;    // element, or the thing partly drawn / replaced / skipped
    std::string detail;  // reason, or what it was rendered as

    std::string description() const;
};

}  // namespace zk::office
