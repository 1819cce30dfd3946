// Drawing on the PDF surface: glyph runs (batched by font in tables, right
// to left runs in reading order, cuts to a cell's band), pictures and
// their surfaces, gradient, picture and pattern paints, and the frames of
// fixed pages such as slides.
#include "core/office_pdf/typesetter_internal.hpp"

#include <turbojpeg.h>
#include <cstring>

namespace zk::office::typeset {

namespace {

// A cursor over bytes it does not own: the string has to outlive the decoding, and `pos` is where
// the next read starts.
struct PngReader {
    const std::string* bytes;
    size_t pos = 0;
};

// Cairo asks for exact amounts, so a read past the end fails whole and leaves `pos` where it was.
// A PNG cut short thus ends as a surface in an error state, which `picture_surface` turns into
// null.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// The destroy callback for the JPEG bytes attached in `picture_surface`; `p` has to be a
// std::string made with `new`.
void free_string(void* p) { delete static_cast<std::string*>(p); }

}  // namespace

// Decodes a picture to an image surface, or gives null when the bytes do not decode. PNG goes
// through cairo's own reader and JPEG through TurboJPEG, with the JPEG bytes attached so that the
// PDF can hold them instead of the decoded pixels.
SurfacePtr picture_surface(const Picture& pic) {
    if (!pic.jpeg) {
        PngReader reader{&pic.bytes};
        SurfacePtr s(text_stack().cairo_image_surface_create_from_png_stream(read_png, &reader));
        // Cairo reports a failure through the status of the surface it returns, not by a null
        // pointer, so both are checked.
        if (!s || text_stack().cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        return s;
    }
    // The handle is released by hand: each way out below this point has to pass a `tjDestroy`.
    tjhandle tj = tjInitDecompress();
    if (!tj) return nullptr;
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* src = reinterpret_cast<const unsigned char*>(pic.bytes.data());
    const auto len = static_cast<unsigned long>(pic.bytes.size());
    // The header alone gives the size, needed before the surface that receives the pixels can be
    // made.
    if (tjDecompressHeader3(tj, src, len, &w, &h, &sub, &cs) != 0 || w <= 0 || h <= 0) {
        tjDestroy(tj);
        return nullptr;
    }
    // RGB24 keeps each pixel in a 32-bit word with the top byte unused; on a little-endian machine
    // its bytes lie as B, G, R, X, which is the TJPF_BGRX order asked for below.
    SurfacePtr s(text_stack().cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    // Cairo wants a flush before its pixels are written directly and `cairo_surface_mark_dirty`
    // after, or it may go on using what it held before.
    text_stack().cairo_surface_flush(s.get());
    const int rc = tjDecompress2(tj, src, len, text_stack().cairo_image_surface_get_data(s.get()), w,
                                 text_stack().cairo_image_surface_get_stride(s.get()), h, TJPF_BGRX, 0);
    tjDestroy(tj);
    if (rc != 0) return nullptr;
    text_stack().cairo_surface_mark_dirty(s.get());
    // The surface keeps a pointer to these bytes and may outlive `pic`, so it gets a heap copy of
    // its own and calls `free_string` when it lets go of it.
    auto* copy = new std::string(pic.bytes);
    text_stack().cairo_surface_set_mime_data(s.get(), CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                copy->size(), free_string, copy);
    return s;
}

// Each side is settled on its own: a size given in points wins, else the pixels count at 96 to the
// inch, so 200 pixels become 150 pt.
void picture_size(const Picture& pic, const cairo_surface_t* s, double& w, double& h) {
    const double pw = text_stack().cairo_image_surface_get_width(const_cast<cairo_surface_t*>(s));
    const double ph = text_stack().cairo_image_surface_get_height(const_cast<cairo_surface_t*>(s));
    w = pic.width_pt > 0 ? pic.width_pt : pw * 0.75;
    h = pic.height_pt > 0 ? pic.height_pt : ph * 0.75;
}

// Draws the surface stretched to the box by scaling the context, so that one unit is one picture
// pixel: 400 pixels across a 100 pt box give a scale of 0.25.
void draw_surface(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h) {
    const double pw = text_stack().cairo_image_surface_get_width(s), ph = text_stack().cairo_image_surface_get_height(s);
    // A zero side would divide by zero or make a matrix that cannot be inverted, and cairo then
    // refuses all further drawing on that context.
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
    text_stack().cairo_save(cr);
    text_stack().cairo_translate(cr, x, y);
    text_stack().cairo_scale(cr, w / pw, h / ph);
    // The source is fixed to the coordinates in force when it is set, so this has to follow the
    // translate and scale.
    text_stack().cairo_set_source_surface(cr, s, 0, 0);
    text_stack().cairo_pattern_set_filter(text_stack().cairo_get_source(cr), CAIRO_FILTER_GOOD);
    text_stack().cairo_rectangle(cr, 0, 0, pw, ph);
    text_stack().cairo_fill(cr);
    text_stack().cairo_restore(cr);
}

// The square cap carries the line half its width past both ends, which closes the corners where
// borders meet: a 1 pt line from 10 to 50 covers 9.5 to 50.5. Colour, width and cap stay set on
// the context afterwards.
void stroke_line(cairo_t* cr, const BorderLine& line, double x0, double y0, double x1, double y1) {
    text_stack().cairo_new_path(cr);
    set_color(cr, line.color);
    text_stack().cairo_set_line_width(cr, line.width);
    text_stack().cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    text_stack().cairo_move_to(cr, x0, y0);
    text_stack().cairo_line_to(cr, x1, y1);
    text_stack().cairo_stroke(cr);
}

// The office suite lays a slide's text out in whole pixels of its 600 dpi
// device: each size rounded to pixels and each glyph's advance too, so a
// line of small text comes out a little wider than its exact outlines
// would make it, and may break a word sooner.
void Typesetter::lay_out_in_pixels(double dpi) {
    // A value above zero also tells `fixed_pages` that this has been done.
    device_dpi_ = dpi;
    // The matrix and font options below are set on `ctx_`, not on this context.
    metric_ctx_ = text_shaping::new_context(cr_, font_set_);
    PangoMatrix m = PANGO_MATRIX_INIT;
    // Scales points to device pixels, the grid on which advances are rounded. At 600 dpi a point
    // is 8.33 pixels, so an advance of 5.03 pt is 41.9 pixels, rounds to 42 and comes out as 5.04
    // pt.
    m.xx = m.yy = dpi / 72;
    text_stack().pango_context_set_matrix(ctx_, &m);
    // Advances in whole pixels are cairo's hinted metrics; outlines stay unhinted.
    cairo_font_options_t* fo = text_stack().cairo_font_options_create();
    text_stack().cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    text_stack().cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    text_stack().pango_cairo_context_set_font_options(ctx_, fo);
    text_stack().cairo_font_options_destroy(fo);
    text_stack().pango_context_set_round_glyph_positions(ctx_, TRUE);
    // What these caches hold was measured before the new matrix and options; kept, it would mix
    // two sets of line widths and breaks.
    layouts_.clear();
    same_content_.clear();
    single_lines_.clear();
    same_single_.clear();
}

// Makes one PDF page per entry, with no flowing from page to page. The size is set before anything
// is drawn, as it applies to the page in progress, and frames are painted in list order, later
// ones on top.
void Typesetter::fixed_pages(const std::vector<FixedPage>& pages) {
    // The pixel layout is switched on once, before the first text is measured, and not at all when
    // there are no pages.
    if (!pages.empty() && device_dpi_ <= 0) lay_out_in_pixels(600);
    for (const FixedPage& p : pages) {
        text_stack().cairo_pdf_surface_set_size(text_stack().cairo_get_target(cr_), p.width, p.height);
        if (p.background_paint) {
            // The plain colour goes under the paint: it shows through transparent gradient stops,
            // and stands alone when `set_paint` finds nothing to paint with.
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
        // Counted when the page is finished, while `start_page` counts a flowing page when it
        // opens.
        ++page_number_;
    }
}

// Pictures in headers, footers and cells are measured and drawn on every
// page: each is decoded once, and the PDF holds it once. A few are kept.
cairo_surface_t* Typesetter::surface_of(const Picture& pic) {
    // The key is the picture's address, not its content, so equal pictures held in two places are
    // decoded twice.
    auto it = surfaces_.find(&pic);
    if (it == surfaces_.end()) {
        // A seventeenth picture empties the whole cache first. A pointer returned earlier may then
        // be gone, so callers should use a surface before asking for another.
        if (surfaces_.size() >= 16) surfaces_.clear();
        it = surfaces_.emplace(&pic, picture_surface(pic)).first;
    }
    // Null for a picture that does not decode; the null is cached too, so the decoding is not
    // tried again on each page.
    return it->second.get();
}

// Draws a line that stands alone, with `top` the top of its box. In a table it is handed to
// `batch_line` where possible and reaches the page only with `draw_batched_text`; otherwise it is
// drawn here at once.
void Typesetter::draw_single_line(const SingleLine& line, double x, double top) {
    if (dry_) return;
    const double bx = x + line.x, by = top + line.baseline;
    // Batched text is drawn at the end of the page, when a clip or transform saved around this
    // line would no longer hold; hence only with nothing saved.
    if (table_depth_ > 0 && saved_ == 0 && batch_line(line, bx, by)) return;
    if (cut_) cut_between(cut_->first, cut_->second);
    text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
    text_stack().cairo_move_to(cr_, bx, by);
    // The run's offsets count from the start of the whole text, so the full string is passed and
    // not just the run's part.
    text_stack().pango_cairo_show_glyph_item(cr_, line.text.c_str(), line.run.get());
    if (cut_) restore();
}

// Saves the state and cuts what is drawn to the band from `left` to `right`, the page's height.
void Typesetter::cut_between(double left, double right) {
    // The state saved here is left for the caller: each call needs a `restore()` once the cut
    // drawing is done.
    save();
    text_stack().cairo_new_path(cr_);
    // Reaches a million points up and down, so that in effect only the two sides cut.
    text_stack().cairo_rectangle(cr_, left, -1e6, right - left, 2e6);
    text_stack().cairo_clip(cr_);
}

// Adds a line's glyphs and text to the batch for its font and cut. False means that nothing was
// added and the caller has to draw the line; true also covers a line whose clusters were all left
// out.
bool Typesetter::batch_line(const SingleLine& line, double x, double baseline) {
    const PangoGlyphString* glyphs = line.run->glyphs;
    const PangoItem* item = line.run->item;
    // A line has no unknown glyph (`make_single_line`); an empty one draws nothing of its own.
    for (int i = 0; i < glyphs->num_glyphs; ++i)
        if (glyphs->glyphs[i].glyph == PANGO_GLYPH_EMPTY) return false;
    // One cairo call takes one font under one clip, so both must match. Colour is not compared,
    // since batched lines are drawn in black.
    auto batch = std::find_if(batches_.begin(), batches_.end(),
                              [&](const TextBatch& b) { return b.font == item->analysis.font && b.cut == cut_; });
    if (batch == batches_.end()) {
        batch = batches_.insert(batches_.end(), TextBatch{});
        // The batch may outlive the layout that owns the font, so it takes a reference, released
        // in `draw_batched_text`. The parentheses keep GLib's `g_object_ref` macro from expanding
        // here.
        batch->font = static_cast<PangoFont*>((text_stack().g_object_ref)(item->analysis.font));
        batch->cut = cut_;
    }
    // The line's clusters, in its own order: a single line runs left to right.
    // A cluster wholly past a side of its band that a cell showing something
    // cuts is left out, its text too: text readers take a page's text
    // whether it shows or not. Past a page's edge it stays, as the office
    // suite leaves it.
    const int* starts = glyphs->log_clusters;
    // The pen position in Pango units (PANGO_SCALE to the point), counted from `x`.
    double at = 0;
    for (int i = 0; i < glyphs->num_glyphs;) {
        int j = i + 1;
        while (j < glyphs->num_glyphs && starts[j] == starts[i]) ++j;
        // A cluster's text ends where the next cluster starts. For "ffix" with a ligature the
        // starts are 0 and 3, so the first cluster is 3 bytes and 1 glyph.
        const int end = j < glyphs->num_glyphs ? starts[j] : item->length;
        double width = 0;
        for (int k = i; k < j; ++k) width += glyphs->glyphs[k].geometry.width;
        const double left = x + at / PANGO_SCALE, right = x + (at + width) / PANGO_SCALE;
        // With a band from 100 to 200 and `drop_right_` set, a cluster from 200 to 205 is left
        // out, while one from 198 to 203 stays and is cut by the clip.
        if (!cut_ || !((drop_left_ && right <= cut_->first + 1e-3) || (drop_right_ && left >= cut_->second - 1e-3))) {
            batch->clusters.push_back(cairo_text_cluster_t{end - starts[i], j - i});
            // Cluster starts count from the beginning of the item, so the item's own offset is
            // added to find the bytes in the line's text.
            batch->text.append(line.text, static_cast<size_t>(item->offset + starts[i]), static_cast<size_t>(end - starts[i]));
            double pen = at;
            for (int k = i; k < j; ++k) {
                const PangoGlyphInfo& g = glyphs->glyphs[k];
                batch->glyphs.push_back(cairo_glyph_t{g.glyph, x + (pen + g.geometry.x_offset) / PANGO_SCALE,
                                                      baseline + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
                pen += g.geometry.width;
            }
        }
        // Moves on for clusters left out as well, so that those after them keep their places.
        at += width;
        i = j;
    }
    return true;
}

// Draws what `batch_line` gathered, one call per font and cut, and lets go of the fonts.
// `end_page` calls it before the page is shown; later the text would land on the next page.
void Typesetter::draw_batched_text() {
    for (TextBatch& b : batches_) {
        if (b.cut) cut_between(b.cut->first, b.cut->second);
        text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
        text_stack().cairo_set_scaled_font(cr_, text_stack().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(b.font)));
        // No cluster flag is set, so clusters map to the glyphs in forward order, the order in
        // which `batch_line` stored them.
        text_stack().cairo_show_text_glyphs(cr_, b.text.data(), static_cast<int>(b.text.size()), b.glyphs.data(),
                                            static_cast<int>(b.glyphs.size()), b.clusters.data(),
                                            static_cast<int>(b.clusters.size()), cairo_text_cluster_flags_t{});
        if (b.cut) restore();
        text_stack().g_object_unref(b.font);
    }
    batches_.clear();
}

void Typesetter::draw_line(const LineBox& line, double x, double top) {
    if (dry_) return;
    if (cut_lines_) {
        // A cell cut to its row: a line past the row is left out, or kept in
        // the PDF under the cut with the others (drawn with one of them, so
        // that it is not dropped for lying wholly outside the cut).
        const double y0 = top + line.top, y1 = y0 + line.height;
        // Slack in points for rounding: a line that ends 0.04 below the top of the cut still
        // counts as above it and is left out.
        constexpr double EDGE = 0.05;
        // Counts each line that comes by, even one then left out, so it has to run before the
        // return. The first `first` lines are kept wherever they lie.
        const bool first = cut_lines_->seen++ < cut_lines_->first;
        if (!first && (y1 <= cut_lines_->top + EDGE || y0 >= cut_lines_->bottom + EDGE)) return;
        // `line_runs` hands out either the whole line or nothing, so when it is false no part is
        // in the batches yet and the line can still be drawn below without doubling.
        if (line_runs(line.line, x + line.x, top + line.baseline, [&](const GlyphRun& run) {
                auto batch = std::find_if(cut_lines_->batches.begin(), cut_lines_->batches.end(), [&](const TextBatch& b) {
                    return b.font == run.font && b.color == run.color;
                });
                if (batch == cut_lines_->batches.end()) {
                    batch = cut_lines_->batches.insert(cut_lines_->batches.end(), TextBatch{});
                    batch->font = static_cast<PangoFont*>((text_stack().g_object_ref)(run.font));
                    batch->color = run.color;
                }
                // Clusters store lengths, not positions, so text, glyphs and clusters of several
                // runs can be joined end to end and still match.
                batch->text += run.text;
                batch->glyphs.insert(batch->glyphs.end(), run.glyphs.begin(), run.glyphs.end());
                batch->clusters.insert(batch->clusters.end(), run.clusters.begin(), run.clusters.end());
            }))
            return;
    }
    if (draw_right_to_left_line(line.line, x + line.x, top + line.baseline)) return;
    // Black is only the starting colour; Pango puts a run's own foreground colour over it.
    text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
    text_stack().cairo_move_to(cr_, x + line.x, top + line.baseline);
    text_stack().pango_cairo_show_layout_line(cr_, line.line);
}

// The clusters must add up to exactly the bytes of `text` and the number of `glyphs`; otherwise
// cairo puts the context in an error state and draws nothing more.
void Typesetter::show_glyph_run(PangoFont* font, const Color& color, const std::string& text,
                                const std::vector<cairo_glyph_t>& glyphs, const std::vector<cairo_text_cluster_t>& clusters) {
    if (glyphs.empty()) return;
    text_stack().cairo_set_source_rgb(cr_, color.r, color.g, color.b);
    text_stack().cairo_set_scaled_font(cr_, text_stack().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(font)));
    text_stack().cairo_show_text_glyphs(cr_, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                        static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                                        cairo_text_cluster_flags_t{});
}

// Draws the lines `draw_line` set aside for a cut cell and releases their fonts. It sets no clip,
// so the cell's cut still has to be in force when it is called.
void Typesetter::draw_cut_lines() {
    if (!cut_lines_) return;
    for (TextBatch& b : cut_lines_->batches) {
        show_glyph_run(b.font, b.color, b.text, b.glyphs, b.clusters);
        text_stack().g_object_unref(b.font);
    }
    // Ends the gathering: lines drawn after this go straight to the page again.
    cut_lines_.reset();
}

// A line's runs with every glyph and its text in the order they stand from
// left to right, as text readers take a page's words, each handed to `each`.
// False, handing none, when the line has what only Pango draws
// (underlines, highlights, boxes for missing glyphs).
bool Typesetter::line_runs(PangoLayoutLine* line, double x, double baseline, const std::function<void(const GlyphRun&)>& each) {
    // The whole line is checked before the first run is handed out, which is what lets a caller
    // fall back to Pango after a false.
    for (GSList* l = line->runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
            const auto type = static_cast<const PangoAttribute*>(a->data)->klass->type;
            // These attributes need no drawing of their own: the colour is read below, the rise is
            // in the run's `y_offset`, and the others have already taken effect in the layout.
            if (type != PANGO_ATTR_FOREGROUND && type != PANGO_ATTR_RISE && type != PANGO_ATTR_LINE_HEIGHT &&
                type != PANGO_ATTR_ABSOLUTE_LINE_HEIGHT && type != PANGO_ATTR_INSERT_HYPHENS &&
                type != PANGO_ATTR_FONT_FEATURES)
                return false;
        }
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
    }
    const char* text = text_stack().pango_layout_get_text(line->layout);
    double at = x;
    // One object serves all the runs, so `each` has to copy what it keeps, and take a reference if
    // it keeps the font.
    GlyphRun out;
    for (GSList* l = line->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        const PangoGlyphString* gs = run->glyphs;
        const PangoItem* item = run->item;
        out.font = item->analysis.font;
        out.color = Color{0, 0, 0};
        for (GSList* a = item->analysis.extra_attrs; a; a = a->next) {
            const auto* attr = static_cast<const PangoAttribute*>(a->data);
            if (attr->klass->type != PANGO_ATTR_FOREGROUND) continue;
            const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(attr)->color;
            // Pango's colour channels are 16 bits wide: 65535 becomes 1.0.
            out.color = Color{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0};
        }
        // A positive Pango offset moves the run up, while y on the page grows downwards.
        const double y = baseline - to_pt(run->y_offset);
        out.text.clear();
        out.glyphs.clear();
        out.clusters.clear();
        // An odd bidi level is a right-to-left run. Its glyphs still stand from left to right, so
        // its cluster starts fall from one to the next.
        const bool backward = item->analysis.level % 2 == 1;
        int pen = 0;
        for (int i = 0; i < gs->num_glyphs;) {
            int j = i + 1;
            while (j < gs->num_glyphs && gs->log_clusters[j] == gs->log_clusters[i]) ++j;
            // A cluster's text runs to where the next one in reading order begins.
            const int start = gs->log_clusters[i];
            // Three two-byte letters set right to left have the starts 4, 2, 0 and a length of 6:
            // the first cluster takes bytes 4 to 6, the second 2 to 4, the last 0 to 2.
            const int end = backward ? (i > 0 ? gs->log_clusters[i - 1] : item->length)
                                     : (j < gs->num_glyphs ? gs->log_clusters[j] : item->length);
            int shown = 0;
            for (int k = i; k < j; ++k) {
                const PangoGlyphInfo& g = gs->glyphs[k];
                // An empty glyph is not handed on but still moves the pen, so what follows keeps
                // its place.
                if (g.glyph != PANGO_GLYPH_EMPTY) {
                    out.glyphs.push_back(cairo_glyph_t{g.glyph, at + to_pt(pen + g.geometry.x_offset), y + to_pt(g.geometry.y_offset)});
                    ++shown;
                }
                pen += g.geometry.width;
            }
            // Text without a glyph still gets a cluster, and so do glyphs without text, so that
            // the totals cairo checks add up. With neither there is none, as cairo refuses a
            // cluster empty on both sides.
            if (end > start) {
                out.text.append(text + item->offset + start, static_cast<size_t>(end - start));
                out.clusters.push_back(cairo_text_cluster_t{end - start, shown});
            } else if (shown > 0) {
                out.clusters.push_back(cairo_text_cluster_t{0, shown});
            }
            i = j;
        }
        // A run of nothing but empty glyphs is not handed on, yet its width still counts below.
        if (!out.glyphs.empty()) each(out);
        at += to_pt(pen);
    }
    return true;
}

// A line with right-to-left text, drawn run by run (`line_runs`); drawn as
// Pango draws them, a right-to-left run goes backwards from glyph to glyph
// and is read as broken words. False when the line has no such run, or has
// what only Pango draws.
bool Typesetter::draw_right_to_left_line(PangoLayoutLine* line, double x, double baseline) {
    bool rtl = false;
    for (GSList* l = line->runs; l; l = l->next)
        if (static_cast<const PangoGlyphItem*>(l->data)->item->analysis.level % 2 == 1) rtl = true;
    // Lines without such a run are left to Pango, whose glyph order already reads correctly for
    // them.
    if (!rtl) return false;
    return line_runs(line, x, baseline,
                     [&](const GlyphRun& run) { show_glyph_run(run.font, run.color, run.text, run.glyphs, run.clusters); });
}

// Sets a list label in the space to the left of the paragraph's text: with an indent of 36 and a
// hang of 18 it starts at x + 18. A hang wider than the indent starts at `x`, not left of it, and
// `label_raise` lifts it off the baseline.
void Typesetter::draw_label(const Paragraph& p, double x, double baseline) {
    if (p.label.empty() || dry_) return;
    const double hang = label_hang(p);
    LayoutPtr layout = label_layout(p);
    PangoLayoutLine* line = text_stack().pango_layout_get_line_readonly(layout.get(), 0);
    text_stack().cairo_set_source_rgb(cr_, 0, 0, 0);
    text_stack().cairo_move_to(cr_, x + std::max(0.0, p.indent_left - hang), baseline - p.label_raise);
    text_stack().pango_cairo_show_layout_line(cr_, line);
}

// A picture that could not be loaded keeps its place, framed lightly.
void Typesetter::draw_missing(double x, double y, double w, double h) {
    text_stack().cairo_new_path(cr_);
    text_stack().cairo_set_source_rgb(cr_, 0.75, 0.75, 0.75);
    text_stack().cairo_set_line_width(cr_, 0.5);
    // Moved in by half the line's width, so the frame's outer edge lies on the box: 100 x 50 is
    // traced as 99.5 x 49.5. The floor of 0 serves boxes smaller than the line.
    text_stack().cairo_rectangle(cr_, x + 0.25, y + 0.25, std::max(w - 0.5, 0.0), std::max(h - 0.5, 0.0));
    text_stack().cairo_stroke(cr_);
}

// The source for a paint over the box (x, y, w, h); false when it has none.
bool Typesetter::set_paint(const Paint& paint, double x, double y, double w, double h) {
    // Each early return below comes before a pattern is made, so there is nothing to release on
    // those ways out.
    cairo_pattern_t* pattern = nullptr;
    switch (paint.kind) {
        case Paint::Kind::Linear:
        case Paint::Kind::Radial: {
            if (paint.stops.empty()) return false;
            const double cx = x + w / 2, cy = y + h / 2;
            if (paint.kind == Paint::Kind::Radial) {
                // The radius is half the diagonal, so the last stop falls on the corners: 50 for a
                // box of 60 x 80.
                pattern = text_stack().cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::hypot(w, h) / 2);
            } else {
                // The gradient's line runs through the centre and spans the box.
                const double a = paint.angle_deg * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
                // For a 200 x 100 box, 0 degrees gives 100, from the left side to the right; 90
                // degrees gives 50, from top to bottom. At slanted angles the line is long enough
                // for the first and last stops to fall on corners.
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
            // The pattern holds its own reference to the surface, so it stays whole if the cache
            // is emptied later.
            pattern = text_stack().cairo_pattern_create_for_surface(s);
            cairo_matrix_t m;
            if (paint.tile) {
                // Tiles keep the picture's own size, 96 pixels to the inch.
                text_stack().cairo_matrix_init_scale(&m, 1 / 0.75, 1 / 0.75);
                // A pattern's matrix leads from the page to the picture, the reverse of drawing:
                // the box's corner is taken off first, then points become pixels. A place 75 pt
                // right of `x` reads pixel 100.
                text_stack().cairo_matrix_translate(&m, -x, -y);
                text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            } else {
                // Stretches one copy over the box: 400 pixels across 100 pt is 4 pixels to the
                // point, so the right side reads the picture's last column.
                text_stack().cairo_matrix_init_scale(&m, pw / w, ph / h);
                text_stack().cairo_matrix_translate(&m, -x, -y);
                // Repeats the edge pixels outwards, so that smoothing at the border does not mix
                // in transparency.
                text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            }
            text_stack().cairo_pattern_set_matrix(pattern, &m);
            text_stack().cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
            break;
        }
        case Paint::Kind::Pattern: {
            // The tile belongs to `tiles_`. At 0.75 pt a pixel its 8 pixels repeat every 6 pt,
            // counted from the box's corner.
            cairo_surface_t* tile = pattern_tile(paint);
            if (!tile) return false;
            pattern = text_stack().cairo_pattern_create_for_surface(tile);
            cairo_matrix_t m;
            text_stack().cairo_matrix_init_scale(&m, 1 / 0.75, 1 / 0.75);
            text_stack().cairo_matrix_translate(&m, -x, -y);
            text_stack().cairo_pattern_set_matrix(pattern, &m);
            text_stack().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            // Nearest keeps the pattern's dots sharp, where smoothing would blur its two colours
            // together.
            text_stack().cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            break;
        }
    }
    // The context keeps its own reference, so ours is dropped at once. The paint is bound to the
    // transform now in force, and so turns with a rotated frame.
    text_stack().cairo_set_source(cr_, pattern);
    text_stack().cairo_pattern_destroy(pattern);
    return true;
}

// An 8 x 8 pixel tile of a preset pattern in its two colours; each is made once.
cairo_surface_t* Typesetter::pattern_tile(const Paint& paint) {
    const auto& bits = pattern_bits(paint.pattern);
    // The name and the raw bytes of both colours, foreground first, so swapped colours make a
    // separate tile. An unknown name is keyed as given, though its dots are those of pct50.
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
            // Out-of-range channels are clamped before they are packed, so none spills into its
            // neighbour: 0.5 becomes 128, and (1, 0.5, 0) packs to 0xFF8000.
            auto ch = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
        };
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Column 0 tests the highest bit, so a row of 0x88 sets pixels 0 and 4.
                const bool on = (bits[static_cast<size_t>(y)] >> (7 - x)) & 1;
                const std::uint32_t v = pixel(on ? paint.fore : paint.back);
                // Written as a whole word in the machine's byte order, as cairo reads RGB24; rows
                // are `stride` bytes apart.
                std::memcpy(data + y * stride + x * 4, &v, 4);
            }
        text_stack().cairo_surface_mark_dirty(s.get());
        if (tiles_.size() >= 64) tiles_.clear();
        it = tiles_.emplace(std::move(key), std::move(s)).first;
    }
    return it->second.get();
}

