// Table layout: column widths, row heights with cells covering several
// rows, cell lines and padding, turned cells, and rows across pages
// (repeated header rows, rows split between their lines, rows taller than
// a page).
#include "core/office_pdf/typesetter_internal.hpp"

namespace zk::office::typeset {

std::vector<double> Typesetter::fitted_widths(const Table& t, double avail) const {
    std::vector<double> w = t.col_widths;
    if (w.empty()) return w;
    double sum = 0;
    for (double v : w) sum += v;
    if (sum <= 0) {
        std::fill(w.begin(), w.end(), avail / static_cast<double>(w.size()));
    } else if (sum > avail) {
        for (double& v : w) v *= avail / sum;
    }
    return w;
}

// Where a table's left edge stands in the text's room from `left`, `width` wide.
double Typesetter::table_left(const Table& t, const std::vector<double>& widths, double left, double width) {
    if (t.align == Align::Left || t.align == Align::Justify) return left + t.indent;
    double sum = 0;
    for (double w : widths) sum += w;
    return left + std::max(0.0, t.align == Align::Center ? (width - sum) / 2 : width - sum);
}

double Typesetter::cell_width(const std::vector<double>& widths, size_t col, int span) const {
    double w = 0;
    for (size_t c = col; c < col + static_cast<size_t>(std::max(span, 1)) && c < widths.size(); ++c) w += widths[c];
    return w;
}

// A cell whose text can run on as far as it goes on the side it grows to.
bool Typesetter::open_ended(const TableCell& c) {
    const auto* p = c.blocks.size() == 1 ? std::get_if<Paragraph>(&c.blocks.front().item) : nullptr;
    if (!p) return false;
    const bool left = std::isinf(c.spill_left) || p->align == Align::Left;
    const bool right = std::isinf(c.spill_right) || p->align == Align::Right;
    return left && right;
}

bool Typesetter::fits_one_line(const Block& b, double width) {
    const auto* p = std::get_if<Paragraph>(&b.item);
    const SingleLine* line = p ? single_line(*p, width - p->indent_left - p->indent_right) : nullptr;
    return line && line->fits;
}

Typesetter::Turned Typesetter::turned(const TableCell& c) {
    Turned t;
    for (const Block& b : c.blocks) {
        const auto* p = std::get_if<Paragraph>(&b.item);
        if (!p) continue;
        LayoutPtr layout = shared_layout(*p, 10000);
        PangoRectangle logical;
        text_stack().pango_layout_get_extents(layout.get(), nullptr, &logical);
        t.text_w = std::max(t.text_w, to_pt(logical.width));
        t.text_h += paragraph_height(*p, 10000);
    }
    const double a = c.rotation_deg * M_PI / 180;
    t.w = std::fabs(t.text_w * std::cos(a)) + std::fabs(t.text_h * std::sin(a));
    t.h = std::fabs(t.text_w * std::sin(a)) + std::fabs(t.text_h * std::cos(a));
    return t;
}

// A row fits its cells; cells that cover more rows count only when
// `spanning` is set (they are then laid out as if in this row alone).
double Typesetter::row_height(const Table& t, size_t r, const std::vector<double>& widths, bool spanning) {
    if (t.rows[r].fixed) return t.rows[r].min_height;
    double h = 0;
    bool counted = false;
    size_t col = 0;
    for (const TableCell& c : t.rows[r].cells) {
        const double w = cell_width(widths, col, c.span);
        if (!c.merged_away && (spanning || rows_covered(t, r, c) == 1)) {
            const CellPadding pad = padding(t, c);
            const double text = c.rotation_deg != 0 ? turned(c).h : blocks_height(c.blocks, w - pad.left - pad.right);
            h = std::max(h, text + pad.top + pad.bottom);
            counted = true;
        }
        col += static_cast<size_t>(std::max(c.span, 1));
    }
    if (!counted) h = 2 * t.pad_y;
    return std::max(line_bands(t, r, widths, spanning) + h, t.rows[r].min_height);
}

// The lines around a cell covering `k` rows from row `r` at grid column `col`.
// `fallback`: with the default thin grey line where neither the cell
// nor the table has one, when the table has borders.
Typesetter::CellLines Typesetter::cell_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols,
    bool fallback) {
    const TableBorders& tb = t.lines;
    const bool last_col = col + static_cast<size_t>(std::max(c.span, 1)) >= cols;
    const bool grey = fallback && t.borders;
    return {side_line(grey, c.borders.top, tb.inside_h, r == 0, tb.outer.top),
            side_line(grey, c.borders.bottom, tb.inside_h, r + k >= t.rows.size(), tb.outer.bottom),
            side_line(grey, c.borders.left, tb.inside_v, col == 0, tb.outer.left),
            side_line(grey, c.borders.right, tb.inside_v, last_col, tb.outer.right)};
}

