#include "core/office_pdf/typesetter.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/pdf/pdf_pages.hpp"
#include "core/text_shaping/pango_text.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/text.hpp"

namespace zk::office {

namespace {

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

double to_pt(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }
int to_pango(double pt) { return static_cast<int>(std::lround(pt * PANGO_SCALE)); }

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct PngReader {
    const std::string* bytes;
    size_t pos = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

void free_string(void* p) { delete static_cast<std::string*>(p); }

// A PDF stream for layouts that are only measured.
cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// A cairo surface of the picture; a JPEG keeps its own bytes for the PDF.
SurfacePtr picture_surface(const Picture& pic) {
    if (!pic.jpeg) {
        PngReader reader{&pic.bytes};
        SurfacePtr s(text_stack().cairo_image_surface_create_from_png_stream(read_png, &reader));
        if (!s || text_stack().cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        return s;
    }
    tjhandle tj = tjInitDecompress();
    if (!tj) return nullptr;
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* src = reinterpret_cast<const unsigned char*>(pic.bytes.data());
    const auto len = static_cast<unsigned long>(pic.bytes.size());
    if (tjDecompressHeader3(tj, src, len, &w, &h, &sub, &cs) != 0 || w <= 0 || h <= 0) {
        tjDestroy(tj);
        return nullptr;
    }
    SurfacePtr s(text_stack().cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    text_stack().cairo_surface_flush(s.get());
    const int rc = tjDecompress2(tj, src, len, text_stack().cairo_image_surface_get_data(s.get()), w,
                                 text_stack().cairo_image_surface_get_stride(s.get()), h, TJPF_BGRX, 0);
    tjDestroy(tj);
    if (rc != 0) return nullptr;
    text_stack().cairo_surface_mark_dirty(s.get());
    auto* copy = new std::string(pic.bytes);
    text_stack().cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                copy->size(), free_string, copy);
    return s;
}

void picture_size(const Picture& pic, const cairo_surface_t* s, double& w, double& h) {
    const double pw = text_stack().cairo_image_surface_get_width(const_cast<cairo_surface_t*>(s));
    const double ph = text_stack().cairo_image_surface_get_height(const_cast<cairo_surface_t*>(s));
    w = pic.width_pt > 0 ? pic.width_pt : pw * 0.75;
    h = pic.height_pt > 0 ? pic.height_pt : ph * 0.75;
}

void draw_surface(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h) {
    const double pw = text_stack().cairo_image_surface_get_width(s), ph = text_stack().cairo_image_surface_get_height(s);
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
    text_stack().cairo_save(cr);
    text_stack().cairo_translate(cr, x, y);
    text_stack().cairo_scale(cr, w / pw, h / ph);
    text_stack().cairo_set_source_surface(cr, s, 0, 0);
    text_stack().cairo_pattern_set_filter(text_stack().cairo_get_source(cr), CAIRO_FILTER_GOOD);
    text_stack().cairo_rectangle(cr, 0, 0, pw, ph);
    text_stack().cairo_fill(cr);
    text_stack().cairo_restore(cr);
}

void set_color(cairo_t* cr, const Color& c) { text_stack().cairo_set_source_rgb(cr, c.r, c.g, c.b); }

bool drawn(const std::optional<BorderLine>& line) { return line && !line->none && line->width > 0; }

void stroke_line(cairo_t* cr, const BorderLine& line, double x0, double y0, double x1, double y1) {
    text_stack().cairo_new_path(cr);
    set_color(cr, line.color);
    text_stack().cairo_set_line_width(cr, line.width);
    text_stack().cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    text_stack().cairo_move_to(cr, x0, y0);
    text_stack().cairo_line_to(cr, x1, y1);
    text_stack().cairo_stroke(cr);
}

// The room a paragraph's top or bottom line takes beside its text.
double border_room(const std::optional<BorderLine>& line) { return drawn(line) ? line->space + line->width : 0; }

guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); }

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
        text_stack().g_object_unref(ctx_);
    }

