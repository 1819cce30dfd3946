// Paragraph layout: paragraphs and pictures set down the page (space
// between them, borders, shading, breaks between lines), around the boxes
// text keeps clear of, and the height and drawing of any block in a
// header, footer, cell or box.
#include "core/office_pdf/typesetter_internal.hpp"

namespace zk::office::typeset {

double Typesetter::paragraph_height(const Paragraph& p, double width) {
    if (const SingleLine* line = single_line(p, width - p.indent_left - p.indent_right))
        return p.space_before + line->height + p.space_after;
    LayoutPtr layout = shared_layout(p, width - p.indent_left - p.indent_right);
    const double h = text_height(lines_of(layout.get(), p));
    return p.space_before + border_room(p.borders.top) + h + border_room(p.borders.bottom) + p.space_after;
}

// The paragraph's own lines around its text, which lies from `top` to
// `bottom`; `open_top`/`open_bottom` leave out a side where the text
// goes on over a page break.
void Typesetter::draw_paragraph_borders(const Paragraph& p, double x, double width, double top, double bottom,
    bool open_top, bool open_bottom) {
    const BorderSides& b = p.borders;
    if (!drawn(b.top) && !drawn(b.bottom) && !drawn(b.left) && !drawn(b.right)) return;
    const double y0 = drawn(b.top) && !open_top ? top - b.top->space - b.top->width / 2 : top;
    const double y1 = drawn(b.bottom) && !open_bottom ? bottom + b.bottom->space + b.bottom->width / 2 : bottom;
    const double left = x + p.indent_left - (drawn(b.left) ? b.left->space + b.left->width / 2 : 0);
    const double right = x + width - p.indent_right + (drawn(b.right) ? b.right->space + b.right->width / 2 : 0);
    if (drawn(b.top) && !open_top) stroke_line(cr_, *b.top, left, y0, right, y0);
    if (drawn(b.bottom) && !open_bottom) stroke_line(cr_, *b.bottom, left, y1, right, y1);
    if (drawn(b.left)) stroke_line(cr_, *b.left, left, y0, left, y1);
    if (drawn(b.right)) stroke_line(cr_, *b.right, right, y0, right, y1);
}

// Draws a paragraph at (x, y) without page breaks; returns its height.
double Typesetter::draw_paragraph_at(const Paragraph& p, double x, double y, double width) {
    if (const SingleLine* line = single_line(p, width - p.indent_left - p.indent_right)) {
        const double top = y + p.space_before;
        if (p.shading) {
            set_color(cr_, *p.shading);
            text_stack().cairo_rectangle(cr_, x + p.indent_left, top, width - p.indent_left - p.indent_right, line->height);
            text_stack().cairo_fill(cr_);
        }
        draw_single_line(*line, x + p.indent_left, top);
        return p.space_before + line->height + p.space_after;
    }
    LayoutPtr layout = shared_layout(p, width - p.indent_left - p.indent_right);
    const double top = y + p.space_before + border_room(p.borders.top);
    const auto lines = lines_of(layout.get(), p, width - p.indent_left - p.indent_right);
    const double lh = text_height(lines);
    if (p.shading) {
        set_color(cr_, *p.shading);
        text_stack().cairo_rectangle(cr_, x + p.indent_left, top, width - p.indent_left - p.indent_right, lh);
        text_stack().cairo_fill(cr_);
    }
    // Lines set closer than the fonts' own height lose the room below the
    // text, not above: the first baseline stays where the font puts it.
    double shift = 0;
    if (p.line_pitch_em > 0 && p.line_descent_em <= 0 && !lines.empty()) {
        int natural = 0;
        text_stack().pango_layout_line_get_height(lines[0].line, &natural);
        shift = std::max(0.0, (to_pt(natural) - lines[0].height) / 2);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) draw_label(p, x, top + shift + lines[i].baseline);
        draw_line(lines[i], x + p.indent_left, top + shift);
    }
    draw_paragraph_borders(p, x, width, top, top + lh);
    return p.space_before + border_room(p.borders.top) + lh + border_room(p.borders.bottom) + p.space_after;
}

