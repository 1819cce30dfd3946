/*
 * Loads a font family, breaks styled text into lines and draws a document as PDF bytes held in
 * memory. Blocks go through layout_runs, which measures with cached per-character advances, and
 * the resulting lines are queued for the current page at the cursor y_. A page is drawn in one go
 * when the next piece of content does not fit; only then is the text shaped with HarfBuzz and
 * handed to cairo. Fonts have to be loaded before a PdfLayout is built and must stay alive while
 * it draws, and finish has to come last because it flushes the page still queued.
 */
#include "core/document/pdf_layout.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/document/pdf_fallback.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/text.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// The last two values follow from the others: 595 - 2 * 56 = 483 for the text width and 842 - 56 =
// 786 for the lowest y. Change them together.
constexpr double PAGE_W = 595;
constexpr double PAGE_H = 842;
constexpr double MARGIN = 56;
constexpr double TEXT_W = 483;
constexpr double BOTTOM = 786;

// Font bytes and the FreeType face over them; shared by the measuring code,
// cairo's font face and HarfBuzz, each of which may outlive the others.
struct FontData {
    // FreeType and HarfBuzz read this buffer in place, so it must not change or move once a face
    // has been opened on it.
    std::string bytes;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes before its library, and both go before the bytes, since members are destroyed
    // after this body. Either pointer is null when loading stopped early.
    ~FontData() {
        if (face) text_stack().FT_Done_Face(face);
        if (lib) text_stack().FT_Done_FreeType(lib);
    }
};

// cairo tells user data apart by the address of the key, so the contents don't matter.
const cairo_user_data_key_t FONT_DATA_KEY{};

}  // namespace

class PdfFont {
public:
    std::shared_ptr<FontData> data;
    cairo_font_face_t* cairo_face = nullptr;
    hb_font_t* hb = nullptr;
    double upem = 1000;
    // Filled from the const advance_em without a lock, so threads must not measure with the same
    // font at once.
    mutable std::unordered_map<char32_t, double> advances;  // in em; negative for no glyph

    ~PdfFont() {
        if (hb) text_stack().hb_font_destroy(hb);
        if (cairo_face) text_stack().cairo_font_face_destroy(cairo_face);
    }

    // Asks the character map once per character and remembers the answer, including -1 for a
    // missing glyph. FT_LOAD_NO_SCALE gives font units, so no size needs to be set on the face:
    // 1024 units at 2048 units per em are 0.5 em.
    double advance_em(char32_t c) const {
        auto it = advances.find(c);
        if (it != advances.end()) return it->second;
        double em = -1;
        FT_UInt gid = text_stack().FT_Get_Char_Index(data->face, c);
        FT_Fixed adv = 0;
        if (gid != 0 && text_stack().FT_Get_Advance(data->face, gid, FT_LOAD_NO_SCALE, &adv) == 0) em = static_cast<double>(adv) / upem;
        advances.emplace(c, em);
        return em;
    }
};

// Both flags are tested first, or bold italic text would end at the bold face. The slots are
// dereferenced unchecked, so all four must be filled, as load_pdf_fonts does.
const PdfFont& PdfFonts::pick(bool b, bool i) const {
    if (b && i) return *bold_italic;
    if (b) return *bold;
    if (i) return *italic;
    return *regular;
}

// Zero counts as covered: a combining mark may have a glyph without any advance. Only the negative
// marker means there is no glyph.
bool PdfFonts::covers(char32_t c, bool b, bool i) const { return pick(b, i).advance_em(c) >= 0; }

double PdfFonts::advance(char32_t c, double size, bool b, bool i) const {
    double em = pick(b, i).advance_em(c);
    if (em >= 0) return em * size;
    return fallback ? fallback->advance_em(c, b, i) * size : size / 2;
}

