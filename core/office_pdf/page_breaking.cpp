// Page breaking: sections onto pages and columns (balanced columns on a
// section's last page), each page's header, footer and text room, page and
// column breaks, headings kept with what follows, footnotes at the foot
// and floating boxes placed on the page.
#include "core/office_pdf/typesetter_internal.hpp"

namespace zk::office::typeset {

// The sections' pages from `from` up to `to`: all of them, or a part
// of the document that is drawn apart from the rest (`part_starts`).
void Typesetter::sections(const std::vector<Section>& sections, Place from, Place to) {
    const size_t end = std::min(sections.size(), to.call > 0 ? to.section + 1 : to.section);
    for (size_t i = from.section; i < end; ++i) {
        const Section& s = sections[i];
        // A part that begins among a section's pages made one by one:
        // the page break that begins each of them opens its first page.
        const bool inside = i == from.section && from.call > 0;
        if (inside) {
            text_stack().cairo_pdf_surface_set_size(text_stack().cairo_get_target(cr_), s.page.width, s.page.height);
            section_ = &s;
            section_start_ = false;
        } else if (i == 0 || s.new_page || !page_open_) {
            // The size applies to the page being drawn: the last page
            // of the section before is finished with its own size first.
            if (page_open_) end_page();
            text_stack().cairo_pdf_surface_set_size(text_stack().cairo_get_target(cr_), s.page.width, s.page.height);
            section_ = &s;
            section_start_ = true;
            start_page(false);
        } else {
            // A section that goes on on the same page starts below
            // everything the page holds, in its own columns.
            section_ = &s;
            y_ = std::max(y_, deepest_y_);
            columns_top_ = y_;
            columns_open_ = true;
            col_ = 0;
        }
        // Columns of a section that the next goes on from on the same
        // page share its text evenly, as far down as the longest needs.
        if (s.columns.size() > 1 && i + 1 < sections.size() && !sections[i + 1].new_page)
            column_bottom_ = balanced_bottom(s);
        if (!inside) flow_blocks(s.body);
        if (s.more_body) {
            const size_t last_call = i == to.section ? to.call : SIZE_MAX;
            std::vector<Block> more;
            for (std::size_t k = inside ? from.call : 0; k < last_call && (more.clear(), s.more_body(k, more)); ++k) {
                flow_blocks(more);
                // The next blocks may stand where these stood: what is kept by a paragraph's address goes.
                layouts_.clear();
                single_lines_.clear();
            }
        }
        column_bottom_ = INFINITY;
    }
    if (page_open_) end_page();
}

// The lowest bottom for the section's columns from here at which its
// text fits on this page; none when it does not fit at all.
double Typesetter::balanced_bottom(const Section& s) {
    const double top = y_, room = body_bottom_ - top;
    if (s.body.size() > LONGEST_BALANCED || room <= 0 || balance_budget_ < s.body.size() * 12) return INFINITY;
    balance_budget_ -= s.body.size() * 12;  // about the tries the search takes
    cairo_surface_t* surface = text_stack().cairo_pdf_surface_create_for_stream(discard, nullptr, s.page.width, s.page.height);
    cairo_t* cr = text_stack().cairo_create(surface);
    auto fits = [&](double height) {
        Section shape;
        shape.page = s.page;
        shape.page.margin_top = top;
        shape.page.height = top + height + s.page.margin_bottom;
        shape.columns = s.columns;
        shape.column_gaps = s.column_gaps;
        Typesetter probe(cr, options_, line_gaps_, true, total_pages_, font_set_);
        probe.gap_above_ = gap_above_;
        probe.section_ = &shape;
        probe.start_page(false);
        probe.flow_blocks(s.body);
        // A column's first line goes in however low the column is: it must not reach past it.
        // The space after a column's last paragraph may: else a lower bottom could fit where a higher one does not.
        return probe.page_number_ == 1 &&
               std::max(probe.y_ - probe.last_after_, probe.deepest_text_) <= top + height + 0.01;
    };
    double bottom = INFINITY;
    if (fits(room)) {
        double lo = 0, hi = room;
        while (hi - lo > 0.5) {
            const double mid = (lo + hi) / 2;
            (fits(mid) ? hi : lo) = mid;
        }
        bottom = top + hi + 0.5;
    }
    text_stack().cairo_destroy(cr);
    text_stack().cairo_surface_destroy(surface);
    return bottom;
}

// `natural`: the text ran out of room; space before the first paragraph
// is then dropped, while it stays at a document's or section's start
// and after a page break the document asks for. Text that runs out of
// room in a column but the last goes on in the next one.
void Typesetter::start_page(bool natural) {
    if (natural && page_open_ && col_ + 1 < section_->columns.size()) {
        next_column();
        return;
    }
    if (page_open_) end_page();
    page_open_ = true;
    ++page_number_;
    // A header or footer taller than its margin moves the text away from it.
    const bool first = section_start_ && section_->title_page;
    section_start_ = false;
    header_ = first ? &section_->first_header : &section_->header;
    footer_ = first ? &section_->first_footer : &section_->footer;
    const double w = page_text_width();
    body_top_ = page().margin_top;
    body_bottom_ = page().height - page().margin_bottom;
    if (!header_->empty()) body_top_ = std::max(body_top_, page().header_distance + blocks_height(*header_, w));
    if (!footer_->empty())
        body_bottom_ = std::min(body_bottom_, page().height - page().footer_distance - blocks_height(*footer_, w));
    if (body_bottom_ - body_top_ < 36) body_top_ = page().margin_top, body_bottom_ = page().height - page().margin_bottom;
    header_section_ = section_;
    keepouts_.clear();
    column_bottom_ = INFINITY;
    col_ = 0;
    y_ = columns_top_ = deepest_y_ = deepest_text_ = body_top_;
    columns_open_ = true;
    fresh_ = true;
    keep_space_ = !natural;
    last_after_ = 0;
    draw_header();
}

void Typesetter::next_column() {
    deepest_y_ = std::max(deepest_y_, y_);
    deepest_text_ = std::max(deepest_text_, y_ - last_after_);
    ++col_;
    y_ = columns_top_;
    fresh_ = true;
    keep_space_ = false;
    last_after_ = 0;
}

void Typesetter::end_page() {
    draw_batched_text();
    draw_notes();
    draw_footer();
    text_stack().cairo_show_page(cr_);
    page_open_ = false;
}

void Typesetter::draw_notes() {
    if (page_notes_.empty()) return;
    const double x = page().margin_left, w = page_text_width();
    const BorderLine rule{Color{}, 0.5, 0, false};
    stroke_line(cr_, rule, x, body_bottom_ + NOTE_RULE_ROOM / 2, x + std::min(144.0, w / 3), body_bottom_ + NOTE_RULE_ROOM / 2);
    double y = body_bottom_ + NOTE_RULE_ROOM;
    for (const std::vector<Block>* note : page_notes_)
        for (const Block& b : *note) y += draw_block_at(b, x, y, w);
    page_notes_.clear();
}

// Draws a floating box where it stands on the page, `para_y` being the
// top of the paragraph it is anchored to; returns where it stands.
Typesetter::Box Typesetter::place_floating(const Floating& f, double para_y) {
    double left = content_left(), width = content_width();
    if (f.from_x == Floating::From::Page) left = 0, width = page().width;
    else if (f.from_x == Floating::From::Margin) left = page().margin_left, width = page_text_width();
    double top = para_y, height = 0;
    if (f.from_y == Floating::From::Page) top = 0, height = page().height;
    else if (f.from_y == Floating::From::Margin) top = page().margin_top, height = page().height - page().margin_top - page().margin_bottom;
    const double fw = f.fit_width ? width : f.w;
    const double fh = f.fit_height ? std::max(f.h, f.inset_t + blocks_height(f.content, std::max(fw - f.inset_l - f.inset_r, 1.0)) + f.inset_b) : f.h;
    double x = left + f.x, y = top + f.y;
    if (f.align_x) x = *f.align_x == Align::Center ? left + (width - fw) / 2 : *f.align_x == Align::Right ? left + width - fw : left;
    if (f.align_y) y = *f.align_y == Anchor::Middle ? top + (height - fh) / 2 : *f.align_y == Anchor::Bottom ? top + height - fh : top;
    if (fw <= 0 || fh <= 0) return Box{x, y, 0, 0};
    save();
    text_stack().cairo_new_path(cr_);
    text_stack().cairo_rectangle(cr_, x, y, fw, fh);
    text_stack().cairo_clip(cr_);
    if (f.fill) {
        set_color(cr_, *f.fill);
        text_stack().cairo_paint(cr_);
    }
    if (f.picture) {
        if (f.picture->missing) draw_missing(x, y, fw, fh);
        else if (cairo_surface_t* s = dry_ ? nullptr : surface_of(*f.picture)) draw_surface(cr_, s, x, y, fw, fh);
    }
    double cy = y + f.inset_t;
    const double inner = std::max(fw - f.inset_l - f.inset_r, 1.0);
    for (const Block& b : f.content) cy += draw_block_at(b, x + f.inset_l, cy, inner);
    restore();
    if (f.line) {
        text_stack().cairo_new_path(cr_);
        set_color(cr_, *f.line);
        text_stack().cairo_set_line_width(cr_, f.line_width);
        text_stack().cairo_rectangle(cr_, x, y, fw, fh);
        text_stack().cairo_stroke(cr_);
    }
    return Box{x, y, fw, fh};
}

// The page's header and footer: those of the section it started with.
// They are drawn in reading order, the header before the text and the
// footer after it, as text extractors read a page in the order it is drawn.
void Typesetter::draw_header() {
    const PageSetup& ps = header_section_->page;
    const double x = ps.margin_left, w = ps.width - ps.margin_left - ps.margin_right;
    double y = ps.header_distance;
    for (const Block& b : *header_) y += draw_block_at(b, x, y, w);
}

void Typesetter::draw_footer() {
    if (!header_section_) return;
    const PageSetup& ps = header_section_->page;
    const double x = ps.margin_left, w = ps.width - ps.margin_left - ps.margin_right;
    double y = ps.height - ps.footer_distance - blocks_height(*footer_, w);
    for (const Block& b : *footer_) y += draw_block_at(b, x, y, w);
}

void Typesetter::flow_blocks(const std::vector<Block>& blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (std::holds_alternative<PageBreak>(b.item)) {
            start_page(false);
            continue;
        }
        if (std::holds_alternative<ColumnBreak>(b.item)) {
            // As after a page break the document asks for, the next paragraph keeps its space before.
            if (col_ + 1 < section_->columns.size()) {
                next_column();
                keep_space_ = true;
            } else {
                start_page(false);
            }
            continue;
        }
        if (const auto* f = std::get_if<Floating>(&b.item)) {
            const Box box = place_floating(*f, y_);
            if ((f->push_text || f->wraps) && box.w > 0 && box.h > 0 && box.y + box.h + f->gap_b > y_)
                keepouts_.push_back(Keepout{box.y - f->gap_t, box.y + box.h + f->gap_b, box.x - f->gap_l,
                                            box.x + box.w + f->gap_r, f->wraps && !f->push_text, f->wrap_side});
            continue;
        }
        if (const auto* p = std::get_if<Paragraph>(&b.item)) {
            if (p->page_break_before && !fresh_) start_page(false);
            // A heading keeps to the start of what follows it.
            if (p->keep_with_next && !fresh_ && i + 1 < blocks.size()) {
                const double need = paragraph_height(*p, content_width()) +
                                    std::min(first_line_height(blocks[i + 1]), 60.0);
                if (y_ + need > content_bottom()) start_page();
            }
            flow_paragraph(*p);
        } else if (const auto* t = std::get_if<Table>(&b.item)) {
            if (!keepouts_.empty()) go_below_keepouts(block_height(b, content_width()));
            flow_table(*t);
        } else if (const auto* pic = std::get_if<Picture>(&b.item)) {
            if (!keepouts_.empty()) go_below_keepouts(block_height(b, content_width()));
            flow_picture(*pic);
        }
        columns_open_ = false;
    }
}