// The rows of a preset pattern, the leftmost pixel in the highest bit.
const std::array<std::uint8_t, 8>& Typesetter::pattern_bits(std::string_view name) {
    // Built on the first call and unchanged after that, so the references returned stay valid. In
    // pct25 each row has 2 of its 8 bits set, a quarter of the tile.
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
    // An unknown name falls back to the even half-tone, so the caller always gets eight rows.
    return it == patterns.end() ? patterns.at("pct50") : it->second;
}

// Paints one frame from back to front: fill, paint, picture, outline, text, table. All of it lies
// between one save and restore, so the rotation turns the parts together and does not reach the
// next frame.
void Typesetter::draw_frame(const Frame& f) {
    save();
    if (f.rotation_deg != 0) {
        // Turns about the centre of the box: the origin moves there, the page is rotated, and the
        // origin moves back, so the code below can go on using the frame's own x and y.
        text_stack().cairo_translate(cr_, f.x + f.w / 2, f.y + f.h / 2);
        text_stack().cairo_rotate(cr_, f.rotation_deg * M_PI / 180.0);
        text_stack().cairo_translate(cr_, -(f.x + f.w / 2), -(f.y + f.h / 2));
    }
    // Adds a path's steps to the current path, their coordinates counted from the box's top left
    // corner. With `flip_h` in a box 100 wide, 10 becomes 90.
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
        // An outline goes before the ellipse, and the ellipse before the plain box. When no path
        // of the outline is marked for the purpose the path stays empty, and nothing is filled or
        // stroked.
        if (!f.outline.empty()) {
            for (const ShapePath& p : f.outline)
                if (for_fill ? p.filled : p.stroked) {
                    // Starts each path without a current point, so that no line joins it to the
                    // one before.
                    text_stack().cairo_new_sub_path(cr_);
                    trace(p);
                }
        } else if (f.ellipse && f.w > 0 && f.h > 0) {
            // A unit circle stretched to the box. The state is restored before the caller strokes,
            // so the pen is not stretched with it; the path itself survives the restore. The size
            // check keeps out a scale of zero.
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
            // `cairo_fill` uses up the path, so it is built again for the paint.
            shape_path(true);
            text_stack().cairo_fill(cr_);
        }
    }
    if (f.picture) {
        // Decoded anew for each drawing and held only for this block, outside the cache of
        // `surface_of`. A picture that does not decode draws nothing here and leaves the fill
        // showing.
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
        // The stroke is centred on the outline, so half of the line's width falls outside the
        // shape.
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
            // Counted from the centre, with the sides swapped: a box 100 wide and 40 high becomes
            // one 40 wide and 100 high that starts at (-20, -50).
            bx = -f.h / 2, by = -f.w / 2, bw = f.h, bh = f.w;
        }
        // Insets wider than the box would leave a width of zero or less; 1 pt is the least the
        // text is laid out in.
        const double width = std::max(bw - f.inset_l - f.inset_r, 1.0);
        double h = 0;
        // The full height has to be known before the first line is placed, and is measured at the
        // same width the text is drawn in.
        for (const Paragraph& p : f.text) h += paragraph_height(p, width);
        const double room = bh - f.inset_t - f.inset_b;
        double y = by + f.inset_t;
        // Text taller than its room makes this negative and moves the start up: with 50 of room
        // and 70 of text it begins 10 higher and sticks out equally above and below; anchored at
        // the bottom it begins 20 higher.
        if (f.anchor == Anchor::Middle) y += (room - h) / 2;
        if (f.anchor == Anchor::Bottom) y += room - h;
        for (const Paragraph& p : f.text) y += draw_paragraph_at(p, bx + f.inset_l, y, width);
        if (turned) restore();
    }
    if (f.table) {
        // A slide table keeps its column widths and grows downwards.
        const Table& t = *f.table;
        // Heights of all the rows are worked out before the first is drawn, and `draw_row` gets
        // the whole list. The frame's own `w` and `h` play no part in the table.
        const auto heights = row_heights(t, t.col_widths);
        double y = f.y;
        for (size_t r = 0; r < t.rows.size(); ++r) y += draw_row(t, r, t.col_widths, f.x, y, heights, true);
    }
    restore();
}

}  // namespace zk::office::typeset