// The lines that take room beside a cell's text: its own and the table's,
// not the default grey ones; none where the table's lines lie over its cells.
Typesetter::CellLines Typesetter::room_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols) {
    return t.lines_take_room ? cell_lines(t, c, r, k, col, cols, false) : CellLines{};
}

// The room a row's lines take above its cells: the widest line there.
// `alone`: the row is drawn without the cells covering it from above.
// The default grey lines take none.
double Typesetter::top_band(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const {
    double top = 0;
    size_t col = 0;
    for (const TableCell& c : t.rows[r].cells) {
        if (!c.merged_away || alone) {
            const CellLines l = room_lines(t, c, r, 1, col, widths.size());
            if (drawn(l.top)) top = std::max(top, l.top->width);
        }
        col += static_cast<size_t>(std::max(c.span, 1));
    }
    return top;
}

// The room of the lines above a row's cells, and below them in the last row.
double Typesetter::line_bands(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const {
    double bottom = 0;
    if (r + 1 == t.rows.size()) {
        size_t col = 0;
        for (const TableCell& c : t.rows[r].cells) {
            const CellLines l = room_lines(t, c, r, 1, col, widths.size());
            if (drawn(l.bottom)) bottom = std::max(bottom, l.bottom->width);
            col += static_cast<size_t>(std::max(c.span, 1));
        }
    }
    return top_band(t, r, widths, alone) + bottom;
}

// The heights of rows [from, to), which cells covering several rows
// do not reach out of; such a cell makes the last of its rows taller
// when together they are too low for it. Rows are measured just before
// they are drawn, while their layouts are still kept.
void Typesetter::fill_heights(const Table& t, const std::vector<double>& widths, std::vector<double>& h, size_t from,
    size_t to) {
    for (size_t r = from; r < to; ++r) h[r] = row_height(t, r, widths);
    for (size_t r = from; r < to; ++r) {
        size_t col = 0;
        for (const TableCell& c : t.rows[r].cells) {
            const size_t k = rows_covered(t, r, c);
            if (!c.merged_away && k > 1) {
                const double w = cell_width(widths, col, c.span);
                const CellLines l = room_lines(t, c, r, k, col, widths.size());
                const double below = r + k >= t.rows.size() && drawn(l.bottom) ? l.bottom->width : 0;
                const CellPadding pad = padding(t, c);
                const double need = top_band(t, r, widths, false) +
                                    blocks_height(c.blocks, w - pad.left - pad.right) + pad.top + pad.bottom + below;
                double sum = 0;
                for (size_t i = r; i < r + k; ++i) sum += h[i];
                if (need > sum && !t.rows[r + k - 1].fixed) h[r + k - 1] += need - sum;
            }
            col += static_cast<size_t>(std::max(c.span, 1));
        }
    }
}

std::vector<double> Typesetter::row_heights(const Table& t, const std::vector<double>& widths) {
    std::vector<double> h(t.rows.size());
    fill_heights(t, widths, h, 0, h.size());
    return h;
}

// The end (one past) of the rows that cells covering several rows hold
// together with row `r`.
size_t Typesetter::merged_group_end(const Table& t, size_t r) {
    size_t end = r + 1;
    for (size_t i = r; i < end; ++i)
        for (const TableCell& c : t.rows[i].cells)
            if (!c.merged_away) end = std::max(end, i + rows_covered(t, i, c));
    return end;
}

// A cell side: the cell's own line, else the table's line there, else
// the default thin grey one when the table has borders.
std::optional<BorderLine> Typesetter::side_line(bool grey, const std::optional<BorderLine>& own,
    const std::optional<BorderLine>& edge, bool outer_side,
    const std::optional<BorderLine>& outer) {
    if (own) return own;
    if (const auto& table = outer_side ? outer : edge) return table;
    if (grey) return BorderLine{Color{0.55, 0.55, 0.55}, 0.5, 0, false};
    return std::nullopt;
}

// Draws row `r` at (x, y) with the given row heights. With `spans`, a
// cell covering several rows is drawn once over all of them and the
// cells it covers are not drawn; without, each row stands alone (a
// covered cell is an empty box), as when the rows are split by a page.
double Typesetter::draw_row(const Table& t, size_t r, const std::vector<double>& widths, double x, double y,
    const std::vector<double>& heights, bool spans) {
    const TableRow& row = t.rows[r];
    const double h = heights[r];
    const double band = top_band(t, r, widths, !spans);
    size_t col = 0;
    double cx = x;
    for (const TableCell& c : row.cells) {
        const double w = cell_width(widths, col, c.span);
        const size_t k = spans ? rows_covered(t, r, c) : 1;
        double ch = 0;
        for (size_t i = r; i < r + k; ++i) ch += heights[i];
        if (!(spans && c.merged_away)) {
            if (c.fill) {
                set_color(cr_, *c.fill);
                text_stack().cairo_rectangle(cr_, cx, y, w, ch);
                text_stack().cairo_fill(cr_);
            }
            const CellLines l = cell_lines(t, c, r, k, col, widths.size());
            const CellLines kept = room_lines(t, c, r, k, col, widths.size());
            const bool ends_table = r + k >= t.rows.size();
            const double below = ends_table && drawn(kept.bottom) ? kept.bottom->width : 0;
            if (!c.merged_away) {
                const CellPadding pad = padding(t, c);
                const double inner = w - pad.left - pad.right;
                double cy = y + band + pad.top;
                if (c.valign != Anchor::Top) {
                    const double room = ch - band - below - pad.top - pad.bottom - blocks_height(c.blocks, inner);
                    cy += c.valign == Anchor::Middle ? room / 2 : room;
                }
                if (c.rotation_deg != 0) {
                    // Turned about the middle of its box, which stands as the cell aligns it.
                    const Turned tb = turned(c);
                    const double mid_y = c.valign == Anchor::Top      ? y + band + pad.top + tb.h / 2
                                         : c.valign == Anchor::Middle ? y + ch / 2
                                                                      : y + ch - below - pad.bottom - tb.h / 2;
                    save();
                    text_stack().cairo_translate(cr_, cx + w / 2, mid_y);
                    text_stack().cairo_rotate(cr_, -c.rotation_deg * M_PI / 180);
                    double ty = -tb.text_h / 2;
                    for (const Block& b : c.blocks) ty += draw_block_at(b, -tb.text_w / 2, ty, std::max(tb.text_w, 1.0));
                    restore();
                } else {
                    // Text that fits its cell, or may run on as far as it goes, needs no cut.
                    const auto* one = c.blocks.size() == 1 ? std::get_if<Paragraph>(&c.blocks.front().item) : nullptr;
                    // A line set out to the left of its cell is cut where it may not run.
                    const bool out_left = one && std::isfinite(c.spill_left) && one->indent_left + pad.left < -c.spill_left;
                    bool clip = c.clip_text && ((!open_ended(c) && !(c.blocks.size() == 1 &&
                                                                      fits_one_line(c.blocks.front(), inner))) ||
                                                out_left);
                    const SingleLine* line = one ? single_line(*one, inner - one->indent_left - one->indent_right) : nullptr;
                    bool cut = row.fixed && !c.blocks.empty() && !(one && one->no_wrap);
                    // A line within its row's height needs no cut to it: a sheet's numbers.
                    if (cut && line) {
                        const double top = cy + one->space_before;
                        cut = top < y - 1e-6 || top + line->height > y + ch + 1e-6;
                    }
                    const double left = clip && std::isfinite(c.spill_left) ? cx - c.spill_left : -1e6;
                    const double right = clip && std::isfinite(c.spill_right) ? cx + w + c.spill_right : 1e6;
                    // A line that ends within the room it may run over is not cut: most
                    // of a sheet's long texts, and each cut is a clip of its own in the PDF.
                    bool batched_cut = false;
                    if (clip && line) {
                        const double x0 = cx + pad.left + one->indent_left + line->x;
                        clip = x0 < left || x0 + line->width > right;
                        // Cut to the page's height as its batch is (`draw_single_line`).
                        batched_cut = clip && row.fixed && !cut && table_depth_ > 0 && saved_ == 0;
                    }
                    if (batched_cut) {
                        cut_.emplace(left, right);
                        drop_left_ = c.drop_past_left;
                        drop_right_ = c.drop_past_right;
                    }
                    else if (clip && !cut && row.fixed) cut_between(left, right);
                    else if (clip || cut) {
                        // A row whose height was fitted leaves out the lines past it
                        // (`draw_line`) and shows the others whole.
                        const bool whole_lines = cut && row.cut == TableRow::Cut::LinesReaching;
                        save();
                        text_stack().cairo_new_path(cr_);
                        if (whole_lines) text_stack().cairo_rectangle(cr_, left, -1e6, right - left, 2e6);
                        else text_stack().cairo_rectangle(cr_, left, y, right - left, ch);
                        if (cut && row.cut == TableRow::Cut::BoxKeepingLines) {
                            // Glyphs far outside a cut are dropped from the PDF: specks at the
                            // cell's left edge, where no text is, take the cut over all its lines.
                            constexpr double SPECK = 0.01;
                            const double text = blocks_height(c.blocks, inner);
                            text_stack().cairo_rectangle(cr_, cx, cy, SPECK, SPECK);
                            text_stack().cairo_rectangle(cr_, cx, cy + text - SPECK, SPECK, SPECK);
                        }
                        text_stack().cairo_clip(cr_);
                    }
                    if (cut && row.cut != TableRow::Cut::Box) {
                        // Kept under the cut: all lines, or of text set from the top its
                        // first four, as the office suite keeps them.
                        const size_t first = row.cut == TableRow::Cut::LinesReaching ? 0
                                             : c.valign == Anchor::Top                ? 4
                                                                                      : SIZE_MAX;
                        cut_lines_ = CutLines{y, y + ch, first, 0, {}};
                    }
                    for (double sy = cy + c.shadow_offset; const Block& b : c.shadow)
                        sy += draw_block_at(b, cx + pad.left + c.shadow_offset, sy, inner);
                    if (cut_lines_) cut_lines_->seen = 0;
                    for (const Block& b : c.blocks) cy += draw_block_at(b, cx + pad.left, cy, inner);
                    draw_cut_lines();
                    if (batched_cut) cut_.reset();
                    else if (clip || cut) restore();
                }
            }
            // Each line lies in the room kept for it above or below the cells.
            const double y0 = drawn(kept.top) ? y + kept.top->width / 2 : y;
            const double y1 = !drawn(kept.bottom) ? y + ch
                              : ends_table        ? y + ch - kept.bottom->width / 2
                                                  : y + ch + kept.bottom->width / 2;
            if (drawn(l.top) && l.top == l.bottom && l.top == l.left && l.top == l.right) {
                // One path for a box of one line: a much shorter page.
                text_stack().cairo_new_path(cr_);
                set_color(cr_, l.top->color);
                text_stack().cairo_set_line_width(cr_, l.top->width);
                text_stack().cairo_rectangle(cr_, cx, y0, w, y1 - y0);
                text_stack().cairo_stroke(cr_);
            } else {
                if (drawn(l.top)) stroke_line(cr_, *l.top, cx, y0, cx + w, y0);
                if (drawn(l.bottom)) stroke_line(cr_, *l.bottom, cx, y1, cx + w, y1);
                if (drawn(l.left)) stroke_line(cr_, *l.left, cx, y0, cx, y1);
                if (drawn(l.right)) stroke_line(cr_, *l.right, cx + w, y0, cx + w, y1);
            }
        }
        cx += w;
        col += static_cast<size_t>(std::max(c.span, 1));
    }
    return h;
}

void Typesetter::flow_table(const Table& t) {
    ++table_depth_;
    struct Done {
        Typesetter& ts;
        ~Done() {
            if (--ts.table_depth_ == 0) ts.draw_batched_text();
        }
    } done{*this};
    const auto widths = fitted_widths(t, content_width());
    std::vector<double> heights(t.rows.size());
    std::vector<size_t> headers;
    for (size_t r = 0; r < t.rows.size(); ++r)
        if (t.rows[r].header) headers.push_back(r);
    const double room = content_bottom() - content_top();
    auto repeat_headers = [&] {
        for (size_t hr : headers) {
            const double kept = heights[hr];
            heights[hr] = row_height(t, hr, widths, true);
            y_ += draw_row(t, hr, widths, table_left(t, widths, content_left(), content_width()), y_, heights, false);
            heights[hr] = kept;
        }
    };
    for (size_t r = 0; r < t.rows.size();) {
        const size_t end = merged_group_end(t, r);
        fill_heights(t, widths, heights, r, end);
        double group = 0;
        for (size_t i = r; i < end; ++i) group += heights[i];
        if (end - r == 1 || group <= room) {
            // Rows held together by a merged cell go to the next page whole.
            if (group > room && room > 0) {
                if (!split_row(t, r, widths, heights, repeat_headers)) flow_tall_row(t, r, widths, heights, room);
            } else {
                const Notes notes = row_notes(t, r, end);
                if (y_ + group + notes_height(notes) > content_bottom() && !fresh_) {
                    // A row that may split gives this page the lines of it that fit.
                    if (end - r == 1 && !t.rows[r].header && split_row(t, r, widths, heights, repeat_headers)) {
                        r = end;
                        continue;
                    }
                    start_page();
                    if (!t.rows[r].header) repeat_headers();
                }
                reserve_notes(notes);
                for (size_t i = r; i < end; ++i) y_ += draw_row(t, i, widths, table_left(t, widths, content_left(), content_width()), y_, heights, true);
                fresh_ = false;
            }
            r = end;
            continue;
        }
        // A merge taller than a page: its rows flow one by one.
        std::vector<double>& own = heights;
        for (size_t i = r; i < end; ++i) own[i] = row_height(t, i, widths, true);
        for (size_t i = r; i < end; ++i) {
            if (own[i] > room && room > 0) {
                flow_tall_row(t, i, widths, own, room);
                continue;
            }
            const Notes notes = row_notes(t, i, i + 1);
            if (y_ + own[i] + notes_height(notes) > content_bottom() && !fresh_) {
                start_page();
                if (!t.rows[i].header) repeat_headers();
            }
            reserve_notes(notes);
            y_ += draw_row(t, i, widths, table_left(t, widths, content_left(), content_width()), y_, own, false);
            fresh_ = false;
        }
        r = end;
    }
    last_after_ = 0;
}

// The spans, from the row's top, of what may not be cut in its cells:
// each line of their paragraphs and each other block whole. None when
// the row cannot be split between lines.
std::vector<std::pair<double, double>> Typesetter::row_units(const Table& t, size_t r, const std::vector<double>& widths) {
    std::vector<std::pair<double, double>> units;
    const double band = top_band(t, r, widths, true);
    size_t col = 0;
    for (const TableCell& c : t.rows[r].cells) {
        const double w = cell_width(widths, col, c.span);
        col += static_cast<size_t>(std::max(c.span, 1));
        if (c.merged_away) continue;
        if (rows_covered(t, r, c) != 1 || c.rotation_deg != 0 || c.valign != Anchor::Top) return {};
        const CellPadding pad = padding(t, c);
        const double inner = w - pad.left - pad.right;
        double y = band + pad.top;
        for (const Block& b : c.blocks) {
            const auto* p = std::get_if<Paragraph>(&b.item);
            if (!p) {
                const double h = block_height(b, inner);
                units.emplace_back(y, y + h);
                y += h;
                continue;
            }
            const double width = inner - p->indent_left - p->indent_right;
            if (const SingleLine* line = single_line(*p, width)) {
                units.emplace_back(y + p->space_before, y + p->space_before + line->height);
            } else {
                LayoutPtr layout = shared_layout(*p, width);
                const double top = y + p->space_before + border_room(p->borders.top);
                for (const LineBox& l : lines_of(layout.get(), *p, width)) units.emplace_back(top + l.top, top + l.top + l.height);
            }
            y += paragraph_height(*p, inner);
        }
    }
    return units;
}

// The lowest place at or above `limit` that cuts through none of `units`.
double Typesetter::cut_above(const std::vector<std::pair<double, double>>& units, double limit) {
    double cut = limit;
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [top, bottom] : units)
            if (top < cut - 1e-6 && bottom > cut + 1e-6) cut = top, moved = true;
    }
    return cut;
}