// Opens one file for three users: FreeType for measuring, cairo for drawing and HarfBuzz for
// shaping. The half-built state sits in shared pointers from the start, so each early return
// releases what was opened so far.
std::expected<std::shared_ptr<PdfFont>, std::string> load_pdf_font(const std::string& path, int index) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", path, bytes.error().text));
    auto data = std::make_shared<FontData>();
    // The bytes reach their final place before the face is opened on them; moving a short string
    // afterwards would change their address.
    data->bytes = std::move(*bytes);
    const std::string unusable = fmt::format("{}: not a usable font", path);
    if (text_stack().FT_Init_FreeType(&data->lib) != 0) return std::unexpected(unusable);
    if (text_stack().FT_New_Memory_Face(data->lib, reinterpret_cast<const FT_Byte*>(data->bytes.data()),
                           static_cast<FT_Long>(data->bytes.size()), index, &data->face) != 0) {
        // Keeps the destructor from closing a face that was never opened.
        data->face = nullptr;
        return std::unexpected(unusable);
    }
    // A zero units_per_EM would be a divisor in advance_em and draw_page, and a bitmap-only face
    // has no outlines to scale.
    if (!FT_IS_SCALABLE(data->face) || data->face->units_per_EM == 0) return std::unexpected(unusable);

    auto font = std::make_shared<PdfFont>();
    font->data = data;
    font->upem = data->face->units_per_EM;
    font->cairo_face = text_stack().cairo_ft_font_face_create_for_ft_face(data->face, 0);
    // cairo doesn't own the FreeType face it is given. This extra shared pointer hangs on the
    // cairo face and is deleted with it, so the font data lives on if cairo holds the face longer
    // than PdfFont does.
    auto* keep = new std::shared_ptr<FontData>(data);
    if (text_stack().cairo_font_face_set_user_data(font->cairo_face, &FONT_DATA_KEY, keep,
                                      [](void* p) { delete static_cast<std::shared_ptr<FontData>*>(p); }) !=
        CAIRO_STATUS_SUCCESS) {
        // cairo takes over the pointer only on success, so it is freed by hand here.
        delete keep;
        return std::unexpected(unusable);
    }
    if (text_stack().cairo_font_face_status(font->cairo_face) != CAIRO_STATUS_SUCCESS) return std::unexpected(unusable);

    // A second count for HarfBuzz, released by the blob's destroy callback. The blob uses the
    // bytes without copying them.
    auto* keep_hb = new std::shared_ptr<FontData>(data);
    hb_blob_t* blob = text_stack().hb_blob_create(data->bytes.data(), static_cast<unsigned>(data->bytes.size()),
                                     HB_MEMORY_MODE_READONLY, keep_hb,
                                     [](void* p) { delete static_cast<std::shared_ptr<FontData>*>(p); });
    hb_face_t* face = text_stack().hb_face_create(blob, static_cast<unsigned>(index));
    // Only the local reference is dropped; the face keeps its own. The same goes for the face once
    // the font exists.
    text_stack().hb_blob_destroy(blob);
    font->hb = text_stack().hb_font_create(face);
    text_stack().hb_face_destroy(face);
    // With the scale set to the units per em, shaping reports positions in font units, the same
    // unit advance_em divides by upem.
    text_stack().hb_font_set_scale(font->hb, static_cast<int>(font->upem), static_cast<int>(font->upem));
    return font;
}

// Fills the slots in order, regular first, and shares one PdfFont between slots that name the same
// file and face index. A family without a bold face thus ends up with bold pointing at the regular
// object and its advance cache.
std::expected<PdfFonts, std::string> load_pdf_fonts(const PdfFontPaths& paths) {
    PdfFonts fonts;
    std::pair<const FontFileRef*, std::shared_ptr<PdfFont>*> slots[] = {
        {&paths.regular, &fonts.regular}, {&paths.bold, &fonts.bold},
        {&paths.italic, &fonts.italic}, {&paths.bold_italic, &fonts.bold_italic}};
    for (auto& [ref, slot] : slots) {
        // The same file serves twice without a second load.
        for (auto& [other_ref, other_slot] : slots) {
            // Stops at the slot being filled, so only earlier slots, which are already loaded, are
            // compared.
            if (other_slot == slot) break;
            if (other_ref->path == ref->path && other_ref->index == ref->index) *slot = *other_slot;
        }
        if (*slot) continue;
        auto f = TRY(load_pdf_font(ref->path, ref->index));
        *slot = f;
    }
    // The fallback is asked for the family by name, so it keeps the family
    // for the characters the family has.
    const char* family = fonts.regular->data->face->family_name;
    // FreeType leaves family_name null when the font doesn't carry one.
    fonts.fallback = std::make_shared<TextFallback>(family ? family : "sans-serif");
    return fonts;
}

// Line feeds would be measured like other characters, so callers split the text into lines first,
// as table does.
double text_width(const PdfFonts& fonts, std::string_view text, double size, bool bold, bool italic) {
    double w = 0;
    for (char32_t c : decode_utf8(text)) w += fonts.advance(c, size, bold, italic);
    return w;
}

