// DOCX and ODT readers: one XML part of the package, read as events.
#include <algorithm>
#include <charconv>

#include "core/document/document.hpp"
#include "platform/text.hpp"
#include "core/xml/xml_reader.hpp"
#include "core/xml/zip_part.hpp"

namespace zk {

namespace {

// The part as text: its failures carry the entry name in front.
std::expected<std::string, std::string> read_part(std::string bytes, std::string_view entry) {
    auto part = read_zip_part(std::move(bytes), entry);
    if (!part) return std::unexpected(std::string(entry) + ": " + part.error());
    if (!zk::is_valid_utf8(*part))
        return std::unexpected(std::string(entry) + ": stream did not contain valid UTF-8");
    return part;
}

// Decimal with an optional "+"; nothing on failure or past 255.
std::optional<std::uint8_t> parse_u8(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Removes the marker our own DOCX writer puts before a list item's text.
// Returns whether the item is ordered.
bool strip_list_marker(Runs& runs) {
    if (runs.empty()) return false;
    std::string& first = runs.front().text;
    std::size_t tab = first.find('\t');
    if (tab == std::string::npos) return false;
    std::string_view marker(first.data(), tab);
    bool bullet = marker == "\u2022";
    bool number = marker.size() >= 2 && marker.back() == '.' &&
                  std::all_of(marker.begin(), marker.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    if (!bullet && !number) return false;
    first.erase(0, tab + 1);
    if (first.empty()) runs.erase(runs.begin());
    return number;
}

// Feeds every event of the XML text to `on_event`; a reader error ends it.
template <class F>
std::expected<void, std::string> for_each_event(std::string_view xml_text, F&& on_event) {
    xml::Reader reader(xml_text);
    for (;;) {
        auto next = reader.next();
        if (!next) return std::unexpected(next.error());
        if (!*next) return {};
        on_event(**next);
    }
}

}  // namespace

std::expected<Document, std::string> read_docx(std::string bytes) {
    auto part = read_part(std::move(bytes), "word/document.xml");
    if (!part) return std::unexpected(part.error());
    DocumentBuilder b;
    std::uint8_t heading = 0;
    bool list = false, in_ppr = false, bold = false, italic = false, in_text = false;
    auto events = for_each_event(*part, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) {
            if (in_text) b.push_text(ev.text, bold, italic);
            return;
        }
        const std::string_view n = ev.name;
        if (ev.opens()) {
            if (n == "w:p") {
                heading = 0;
                list = false;
            } else if (n == "w:r") {
                bold = italic = false;
            } else if (n == "w:b" || n == "w:i") {
                if (!in_ppr) (n == "w:b" ? bold : italic) = xml_flag_value(ev.attr("w:val"));
            } else if (n == "w:t") {
                in_text = true;
            } else if (n == "w:br" || n == "w:cr") {
                b.push_text("\n", bold, italic);
            } else if (n == "w:tab") {
                if (!in_ppr) b.push_text("\t", bold, italic);
            } else if (n == "w:pPr") {
                in_ppr = true;
            } else if (n == "w:numPr") {
                if (in_ppr) list = true;
            } else if (n == "w:pStyle") {
                std::string v = ascii_lower(ev.attr("w:val").value_or(""));
                if (v == "title") {
                    heading = 1;
                } else if (v.size() > 6 && v.starts_with("heading")) {
                    auto level = parse_u8(trim_unicode_space(std::string_view(v).substr(7)));
                    heading = (!level || *level == 0) ? 1 : std::min<std::uint8_t>(*level, 3);
                } else if (v.find("list") != std::string::npos) {
                    list = true;
                }
            } else if (n == "w:tbl") {
                b.start_table();
            } else if (n == "w:tr") {
                b.start_row();
            }
        }
        if (ev.closes()) {
            if (n == "w:t") {
                in_text = false;
            } else if (n == "w:pPr") {
                in_ppr = false;
            } else if (n == "w:tc") {
                b.end_cell();
            } else if (n == "w:tbl") {
                b.end_table();
            } else if (n == "w:p") {
                if (heading) {
                    b.end_paragraph(ParagraphKind::heading(heading));
                } else if (list) {
                    bool ordered = !b.in_table() && strip_list_marker(b.paragraph_runs());
                    b.end_paragraph(ParagraphKind::list_item(ordered));
                } else {
                    b.end_paragraph();
                }
            }
        }
    });
    if (!events) return std::unexpected(events.error());
    return b.finish_document();
}

namespace {

struct OdtStyle {
    std::string name;
    bool bold = false;
    bool italic = false;
};

std::expected<std::vector<OdtStyle>, std::string> read_odt_styles(std::string_view content) {
    std::vector<OdtStyle> styles;
    std::optional<std::string> current;
    auto events = for_each_event(content, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) return;
        if (ev.opens()) {
            if (ev.name == "style:style") {
                current = std::string(ev.attr("style:name").value_or(""));
            } else if (ev.name == "style:text-properties" && current) {
                styles.push_back(OdtStyle{*current, ev.attr("fo:font-weight") == "bold",
                                          ev.attr("fo:font-style") == "italic"});
            }
        }
        if (ev.closes() && ev.name == "style:style") current.reset();
    });
    if (!events) return std::unexpected(events.error());
    return styles;
}

