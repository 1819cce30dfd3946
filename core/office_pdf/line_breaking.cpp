// Line breaking: a paragraph's runs made into one shaped layout (fonts,
// complex scripts, no hyphens), the layout's lines with the office suites'
// line heights, the single-line shortcut for short plain paragraphs, list
// labels, and where widow control breaks a paragraph early.
#include "core/office_pdf/typesetter_internal.hpp"

#include <cctype>
#include <cstring>
#include "platform/fonts/font_choice.hpp"
#include "platform/text.hpp"

namespace zk::office::typeset {

// A zero-width space after every 64 characters of a word: the line
// breaker then finds a place in a word of any length without trying
// every character of it.
std::string Typesetter::with_word_breaks(std::string_view text) {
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
std::string Typesetter::layout_text(const Run& run) const {
    return run.page_number ? std::to_string(page_number_)
           : run.page_count ? std::to_string(total_pages_)
                            : with_word_breaks(run.text);
}

// What follows byte `index` of the paragraph's layout, as a paragraph
// that goes on where the first part ends.
Paragraph Typesetter::tail_from(const Paragraph& p, std::size_t index) const {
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

LayoutPtr Typesetter::make_layout(const Paragraph& p, double width) {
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
double Typesetter::first_line_indent(const Paragraph& p) {
    if (p.label.empty()) return p.indent_first;
    const double width = label_width(p), hang = label_hang(p);
    if (p.label_tight && width <= hang) return 0;
    return std::max(0.0, width + 0.3 * p.label_style.size_pt - hang);
}

// Everything make_layout reads of a paragraph, with the width: two
// paragraphs with the same key lay out the same.
void Typesetter::content_key(const Paragraph& p, int width, double indent, std::string& key) {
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
    put(p.last_spacing_base);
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
        put(s.ea_family.size());
        key += s.ea_family;
        put(s.baseline);
        const unsigned flags = (s.bold ? 1u : 0u) | (s.italic ? 2u : 0u) | (s.underline ? 4u : 0u) | (s.strike ? 8u : 0u) |
                               (s.kerning ? 0u : 16u);
        put(flags);
        put_color(s.color);
        put_color(s.highlight);
    }
}

LayoutPtr Typesetter::shared_layout(const Paragraph& p, double width) {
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

// A run's style over its text at `start` of the layout: its stretches of
// complex script in their own family and size, those of East Asian script
// in their own family. Spaces, digits and marks
// between letters go with the letters before them, or after them at the
// start, as the office suites set them.
void Typesetter::add_script_styles(PangoAttrList* attrs, const RunStyle& s, std::string_view text, guint start, double pitch_em) {
    const auto end = static_cast<guint>(start + text.size());
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; })) {
        add_style(attrs, s, start, end, pitch_em);
        return;
    }
    RunStyle cs = s, ea = s;
    cs.family = s.cs_family.empty() ? options_.complex_family : s.cs_family;
    if (s.cs_size_pt > 0) cs.size_pt = s.cs_size_pt;
    ea.family = s.ea_family.empty() ? options_.east_asian_family : s.ea_family;
    const RunStyle* styles[] = {&s, &cs, &ea};
    int kind = -1;  // of the stretch being gathered: 1 complex, 2 East Asian, 0 other, -1 not yet known
    size_t from = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Digits, signs and punctuation belong to no script: they take the letters' font.
        const bool neutral = c < 0x80 ? !std::isalpha(static_cast<int>(c))
                                      : (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x20CF);
        if (!neutral) {
            const int now = complex_script(c) ? 1 : east_asian_script(c) ? 2 : 0;
            if (kind >= 0 && now != kind) {
                add_style(attrs, *styles[kind], start + static_cast<guint>(from), start + static_cast<guint>(i), pitch_em);
                from = i;
            }
            kind = now;
        }
        i += len;
    }
    add_style(attrs, *styles[std::max(kind, 0)], start + static_cast<guint>(from), end, pitch_em);
}

void Typesetter::add_style(PangoAttrList* attrs, const RunStyle& s, guint start, guint end, double pitch_em) {
    const double size = device_size(s.baseline != 0 ? s.size_pt * 0.65 : s.size_pt);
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
    if (!s.kerning) insert(text_stack().pango_attr_font_features_new("kern 0"));
    if (pitch_em > 0) insert(text_stack().pango_attr_line_height_new_absolute(to_pango(s.size_pt * pitch_em)));
    if (s.baseline != 0) insert(text_stack().pango_attr_rise_new(to_pango(s.baseline > 0 ? s.size_pt * 0.35 : -s.size_pt * 0.15)));
}

// A font's line height with its line gap, which office suites count
// and Pango's lines leave out.
double Typesetter::font_line_height(PangoFont* font) {
    auto it = font_heights_.find(font);
    if (it == font_heights_.end()) {
        PangoFontMetrics* m = text_stack().pango_font_get_metrics(font, nullptr);
        const double h = to_pt(text_stack().pango_font_metrics_get_height(m));
        text_stack().pango_font_metrics_unref(m);
        it = font_heights_.emplace(static_cast<PangoFont*>((text_stack().g_object_ref)(font)), h).first;
    }
    return it->second;
}