// The first box in the way of text from `top` down, in the column.
std::optional<Typesetter::Keepout> Typesetter::next_keepout(double top) const {
    const double left = content_left(), right = left + content_width();
    std::optional<Keepout> first;
    for (const Keepout& k : keepouts_)
        if (k.bottom > top && k.right > left && k.left < right && (!first || k.top < first->top)) first = k;
    return first;
}

// Tables and pictures do not go beside boxes: they go below those they would meet.
void Typesetter::go_below_keepouts(double height) {
    while (const auto k = next_keepout(y_)) {
        if (k->top >= y_ + height) break;
        if (k->bottom >= content_bottom()) {
            start_page();
            return;
        }
        y_ = k->bottom;
        fresh_ = false;
        std::erase_if(keepouts_, [&](const Keepout& o) { return o.bottom <= y_; });
    }
}

// `p` with its indents set for the lines beside `k`; false when the side
// the text takes is too narrow.
bool Typesetter::beside_keepout(const Keepout& k, Paragraph& p) const {
    if (!k.beside) return false;
    const double left = content_left() + p.indent_left, right = content_left() + content_width() - p.indent_right;
    const double room_left = k.left - left, room_right = right - k.right;
    const bool on_right = k.side == Floating::Side::Right ||
                          (k.side != Floating::Side::Left && room_right >= room_left);
    if ((on_right ? room_right : room_left) < LEAST_BESIDE) return false;
    if (on_right) p.indent_left = std::max(p.indent_left, k.right - content_left());
    else p.indent_right = std::max(p.indent_right, content_left() + content_width() - k.left);
    return true;
}

void Typesetter::flow_paragraph(const Paragraph& p) {
    if (!keepouts_.empty()) return flow_around(p);
    flow_lines(p, shared_layout(p, content_width() - p.indent_left - p.indent_right).get());
}

// A paragraph among boxes it keeps clear of goes in pieces: the lines
// above a box, those beside it in the narrower room, those below it.
void Typesetter::flow_around(const Paragraph& whole) {
    if (!whole.footnotes.empty()) reserve_notes_of(whole, whole.runs.empty() ? 14 : whole.runs.front().style.size_pt * 1.3);
    // The paragraph itself while it is whole (its layout is kept), then what is left of it.
    const Paragraph* p = &whole;
    Paragraph rest;
    // Each piece takes a line or passes a box; a page holds only so many.
    for (int piece = 0;; ++piece) {
        if (piece > 1000) {
            keepouts_.clear();
            flow_lines(*p, make_layout(*p, content_width() - p->indent_left - p->indent_right).get(), NO_STOP, false);
            return;
        }
        const double top = y_ + (!fresh_ || keep_space_ ? std::max(0.0, p->space_before - last_after_) : 0);
        const auto k = next_keepout(top);
        const double w = content_width() - p->indent_left - p->indent_right;
        LayoutPtr full = p == &whole ? shared_layout(whole, w) : make_layout(*p, w);
        if (!k) {
            flow_lines(*p, full.get(), NO_STOP, false);
            return;
        }
        const double origin = top + border_room(p->borders.top);
        const auto lines = lines_of(full.get(), *p);
        size_t stop = lines.size();
        if (k->top >= origin + (lines.empty() ? 0 : lines.front().height)) {
            // The lines above the box, at the full width.
            for (size_t i = 0; i < lines.size() && stop == lines.size(); ++i)
                if (origin + lines[i].top + lines[i].height > k->top) stop = i;
            flow_lines(*p, full.get(), stop, false);
            if (stop == lines.size()) return;
        } else {
            Paragraph narrow = *p;
            narrow.footnotes.clear();
            if (!beside_keepout(*k, narrow)) {
                // No room beside it: the text goes on below it.
                std::erase_if(keepouts_, [&](const Keepout& o) { return o.top == k->top && o.left == k->left; });
                if (k->bottom >= content_bottom()) {
                    start_page();
                } else {
                    y_ = std::max(y_, k->bottom);
                    fresh_ = false;
                }
                continue;
            }
            full = make_layout(narrow, content_width() - narrow.indent_left - narrow.indent_right);
            const auto narrow_lines = lines_of(full.get(), narrow);
            stop = narrow_lines.size();
            for (size_t i = 0; i < narrow_lines.size() && stop == narrow_lines.size(); ++i)
                if (origin + narrow_lines[i].top >= k->bottom) stop = i;
            if (stop == 0) {
                std::erase_if(keepouts_, [&](const Keepout& o) { return o.bottom <= origin; });
                continue;
            }
            flow_lines(narrow, full.get(), stop, false);
            if (stop == narrow_lines.size()) return;
        }
        const int index = text_stack().pango_layout_get_line_readonly(full.get(), static_cast<int>(stop))->start_index;
        rest = tail_from(*p, static_cast<std::size_t>(index));
        p = &rest;
    }
}