double Typesetter::first_line_height(const Block& b) {
    if (const auto* p = std::get_if<Paragraph>(&b.item)) {
        const double size = p->runs.empty() ? 11 : p->runs.front().style.size_pt;
        return p->space_before + size * 1.3;
    }
    return 24;
}

// The footnotes of paragraphs among `blocks`, those in tables' cells included.
void Typesetter::collect_notes(const std::vector<Block>& blocks, Notes& out) {
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b.item)) {
            for (const auto& note : p->footnotes) out.push_back(&note);
        } else if (const auto* t = std::get_if<Table>(&b.item)) {
            for (const TableRow& row : t->rows)
                for (const TableCell& c : row.cells) collect_notes(c.blocks, out);
        }
    }
}

Typesetter::Notes Typesetter::row_notes(const Table& t, size_t from, size_t to) {
    Notes out;
    for (size_t r = from; r < to; ++r)
        for (const TableCell& c : t.rows[r].cells)
            if (!c.merged_away) collect_notes(c.blocks, out);
    return out;
}

// The room notes take at the foot of the page, with the rule above the
// first notes of a page.
double Typesetter::notes_height(const Notes& notes) {
    if (notes.empty()) return 0;
    double h = page_notes_.empty() ? NOTE_RULE_ROOM : 0;
    for (const auto* note : notes) h += blocks_height(*note, page_text_width());
    return h;
}

// The notes go at the foot of this page, whose text ends above them.
void Typesetter::reserve_notes(const Notes& notes) {
    if (notes.empty()) return;
    body_bottom_ -= notes_height(notes);
    page_notes_.insert(page_notes_.end(), notes.begin(), notes.end());
}

}  // namespace zk::office::typeset