double Typesetter::line_height(PangoLayoutLine* line, double logical) {
    double h = logical;
    if (!line_gaps_) return h;
    for (GSList* l = line->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        if (run && run->item && run->item->analysis.font) h = std::max(h, font_line_height(run->item->analysis.font));
    }
    return h;
}

std::vector<Typesetter::AskedFont> Typesetter::asked_fonts(PangoLayout* layout) {
    std::vector<AskedFont> out;
    PangoAttrList* attrs = text_stack().pango_layout_get_attributes(layout);
    if (!attrs) return out;
    PangoAttrIterator* it = text_stack().pango_attr_list_get_iterator(attrs);
    do {
        int start = 0, end = 0;
        text_stack().pango_attr_iterator_range(it, &start, &end);
        if (const PangoAttribute* a = text_stack().pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC))
            out.push_back({start, end, reinterpret_cast<const PangoAttrFontDesc*>(a)->desc});
    } while (text_stack().pango_attr_iterator_next(it));
    text_stack().pango_attr_iterator_destroy(it);
    return out;
}

// The line's extents when a run of it is drawn in another face than the one
// its text asks for (a character that face lacks): that run counts with the
// face asked for, as the office suites measure it. None when every run is
// drawn in the face it asks for.
Typesetter::AskedExtents Typesetter::asked_extents(PangoLayoutLine* line,
                                                                  const std::vector<AskedFont>& asked) {
    AskedExtents e;
    for (GSList* l = line->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        if (!run || !run->item || !run->item->analysis.font) continue;
        PangoFont* drawn = run->item->analysis.font;
        const auto at = std::find_if(asked.begin(), asked.end(), [&](const AskedFont& f) {
            return f.start <= run->item->offset && run->item->offset < f.end;
        });
        PangoFont* face = nullptr;
        if (at != asked.end()) {
            const TextStack& t = text_stack();
            const char* family = t.pango_font_description_get_family(at->desc);
            std::string key = family ? family : "";
            key += '\0';
            key += std::to_string(t.pango_font_description_get_size(at->desc)) + ' ' +
                   std::to_string(t.pango_font_description_get_weight(at->desc)) + ' ' +
                   std::to_string(t.pango_font_description_get_style(at->desc));
            auto found = asked_faces_.find(key);
            if (found == asked_faces_.end())
                found = asked_faces_.emplace(key, requested_font(metric_ctx_ ? metric_ctx_ : ctx_, at->desc)).first;
            face = found->second;
        }
        // Pango sets a run beside one of another script on that script's
        // baseline (text after ideographs stands higher); the office suites
        // keep one baseline for the line, shifted only by a run's own rise.
        int rise_units = 0;
        for (GSList* x = run->item->analysis.extra_attrs; x; x = x->next) {
            const auto* attr = static_cast<const PangoAttribute*>(x->data);
            if (attr->klass->type == PANGO_ATTR_RISE) rise_units += reinterpret_cast<const PangoAttrInt*>(attr)->value;
        }
        run->y_offset = rise_units;
        const double rise = to_pt(rise_units);
        // Text laid out in pixels is measured by unhinted faces.
        if (face && (metric_ctx_ || !same_face(face, drawn))) {
            e.other = true;
            const FaceMetrics m = face_metrics(face);
            e.ascent = std::max(e.ascent, m.ascent + rise);
            e.descent = std::max(e.descent, m.descent - rise);
            e.gapped = std::max(e.gapped, font_line_height(face));
        } else {
            PangoRectangle logical;
            text_stack().pango_glyph_string_extents(run->glyphs, drawn, nullptr, &logical);
            e.ascent = std::max(e.ascent, -to_pt(logical.y) + rise);
            e.descent = std::max(e.descent, to_pt(logical.y + logical.height) - rise);
            e.gapped = std::max(e.gapped, font_line_height(drawn));
        }
    }
    return e;
}

// A line's own height and its height with the paragraph's line spacing,
// in whole twentieths of a point, as office suites lay them out.
std::pair<double, double> Typesetter::spaced_height(double own, const Paragraph& p) {
    const double spacing = p.line_spacing > 0 ? p.line_spacing : 1.0;
    const double natural = std::round(own * 20) / 20;
    // Spacing in percent is whole twentieths, cut off, not rounded.
    return {natural, std::floor(natural * 20 * spacing + 1e-6) / 20};
}