// Draws what lies from `from` to `to` of the row's height at y_ and goes below it.
void Typesetter::draw_row_part(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
    double from, double to) {
    save();
    text_stack().cairo_rectangle(cr_, 0, y_, page().width, to - from);
    text_stack().cairo_clip(cr_);
    draw_row(t, r, widths, table_left(t, widths, content_left(), content_width()), y_ - from, heights, false);
    restore();
    y_ += to - from;
}

// Splits a row that does not fit what is left of the page between its
// lines: what fits stays, the rest goes on on the next pages below the
// repeated header rows. False, with nothing drawn, when the row may not
// split or not one line of it fits.
template <class Repeat>
bool Typesetter::split_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
    Repeat&& repeat_headers) {
    const TableRow& row = t.rows[r];
    if (!row.can_split || row.fixed) return false;
    const auto units = row_units(t, r, widths);
    if (units.empty()) return false;
    double first_bottom = INFINITY;
    for (const auto& u : units) first_bottom = std::min(first_bottom, u.second);
    const double h = heights[r];
    const Notes notes = row_notes(t, r, r + 1);
    double cut = cut_above(units, content_bottom() - y_ - notes_height(notes));
    if (cut < first_bottom) return false;
    reserve_notes(notes);
    double shown = 0;
    while (true) {
        draw_row_part(t, r, widths, heights, shown, cut);
        shown = cut;
        fresh_ = false;
        if (shown >= h - 1e-6) break;
        start_page();
        repeat_headers();
        const double room = content_bottom() - y_;
        if (h - shown <= room) {
            draw_row_part(t, r, widths, heights, shown, h);
            break;
        }
        // A line taller than the page is cut where the page ends.
        cut = cut_above(units, shown + room);
        if (cut <= shown + 1e-6) cut = shown + room;
    }
    fresh_ = false;
    return true;
}

// A row taller than a page continues on the pages after it: each page
// shows the next page-high slice of the row.
void Typesetter::flow_tall_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
    double room) {
    const double h = heights[r];
    if (!fresh_) start_page();
    reserve_notes(row_notes(t, r, r + 1));
    double shown = 0;
    for (bool first = true; shown + room < h || first; first = false) {
        if (!first) {
            shown += room;
            start_page();
        }
        save();
        text_stack().cairo_rectangle(cr_, 0, content_top(), page().width, room);
        text_stack().cairo_clip(cr_);
        draw_row(t, r, widths, table_left(t, widths, content_left(), content_width()), content_top() - shown, heights, false);
        restore();
    }
    y_ = content_top() + (h - shown);
    fresh_ = false;
}

}  // namespace zk::office::typeset