// The paragraph's notes go at the foot of the page it starts on.
void Typesetter::reserve_notes_of(const Paragraph& p, double first_line) {
    Notes notes;
    for (const auto& note : p.footnotes) notes.push_back(&note);
    if (!fresh_ && y_ + p.space_before + first_line + notes_height(notes) > content_bottom()) start_page();
    reserve_notes(notes);
}

// Lays out the paragraph's lines down the page, up to line `stop`; a
// paragraph stopped early goes on in another piece, below.
void Typesetter::flow_lines(const Paragraph& p, PangoLayout* layout, size_t stop, bool with_notes) {
    const double width = content_width();
    auto lines = lines_of(layout, p, width - p.indent_left - p.indent_right);
    const bool stopped = stop < lines.size();
    if (stopped) lines.resize(stop);
    if (with_notes && !p.footnotes.empty()) reserve_notes_of(p, lines.empty() ? 0 : lines.front().height);
    // The space between two paragraphs is the larger of the first's
    // space after and the second's space before.
    if (!fresh_ || keep_space_) y_ += std::max(0.0, p.space_before - last_after_);
    // The columns begin below the space before of their first paragraph.
    if (columns_open_ && col_ == 0 && section_->columns.size() > 1) columns_top_ = y_;
    columns_open_ = false;
    y_ += border_room(p.borders.top);
    double origin = y_;  // where the layout's top lies on this page
    double piece_top = y_;  // where the paragraph's text starts on this page
    const size_t forced = forced_break(p, lines, origin);
    bool first = true, continued = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineBox& line = lines[i];
        // The last line also needs the room of the bottom line below it.
        const double below = i + 1 == lines.size() ? border_room(p.borders.bottom) : 0;
        if (i == forced || (origin + line.top + line.room + below > content_bottom() &&
                            !(fresh_ && origin + line.top <= y_ + 0.01))) {
            if (!first) draw_paragraph_borders(p, content_left(), width, piece_top, y_, continued, true);
            start_page();
            origin = y_ - line.top;
            piece_top = y_;
            continued = !first;
        }
        if (p.shading) {
            set_color(cr_, *p.shading);
            text_stack().cairo_rectangle(cr_, content_left() + p.indent_left, origin + line.top,
                            width - p.indent_left - p.indent_right, line.height);
            text_stack().cairo_fill(cr_);
        }
        if (first) draw_label(p, content_left(), origin + line.baseline);
        draw_line(line, content_left() + p.indent_left, origin);
        y_ = origin + line.top + line.height;
        fresh_ = false;
        first = false;
    }
    draw_paragraph_borders(p, content_left(), width, piece_top, y_, continued, stopped);
    if (stopped) {
        last_after_ = 0;
        return;
    }
    y_ += border_room(p.borders.bottom) + p.space_after;
    last_after_ = p.space_after;
}