// The layout's lines, each its line spacing times its own height with
// the text at its top, the last line included; or of the paragraph's
// set height.
std::vector<Typesetter::LineBox> Typesetter::lines_of(PangoLayout* layout, const Paragraph& p, double width) {
    std::vector<LineBox> out;
    // Only text past ASCII may fall back to another face (and any, laid out in pixels).
    std::vector<AskedFont> asked;
    if (p.line_pitch_em <= 0) {
        const char* text = text_stack().pango_layout_get_text(layout);
        if (metric_ctx_ ||
            std::any_of(text, text + std::strlen(text), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            asked = asked_fonts(layout);
    }
    PangoLayoutIter* it = text_stack().pango_layout_get_iter(layout);
    double top = 0, last_natural = 0;
    do {
        PangoRectangle logical;
        text_stack().pango_layout_iter_get_line_extents(it, nullptr, &logical);
        PangoLayoutLine* line = text_stack().pango_layout_iter_get_line_readonly(it);
        const AskedExtents other = asked.empty() ? AskedExtents{} : asked_extents(line, asked);
        // A set pitch is the line's whole height: no line gap on top of it.
        const double own = p.line_pitch_em > 0 ? to_pt(logical.height)
                           : other.other ? (line_gaps_ ? std::max(other.ascent + other.descent, other.gapped)
                                                       : other.ascent + other.descent)
                                   : line_height(line, to_pt(logical.height));
        auto [natural, height] = spaced_height(own, p);
        // Line spacing of more than one line adds room below the text, which
        // may hang past a page's foot, as the office suites let it.
        double room = std::min(height, natural);
        const double text_h = other.other ? other.ascent + other.descent : to_pt(logical.height);
        double baseline = top + (other.other ? other.ascent : to_pt(text_stack().pango_layout_iter_get_baseline(it) - logical.y));
        // The fonts' line gap stands above the text.
        if (gap_above_ && p.line_pitch_em <= 0) baseline += std::max(0.0, own - text_h);
        if (p.line_pitch_em > 0 && p.line_descent_em > 0) baseline = top + height - p.line_descent_em * own / p.line_pitch_em;
        if (p.line_height > 0 && (p.line_exact || p.line_height > height)) {
            // A set height puts the text at the bottom of its line.
            height = p.line_height;
            baseline += height - natural;
            room = height;
        }
        double x = to_pt(logical.x);
        if (p.no_wrap && p.align == Align::Right) x = width - to_pt(logical.width);
        else if (p.no_wrap && p.align == Align::Center) x = (width - to_pt(logical.width)) / 2;
        out.push_back({line, x, top, baseline, height, room});
        top += height;
        last_natural = natural;
    } while (text_stack().pango_layout_iter_next_line(it));
    text_stack().pango_layout_iter_free(it);
    // The last line's spacing over single may be of another height than
    // its own, in whole twentieths of a point (the last line in a word
    // processor's table cell, as the office suite lays it).
    if (p.last_spacing_base > 0 && p.line_spacing > 1 && p.line_height <= 0 && !out.empty())
        out.back().height = last_natural + std::floor((p.line_spacing - 1) * p.last_spacing_base * 20) / 20;
    return out;
}

bool Typesetter::plain_line_candidate(const Paragraph& p) {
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

std::shared_ptr<const Typesetter::SingleLine> Typesetter::make_single_line(const Paragraph& p, int width) {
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
    if (gap_above_ && line_gaps_)
        line->baseline += std::max(0.0, font_line_height(run->item->analysis.font) - to_pt(logical.height));
    // The same line height as the layout's lines (`lines_of`).
    line->height =
        spaced_height(line_gaps_ ? std::max(to_pt(logical.height), font_line_height(run->item->analysis.font))
                                 : to_pt(logical.height),
                      p)
            .second;
    return line;
}

const Typesetter::SingleLine* Typesetter::single_line(const Paragraph& p, double width) {
    if (metric_ctx_ || !plain_line_candidate(p)) return nullptr;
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

LayoutPtr Typesetter::label_layout(const Paragraph& p) {
    Paragraph lp;
    lp.runs.push_back(Run{p.label, p.label_style, false});
    return make_layout(lp, std::max(label_hang(p), 1.0) + 200);
}

double Typesetter::label_width(const Paragraph& p) {
    LayoutPtr layout = label_layout(p);
    PangoRectangle logical;
    text_stack().pango_layout_line_get_extents(text_stack().pango_layout_get_line_readonly(layout.get(), 0), nullptr, &logical);
    return to_pt(logical.width);
}

// The line before which the page must break earlier than where the
// paragraph runs out of room: all of it, for a paragraph kept together
// or one that would leave its first line alone at the bottom; one line
// sooner, for one that would leave its last line alone at the top.
size_t Typesetter::forced_break(const Paragraph& p, const std::vector<LineBox>& lines, double origin) const {
    constexpr size_t NONE = static_cast<size_t>(-1);
    const size_t n = lines.size();
    if (fresh_ || n < 2 || !(p.widow_control || p.keep_together)) return NONE;
    size_t k = 0;
    while (k < n && origin + lines[k].top + lines[k].room +
                            (k + 1 == n ? border_room(p.borders.bottom) : 0) <= content_bottom())
        ++k;
    if (k == n || k == 0) return NONE;
    const double whole = text_height(lines) + border_room(p.borders.top) + border_room(p.borders.bottom);
    if (p.keep_together && whole <= content_bottom() - content_top()) return 0;
    if (!p.widow_control) return NONE;
    if (k == 1) return 0;
    // One line left for the next page: it takes one more, unless that would
    // leave a single line here.
    if (k == n - 1) return n >= 4 ? n - 2 : 0;
    return NONE;
}

}  // namespace zk::office::typeset
