#pragma once
// The typesetter's own workings, shared by the files that hold its parts:
// line_breaking.cpp (shaping and breaking a paragraph into lines),
// paragraph_layout.cpp (paragraphs, pictures and text around boxes down a
// page), table_layout.cpp (table rows: heights, splits, drawing),
// page_breaking.cpp (sections, pages, columns, headers, footers, notes),
// page_drawing.cpp (glyphs, pictures, paints and slide frames on the
// surface) and typesetter.cpp (the whole document, in parts at once).
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/office_pdf/office_model.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "core/text_shaping/pango_text.hpp"
#include "platform/fonts/text_stack.hpp"

namespace zk::office::typeset {

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) text_stack().g_object_unref(p);
    }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* p) const {
        if (p) text_stack().cairo_surface_destroy(p);
    }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

inline double to_pt(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }
inline int to_pango(double pt) { return static_cast<int>(std::lround(pt * PANGO_SCALE)); }

// A PDF stream for layouts that are only measured.
inline cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// A cairo surface of the picture; a JPEG keeps its own bytes for the PDF.
SurfacePtr picture_surface(const Picture& pic);
void picture_size(const Picture& pic, const cairo_surface_t* s, double& w, double& h);
void draw_surface(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h);
void stroke_line(cairo_t* cr, const BorderLine& line, double x0, double y0, double x1, double y1);

inline void set_color(cairo_t* cr, const Color& c) { text_stack().cairo_set_source_rgb(cr, c.r, c.g, c.b); }

inline bool drawn(const std::optional<BorderLine>& line) { return line && !line->none && line->width > 0; }

// The room a paragraph's top or bottom line takes beside its text.
inline double border_room(const std::optional<BorderLine>& line) { return drawn(line) ? line->space + line->width : 0; }

inline guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); }

// A place in the document: a section, and the call of its `more_body`
// whose pages come next (0: the section's start).
struct Place {
    size_t section = 0;
    size_t call = 0;
    bool operator==(const Place&) const = default;
};

class Typesetter {
public:
    // `dry`: the pages are counted and their text not drawn. `total_pages`:
    // what a page count shows.
    // `font_set`: that of the thread's own fonts (`text_shaping::new_context`).
    Typesetter(cairo_t* cr, const TypesetOptions& options, bool line_gaps, bool dry = false, int total_pages = 0,
               unsigned font_set = 0)
        : cr_(cr), options_(options), ctx_(text_shaping::new_context(cr, font_set)), total_pages_(total_pages),
          dry_(dry), line_gaps_(line_gaps), font_set_(font_set) {
        // Whole-point glyph positions would widen or narrow every word a little
        // and move line breaks away from where the office suites put them.
        text_stack().pango_context_set_round_glyph_positions(ctx_, FALSE);
    }

    ~Typesetter() {
        for (TextBatch& b : batches_) text_stack().g_object_unref(b.font);
        for (auto& [font, height] : font_heights_) text_stack().g_object_unref(font);
        for (auto& [desc, font] : asked_faces_)
            if (font) text_stack().g_object_unref(font);
        text_stack().g_object_unref(ctx_);
        if (metric_ctx_) text_stack().g_object_unref(metric_ctx_);
    }

    void sections(const std::vector<Section>& sections, Place from = {}, Place to = {SIZE_MAX, 0});

    // The pages of the document before those this one draws.
    void follow_pages(int before) { page_number_ = before; }

    void gaps_above(bool above) { gap_above_ = above; }

    int pages() const { return page_number_; }

    void fixed_pages(const std::vector<FixedPage>& pages);

private:
    // A paragraph is measured before it is drawn, and table cells more than
    // once: its layout is shaped once and shared. Short paragraphs with the
    // same text and style (the same value down a sheet's column) share one
    // too; long ones rarely repeat and would only hold memory. Paragraphs
    // with a page number differ per page and are always made afresh.
    static constexpr std::size_t SHORT_TEXT = 48;

    struct LineBox {
        PangoLayoutLine* line;
        double x;         // from the layout's left edge
        double top;       // from the layout's top
        double baseline;  // from the layout's top
        double height;
        double room;  // what it needs at a page's foot: its height less the spacing below its text
    };

    // A paragraph of one plain run of printable ASCII that fits its width
    // with room to spare is one line of one font: it is itemized and shaped
    // as the layout would, without the line breaker and the layout's lines,
    // and its line box comes from the same glyph extents. Anything else (or
    // a character the font lacks) takes the full layout.
    struct SingleLine {
        std::unique_ptr<PangoGlyphItem, decltype(&pango_glyph_item_free)> run{nullptr, text_stack().pango_glyph_item_free};
        std::string text;  // its own: the paragraph it was made for may be gone when another draws it
        double x = 0, width = 0, baseline = 0, height = 0;
        bool fits = true;  // within the width it was made for
    };