// Greedy line breaking. The position x carries over from run to run, so one line can mix styles
// and a run continues where the last one stopped. The result has at least one line, even for no
// runs at all, and table relies on that for empty cells.
std::vector<LaidLine> layout_runs(const PdfFonts& fonts, const Runs& runs, double size, double width, bool force_bold) {
    std::vector<LaidLine> lines(1, LaidLine{size, {}, width});
    double x = 0;
    auto new_line = [&] {
        lines.push_back(LaidLine{size, {}, width});
        x = 0;
    };
    for (const auto& run : runs) {
        bool bold = force_bold || run.bold;
        bool italic = run.italic;
        auto char_width = [&](char32_t c) { return fonts.advance(c, size, bold, italic); };
        auto sum = [](const std::vector<double>& w, std::size_t from, std::size_t to) {
            double t = 0;
            for (std::size_t k = from; k < to; ++k) t += w[k];
            return t;
        };
        // Places the text at the current x without moving it; the caller advances x or starts a
        // new line.
        auto add_piece = [&](std::u32string_view s) {
            if (!s.empty()) lines.back().pieces.push_back(LinePiece{encode_utf8(s), x, bold, italic});
        };
        // Working on whole characters means a split can't cut through a UTF-8 sequence.
        std::u32string text = decode_utf8(run.text);
        std::size_t start = 0;
        bool first_piece = true;
        // One turn per line feed. "a\n" gives "a" and then an empty piece, which leaves an empty
        // line behind it.
        for (;;) {
            std::size_t lf = text.find(U'\n', start);
            std::u32string piece = text.substr(start, lf == std::u32string::npos ? std::u32string::npos : lf - start);
            // The first piece of a run stays on the line the previous run ended on.
            if (!first_piece) new_line();
            first_piece = false;
            std::u32string expanded;
            for (char32_t c : piece) {
                if (c == U'\t') expanded += U"    ";
                else expanded += c;
            }
            // Words end after each blank and keep it.
            std::size_t ws = 0;
            // A tab has become four blanks by now, so "a\tb" gives the words "a ", three single
            // blanks and "b", and the line may break after each of them.
            while (ws < expanded.size()) {
                std::size_t we = expanded.find(U' ', ws);
                we = we == std::u32string::npos ? expanded.size() : we + 1;
                std::u32string_view word = std::u32string_view(expanded).substr(ws, we - ws);
                ws = we;
                std::vector<double> cw;
                cw.reserve(word.size());
                for (char32_t c : word) cw.push_back(char_width(c));
                std::size_t from = 0;
                double w = sum(cw, 0, cw.size());
                // Trailing blanks don't count when deciding whether the word fits, so a blank may
                // hang over the right edge instead of pushing its word down.
                std::size_t trimmed = word.size();
                while (trimmed > 0 && is_unicode_space(word[trimmed - 1])) --trimmed;
                double wt = sum(cw, 0, trimmed);
                if (x > 0 && x + wt > width) new_line();
                // Too wide for any line: split between characters.
                while (w > width && from < word.size()) {
                    // At least one character is taken per turn, or a character wider than the
                    // whole line would loop forever. With width 10 and five characters of 4 each,
                    // the lines get 2, 2 and 1 characters.
                    std::size_t take = 1;
                    double acc = cw[from];
                    while (from + take < word.size() && acc + cw[from + take] <= width - x) acc += cw[from + take++];
                    add_piece(word.substr(from, take));
                    new_line();
                    from += take;
                    w = sum(cw, from, cw.size());
                }
                word = word.substr(from);
                add_piece(word);
                // The blank is included, so x can pass the width here; the next visible word then
                // wraps.
                x += w;
            }
            if (lf == std::u32string::npos) break;
            start = lf + 1;
        }
    }
    return lines;
}

// Shares TEXT_W out in proportion to the natural widths, lifts narrow columns to 40 % of an even
// share, then scales the sum back to TEXT_W. Naturals of 10 and 990 give 4.83, lifted to 96.6, and
// 478.17; scaled back these are about 81.2 and 401.8, so a lifted column can end below the floor.
// The naturals must not add up to zero.
std::vector<double> column_widths(const std::vector<double>& natural) {
    std::vector<double> out;
    if (natural.empty()) return out;
    double sum = 0;
    for (double n : natural) sum += n;
    double floor_w = 0.4 * TEXT_W / static_cast<double>(natural.size());
    double total = 0;
    for (double n : natural) {
        out.push_back(std::max(n / sum * TEXT_W, floor_w));
        total += out.back();
    }
    for (double& w : out) w = w / total * TEXT_W;
    return out;
}