struct Frame {
    bool bold = false;
    bool italic = false;
};

}  // namespace

std::expected<Document, std::string> read_odt(std::string bytes) {
    auto part = read_part(std::move(bytes), "content.xml");
    if (!part) return std::unexpected(part.error());
    auto styles = read_odt_styles(*part);
    if (!styles) return std::unexpected(styles.error());

    DocumentBuilder b;
    bool in_body = false;
    std::uint8_t heading = 0;
    std::vector<Frame> frames;
    std::size_t lists = 0;
    auto top = [&] { return frames.empty() ? Frame{} : frames.back(); };
    auto push_style_frame = [&](const xml::Event& ev) {
        Frame f = top();
        if (auto name = ev.attr("text:style-name")) {
            auto it = std::find_if(styles->begin(), styles->end(), [&](const OdtStyle& s) { return s.name == *name; });
            if (it != styles->end()) {
                f.bold = f.bold || it->bold;
                f.italic = f.italic || it->italic;
            }
        }
        frames.push_back(f);
    };
    auto events = for_each_event(*part, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) {
            if (in_body && !frames.empty()) b.push_text(ev.text, frames.back().bold, frames.back().italic);
            return;
        }
        const std::string_view n = ev.name;
        if (ev.opens()) {
            if (n == "office:text") {
                in_body = true;
            } else if (n == "text:p" || n == "text:span") {
                if (in_body) push_style_frame(ev);
            } else if (n == "text:h") {
                if (in_body) {
                    auto level = parse_u8(ev.attr("text:outline-level").value_or(""));
                    heading = (!level || *level == 0) ? 1 : std::min<std::uint8_t>(*level, 3);
                    frames.push_back(top());
                }
            } else if (n == "text:list") {
                ++lists;
            } else if (n == "text:s") {
                std::size_t count = 1;
                if (auto c = ev.attr("text:c")) {
                    std::size_t v = 0;
                    auto [p, ec] = std::from_chars(c->data(), c->data() + c->size(), v);
                    if (ec == std::errc() && p == c->data() + c->size() && !c->empty()) count = v;
                }
                // A count that would blow up memory is a crafted file; cap it.
                count = std::min<std::size_t>(count, 1 << 16);
                b.push_text(std::string(count, ' '), top().bold, top().italic);
            } else if (n == "text:tab") {
                b.push_text("\t", top().bold, top().italic);
            } else if (n == "text:line-break") {
                b.push_text("\n", top().bold, top().italic);
            } else if (n == "table:table") {
                b.start_table();
            } else if (n == "table:table-row") {
                b.start_row();
            }
        }
        if (ev.closes()) {
            if (n == "text:span") {
                if (!frames.empty()) frames.pop_back();
            } else if (n == "text:list") {
                if (lists) --lists;
            } else if (n == "text:p" || n == "text:h") {
                if (!in_body) return;
                if (!frames.empty()) frames.pop_back();
                if (n == "text:h") b.end_paragraph(ParagraphKind::heading(heading));
                else if (lists) b.end_paragraph(ParagraphKind::list_item(false));
                else b.end_paragraph();
            } else if (n == "table:table-cell") {
                b.end_cell();
            } else if (n == "table:table") {
                b.end_table();
            }
        }
    });
    if (!events) return std::unexpected(events.error());
    return b.finish_document();
}

std::expected<Document, std::string> read_document_bytes(std::string bytes, std::string_view extension) {
    if (extension == "docx") return read_docx(std::move(bytes));
    if (extension == "odt") return read_odt(std::move(bytes));
    if (extension == "rtf") return read_rtf(bytes);
    if (extension == "txt") return read_plain_text(bytes);
    if (extension == "md") return read_markdown(bytes);
    return std::unexpected("cannot read ." + std::string(extension) + " documents");
}

}  // namespace zk