    // A table's plain lines are drawn a page at a time, one call for each
    // font and each band they are cut to: a sheet's page holds hundreds of
    // short texts, and the PDF surface pays for every call and every cut
    // several times over. They are drawn over what the table draws after
    // them, as a sheet's text lies over its cells.
    struct TextBatch {
        PangoFont* font = nullptr;
        Color color{0, 0, 0};
        std::optional<std::pair<double, double>> cut;
        std::string text;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };

    // Sections longer than this many blocks are not balanced: each try lays all of them out.
    static constexpr size_t LONGEST_BALANCED = 200;

    struct Box {
        double x = 0, y = 0, w = 0, h = 0;
    };

    using Notes = std::vector<const std::vector<Block>*>;

    static constexpr double NOTE_RULE_ROOM = 12;

    // Room on the page that the text keeps clear of: beside it when `beside`,
    // else below it.
    struct Keepout {
        double top = 0, bottom = 0, left = 0, right = 0;
        bool beside = false;
        Floating::Side side = Floating::Side::Both;
    };

    // Narrower than this beside a box, the text goes on below it.
    static constexpr double LEAST_BESIDE = 36;

    static constexpr size_t NO_STOP = static_cast<size_t>(-1);

    // The box of a cell's text turned by its rotation, and the text's own
    // width and height.
    struct Turned {
        double w = 0, h = 0, text_w = 0, text_h = 0;
    };

    struct CellLines {
        std::optional<BorderLine> top, bottom, left, right;
    };

    static double text_height(const std::vector<LineBox>& lines) {
        return lines.empty() ? 0 : lines.back().top + lines.back().height;
    }
    static double label_hang(const Paragraph& p) { return p.indent_first < 0 ? -p.indent_first : 18.0; }
    const PageSetup& page() const { return section_->page; }
    double page_text_width() const { return page().width - page().margin_left - page().margin_right; }
    double content_left() const {
        double x = page().margin_left;
        for (size_t c = 0; c < col_ && c < section_->columns.size(); ++c)
            x += section_->columns[c] + (c < section_->column_gaps.size() ? section_->column_gaps[c] : 0);
        return x;
    }
    double content_width() const {
        return col_ < section_->columns.size() ? section_->columns[col_] : page_text_width();
    }
    double content_top() const { return body_top_; }
    double content_bottom() const { return std::min(body_bottom_, column_bottom_); }
    // The room around a picture in a header, footer, cell or box.
    double picture_room(const Picture& pic) { return pic.space_before + line_below(pic) + pic.space_after; }
    // The rows a cell covers, itself included, within the table.
    static size_t rows_covered(const Table& t, size_t r, const TableCell& c) {
        return std::min(static_cast<size_t>(std::max(c.row_span, 1)), t.rows.size() - r);
    }
    static CellPadding padding(const Table& t, const TableCell& c) {
        return c.padding ? *c.padding : CellPadding{t.pad_x, t.pad_y, t.pad_x, t.pad_y};
    }
    // Saved states are counted: text drawn inside one is not batched.
    void save() {
        ++saved_;
        text_stack().cairo_save(cr_);
    }
    void restore() {
        text_stack().cairo_restore(cr_);
        --saved_;
    }

    // line_breaking.cpp: shaping and breaking into lines
    static std::string with_word_breaks(std::string_view text);
    std::string layout_text(const Run& run) const;
    Paragraph tail_from(const Paragraph& p, std::size_t index) const;
    LayoutPtr make_layout(const Paragraph& p, double width);
    double first_line_indent(const Paragraph& p);
    static void content_key(const Paragraph& p, int width, double indent, std::string& key);
    LayoutPtr shared_layout(const Paragraph& p, double width);
    void add_script_styles(PangoAttrList* attrs, const RunStyle& s, std::string_view text, guint start, double pitch_em);
    void add_style(PangoAttrList* attrs, const RunStyle& s, guint start, guint end, double pitch_em = 0);
    double font_line_height(PangoFont* font);
    double line_height(PangoLayoutLine* line, double logical);
    // The fonts a layout's text asks for, by the byte ranges they cover.
    struct AskedFont {
        int start, end;
        const PangoFontDescription* desc;
    };
    static std::vector<AskedFont> asked_fonts(PangoLayout* layout);
    struct AskedExtents {
        bool other = false;  // a run is drawn in another face than it asks for
        double ascent = 0, descent = 0, gapped = 0;
    };
    AskedExtents asked_extents(PangoLayoutLine* line, const std::vector<AskedFont>& asked);
    static std::pair<double, double> spaced_height(double own, const Paragraph& p);
    std::vector<LineBox> lines_of(PangoLayout* layout, const Paragraph& p, double width = 0);
    static bool plain_line_candidate(const Paragraph& p);
    std::shared_ptr<const SingleLine> make_single_line(const Paragraph& p, int width);
    const SingleLine* single_line(const Paragraph& p, double width);
    LayoutPtr label_layout(const Paragraph& p);
    double label_width(const Paragraph& p);
    size_t forced_break(const Paragraph& p, const std::vector<LineBox>& lines, double origin) const;