void Typesetter::flow_picture(const Picture& pic) {
    SurfacePtr s = pic.missing ? nullptr : picture_surface(pic);
    if (!s && !(pic.missing && pic.width_pt > 0 && pic.height_pt > 0)) return;
    double w = pic.width_pt, h = pic.height_pt;
    if (s) picture_size(pic, s.get(), w, h);
    const double max_w = content_width(), max_h = content_bottom() - content_top();
    const double scale = std::min({1.0, max_w / w, max_h / h});
    w *= scale;
    h *= scale;
    if (!fresh_) y_ += std::max(0.0, pic.space_before - last_after_);
    if (y_ + h > content_bottom() && !fresh_) start_page();
    double x = content_left();
    if (pic.align == Align::Center) x += (max_w - w) / 2;
    if (pic.align == Align::Right) x += max_w - w;
    if (!s) draw_missing(x, y_, w, h);
    else if (!dry_) draw_surface(cr_, s.get(), x, y_, w, h);
    y_ += h + line_below(pic) + pic.space_after;
    last_after_ = pic.space_after;
    fresh_ = false;
}

// How far the line of a picture standing on the baseline reaches below it.
double Typesetter::line_below(const Picture& pic) {
    if (!pic.line_font) return 0;
    Paragraph p;
    p.runs.push_back(Run{" ", *pic.line_font, false});
    LayoutPtr layout = make_layout(p, 1000);  // not shared: `p` lives on the stack
    PangoLayoutIter* it = text_stack().pango_layout_get_iter(layout.get());
    PangoRectangle logical;
    text_stack().pango_layout_iter_get_line_extents(it, nullptr, &logical);
    const double below = to_pt(logical.y + logical.height - text_stack().pango_layout_iter_get_baseline(it));
    text_stack().pango_layout_iter_free(it);
    return std::max(0.0, below);
}

double Typesetter::blocks_height(const std::vector<Block>& blocks, double width) {
    double h = 0;
    for (const Block& b : blocks) h += block_height(b, width);
    return h;
}

double Typesetter::block_height(const Block& b, double width) {
    if (const auto* p = std::get_if<Paragraph>(&b.item)) return paragraph_height(*p, width);
    if (const auto* pic = std::get_if<Picture>(&b.item)) {
        if (pic->missing) return pic->height_pt * std::min(1.0, width / std::max(pic->width_pt, 1.0)) + picture_room(*pic);
        cairo_surface_t* s = surface_of(*pic);
        if (!s) return 0;
        double w = 0, h = 0;
        picture_size(*pic, s, w, h);
        return h * std::min(1.0, width / w) + picture_room(*pic);
    }
    if (const auto* t = std::get_if<Table>(&b.item)) {
        const auto widths = fitted_widths(*t, width);
        double h = 0;
        for (double v : row_heights(*t, widths)) h += v;
        return h;
    }
    return 0;
}

double Typesetter::draw_block_at(const Block& b, double x, double y, double width) {
    if (const auto* p = std::get_if<Paragraph>(&b.item)) return draw_paragraph_at(*p, x, y, width);
    if (const auto* f = std::get_if<Floating>(&b.item)) {
        // In a header, footer or cell: it takes no room there.
        if (section_) place_floating(*f, y);
        return 0;
    }
    if (const auto* pic = std::get_if<Picture>(&b.item)) {
        const double top = y + pic->space_before;
        if (pic->missing) {
            const double scale = std::min(1.0, width / std::max(pic->width_pt, 1.0));
            draw_missing(x, top, pic->width_pt * scale, pic->height_pt * scale);
            return pic->height_pt * scale + picture_room(*pic);
        }
        cairo_surface_t* s = surface_of(*pic);
        if (!s) return 0;
        double w = 0, h = 0;
        picture_size(*pic, s, w, h);
        const double scale = std::min(1.0, width / w);
        if (!dry_) draw_surface(cr_, s, x, top, w * scale, h * scale);
        return h * scale + picture_room(*pic);
    }
    if (const auto* t = std::get_if<Table>(&b.item)) {
        const auto widths = fitted_widths(*t, width);
        const auto heights = row_heights(*t, widths);
        double h = 0;
        const double left = table_left(*t, widths, x, width);
        for (size_t r = 0; r < t->rows.size(); ++r) h += draw_row(*t, r, widths, left, y + h, heights, true);
        return h;
    }
    return 0;
}

}  // namespace zk::office::typeset