    // The sections' pages from `from` up to `to`: all of them, or a part
    // of the document that is drawn apart from the rest (`part_starts`).
    void sections(const std::vector<Section>& sections, Place from = {}, Place to = {SIZE_MAX, 0}) {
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

    // The pages of the document before those this one draws.
    void follow_pages(int before) { page_number_ = before; }

    int pages() const { return page_number_; }

    void fixed_pages(const std::vector<FixedPage>& pages) {
        for (const FixedPage& p : pages) {
            text_stack().cairo_pdf_surface_set_size(text_stack().cairo_get_target(cr_), p.width, p.height);
            if (p.background_paint) {
                if (p.background) {
                    set_color(cr_, *p.background);
                    text_stack().cairo_paint(cr_);
                }
                if (set_paint(*p.background_paint, 0, 0, p.width, p.height)) text_stack().cairo_paint(cr_);
            } else if (p.background) {
                set_color(cr_, *p.background);
                text_stack().cairo_paint(cr_);
            }
            for (const Frame& f : p.frames) draw_frame(f);
            text_stack().cairo_show_page(cr_);
            ++page_number_;
        }
    }

private:
    // --- text -------------------------------------------------------------

    // A zero-width space after every 64 characters of a word: the line
    // breaker then finds a place in a word of any length without trying
    // every character of it.
    static std::string with_word_breaks(std::string_view text) {
        constexpr std::size_t LONGEST = 64;
        std::string out;
        out.reserve(text.size());
        std::size_t run = 0;
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b == ' ' || b == '\t' || b == '\n' || (b == 0x8B && out.ends_with("\xE2\x80"))) run = 0;
            else if ((b & 0xC0) != 0x80 && ++run > LONGEST) {
                out += "\xE2\x80\x8B";
                run = 1;
            }
            out += c;
        }
        return out;
    }

    // A run's text as its layout holds it.
    std::string layout_text(const Run& run) const {
        return run.page_number ? std::to_string(page_number_)
               : run.page_count ? std::to_string(total_pages_)
                                : with_word_breaks(run.text);
    }

    // What follows byte `index` of the paragraph's layout, as a paragraph
    // that goes on where the first part ends.
    Paragraph tail_from(const Paragraph& p, std::size_t index) const {
        Paragraph tail = p;
        tail.runs.clear();
        std::size_t pos = 0;
        for (const Run& run : p.runs) {
            std::string piece = layout_text(run);
            const std::size_t start = pos;
            pos += piece.size();
            if (pos <= index) continue;
            Run r = run;
            r.page_number = r.page_count = false;
            r.text = start >= index ? std::move(piece) : piece.substr(index - start);
            tail.runs.push_back(std::move(r));
        }
        tail.label.clear();
        tail.indent_first = 0;
        tail.space_before = 0;
        tail.borders.top.reset();
        tail.footnotes.clear();
        tail.page_break_before = false;
        return tail;
    }

    LayoutPtr make_layout(const Paragraph& p, double width) {
        LayoutPtr layout(text_stack().pango_layout_new(ctx_));
        std::string text;
        PangoAttrList* attrs = text_stack().pango_attr_list_new();
        for (const Run& run : p.runs) {
            const std::string piece = layout_text(run);
            const auto start = static_cast<guint>(text.size());
            text += piece;
            const auto end = static_cast<guint>(text.size());
            if (start == end) continue;
            add_script_styles(attrs, run.style, piece, start, p.line_pitch_em);
        }
        if (text.empty()) {
            // An empty paragraph still takes a line of its size.
            const RunStyle style = p.runs.empty() ? RunStyle{} : p.runs.front().style;
            text.assign(1, ' ');
            add_style(attrs, style, 0, 1, p.line_pitch_em);
        }
        // A word broken over two lines gets no hyphen, as in the office suites.
        PangoAttribute* hyphens = text_stack().pango_attr_insert_hyphens_new(FALSE);
        hyphens->start_index = 0;
        hyphens->end_index = static_cast<guint>(text.size());
        text_stack().pango_attr_list_insert(attrs, hyphens);
        text_stack().pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
        text_stack().pango_layout_set_attributes(layout.get(), attrs);
        text_stack().pango_attr_list_unref(attrs);
        // A line that does not wrap is aligned by `lines_of`, as Pango aligns only in a set width.
        text_stack().pango_layout_set_width(layout.get(), p.no_wrap ? -1 : to_pango(std::max(width, 1.0)));
        text_stack().pango_layout_set_wrap(layout.get(), p.break_words ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
        switch (p.align) {
            case Align::Left: text_stack().pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
            case Align::Center: text_stack().pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
            case Align::Right: text_stack().pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
            case Align::Justify: text_stack().pango_layout_set_justify(layout.get(), TRUE); break;
        }
        text_stack().pango_layout_set_auto_dir(layout.get(), TRUE);
        text_stack().pango_layout_set_indent(layout.get(), to_pango(first_line_indent(p)));
        return layout;
    }

    // The first line's start against the others': its own indent, or a
    // little past a label wider than its hanging indent.
    double first_line_indent(const Paragraph& p) {
        if (p.label.empty()) return p.indent_first;
        const double width = label_width(p), hang = label_hang(p);
        if (p.label_tight && width <= hang) return 0;
        return std::max(0.0, width + 0.3 * p.label_style.size_pt - hang);
    }

    // Everything make_layout reads of a paragraph, with the width: two
    // paragraphs with the same key lay out the same.
    static void content_key(const Paragraph& p, int width, double indent, std::string& key) {
        key.clear();
        auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
        auto put_color = [&](const std::optional<Color>& c) {
            put(c.has_value());
            if (c) put(*c);
        };
        put(width);
        put(p.align);
        put(p.no_wrap);
        put(p.break_words);
        put(indent);
        put(p.line_spacing);
        put(p.line_pitch_em);
        put(p.runs.size());
        for (const Run& r : p.runs) {
            const RunStyle& s = r.style;
            put(r.text.size());
            key += r.text;
            put(s.family.size());
            key += s.family;
            put(s.size_pt);
            put(s.cs_family.size());
            key += s.cs_family;
            put(s.cs_size_pt);
            put(s.baseline);
            const unsigned flags = (s.bold ? 1u : 0u) | (s.italic ? 2u : 0u) | (s.underline ? 4u : 0u) | (s.strike ? 8u : 0u);
            put(flags);
            put_color(s.color);
            put_color(s.highlight);
        }
    }

    // A paragraph is measured before it is drawn, and table cells more than
    // once: its layout is shaped once and shared. Short paragraphs with the
    // same text and style (the same value down a sheet's column) share one
    // too; long ones rarely repeat and would only hold memory. Paragraphs
    // with a page number differ per page and are always made afresh.
    static constexpr std::size_t SHORT_TEXT = 48;

    LayoutPtr shared_layout(const Paragraph& p, double width) {
        if (std::any_of(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.page_number || r.page_count; }))
            return make_layout(p, width);
        const std::pair<const Paragraph*, int> key{&p, to_pango(width)};
        auto it = layouts_.find(key);
        if (it == layouts_.end()) {
            if (layouts_.size() >= 1024) layouts_.clear();
            std::size_t length = 0;
            for (const Run& r : p.runs) length += r.text.size();
            if (length > SHORT_TEXT) {
                it = layouts_.emplace(key, make_layout(p, width)).first;
            } else {
                content_key(p, key.second, first_line_indent(p), content_key_);
                auto same = same_content_.find(content_key_);
                if (same == same_content_.end()) {
                    if (same_content_.size() >= 1024) same_content_.clear();
                    same = same_content_.emplace(content_key_, make_layout(p, width)).first;
                }
                it = layouts_.emplace(key, LayoutPtr(static_cast<PangoLayout*>((text_stack().g_object_ref)(same->second.get())))).first;
            }
        }
        return LayoutPtr(static_cast<PangoLayout*>((text_stack().g_object_ref)(it->second.get())));
    }

    // Pictures in headers, footers and cells are measured and drawn on every
    // page: each is decoded once, and the PDF holds it once. A few are kept.
    cairo_surface_t* surface_of(const Picture& pic) {
        auto it = surfaces_.find(&pic);
        if (it == surfaces_.end()) {
            if (surfaces_.size() >= 16) surfaces_.clear();
            it = surfaces_.emplace(&pic, picture_surface(pic)).first;
        }
        return it->second.get();
    }

    // A run's style over its text at `start` of the layout: its stretches of
    // complex script in their own family and size. Spaces and marks between
    // letters go with the letters before them, or after them at the start.
    void add_script_styles(PangoAttrList* attrs, const RunStyle& s, std::string_view text, guint start, double pitch_em) {
        const auto end = static_cast<guint>(start + text.size());
        if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; })) {
            add_style(attrs, s, start, end, pitch_em);
            return;
        }
        RunStyle cs = s;
        cs.family = s.cs_family.empty() ? options_.complex_family : s.cs_family;
        if (s.cs_size_pt > 0) cs.size_pt = s.cs_size_pt;
        int kind = -1;  // of the stretch being gathered: 1 complex, 0 other, -1 not yet known
        size_t from = 0;
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
            for (size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            const bool neutral = c < 0x80 ? !std::isalnum(static_cast<int>(c)) : (c >= 0x2000 && c <= 0x206F);
            if (!neutral) {
                const int now = complex_script(c) ? 1 : 0;
                if (kind >= 0 && now != kind) {
                    add_style(attrs, kind == 1 ? cs : s, start + static_cast<guint>(from), start + static_cast<guint>(i), pitch_em);
                    from = i;
                }
                kind = now;
            }
            i += len;
        }
        add_style(attrs, kind == 1 ? cs : s, start + static_cast<guint>(from), end, pitch_em);
    }

    void add_style(PangoAttrList* attrs, const RunStyle& s, guint start, guint end, double pitch_em = 0) {
        const double size = s.baseline != 0 ? s.size_pt * 0.65 : s.size_pt;
        text_shaping::add_font(attrs, s.family.empty() ? options_.default_family : s.family, size, s.bold, s.italic,
                               start, end);
        auto insert = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            text_stack().pango_attr_list_insert(attrs, a);
        };
        if (s.color) insert(text_stack().pango_attr_foreground_new(channel(s.color->r), channel(s.color->g), channel(s.color->b)));
        if (s.highlight)
            insert(text_stack().pango_attr_background_new(channel(s.highlight->r), channel(s.highlight->g), channel(s.highlight->b)));
        if (s.underline) insert(text_stack().pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (s.strike) insert(text_stack().pango_attr_strikethrough_new(TRUE));
        if (pitch_em > 0) insert(text_stack().pango_attr_line_height_new_absolute(to_pango(s.size_pt * pitch_em)));
        if (s.baseline != 0) insert(text_stack().pango_attr_rise_new(to_pango(s.baseline > 0 ? s.size_pt * 0.35 : -s.size_pt * 0.15)));
    }

    struct LineBox {
        PangoLayoutLine* line;
        double x;         // from the layout's left edge
        double top;       // from the layout's top
        double baseline;  // from the layout's top
        double height;
    };

    // A font's line height with its line gap, which office suites count
    // and Pango's lines leave out.
    double font_line_height(PangoFont* font) {
        auto it = font_heights_.find(font);
        if (it == font_heights_.end()) {
            PangoFontMetrics* m = text_stack().pango_font_get_metrics(font, nullptr);
            const double h = to_pt(text_stack().pango_font_metrics_get_height(m));
            text_stack().pango_font_metrics_unref(m);
            it = font_heights_.emplace(static_cast<PangoFont*>((text_stack().g_object_ref)(font)), h).first;
        }
        return it->second;
    }

    double line_height(PangoLayoutLine* line, double logical) {
        double h = logical;
        if (!line_gaps_) return h;
        for (GSList* l = line->runs; l; l = l->next) {
            auto* run = static_cast<PangoGlyphItem*>(l->data);
            if (run && run->item && run->item->analysis.font) h = std::max(h, font_line_height(run->item->analysis.font));
        }
        return h;
    }

    // A line's own height and its height with the paragraph's line spacing,
    // in whole twentieths of a point, as office suites lay them out.
    static std::pair<double, double> spaced_height(double own, const Paragraph& p) {
        const double spacing = p.line_spacing > 0 ? p.line_spacing : 1.0;
        const double natural = std::round(own * 20) / 20;
        return {natural, std::round(natural * 20 * spacing) / 20};
    }

    // The layout's lines, each its line spacing times its own height with
    // the text at its top, the last line included; or of the paragraph's
    // set height.
    std::vector<LineBox> lines_of(PangoLayout* layout, const Paragraph& p, double width = 0) {
        std::vector<LineBox> out;
        PangoLayoutIter* it = text_stack().pango_layout_get_iter(layout);
        double top = 0;
        do {
            PangoRectangle logical;
            text_stack().pango_layout_iter_get_line_extents(it, nullptr, &logical);
            PangoLayoutLine* line = text_stack().pango_layout_iter_get_line_readonly(it);
            // A set pitch is the line's whole height: no line gap on top of it.
            const double own = p.line_pitch_em > 0 ? to_pt(logical.height) : line_height(line, to_pt(logical.height));
            auto [natural, height] = spaced_height(own, p);
            double baseline = top + to_pt(text_stack().pango_layout_iter_get_baseline(it) - logical.y);
            if (p.line_pitch_em > 0 && p.line_descent_em > 0) baseline = top + height - p.line_descent_em * own / p.line_pitch_em;
            if (p.line_height > 0 && (p.line_exact || p.line_height > height)) {
                // A set height puts the text at the bottom of its line.
                height = p.line_height;
                baseline += height - natural;
            }
            double x = to_pt(logical.x);
            if (p.no_wrap && p.align == Align::Right) x = width - to_pt(logical.width);
            else if (p.no_wrap && p.align == Align::Center) x = (width - to_pt(logical.width)) / 2;
            out.push_back({line, x, top, baseline, height});
            top += height;
        } while (text_stack().pango_layout_iter_next_line(it));
        text_stack().pango_layout_iter_free(it);
        return out;
    }

    static double text_height(const std::vector<LineBox>& lines) {
        return lines.empty() ? 0 : lines.back().top + lines.back().height;
    }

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

    static bool plain_line_candidate(const Paragraph& p) {
        if (p.runs.size() != 1 || !p.label.empty() || p.indent_first != 0 || p.align == Align::Justify) return false;
        if (p.line_spacing > 0 && std::abs(p.line_spacing - 1.0) > 0.01) return false;
        if (p.line_height > 0 || p.line_pitch_em > 0 || drawn(p.borders.top) || drawn(p.borders.bottom) || drawn(p.borders.left) ||
            drawn(p.borders.right))
            return false;
        const Run& r = p.runs.front();
        const RunStyle& st = r.style;
        if (r.page_number || r.page_count || st.underline || st.strike || st.baseline != 0 || st.color || st.highlight) return false;
        const std::string& t = r.text;
        if (t.empty() || t.front() == ' ' || t.back() == ' ') return false;
        std::size_t word = 0;
        for (char c : t) {
            if (!is_printable_ascii(c)) return false;
            word = c == ' ' ? 0 : word + 1;
            if (word > 64) return false;  // would get a break inserted
        }
        return true;
    }

    std::shared_ptr<const SingleLine> make_single_line(const Paragraph& p, int width) {
        const std::string& text = p.runs.front().text;
        const int length = static_cast<int>(text.size());
        PangoAttrList* attrs = text_stack().pango_attr_list_new();
        add_style(attrs, p.runs.front().style, 0, static_cast<guint>(length));
        PangoGlyphItem* run = text_shaping::shape_one_run(ctx_, text, attrs);
        text_stack().pango_attr_list_unref(attrs);
        if (!run) return nullptr;
        auto line = std::make_shared<SingleLine>();
        line->run.reset(run);
        line->text = text;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return nullptr;
        PangoRectangle logical;
        text_stack().pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
        line->width = to_pt(logical.width);
        line->fits = logical.width + PANGO_SCALE <= width;
        // A line that does not wrap stands out of its width, aligned as `lines_of` aligns it.
        if (!line->fits && !p.no_wrap) return nullptr;
        int x = 0;
        if (p.align == Align::Right) {
            x = width - logical.width;
        } else if (p.align == Align::Center) {
            x = (width - logical.width) / 2;
            if (line->fits && ((width | logical.width) & (PANGO_SCALE - 1)) == 0) x = PANGO_UNITS_ROUND(x);
        }
        line->x = line->fits ? to_pt(x)
                  : p.align == Align::Right  ? to_pt(width) - line->width
                  : p.align == Align::Center ? (to_pt(width) - line->width) / 2
                                             : 0;
        line->baseline = to_pt(-logical.y);
        // The same line height as the layout's lines (`lines_of`).
        line->height =
            spaced_height(line_gaps_ ? std::max(to_pt(logical.height), font_line_height(run->item->analysis.font))
                                     : to_pt(logical.height),
                          p)
                .second;
        return line;
    }

    const SingleLine* single_line(const Paragraph& p, double width) {
        if (!plain_line_candidate(p)) return nullptr;
        const std::pair<const Paragraph*, int> key{&p, to_pango(std::max(width, 1.0))};
        auto it = single_lines_.find(key);
        if (it == single_lines_.end()) {
            if (single_lines_.size() >= 1024) single_lines_.clear();
            if (p.runs.front().text.size() > SHORT_TEXT) {
                it = single_lines_.emplace(key, make_single_line(p, key.second)).first;
                return it->second.get();
            }
            // Shared by paragraphs of the same text.
            content_key(p, key.second, p.indent_first, content_key_);
            auto same = same_single_.find(content_key_);
            if (same == same_single_.end()) {
                if (same_single_.size() >= 1024) same_single_.clear();
                same = same_single_.emplace(content_key_, make_single_line(p, key.second)).first;
            }
            it = single_lines_.emplace(key, same->second).first;
        }
        return it->second.get();
    }

    void draw_single_line(const SingleLine& line, double x, double top) {
        if (dry_) return;
        const double bx = x + line.x, by = top + line.baseline;
        if (table_depth_ > 0 && saved_ == 0 && batch_line(line, bx, by)) return;
        if (cut_) cut_between(cut_->first, cut_->second);
        text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
        text_stack().cairo_move_to(cr_, bx, by);
        text_stack().pango_cairo_show_glyph_item(cr_, line.text.c_str(), line.run.get());
        if (cut_) restore();
    }

    // Saves the state and cuts what is drawn to the band from `left` to `right`, the page's height.
    void cut_between(double left, double right) {
        save();
        text_stack().cairo_new_path(cr_);
        text_stack().cairo_rectangle(cr_, left, -1e6, right - left, 2e6);
        text_stack().cairo_clip(cr_);
    }

    // A table's plain lines are drawn a page at a time, one call for each
    // font and each band they are cut to: a sheet's page holds hundreds of
    // short texts, and the PDF surface pays for every call and every cut
    // several times over. They are drawn over what the table draws after
    // them, as a sheet's text lies over its cells.
    struct TextBatch {
        PangoFont* font = nullptr;
        std::optional<std::pair<double, double>> cut;
        std::string text;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };

    bool batch_line(const SingleLine& line, double x, double baseline) {
        const PangoGlyphString* glyphs = line.run->glyphs;
        const PangoItem* item = line.run->item;
        // A line has no unknown glyph (`make_single_line`); an empty one draws nothing of its own.
        for (int i = 0; i < glyphs->num_glyphs; ++i)
            if (glyphs->glyphs[i].glyph == PANGO_GLYPH_EMPTY) return false;
        auto batch = std::find_if(batches_.begin(), batches_.end(),
                                  [&](const TextBatch& b) { return b.font == item->analysis.font && b.cut == cut_; });
        if (batch == batches_.end()) {
            batch = batches_.insert(batches_.end(), TextBatch{});
            batch->font = static_cast<PangoFont*>((text_stack().g_object_ref)(item->analysis.font));
            batch->cut = cut_;
        }
        // The line's clusters, in its own order: a single line runs left to right.
        // A cluster wholly past a side of its band that a cell showing something
        // cuts is left out, its text too: text readers take a page's text
        // whether it shows or not. Past a page's edge it stays, as the office
        // suite leaves it.
        const int* starts = glyphs->log_clusters;
        double at = 0;
        for (int i = 0; i < glyphs->num_glyphs;) {
            int j = i + 1;
            while (j < glyphs->num_glyphs && starts[j] == starts[i]) ++j;
            const int end = j < glyphs->num_glyphs ? starts[j] : item->length;
            double width = 0;
            for (int k = i; k < j; ++k) width += glyphs->glyphs[k].geometry.width;
            const double left = x + at / PANGO_SCALE, right = x + (at + width) / PANGO_SCALE;
            if (!cut_ || !((drop_left_ && right <= cut_->first + 1e-3) || (drop_right_ && left >= cut_->second - 1e-3))) {
                batch->clusters.push_back(cairo_text_cluster_t{end - starts[i], j - i});
                batch->text.append(line.text, static_cast<size_t>(item->offset + starts[i]), static_cast<size_t>(end - starts[i]));
                double pen = at;
                for (int k = i; k < j; ++k) {
                    const PangoGlyphInfo& g = glyphs->glyphs[k];
                    batch->glyphs.push_back(cairo_glyph_t{g.glyph, x + (pen + g.geometry.x_offset) / PANGO_SCALE,
                                                          baseline + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
                    pen += g.geometry.width;
                }
            }
            at += width;
            i = j;
        }
        return true;
    }

    void draw_batched_text() {
        for (TextBatch& b : batches_) {
            if (b.cut) cut_between(b.cut->first, b.cut->second);
            text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
            text_stack().cairo_set_scaled_font(cr_, text_stack().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(b.font)));
            text_stack().cairo_show_text_glyphs(cr_, b.text.data(), static_cast<int>(b.text.size()), b.glyphs.data(),
                                                static_cast<int>(b.glyphs.size()), b.clusters.data(),
                                                static_cast<int>(b.clusters.size()), cairo_text_cluster_flags_t{});
            if (b.cut) restore();
            text_stack().g_object_unref(b.font);
        }
        batches_.clear();
    }

    double paragraph_height(const Paragraph& p, double width) {
        if (const SingleLine* line = single_line(p, width - p.indent_left - p.indent_right))
            return p.space_before + line->height + p.space_after;
        LayoutPtr layout = shared_layout(p, width - p.indent_left - p.indent_right);
        const double h = text_height(lines_of(layout.get(), p));
        return p.space_before + border_room(p.borders.top) + h + border_room(p.borders.bottom) + p.space_after;
    }

    // The paragraph's own lines around its text, which lies from `top` to
    // `bottom`; `open_top`/`open_bottom` leave out a side where the text
    // goes on over a page break.
    void draw_paragraph_borders(const Paragraph& p, double x, double width, double top, double bottom,
                                bool open_top = false, bool open_bottom = false) {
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
    double draw_paragraph_at(const Paragraph& p, double x, double y, double width) {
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

    void draw_line(const LineBox& line, double x, double top) {
        if (dry_) return;
        if (draw_right_to_left_line(line.line, x + line.x, top + line.baseline)) return;
        text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
        text_stack().cairo_move_to(cr_, x + line.x, top + line.baseline);
        text_stack().pango_cairo_show_layout_line(cr_, line.line);
    }

    // A line with right-to-left text, drawn run by run with every glyph and
    // its text in the order they stand from left to right, as text readers
    // take a page's words; drawn as Pango draws them, a right-to-left run
    // goes backwards from glyph to glyph and is read as broken words. False
    // when the line has no such run, or has what only Pango draws
    // (underlines, highlights, boxes for missing glyphs).
    bool draw_right_to_left_line(PangoLayoutLine* line, double x, double baseline) {
        bool rtl = false;
        for (GSList* l = line->runs; l; l = l->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(l->data);
            if (run->item->analysis.level % 2 == 1) rtl = true;
            for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
                const auto type = static_cast<const PangoAttribute*>(a->data)->klass->type;
                if (type != PANGO_ATTR_FOREGROUND && type != PANGO_ATTR_RISE && type != PANGO_ATTR_LINE_HEIGHT &&
                    type != PANGO_ATTR_ABSOLUTE_LINE_HEIGHT && type != PANGO_ATTR_INSERT_HYPHENS)
                    return false;
            }
            for (int i = 0; i < run->glyphs->num_glyphs; ++i)
                if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
        }
        if (!rtl) return false;
        const char* text = text_stack().pango_layout_get_text(line->layout);
        double at = x;
        for (GSList* l = line->runs; l; l = l->next) {
            auto* run = static_cast<PangoGlyphItem*>(l->data);
            const PangoGlyphString* gs = run->glyphs;
            const PangoItem* item = run->item;
            text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
            for (GSList* a = item->analysis.extra_attrs; a; a = a->next) {
                const auto* attr = static_cast<const PangoAttribute*>(a->data);
                if (attr->klass->type != PANGO_ATTR_FOREGROUND) continue;
                const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(attr)->color;
                text_stack().cairo_set_source_rgb(cr_, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
            }
            const double y = baseline - to_pt(run->y_offset);
            std::string utf8;
            std::vector<cairo_glyph_t> glyphs;
            std::vector<cairo_text_cluster_t> clusters;
            const bool backward = item->analysis.level % 2 == 1;
            int pen = 0;
            for (int i = 0; i < gs->num_glyphs;) {
                int j = i + 1;
                while (j < gs->num_glyphs && gs->log_clusters[j] == gs->log_clusters[i]) ++j;
                // A cluster's text runs to where the next one in reading order begins.
                const int start = gs->log_clusters[i];
                const int end = backward ? (i > 0 ? gs->log_clusters[i - 1] : item->length)
                                         : (j < gs->num_glyphs ? gs->log_clusters[j] : item->length);
                int shown = 0;
                for (int k = i; k < j; ++k) {
                    const PangoGlyphInfo& g = gs->glyphs[k];
                    if (g.glyph != PANGO_GLYPH_EMPTY) {
                        glyphs.push_back(cairo_glyph_t{g.glyph, at + to_pt(pen + g.geometry.x_offset), y + to_pt(g.geometry.y_offset)});
                        ++shown;
                    }
                    pen += g.geometry.width;
                }
                if (end > start) {
                    utf8.append(text + item->offset + start, static_cast<size_t>(end - start));
                    clusters.push_back(cairo_text_cluster_t{end - start, shown});
                } else if (shown > 0) {
                    clusters.push_back(cairo_text_cluster_t{0, shown});
                }
                i = j;
            }
            if (!glyphs.empty()) {
                text_stack().cairo_set_scaled_font(
                    cr_, text_stack().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(item->analysis.font)));
                text_stack().cairo_show_text_glyphs(cr_, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                                                    static_cast<int>(glyphs.size()), clusters.data(),
                                                    static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
            }
            at += to_pt(pen);
        }
        return true;
    }

    static double label_hang(const Paragraph& p) { return p.indent_first < 0 ? -p.indent_first : 18.0; }

    LayoutPtr label_layout(const Paragraph& p) {
        Paragraph lp;
        lp.runs.push_back(Run{p.label, p.label_style, false});
        return make_layout(lp, std::max(label_hang(p), 1.0) + 200);
    }

    double label_width(const Paragraph& p) {
        LayoutPtr layout = label_layout(p);
        PangoRectangle logical;
        text_stack().pango_layout_line_get_extents(text_stack().pango_layout_get_line_readonly(layout.get(), 0), nullptr, &logical);
        return to_pt(logical.width);
    }

    void draw_label(const Paragraph& p, double x, double baseline) {
        if (p.label.empty() || dry_) return;
        const double hang = label_hang(p);
        LayoutPtr layout = label_layout(p);
        PangoLayoutLine* line = text_stack().pango_layout_get_line_readonly(layout.get(), 0);
        text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
        text_stack().cairo_move_to(cr_, x + std::max(0.0, p.indent_left - hang), baseline);
        text_stack().pango_cairo_show_layout_line(cr_, line);
    }

    // --- flowing pages ------------------------------------------------------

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

    // Sections longer than this many blocks are not balanced: each try lays all of them out.
    static constexpr size_t LONGEST_BALANCED = 200;

    // The lowest bottom for the section's columns from here at which its
    // text fits on this page; none when it does not fit at all.
    double balanced_bottom(const Section& s) {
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
    void start_page(bool natural = true) {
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

    void next_column() {
        deepest_y_ = std::max(deepest_y_, y_);
        deepest_text_ = std::max(deepest_text_, y_ - last_after_);
        ++col_;
        y_ = columns_top_;
        fresh_ = true;
        keep_space_ = false;
        last_after_ = 0;
    }

    void end_page() {
        draw_batched_text();
        draw_notes();
        draw_footer();
        text_stack().cairo_show_page(cr_);
        page_open_ = false;
    }

    void draw_notes() {
        if (page_notes_.empty()) return;
        const double x = page().margin_left, w = page_text_width();
        const BorderLine rule{Color{}, 0.5, 0, false};
        stroke_line(cr_, rule, x, body_bottom_ + NOTE_RULE_ROOM / 2, x + std::min(144.0, w / 3), body_bottom_ + NOTE_RULE_ROOM / 2);
        double y = body_bottom_ + NOTE_RULE_ROOM;
        for (const std::vector<Block>* note : page_notes_)
            for (const Block& b : *note) y += draw_block_at(b, x, y, w);
        page_notes_.clear();
    }

    struct Box {
        double x = 0, y = 0, w = 0, h = 0;
    };

    // Draws a floating box where it stands on the page, `para_y` being the
    // top of the paragraph it is anchored to; returns where it stands.
    Box place_floating(const Floating& f, double para_y) {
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
    void draw_header() {
        const PageSetup& ps = header_section_->page;
        const double x = ps.margin_left, w = ps.width - ps.margin_left - ps.margin_right;
        double y = ps.header_distance;
        for (const Block& b : *header_) y += draw_block_at(b, x, y, w);
    }

    void draw_footer() {
        if (!header_section_) return;
        const PageSetup& ps = header_section_->page;
        const double x = ps.margin_left, w = ps.width - ps.margin_left - ps.margin_right;
        double y = ps.height - ps.footer_distance - blocks_height(*footer_, w);
        for (const Block& b : *footer_) y += draw_block_at(b, x, y, w);
    }

    void flow_blocks(const std::vector<Block>& blocks) {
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

    double first_line_height(const Block& b) {
        if (const auto* p = std::get_if<Paragraph>(&b.item)) {
            const double size = p->runs.empty() ? 11 : p->runs.front().style.size_pt;
            return p->space_before + size * 1.3;
        }
        return 24;
    }

    // The line before which the page must break earlier than where the
    // paragraph runs out of room: all of it, for a paragraph kept together
    // or one that would leave its first line alone at the bottom; one line
    // sooner, for one that would leave its last line alone at the top.
    size_t forced_break(const Paragraph& p, const std::vector<LineBox>& lines, double origin) const {
        constexpr size_t NONE = static_cast<size_t>(-1);
        const size_t n = lines.size();
        if (fresh_ || n < 2 || !(p.widow_control || p.keep_together)) return NONE;
        size_t k = 0;
        while (k < n && origin + lines[k].top + lines[k].height +
                                (k + 1 == n ? border_room(p.borders.bottom) : 0) <= content_bottom())
            ++k;
        if (k == n || k == 0) return NONE;
        const double whole = text_height(lines) + border_room(p.borders.top) + border_room(p.borders.bottom);
        if (p.keep_together && whole <= content_bottom() - content_top()) return 0;
        if (!p.widow_control) return NONE;
        if (k == 1) return 0;
        if (k == n - 1 && n >= 3) return n - 2;
        return NONE;
    }

    using Notes = std::vector<const std::vector<Block>*>;

    // The footnotes of paragraphs among `blocks`, those in tables' cells included.
    static void collect_notes(const std::vector<Block>& blocks, Notes& out) {
        for (const Block& b : blocks) {
            if (const auto* p = std::get_if<Paragraph>(&b.item)) {
                for (const auto& note : p->footnotes) out.push_back(&note);
            } else if (const auto* t = std::get_if<Table>(&b.item)) {
                for (const TableRow& row : t->rows)
                    for (const TableCell& c : row.cells) collect_notes(c.blocks, out);
            }
        }
    }

    static Notes row_notes(const Table& t, size_t from, size_t to) {
        Notes out;
        for (size_t r = from; r < to; ++r)
            for (const TableCell& c : t.rows[r].cells)
                if (!c.merged_away) collect_notes(c.blocks, out);
        return out;
    }

    // The room notes take at the foot of the page, with the rule above the
    // first notes of a page.
    double notes_height(const Notes& notes) {
        if (notes.empty()) return 0;
        double h = page_notes_.empty() ? NOTE_RULE_ROOM : 0;
        for (const auto* note : notes) h += blocks_height(*note, page_text_width());
        return h;
    }
    static constexpr double NOTE_RULE_ROOM = 12;

    // The notes go at the foot of this page, whose text ends above them.
    void reserve_notes(const Notes& notes) {
        if (notes.empty()) return;
        body_bottom_ -= notes_height(notes);
        page_notes_.insert(page_notes_.end(), notes.begin(), notes.end());
    }

    // --- text around boxes ----------------------------------------------------

    // Room on the page that the text keeps clear of: beside it when `beside`,
    // else below it.
    struct Keepout {
        double top = 0, bottom = 0, left = 0, right = 0;
        bool beside = false;
        Floating::Side side = Floating::Side::Both;
    };
    // Narrower than this beside a box, the text goes on below it.
    static constexpr double LEAST_BESIDE = 36;

    // The first box in the way of text from `top` down, in the column.
    std::optional<Keepout> next_keepout(double top) const {
        const double left = content_left(), right = left + content_width();
        std::optional<Keepout> first;
        for (const Keepout& k : keepouts_)
            if (k.bottom > top && k.right > left && k.left < right && (!first || k.top < first->top)) first = k;
        return first;
    }

    // Tables and pictures do not go beside boxes: they go below those they would meet.
    void go_below_keepouts(double height) {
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
    bool beside_keepout(const Keepout& k, Paragraph& p) const {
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

    void flow_paragraph(const Paragraph& p) {
        if (!keepouts_.empty()) return flow_around(p);
        flow_lines(p, shared_layout(p, content_width() - p.indent_left - p.indent_right).get());
    }

    // A paragraph among boxes it keeps clear of goes in pieces: the lines
    // above a box, those beside it in the narrower room, those below it.
    void flow_around(const Paragraph& whole) {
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
    void reserve_notes_of(const Paragraph& p, double first_line) {
        Notes notes;
        for (const auto& note : p.footnotes) notes.push_back(&note);
        if (!fresh_ && y_ + p.space_before + first_line + notes_height(notes) > content_bottom()) start_page();
        reserve_notes(notes);
    }

    static constexpr size_t NO_STOP = static_cast<size_t>(-1);

    // Lays out the paragraph's lines down the page, up to line `stop`; a
    // paragraph stopped early goes on in another piece, below.
    void flow_lines(const Paragraph& p, PangoLayout* layout, size_t stop = NO_STOP, bool with_notes = true) {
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
            if (i == forced || (origin + line.top + line.height + below > content_bottom() &&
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

    // A picture that could not be loaded keeps its place, framed lightly.
    void draw_missing(double x, double y, double w, double h) {
        text_stack().cairo_new_path(cr_);
        text_stack().cairo_set_source_rgb(cr_, 0.75, 0.75, 0.75);
        text_stack().cairo_set_line_width(cr_, 0.5);
        text_stack().cairo_rectangle(cr_, x + 0.25, y + 0.25, std::max(w - 0.5, 0.0), std::max(h - 0.5, 0.0));
        text_stack().cairo_stroke(cr_);
    }

    void flow_picture(const Picture& pic) {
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
    double line_below(const Picture& pic) {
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

    // The room around a picture in a header, footer, cell or box.
    double picture_room(const Picture& pic) { return pic.space_before + line_below(pic) + pic.space_after; }

    std::vector<double> fitted_widths(const Table& t, double avail) const {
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
    static double table_left(const Table& t, const std::vector<double>& widths, double left, double width) {
        if (t.align == Align::Left || t.align == Align::Justify) return left + t.indent;
        double sum = 0;
        for (double w : widths) sum += w;
        return left + std::max(0.0, t.align == Align::Center ? (width - sum) / 2 : width - sum);
    }

    double cell_width(const std::vector<double>& widths, size_t col, int span) const {
        double w = 0;
        for (size_t c = col; c < col + static_cast<size_t>(std::max(span, 1)) && c < widths.size(); ++c) w += widths[c];
        return w;
    }

    double blocks_height(const std::vector<Block>& blocks, double width) {
        double h = 0;
        for (const Block& b : blocks) h += block_height(b, width);
        return h;
    }

    double block_height(const Block& b, double width) {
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

    double draw_block_at(const Block& b, double x, double y, double width) {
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

    // The rows a cell covers, itself included, within the table.
    static size_t rows_covered(const Table& t, size_t r, const TableCell& c) {
        return std::min(static_cast<size_t>(std::max(c.row_span, 1)), t.rows.size() - r);
    }

    // A cell whose text can run on as far as it goes on the side it grows to.
    static bool open_ended(const TableCell& c) {
        const auto* p = c.blocks.size() == 1 ? std::get_if<Paragraph>(&c.blocks.front().item) : nullptr;
        if (!p) return false;
        const bool left = std::isinf(c.spill_left) || p->align == Align::Left;
        const bool right = std::isinf(c.spill_right) || p->align == Align::Right;
        return left && right;
    }

    bool fits_one_line(const Block& b, double width) {
        const auto* p = std::get_if<Paragraph>(&b.item);
        const SingleLine* line = p ? single_line(*p, width - p->indent_left - p->indent_right) : nullptr;
        return line && line->fits;
    }

    // The box of a cell's text turned by its rotation, and the text's own
    // width and height.
    struct Turned {
        double w = 0, h = 0, text_w = 0, text_h = 0;
    };
    Turned turned(const TableCell& c) {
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
    double row_height(const Table& t, size_t r, const std::vector<double>& widths, bool spanning = false) {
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

    static CellPadding padding(const Table& t, const TableCell& c) {
        return c.padding ? *c.padding : CellPadding{t.pad_x, t.pad_y, t.pad_x, t.pad_y};
    }

    struct CellLines {
        std::optional<BorderLine> top, bottom, left, right;
    };

    // The lines around a cell covering `k` rows from row `r` at grid column `col`.
    // `fallback`: with the default thin grey line where neither the cell
    // nor the table has one, when the table has borders.
    static CellLines cell_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols,
                                bool fallback = true) {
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
    static CellLines room_lines(const Table& t, const TableCell& c, size_t r, size_t k, size_t col, size_t cols) {
        return t.lines_take_room ? cell_lines(t, c, r, k, col, cols, false) : CellLines{};
    }

    // The room a row's lines take above its cells: the widest line there.
    // `alone`: the row is drawn without the cells covering it from above.
    // The default grey lines take none.
    double top_band(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const {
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
    double line_bands(const Table& t, size_t r, const std::vector<double>& widths, bool alone) const {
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
    void fill_heights(const Table& t, const std::vector<double>& widths, std::vector<double>& h, size_t from,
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

    std::vector<double> row_heights(const Table& t, const std::vector<double>& widths) {
        std::vector<double> h(t.rows.size());
        fill_heights(t, widths, h, 0, h.size());
        return h;
    }

    // The end (one past) of the rows that cells covering several rows hold
    // together with row `r`.
    static size_t merged_group_end(const Table& t, size_t r) {
        size_t end = r + 1;
        for (size_t i = r; i < end; ++i)
            for (const TableCell& c : t.rows[i].cells)
                if (!c.merged_away) end = std::max(end, i + rows_covered(t, i, c));
        return end;
    }

    // A cell side: the cell's own line, else the table's line there, else
    // the default thin grey one when the table has borders.
    static std::optional<BorderLine> side_line(bool grey, const std::optional<BorderLine>& own,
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
    double draw_row(const Table& t, size_t r, const std::vector<double>& widths, double x, double y,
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
                            save();
                            text_stack().cairo_new_path(cr_);
                            text_stack().cairo_rectangle(cr_, left, y, right - left, ch);
                            text_stack().cairo_clip(cr_);
                        }
                        for (const Block& b : c.blocks) cy += draw_block_at(b, cx + pad.left, cy, inner);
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

    void flow_table(const Table& t) {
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
    std::vector<std::pair<double, double>> row_units(const Table& t, size_t r, const std::vector<double>& widths) {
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
    static double cut_above(const std::vector<std::pair<double, double>>& units, double limit) {
        double cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& [top, bottom] : units)
                if (top < cut - 1e-6 && bottom > cut + 1e-6) cut = top, moved = true;
        }
        return cut;
    }

    // Draws what lies from `from` to `to` of the row's height at y_ and goes below it.
    void draw_row_part(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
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
    bool split_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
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
    void flow_tall_row(const Table& t, size_t r, const std::vector<double>& widths, const std::vector<double>& heights,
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

    // --- fixed pages ---------------------------------------------------------

    // The source for a paint over the box (x, y, w, h); false when it has none.
    bool set_paint(const Paint& paint, double x, double y, double w, double h) {
        cairo_pattern_t* pattern = nullptr;
        switch (paint.kind) {
            case Paint::Kind::Linear:
            case Paint::Kind::Radial: {
                if (paint.stops.empty()) return false;
                const double cx = x + w / 2, cy = y + h / 2;
                if (paint.kind == Paint::Kind::Radial) {
                    pattern = text_stack().cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::hypot(w, h) / 2);
                } else {
                    // The gradient's line runs through the centre and spans the box.
                    const double a = paint.angle_deg * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
                    const double half = (std::fabs(w * dx) + std::fabs(h * dy)) / 2;
                    pattern = text_stack().cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
                }
                for (const GradientStop& s : paint.stops)
                    text_stack().cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.color.r, s.color.g, s.color.b, s.alpha);
                break;
            }
            case Paint::Kind::Picture: {
                cairo_surface_t* s = paint.picture ? surface_of(*paint.picture) : nullptr;
                if (!s) return false;
                const double pw = text_stack().cairo_image_surface_get_width(s), ph = text_stack().cairo_image_surface_get_height(s);
                if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return false;
                pattern = text_stack().cairo_pattern_create_for_surface(s);
                cairo_matrix_t m;
                if (paint.tile) {
                    // Tiles keep the picture's own size, 96 pixels to the inch.
                    text_stack().cairo_matrix_init_scale(&m, 1 / 0.75, 1 / 0.75);
                    text_stack().cairo_matrix_translate(&m, -x, -y);
                    text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                } else {
                    text_stack().cairo_matrix_init_scale(&m, pw / w, ph / h);
                    text_stack().cairo_matrix_translate(&m, -x, -y);
                    text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                }
                text_stack().cairo_pattern_set_matrix(pattern, &m);
                text_stack().cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
                break;
            }
            case Paint::Kind::Pattern: {
                cairo_surface_t* tile = pattern_tile(paint);
                if (!tile) return false;
                pattern = text_stack().cairo_pattern_create_for_surface(tile);
                cairo_matrix_t m;
                text_stack().cairo_matrix_init_scale(&m, 1 / 0.75, 1 / 0.75);
                text_stack().cairo_matrix_translate(&m, -x, -y);
                text_stack().cairo_pattern_set_matrix(pattern, &m);
                text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                text_stack().cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
                break;
            }
        }
        text_stack().cairo_set_source(cr_, pattern);
        text_stack().cairo_pattern_destroy(pattern);
        return true;
    }

    // An 8 x 8 pixel tile of a preset pattern in its two colours; each is made once.
    cairo_surface_t* pattern_tile(const Paint& paint) {
        const auto& bits = pattern_bits(paint.pattern);
        std::string key = paint.pattern;
        for (const Color& c : {paint.fore, paint.back})
            key.append(reinterpret_cast<const char*>(&c), sizeof c);
        auto it = tiles_.find(key);
        if (it == tiles_.end()) {
            SurfacePtr s(text_stack().cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8));
            text_stack().cairo_surface_flush(s.get());
            unsigned char* data = text_stack().cairo_image_surface_get_data(s.get());
            const int stride = text_stack().cairo_image_surface_get_stride(s.get());
            auto pixel = [](const Color& c) {
                auto ch = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
                return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
            };
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool on = (bits[static_cast<size_t>(y)] >> (7 - x)) & 1;
                    const std::uint32_t v = pixel(on ? paint.fore : paint.back);
                    std::memcpy(data + y * stride + x * 4, &v, 4);
                }
            text_stack().cairo_surface_mark_dirty(s.get());
            if (tiles_.size() >= 64) tiles_.clear();
            it = tiles_.emplace(std::move(key), std::move(s)).first;
        }
        return it->second.get();
    }

    // The rows of a preset pattern, the leftmost pixel in the highest bit.
    static const std::array<std::uint8_t, 8>& pattern_bits(std::string_view name) {
        static const std::map<std::string_view, std::array<std::uint8_t, 8>> patterns = {
            {"pct5", {0x80, 0, 0, 0, 0x08, 0, 0, 0}},
            {"pct10", {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0}},
            {"pct20", {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0}},
            {"pct25", {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
            {"pct30", {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}},
            {"pct40", {0xAA, 0x55, 0xAA, 0x15, 0xAA, 0x55, 0xAA, 0x51}},
            {"pct50", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
            {"pct60", {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55}},
            {"pct70", {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB}},
            {"pct75", {0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB, 0xFF}},
            {"pct80", {0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF}},
            {"pct90", {0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
            {"horz", {0xFF, 0, 0, 0, 0, 0, 0, 0}},
            {"ltHorz", {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}},
            {"narHorz", {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}},
            {"dkHorz", {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
            {"dashHorz", {0xF0, 0, 0, 0, 0x0F, 0, 0, 0}},
            {"vert", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
            {"ltVert", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}},
            {"narVert", {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
            {"dkVert", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
            {"dashVert", {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}},
            {"cross", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
            {"lgGrid", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
            {"smGrid", {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}},
            {"dotGrid", {0xAA, 0, 0x80, 0, 0x80, 0, 0x80, 0}},
            {"dnDiag", {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
            {"upDiag", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
            {"ltDnDiag", {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}},
            {"ltUpDiag", {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}},
            {"dkDnDiag", {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99}},
            {"dkUpDiag", {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99}},
            {"wdDnDiag", {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83}},
            {"wdUpDiag", {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1}},
            {"diagCross", {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
            {"smCheck", {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99}},
            {"lgCheck", {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}},
        };
        const auto it = patterns.find(name);
        return it == patterns.end() ? patterns.at("pct50") : it->second;
    }

    void draw_frame(const Frame& f) {
        save();
        if (f.rotation_deg != 0) {
            text_stack().cairo_translate(cr_, f.x + f.w / 2, f.y + f.h / 2);
            text_stack().cairo_rotate(cr_, f.rotation_deg * M_PI / 180.0);
            text_stack().cairo_translate(cr_, -(f.x + f.w / 2), -(f.y + f.h / 2));
        }
        auto trace = [&](const ShapePath& path) {
            // A flipped outline mirrors inside its box; the text in it does not.
            auto px = [&](double x) { return f.flip_h ? f.x + f.w - x : f.x + x; };
            auto py = [&](double y) { return f.flip_v ? f.y + f.h - y : f.y + y; };
            for (const PathStep& s : path.steps) {
                switch (s.kind) {
                    case PathStep::Kind::Move: text_stack().cairo_move_to(cr_, px(s.x), py(s.y)); break;
                    case PathStep::Kind::Line: text_stack().cairo_line_to(cr_, px(s.x), py(s.y)); break;
                    case PathStep::Kind::Cubic:
                        text_stack().cairo_curve_to(cr_, px(s.x1), py(s.y1), px(s.x2), py(s.y2), px(s.x), py(s.y));
                        break;
                    case PathStep::Kind::Close: text_stack().cairo_close_path(cr_); break;
                }
            }
        };
        // The shape's area: its filled paths, or its box or ellipse.
        auto shape_path = [&](bool for_fill) {
            // Text drawn before leaves a current point that would join the path.
            text_stack().cairo_new_path(cr_);
            if (!f.outline.empty()) {
                for (const ShapePath& p : f.outline)
                    if (for_fill ? p.filled : p.stroked) {
                        text_stack().cairo_new_sub_path(cr_);
                        trace(p);
                    }
            } else if (f.ellipse && f.w > 0 && f.h > 0) {
                save();
                text_stack().cairo_translate(cr_, f.x + f.w / 2, f.y + f.h / 2);
                text_stack().cairo_scale(cr_, f.w / 2, f.h / 2);
                text_stack().cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
                restore();
            } else {
                text_stack().cairo_rectangle(cr_, f.x, f.y, f.w, f.h);
            }
        };
        if (f.fill || f.paint) {
            if (f.fill) {
                set_color(cr_, *f.fill);
                shape_path(true);
                text_stack().cairo_fill(cr_);
            }
            if (f.paint && set_paint(*f.paint, f.x, f.y, f.w, f.h)) {
                shape_path(true);
                text_stack().cairo_fill(cr_);
            }
        }
        if (f.picture) {
            if (SurfacePtr s = picture_surface(*f.picture)) {
                const bool shaped = !f.outline.empty() || f.ellipse;
                if (shaped) {
                    save();
                    shape_path(true);
                    text_stack().cairo_clip(cr_);
                }
                draw_surface(cr_, s.get(), f.x, f.y, f.w, f.h);
                if (shaped) restore();
            }
        }
        if (f.line) {
            set_color(cr_, *f.line);
            text_stack().cairo_set_line_width(cr_, f.line_width);
            shape_path(false);
            text_stack().cairo_stroke(cr_);
        }
        if (!f.text.empty()) {
            // Text set downwards or upwards lies in the box turned a quarter:
            // its lines run along the box's height.
            const bool turned = f.text_turn == 90 || f.text_turn == 270;
            double bx = f.x, by = f.y, bw = f.w, bh = f.h;
            if (turned) {
                save();
                text_stack().cairo_translate(cr_, f.x + f.w / 2, f.y + f.h / 2);
                text_stack().cairo_rotate(cr_, f.text_turn * M_PI / 180.0);
                bx = -f.h / 2, by = -f.w / 2, bw = f.h, bh = f.w;
            }
            const double width = std::max(bw - f.inset_l - f.inset_r, 1.0);
            double h = 0;
            for (const Paragraph& p : f.text) h += paragraph_height(p, width);
            const double room = bh - f.inset_t - f.inset_b;
            double y = by + f.inset_t;
            if (f.anchor == Anchor::Middle) y += (room - h) / 2;
            if (f.anchor == Anchor::Bottom) y += room - h;
            for (const Paragraph& p : f.text) y += draw_paragraph_at(p, bx + f.inset_l, y, width);
            if (turned) restore();
        }
        if (f.table) {
            // A slide table keeps its column widths and grows downwards.
            const Table& t = *f.table;
            const auto heights = row_heights(t, t.col_widths);
            double y = f.y;
            for (size_t r = 0; r < t.rows.size(); ++r) y += draw_row(t, r, t.col_widths, f.x, y, heights, true);
        }
        restore();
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

    cairo_t* cr_;
    const TypesetOptions& options_;
    int saved_ = 0, table_depth_ = 0;
    std::vector<TextBatch> batches_;
    std::optional<std::pair<double, double>> cut_;  // the band a table cell's line is cut to
    bool drop_left_ = false, drop_right_ = false;     // what lies past that side of it is left out
    PangoContext* ctx_ = nullptr;
    std::map<std::pair<const Paragraph*, int>, LayoutPtr> layouts_;
    std::unordered_map<std::string, LayoutPtr> same_content_;
    std::map<std::pair<const Paragraph*, int>, std::shared_ptr<const SingleLine>> single_lines_;
    std::unordered_map<std::string, std::shared_ptr<const SingleLine>> same_single_;
    std::string content_key_;
    std::map<const Picture*, SurfacePtr> surfaces_;
    std::unordered_map<std::string, SurfacePtr> tiles_;
    std::map<PangoFont*, double> font_heights_;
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
    unsigned font_set_ = 0;
    bool page_open_ = false;
    bool fresh_ = true;
    bool keep_space_ = false;  // the page began by the document's own break
    double last_after_ = 0;  // the space after the paragraph just placed
    double y_ = 0;
    int page_number_ = 0;
};

}  // namespace

namespace {

// Whether a run of the sections' text, headers or footers (in tables'
// cells too) is one that `picked` picks.
bool any_run(const std::vector<Block>& blocks, bool (*picked)(const Run&)) {
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b.item); p && std::any_of(p->runs.begin(), p->runs.end(), picked))
            return true;
        if (const auto* t = std::get_if<Table>(&b.item))
            for (const TableRow& r : t->rows)
                for (const TableCell& c : r.cells)
                    if (any_run(c.blocks, picked)) return true;
    }
    return false;
}

bool any_run(const Document& doc, bool (*picked)(const Run&)) {
    return std::any_of(doc.sections.begin(), doc.sections.end(), [&](const Section& s) {
        return any_run(s.body, picked) || any_run(s.header, picked) || any_run(s.footer, picked) ||
               any_run(s.first_header, picked) || any_run(s.first_footer, picked);
    });
}

// The number of pages from `from` to `to`, from a run that lays the text out without drawing it.
int count_pages(const Document& doc, const TypesetOptions& options, Place from, Place to, unsigned font_set = 0) {
    cairo_surface_t* surface = text_stack().cairo_pdf_surface_create_for_stream(discard, nullptr, 595.28, 841.89);
    cairo_t* cr = text_stack().cairo_create(surface);
    int pages = 0;
    {
        Typesetter ts(cr, options, doc.line_gaps, true, 0, font_set);
        ts.sections(doc.sections, from, to);
        pages = ts.pages() + (to.section >= doc.sections.size() ? static_cast<int>(doc.pages.size()) : 0);
    }
    text_stack().cairo_destroy(cr);
    text_stack().cairo_surface_destroy(surface);
    return pages;
}

// The PDF of the pages from `from` to `to`, which follow `before` pages.
std::expected<std::string, std::string> draw_pages(const Document& doc, const TypesetOptions& options, Place from,
                                                   Place to, int before, int total, unsigned font_set = 0) {
    std::string out;
    cairo_surface_t* surface = text_stack().cairo_pdf_surface_create_for_stream(append_to_string, &out, 595.28, 841.89);
    text_stack().cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Zentaruko");
    cairo_t* cr = text_stack().cairo_create(surface);
    {
        Typesetter ts(cr, options, doc.line_gaps, false, total, font_set);
        ts.follow_pages(before);
        ts.sections(doc.sections, from, to);
        if (to.section >= doc.sections.size()) ts.fixed_pages(doc.pages);
    }
    const cairo_status_t status = text_stack().cairo_status(cr);
    text_stack().cairo_destroy(cr);
    text_stack().cairo_surface_finish(surface);
    const cairo_status_t surface_status = text_stack().cairo_surface_status(surface);
    text_stack().cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(text_stack().cairo_status_to_string(status)));
    if (surface_status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(text_stack().cairo_status_to_string(surface_status)));
    return out;
}

// Pages of a part drawn apart: fewer would cost more in fonts embedded
// once per part and in starting their threads than they save.
constexpr size_t LEAST_PART_PAGES = 24;
constexpr unsigned MOST_THREADS = 8;
constexpr unsigned PARTS_PER_THREAD = 2;

// Where the document is cut into parts that are drawn each on its own
// thread and surface, and come out as they would drawn whole: before the
// pages of a section made one by one, and at a section that starts a new
// page. Balanced columns and slides depend on what came before them, so
// a document with them is drawn whole. One place: no cut.
std::vector<Place> part_starts(const Document& doc, unsigned parts) {
    std::vector<Place> starts{Place{}};
    if (parts < 2 || !doc.pages.empty()) return starts;
    std::vector<std::pair<Place, double>> cuts;  // a place, with about how many pages' work comes before it
    double pages = 0;
    auto work = [](const Section& s, size_t k) { return k < s.more_body_work.size() ? s.more_body_work[k] : 1.0; };
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const Section& s = doc.sections[i];
        if (s.columns.size() > 1) return starts;
        if (i > 0 && s.new_page) cuts.emplace_back(Place{i, 0}, pages);
        pages += work(s, 0);
        if (s.more_body)
            for (size_t k = 1; k < s.more_body_calls; ++k) {
                cuts.emplace_back(Place{i, k}, pages);
                pages += work(s, k);
            }
    }
    parts = static_cast<unsigned>(std::min(static_cast<double>(parts), pages / LEAST_PART_PAGES));
    for (unsigned j = 1; j < parts; ++j) {
        const double at = pages * j / parts;
        auto it = std::find_if(cuts.begin(), cuts.end(), [&](const auto& c) { return c.second >= at; });
        if (it != cuts.end() && it->second > 0 && it->first != starts.back()) starts.push_back(it->first);
    }
    return starts;
}

// The parts drawn at once, then joined. Where a page shows its number or
// the count, the parts are counted first, also at once.
std::expected<std::string, std::string> draw_parts(const Document& doc, const TypesetOptions& options,
                                                   const std::vector<Place>& starts, unsigned threads) {
    const size_t n = starts.size();
    auto end_of = [&](size_t j) { return j + 1 < n ? starts[j + 1] : Place{doc.sections.size(), 0}; };
    const bool numbered = any_run(doc, [](const Run& r) { return r.page_number || r.page_count; });
    // Parts differ in their work (a band of columns that only text runs
    // into is soon drawn): each thread takes the next part left.
    auto on_threads = [&](auto&& work) {
        std::atomic<size_t> next = 0;
        auto take = [&](unsigned t) {
            for (size_t j; (j = next++) < n;) work(j, t);
        };
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < std::min<size_t>(threads, n); ++t) helpers.emplace_back(take, t);
        take(0);
    };
    std::vector<int> before(n, 0);
    int total = 0;
    if (numbered) {
        std::vector<int> counts(n);
        on_threads([&](size_t j, unsigned t) { counts[j] = count_pages(doc, options, starts[j], end_of(j), t); });
        for (size_t j = 1; j < n; ++j) before[j] = before[j - 1] + counts[j - 1];
        total = before.back() + counts.back();
    }
    // A part is joined once those before it are, while later ones are still
    // drawn: by the thread that drew it or the one that joins already.
    std::vector<std::optional<std::expected<std::string, std::string>>> parts(n);
    PdfJoin join;
    std::mutex guard;
    size_t next_joined = 0;
    bool joining = false;
    std::optional<std::string> failed;
    on_threads([&](size_t j, unsigned t) {
        auto part = draw_pages(doc, options, starts[j], end_of(j), before[j], total, t);
        std::unique_lock lock(guard);
        parts[j] = std::move(part);
        if (joining) return;
        joining = true;
        while (!failed && next_joined < n && parts[next_joined]) {
            auto taken = std::move(*parts[next_joined]);
            parts[next_joined++].reset();
            lock.unlock();
            std::optional<std::string> error;
            if (!taken) error = taken.error();
            else if (auto added = join.add(std::move(*taken)); !added) error = added.error().message();
            lock.lock();
            if (error) failed = std::move(error);
        }
        joining = false;
    });
    if (failed) return std::unexpected(*failed);
    auto joined = join.finish();
    if (!joined) return std::unexpected(joined.error().message());
    return std::move(*joined);
}

}  // namespace

unsigned thread_count(unsigned asked) {
    return asked > 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, MOST_THREADS);
}

std::expected<std::string, std::string> typeset_pdf(const Document& doc, const TypesetOptions& options) {
    if (doc.sections.empty() && doc.pages.empty()) return std::unexpected(std::string("the document has no pages"));
    const unsigned threads = thread_count(options.threads);
    const std::vector<Place> starts = part_starts(doc, threads > 1 ? threads * PARTS_PER_THREAD : 1);
    if (starts.size() > 1) return draw_parts(doc, options, starts, threads);
    const Place end{doc.sections.size(), 0};
    const int total = any_run(doc, [](const Run& r) { return r.page_count; }) ? count_pages(doc, options, {}, end) : 0;
    return draw_pages(doc, options, {}, end, 0, total);
}

}  // namespace zk::office