    // paragraph_layout.cpp: paragraphs and pictures down the page
    double paragraph_height(const Paragraph& p, double width);
    void draw_paragraph_borders(const Paragraph& p, double x, double width, double top, double bottom,
                                bool open_top = false, bool open_bottom = false);
    double draw_paragraph_at(const Paragraph& p, double x, double y, double width);
    std::optional<Keepout> next_keepout(double top) const;
    void go_below_keepouts(double height);
    bool beside_keepout(const Keepout& k, Paragraph& p) const;
    void flow_paragraph(const Paragraph& p);
    void flow_around(const Paragraph& whole);
    void reserve_notes_of(const Paragraph& p, double first_line);
    void flow_lines(const Paragraph& p, PangoLayout* layout, size_t stop = NO_STOP, bool with_notes = true);
    void flow_picture(const Picture& pic);
    double line_below(const Picture& pic);
    double blocks_height(const std::vector<Block>& blocks, double width);
    double block_height(const Block& b, double width);
    double draw_block_at(const Block& b, double x, double y, double width);

    // table_layout.cpp: tables
    std::vector<double> fitted_widths(const Table& t, double avail) const;
    static double table_left(const Table& t, const std::vector<double>& widths, double left, double width);
    double cell_width(const std::vector<double>& widths, size_t col, int span) const;
    static bool open_ended(const TableCell& c);
    bool fits_one_line(const Block& b, double width);
    Turned turned(const TableCell& c);
    double row_height(const Table& t, size_t r, const std::vector<double>& widths, bool spanning = false);
    static CellLines cell_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols,
                                bool fallback = true);
    static CellLines room_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols);
    double top_band(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const;
    double line_bands(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const;
    void fill_heights(const Table& t, const std::vector<double>& widths, std::vector<double>& h, size_t from,
                      size_t to);
    std::vector<double> row_heights(const Table& t, const std::vector<double>& widths);
    static size_t merged_group_end(const Table& t, size_t r);
    static std::optional<BorderLine> side_line(bool grey, const std::optional<BorderLine>& own,
                                               const std::optional<BorderLine>& edge, bool outer_side,
                                               const std::optional<BorderLine>& outer);
    double draw_row(const Table& t, size_t r, const std::vector<double>& widths, double x, double y,
                    const std::vector<double>& heights, bool spans);
    void flow_table(const Table& t);
    std::vector<std::pair<double, double>> row_units(const Table& t, size_t r, const std::vector<double>& widths);
    static double cut_above(const std::vector<std::pair<double, double>>& units, double limit);
    void draw_row_part(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
                       double from, double to);
    template <class Repeat>
    bool split_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
                   Repeat&& repeat_headers);
    void flow_tall_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
                       double room);

    // page_breaking.cpp: sections, pages, columns and notes
    double balanced_bottom(const Section& s);
    void start_page(bool natural = true);
    void next_column();
    void end_page();
    void draw_notes();
    Box place_floating(const Floating& f, double para_y);
    void draw_header();
    void draw_footer();
    void flow_blocks(const std::vector<Block>& blocks);
    double first_line_height(const Block& b);
    static void collect_notes(const std::vector<Block>& blocks, Notes& out);
    static Notes row_notes(const Table& t, size_t from, size_t to);
    double notes_height(const Notes& notes);
    void reserve_notes(const Notes& notes);

    // page_drawing.cpp: drawing on the surface
    cairo_surface_t* surface_of(const Picture& pic);
    void draw_single_line(const SingleLine& line, double x, double top);
    void cut_between(double left, double right);
    bool batch_line(const SingleLine& line, double x, double baseline);
    void draw_batched_text();
    void draw_line(const LineBox& line, double x, double top);
    struct GlyphRun {
        PangoFont* font = nullptr;
        Color color{0, 0, 0};
        std::string text;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };
    static bool line_runs(PangoLayoutLine* line, double x, double baseline, const std::function<void(const GlyphRun&)>& each);
    void show_glyph_run(PangoFont* font, const Color& color, const std::string& text, const std::vector<cairo_glyph_t>& glyphs,
                        const std::vector<cairo_text_cluster_t>& clusters);
    void draw_cut_lines();
    bool draw_right_to_left_line(PangoLayoutLine* line, double x, double baseline);
    void draw_label(const Paragraph& p, double x, double baseline);
    void draw_missing(double x, double y, double w, double h);
    bool set_paint(const Paint& paint, double x, double y, double w, double h);
    cairo_surface_t* pattern_tile(const Paint& paint);
    static const std::array<std::uint8_t, 8>& pattern_bits(std::string_view name);
    void draw_frame(const Frame& f);

    cairo_t* cr_;
    const TypesetOptions& options_;
    int saved_ = 0, table_depth_ = 0;
    std::vector<TextBatch> batches_;
    std::optional<std::pair<double, double>> cut_;  // the band a table cell's line is cut to
    bool drop_left_ = false, drop_right_ = false;     // what lies past that side of it is left out
    // The lines of a table cell cut to its row, from `top` to `bottom`:
    // those that reach into it and the first `first` of them (every one:
    // SIZE_MAX), counted in `seen`, gathered to be drawn together under the cut.
    struct CutLines {
        double top = 0, bottom = 0;
        size_t first = 0, seen = 0;
        std::vector<TextBatch> batches;
    };
    std::optional<CutLines> cut_lines_;
    PangoContext* ctx_ = nullptr;
    std::map<std::pair<const Paragraph*, int>, LayoutPtr> layouts_;
    std::unordered_map<std::string, LayoutPtr> same_content_;
    std::map<std::pair<const Paragraph*, int>, std::shared_ptr<const SingleLine>> single_lines_;
    std::unordered_map<std::string, std::shared_ptr<const SingleLine>> same_single_;
    std::string content_key_;
    std::map<const Picture*, SurfacePtr> surfaces_;
    std::unordered_map<std::string, SurfacePtr> tiles_;
    std::map<PangoFont*, double> font_heights_;
    // The face each description asks for (`requested_font`), by its family, size, weight and slant.
    std::unordered_map<std::string, PangoFont*> asked_faces_;
    const Section* section_ = nullptr;
    // The page's own: the section it began with, its header and footer and
    // where its text may go; the column the text is in and where the
    // columns start.
    const Section* header_section_ = nullptr;
    const std::vector<Block>* header_ = nullptr;
    const std::vector<Block>* footer_ = nullptr;
    bool section_start_ = false;
    double body_top_ = 0, body_bottom_ = 0, columns_top_ = 0, deepest_y_ = 0;
    double deepest_text_ = 0;
    bool columns_open_ = false;  // nothing has been placed in the columns since they began  // the lowest text of the columns before this one, without its space after
    double column_bottom_ = INFINITY;  // the columns of a balanced section end here on its first page
    // Blocks that balancing may still lay out on trial: many balanced
    // sections cost no more than a few long ones.
    size_t balance_budget_ = 20000;
    size_t col_ = 0;
    std::vector<const std::vector<Block>*> page_notes_;  // the footnotes at the foot of this page
    std::vector<Keepout> keepouts_;                       // the boxes on this page that the text goes around
    int total_pages_ = 0;
    bool dry_ = false;
    bool line_gaps_ = true;  // a line is as high as its fonts' line height with their line gap
    bool gap_above_ = false;  // that line gap stands above the text, not below it
    // Slides: text is laid out in whole pixels of this many to the inch, its
    // sizes and each glyph's advance, as the office suite lays slides out.
    double device_dpi_ = 0;
    void lay_out_in_pixels(double dpi);
    // A size as the suite takes it: in whole hundredths of a millimetre, then whole pixels.
    double device_size(double pt) const {
        if (device_dpi_ <= 0) return pt;
        const double hmm = std::round(pt * 2540 / 72);
        return std::max(1.0, std::round(hmm * device_dpi_ / 2540)) * 72 / device_dpi_;
    }
    // Unhinted fonts to measure lines by when the text is laid out in pixels.
    PangoContext* metric_ctx_ = nullptr;
    unsigned font_set_ = 0;
    bool page_open_ = false;
    bool fresh_ = true;
    bool keep_space_ = false;  // the page began by the document's own break
    double last_after_ = 0;  // the space after the paragraph just placed
    double y_ = 0;
    int page_number_ = 0;
};

}  // namespace zk::office::typeset