namespace {

// Text waiting to be drawn on the current page; y is the baseline, while in CellRect it is the top
// edge.
struct TextItem {
    std::string text;
    double x = 0, y = 0, size = 0;
    bool bold = false, italic = false;
};

struct CellRect {
    double x, y, w, h;
};

// A line the family cannot draw alone, set whole by the fallback.
struct ShapedLine {
    std::vector<TextFallback::Piece> pieces;
    double x = 0, width = 0, baseline = 0, size = 0;
};

// cairo's write callback: closure is the string the PDF grows in, and data is valid only during
// the call.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Holds the queues of one page and the cursor y_. Used once: build it, call layout, then finish.
// It must not be copied or moved, because the cairo surface writes through the address of out_.
class PdfLayout {
public:
    PdfLayout(const PdfFonts& fonts, const std::string& title) : fonts_(fonts) {
        surface_ = text_stack().cairo_pdf_surface_create_for_stream(append_to_string, &out_, PAGE_W, PAGE_H);
        if (!title.empty()) text_stack().cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
        cr_ = text_stack().cairo_create(surface_);
        hb_buf_ = text_stack().hb_buffer_create();
    }
    // Destroying the surface may still write to out_, which is alive here because members go after
    // this body.
    ~PdfLayout() {
        text_stack().hb_buffer_destroy(hb_buf_);
        text_stack().cairo_destroy(cr_);
        text_stack().cairo_surface_destroy(surface_);
    }

    void layout(const Document& doc) {
        ListMarkers markers;
        for (const auto& block : doc.blocks) {
            // Asked for every block, not just for list items, so the marker state also sees what
            // stands between two lists.
            std::string marker = markers.next(block);
            if (const auto* h = std::get_if<Heading>(&block)) {
                double size = h->level == 1 ? 20 : h->level == 2 ? 16 : 13;
                // The space above is added before the page test, so it vanishes when the heading
                // moves to a new page. The 29.7 is two body lines of 1.35 * 11. A 20 point heading
                // needs 27 + 29.7 = 56.7 and so moves once y_ is past 729.3.
                y_ += 0.6 * size;
                // Room for the heading and about two lines after it.
                if (y_ > MARGIN && y_ + 1.35 * size + 29.7 > BOTTOM) finish_page();
                place_lines(layout_runs(fonts_, h->runs, size, TEXT_W, true), MARGIN);
                y_ += 2;
            } else if (const auto* p = std::get_if<Paragraph>(&block)) {
                place_lines(layout_runs(fonts_, p->runs, 11, TEXT_W, false), MARGIN);
                y_ += 5.5;
            } else if (const auto* li = std::get_if<ListItem>(&block)) {
                // The page has to turn before the marker is queued. place_lines makes the same
                // test with 1.35 * 11 = 14.85, and if it were the first to turn the page, the
                // marker would stay behind on the old one.
                if (y_ > MARGIN && y_ + 14.85 > BOTTOM) finish_page();
                items_.push_back(TextItem{marker, 60, y_ + 11, 11, false, false});
                // The text is indented by 20 and narrowed by 20, so it ends at 539 like a
                // paragraph does.
                place_lines(layout_runs(fonts_, li->runs, 11, TEXT_W - 20, false), 76);
                y_ += 2.2;
            } else if (const auto* t = std::get_if<Table>(&block)) {
                table(*t);
            }
        }
    }

    // The last page is still queued at this point, and the end of the PDF is written by
    // cairo_surface_finish, so the status is read only after both. The bytes are moved out, which
    // is why this works only once.
    std::expected<std::string, std::string> finish() {
        finish_page();
        text_stack().cairo_surface_finish(surface_);
        cairo_status_t st = text_stack().cairo_surface_status(surface_);
        if (st == CAIRO_STATUS_SUCCESS) st = text_stack().cairo_status(cr_);
        if (st != CAIRO_STATUS_SUCCESS) return std::unexpected(fmt::format("PDF: {}", text_stack().cairo_status_to_string(st)));
        return std::move(out_);
    }

private:
    void place_lines(const std::vector<LaidLine>& lines, double x) {
        // Line by line, so a block taller than the space left continues on
        // the next page; a line always fits a fresh page.
        for (const auto& line : lines) {
            // On a fresh page the test is skipped, since turning the page again would gain no
            // room.
            if (y_ > MARGIN && y_ + 1.35 * line.size > BOTTOM) finish_page();
            add_line(line, x, y_ + line.size);
            y_ += 1.35 * line.size;
        }
    }

    // Works in two passes: the first finds each column's natural width from its longest unwrapped
    // line, the second lays the cells out at the final widths and draws the rows, cut between
    // lines where needed.
    void table(const Table& t) {
        y_ += 4;
        std::size_t cols = column_count(t);
        if (cols == 0) return;
        // Per row, the columns each cell takes (0 for a covered cell); the
        // cells a short row lacks are plain empty cells.
        std::vector<std::vector<std::size_t>> spans;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            spans.push_back(row_spans(t, r));
            spans.back().resize(cols, 1);
        }
        // Starting at 1 keeps the sum positive for column_widths when the table holds no text.
        std::vector<double> natural(cols, 1.0);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const auto& row = t.rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (spans[r][c] == 0) continue;
                std::string text = plain_text(row[c]);
                std::size_t start = 0;
                for (;;) {
                    std::size_t lf = text.find('\n', start);
                    std::string_view line = std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
                    // A spanning cell asks each of its columns for an even share.
                    double share = std::min(text_width(fonts_, line, 10, false, false), TEXT_W) / static_cast<double>(spans[r][c]);
                    for (std::size_t k = c; k < c + spans[r][c]; ++k) natural[k] = std::max(natural[k], share);
                    if (lf == std::string::npos) break;
                    start = lf + 1;
                }
            }
        }
        std::vector<double> widths = column_widths(natural);
        static const Runs no_runs;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const auto& row = t.rows[r];
            std::vector<CellBox> cells;
            std::size_t most = 0;
            double x = MARGIN;
            for (std::size_t c = 0; c < cols; ++c) {
                std::size_t span = spans[r][c];
                // Covered by the cell before it, whose width already includes this column, so x
                // stays.
                if (span == 0) continue;
                double w = 0;
                for (std::size_t k = c; k < c + span; ++k) w += widths[k];
                // The 8 points are the padding of 4 on either side; row_chunk applies the left
                // one.
                cells.push_back(CellBox{x, w, layout_runs(fonts_, c < row.size() ? row[c] : no_runs, 10, w - 8, false)});
                most = std::max(most, cells.back().lines.size());
                x += w;
            }
            // A row taller than a fresh page is continued on the next page
            // between lines instead of running past the bottom margin.
            std::size_t start = 0;
            for (;;) {
                std::size_t remaining = most - start;
                double h = std::max(13.5, 13.5 * static_cast<double>(remaining)) + 8;
                if (y_ > MARGIN && y_ + h > BOTTOM) finish_page();
                // A last line is drawn even if it doesn't fit, so the loop ends.
                if (y_ + h <= BOTTOM || remaining <= 1) {
                    row_chunk(cells, start, most, h);
                    break;
                }
                // Reached only on a fresh page, so the room is (786 - 56 - 8) / 13.5, rounded down
                // to 53 lines. A row of 60 lines becomes chunks of 53 and 7.
                auto fit = static_cast<std::size_t>(std::floor((BOTTOM - y_ - 8) / 13.5));
                fit = std::clamp<std::size_t>(fit, 1, remaining);
                row_chunk(cells, start, start + fit, 13.5 * static_cast<double>(fit) + 8);
                start += fit;
                finish_page();
            }
        }
        y_ += 8;
    }

    struct CellBox {
        double x, width;
        std::vector<LaidLine> lines;
    };

    // Draws the lines from `from` up to but not including `to` and moves y_ below them. A cell
    // with fewer lines still gets its full box, so borders stay aligned. The baseline sits 4 of
    // padding plus the text size of 10 below the top.
    void row_chunk(const std::vector<CellBox>& cells, std::size_t from, std::size_t to, double h) {
        for (const auto& cell : cells) {
            rects_.push_back(CellRect{cell.x, y_, cell.width, h});
            for (std::size_t i = from; i < to && i < cell.lines.size(); ++i)
                add_line(cell.lines[i], cell.x + 4, y_ + 4 + 10 + 13.5 * static_cast<double>(i - from));
        }
        y_ += h;
    }

    // The line's pieces as text items at their own places, unless the
    // family lacks a character of the line or the line holds right-to-left
    // text: then the fallback sets the whole line, in visual order.
    void add_line(const LaidLine& line, double x, double baseline) {
        // One such character is enough to hand over the entire line. The pieces' own offsets are
        // then dropped, because the fallback places them itself.
        bool whole = false;
        for (const auto& p : line.pieces) {
            for (char32_t c : decode_utf8(p.text))
                if (is_right_to_left(c) || !fonts_.covers(c, p.bold, p.italic)) whole = true;
        }
        if (whole && fonts_.fallback) {
            ShapedLine shaped{{}, x, line.width, baseline, line.size};
            for (const auto& p : line.pieces) shaped.pieces.push_back({p.text, p.bold, p.italic});
            shaped_.push_back(std::move(shaped));
            return;
        }
        for (const auto& p : line.pieces) items_.push_back(TextItem{p.text, x + p.x, baseline, line.size, p.bold, p.italic});
    }

    // Empty queues draw nothing, so calling this twice in a row adds no blank page. Setting y_
    // back to MARGIN is what the fresh-page tests look for.
    void finish_page() {
        if (!items_.empty() || !rects_.empty() || !shaped_.empty()) draw_page();
        items_.clear();
        rects_.clear();
        shaped_.clear();
        y_ = MARGIN;
    }

    void draw_page() {
        // The color outlives a page in cairo's state, and the previous page ended with the gray of
        // the borders.
        text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
        std::vector<cairo_glyph_t> glyphs;
        for (const auto& item : items_) {
            const PdfFont& font = fonts_.pick(item.bold, item.italic);
            // The one buffer serves all items; without clearing, text and direction of the last
            // item would carry over.
            text_stack().hb_buffer_clear_contents(hb_buf_);
            text_stack().hb_buffer_add_utf8(hb_buf_, item.text.data(), static_cast<int>(item.text.size()), 0,
                               static_cast<int>(item.text.size()));
            // Shaping needs direction and script set; they are taken from the text itself.
            text_stack().hb_buffer_guess_segment_properties(hb_buf_);
            text_stack().hb_shape(font.hb, hb_buf_, nullptr, 0);
            unsigned n = 0;
            hb_glyph_info_t* info = text_stack().hb_buffer_get_glyph_infos(hb_buf_, &n);
            hb_glyph_position_t* pos = text_stack().hb_buffer_get_glyph_positions(hb_buf_, &n);
            double scale = item.size / font.upem;
            double pen = 0;
            glyphs.clear();
            for (unsigned g = 0; g < n; ++g) {
                // After shaping, codepoint holds a glyph index, not a character. HarfBuzz's y
                // grows upwards and cairo's downwards, hence the minus.
                glyphs.push_back(cairo_glyph_t{info[g].codepoint, item.x + (pen + pos[g].x_offset) * scale,
                                               item.y - pos[g].y_offset * scale});
                pen += pos[g].x_advance;
            }
            text_stack().cairo_set_font_face(cr_, font.cairo_face);
            text_stack().cairo_set_font_size(cr_, item.size);
            text_stack().cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
        }
        for (const auto& line : shaped_)
            fonts_.fallback->draw_line(cr_, line.pieces, line.size, line.x, line.width, line.baseline);
        text_stack().cairo_set_source_rgba(cr_, 150.0 / 255, 150.0 / 255, 150.0 / 255, 1.0);
        text_stack().cairo_set_line_width(cr_, 0.5);
        text_stack().cairo_set_miter_limit(cr_, 10);
        for (const auto& r : rects_) {
            text_stack().cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
            text_stack().cairo_stroke(cr_);
        }
        text_stack().cairo_show_page(cr_);
    }

    // Only a reference, so the fonts must outlive the layout.
    const PdfFonts& fonts_;
    std::string out_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    hb_buffer_t* hb_buf_ = nullptr;
    std::vector<TextItem> items_;
    std::vector<CellRect> rects_;
    std::vector<ShapedLine> shaped_;
    // Top of the next line. The value MARGIN stands for a page with nothing placed yet.
    double y_ = MARGIN;
};

}  // namespace

std::expected<std::string, std::string> document_to_pdf(const Document& doc, const PdfFonts& fonts) {
    PdfLayout layout(fonts, doc.title);
    layout.layout(doc);
    return layout.finish();
}

// Looks up and loads the fonts on each call; for several documents, load them once and use the
// other overload.
std::expected<std::string, std::string> document_to_pdf(const Document& doc) {
    auto paths = TRY(pdf_font_paths());
    auto fonts = TRY(load_pdf_fonts(paths));
    return document_to_pdf(doc, fonts);
}

}  // namespace zk
