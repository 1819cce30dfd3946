// DOCX and ODT readers: one XML part of the package, read as events.
#include <algorithm>
#include <map>
#include <charconv>

#include "core/document/docx_numbering.hpp"
#include "core/document/document.hpp"
#include "core/document/xml_events.hpp"
#include "platform/text.hpp"
#include "platform/time_stamp.hpp"
#include "core/xml/xml_reader.hpp"
#include "core/xml/zip_part.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// The part as text: its failures carry the entry name in front.
std::expected<std::string, std::string> read_part(const ZipPackage& package, std::string_view entry) {
    auto part = package.read(entry);
    if (!part) return std::unexpected(std::string(entry) + ": " + part.error());
    // Checked once for the whole part, so the readers can work on its text without testing again.
    if (!zk::is_valid_utf8(*part))
        return std::unexpected(std::string(entry) + ": stream did not contain valid UTF-8");
    return part;
}

std::expected<std::string, std::string> read_part(std::string bytes, std::string_view entry) {
    auto package = ZipPackage::open_bytes(std::move(bytes));
    if (!package) return std::unexpected(std::string(entry) + ": " + package.error());
    return read_part(*package, entry);
}

// A part that only adds to the text: missing or unreadable means empty.
std::string optional_part(const ZipPackage& package, std::string_view entry) {
    if (!package.contains(entry)) return {};
    return read_part(package, entry).value_or("");
}

// Decimal with an optional "+"; nothing on failure or past 255.
std::optional<std::uint8_t> parse_u8(std::string_view s) {
    // One plus sign is dropped, since from_chars doesn't accept it. "+3" gives 3, while "3a" fails
    // because parsing stops before the end, and "300" is out of range.
    if (s.starts_with('+')) s.remove_prefix(1);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Removes the marker our own DOCX writer puts before a list item's text.
// Returns whether the item is ordered.
bool strip_list_marker(Runs& runs) {
    // Looks only at the first run and only at what precedes its first tab. "12.\tText" becomes
    // "Text" and returns true, a bullet and tab are removed with false, and "a\tb" stays as it is.
    // False therefore doesn't tell whether a marker was found.
    if (runs.empty()) return false;
    std::string& first = runs.front().text;
    std::size_t tab = first.find('\t');
    if (tab == std::string::npos) return false;
    std::string_view marker(first.data(), tab);
    bool bullet = marker == "\u2022";
    // The size test keeps a lone "." from counting as a number, since all_of is true for no
    // digits.
    bool number = marker.size() >= 2 && marker.back() == '.' &&
                  std::all_of(marker.begin(), marker.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    if (!bullet && !number) return false;
    // marker is a view into this string, so both flags had to be worked out before the erase.
    first.erase(0, tab + 1);
    // The run held nothing but the marker; an empty run is not left behind.
    if (first.empty()) runs.erase(runs.begin());
    return number;
}

}  // namespace

// Walks the events of the main part once. Opening elements collect the state of the current
// paragraph, text goes to the builder as runs, and the close of w:p decides from that state
// whether it was a heading, a list item or plain text. Numbering and styles are optional parts and
// are read first, because each closing paragraph asks them.
std::expected<Document, std::string> read_docx(std::string bytes) {
    auto package = ZipPackage::open_bytes(std::move(bytes));
    if (!package) return std::unexpected("word/document.xml: " + package.error());
    auto part = TRY(read_part(*package, "word/document.xml"));
    const DocxNumbering numbering =
        DocxNumbering::read(optional_part(*package, "word/numbering.xml"), optional_part(*package, "word/styles.xml"));

    DocumentBuilder b;
    // Zero means the paragraph is not a heading; otherwise 1 to 3.
    std::uint8_t heading = 0;
    bool list = false, in_ppr = false, bold = false, italic = false, in_text = false;
    std::string style;       // the paragraph's w:pStyle, as written
    NumberingRef own;        // the paragraph's own w:numPr
    std::size_t changes = 0;  // open w:pPrChange / w:rPrChange: earlier formatting, not in force
    std::vector<std::size_t> cell_spans;  // w:gridSpan of each open cell, nested tables included
    // A missing or unreadable value comes back empty, and each caller picks its own default.
    auto unsigned_val = [](const xml::Event& ev) { return parse_u64_decimal(ev.attr("w:val").value_or("")); };
    TRY(for_each_event(part, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) {
            // Text outside w:t, such as indentation between elements, is not part of the document.
            if (in_text) b.push_text(ev.text, bold, italic);
            return;
        }
        const std::string_view n = ev.name;
        // Only separate start and end events are counted, so an element without content leaves the
        // count alone.
        if (n == "w:pPrChange" || n == "w:rPrChange") {
            if (ev.kind == xml::EventKind::Start) ++changes;
            else if (ev.kind == xml::EventKind::End && changes) --changes;
            return;
        }
        // Skips everything inside a recorded change. Without this, the old w:pStyle of a paragraph
        // that used to be a heading would turn it back into one.
        if (changes) return;
        if (ev.opens()) {
            if (n == "w:p") {
                // Everything the paragraph's close looks at is reset here, or a heading would pass
                // its level on to the next paragraph.
                heading = 0;
                list = false;
                style.clear();
                own = {};
            } else if (n == "w:r") {
                // Formatting belongs to one run, so a run that doesn't mention bold must not
                // inherit it from the one before.
                bold = italic = false;
            } else if (n == "w:b" || n == "w:i") {
                // Inside w:pPr these describe the paragraph mark, not any text.
                if (!in_ppr) (n == "w:b" ? bold : italic) = xml_flag_value(ev.attr("w:val"));
            } else if (n == "w:t") {
                in_text = true;
            } else if (n == "w:br" || n == "w:cr") {
                b.push_text("\n", bold, italic);
            } else if (n == "w:tab") {
                // Inside w:pPr a w:tab defines a tab stop; only elsewhere is it a tab character.
                if (!in_ppr) b.push_text("\t", bold, italic);
            } else if (n == "w:pPr") {
                in_ppr = true;
            } else if (n == "w:numPr") {
                // Marks the paragraph as a list item even if its numbering can't be resolved
                // later; the text markers then decide the kind.
                if (in_ppr) list = true;
            } else if (n == "w:numId") {
                if (in_ppr) own.num_id = std::string(ev.attr("w:val").value_or(""));
            } else if (n == "w:ilvl") {
                // A level that is unreadable or past 255 leaves the default in place.
                if (in_ppr)
                    if (auto v = unsigned_val(ev); v && *v <= 255) own.level = static_cast<unsigned>(*v);
            } else if (n == "w:pStyle") {
                // Numbering looks the style up as written; lower case is used only for the name
                // tests below.
                style = std::string(ev.attr("w:val").value_or(""));
                std::string v = ascii_lower(style);
                if (v == "title") {
                    heading = 1;
                } else if (v.size() > 6 && v.starts_with("heading")) {
                    // "Heading2" gives 2 and "heading 5" is cut to 3. A bare "heading", or one
                    // followed by something other than a number, counts as 1.
                    auto level = parse_u8(trim_unicode_space(std::string_view(v).substr(7)));
                    heading = (!level || *level == 0) ? 1 : std::min<std::uint8_t>(*level, 3);
                } else if (v.find("list") != std::string::npos) {
                    list = true;
                }
            } else if (n == "w:tbl") {
                b.start_table();
            } else if (n == "w:tr") {
                b.start_row();
            } else if (n == "w:gridBefore") {
                // The row starts further right: its first cells are empty.
                b.skip_columns(static_cast<std::size_t>(std::min<std::uint64_t>(unsigned_val(ev).value_or(0), SIZE_MAX)));
            } else if (n == "w:tc") {
                // The w:gridSpan comes after the cell has opened, so the cell starts at one column
                // and the value is corrected when it turns up. A stack is needed because a cell
                // may hold a table with cells of its own.
                cell_spans.push_back(1);
            } else if (n == "w:gridSpan") {
                // A span of 0 is raised to 1, so a cell takes at least one column.
                if (!cell_spans.empty())
                    cell_spans.back() = static_cast<std::size_t>(std::clamp<std::uint64_t>(unsigned_val(ev).value_or(1), 1, SIZE_MAX));
            }
        }
        // A second test rather than an else, so an event that both opens and closes an element
        // passes through both halves.
        if (ev.closes()) {
            if (n == "w:t") {
                in_text = false;
            } else if (n == "w:pPr") {
                in_ppr = false;
            } else if (n == "w:tc") {
                std::size_t span = 1;
                // A closing tag without an open cell falls back to a span of one.
                if (!cell_spans.empty()) {
                    span = cell_spans.back();
                    cell_spans.pop_back();
                }
                b.end_cell(span);
            } else if (n == "w:tbl") {
                b.end_table();
            } else if (n == "w:p") {
                // Numbering from the paragraph or from its style decides the
                // list and its kind; without a definition, our own text
                // markers do.
                std::optional<bool> numbered = numbering.ordered(numbering.resolve(own, style));
                // Headings come first, so a numbered heading stays a heading and doesn't become a
                // list item.
                if (heading) {
                    b.end_paragraph(ParagraphKind::heading(heading));
                } else if (list || numbered) {
                    bool ordered = false;
                    // A known numbering definition settles the kind and leaves the text alone; the
                    // marker is stripped only without one. In a table neither happens: the item
                    // counts as unordered and its text stays as it is.
                    if (!b.in_table()) ordered = numbered ? *numbered : strip_list_marker(b.paragraph_runs());
                    b.end_paragraph(ParagraphKind::list_item(ordered));
                } else {
                    b.end_paragraph();
                }
            }
        }
    }));
    return b.finish_document();
}

namespace {

// What one style:style says about text and lists. Paragraph and span styles share the one list and
// are found by name.
struct OdtStyle {
    std::string name;
    bool bold = false;
    bool italic = false;
    std::string list_style;  // style:list-style-name of a paragraph style
};

// Per list style, whether each level is numbered (level 1 first).
using OdtListStyles = std::map<std::string, std::map<std::uint8_t, bool>, std::less<>>;

// The list styles of a part: the automatic ones of content.xml and the
// common ones of styles.xml. A part that cannot be read adds none.
void read_odt_list_styles(std::string_view part, OdtListStyles& out) {
    // The list style being read; level definitions outside of one are ignored.
    std::optional<std::string> current;
    (void)for_each_event(part, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) return;
        if (ev.opens()) {
            if (ev.name == "text:list-style") {
                current = std::string(ev.attr("style:name").value_or(""));
                // try_emplace keeps an entry that is already there, so of two parts read into the
                // same map the first one wins, level by level. A later part can still add levels
                // the first left out.
                out.try_emplace(*current);
            } else if (current && (ev.name == "text:list-level-style-number" ||
                                   ev.name == "text:list-level-style-bullet" ||
                                   ev.name == "text:list-level-style-image")) {
                // A missing level counts as 1, while 0 or an unreadable one is skipped. Bullets
                // and images are both stored as not numbered.
                if (auto level = parse_u8(ev.attr("text:level").value_or("1")); level && *level > 0)
                    out[*current].try_emplace(*level, ev.name == "text:list-level-style-number");
            }
        }
        if (ev.closes() && ev.name == "text:list-style") current.reset();
    });
}

// Whether a list item at `level` (1 for the outermost) of the list style is
// numbered: its own level, else the nearest level above that the style
// defines; nothing when the style is unknown.
std::optional<bool> odt_list_numbered(const OdtListStyles& styles, std::string_view style, std::size_t level) {
    auto it = styles.find(style);
    if (it == styles.end() || it->second.empty()) return std::nullopt;
    // upper_bound finds the first level past the wanted one, so the entry before it is the level
    // itself or the nearest above. With levels 1 and 3 defined, level 2 takes level 1. The cap at
    // 255 keeps the cast from wrapping 256 round to 0.
    auto at = it->second.upper_bound(static_cast<std::uint8_t>(std::min<std::size_t>(level, 255)));
    // All defined levels are deeper than the wanted one, so the first of them has to do.
    if (at == it->second.begin()) return it->second.begin()->second;
    return std::prev(at)->second;
}

// Collects the styles in document order. current is set together with push_back, so while it holds
// a value, styles.back() is the open style.
std::expected<std::vector<OdtStyle>, std::string> read_odt_styles(std::string_view content) {
    std::vector<OdtStyle> styles;
    std::optional<std::string> current;
    TRY(for_each_event(content, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) return;
        if (ev.opens()) {
            if (ev.name == "style:style") {
                current = std::string(ev.attr("style:name").value_or(""));
                styles.push_back(OdtStyle{*current, false, false,
                                          std::string(ev.attr("style:list-style-name").value_or(""))});
            } else if (ev.name == "style:text-properties" && current) {
                // Several property elements in one style add up; a later one can't take bold away
                // again.
                styles.back().bold = styles.back().bold || ev.attr("fo:font-weight") == "bold";
                styles.back().italic = styles.back().italic || ev.attr("fo:font-style") == "italic";
            }
        }
        if (ev.closes() && ev.name == "style:style") current.reset();
    }));
    return styles;
}

// The formatting in force inside one open paragraph, heading or span, with that of the enclosing
// elements included.
struct Frame {
    bool bold = false;
    bool italic = false;
};

}  // namespace

// Goes over content.xml three times: text styles, list styles, then the text itself, which needs
// both tables complete. Nesting is kept on stacks: frames for formatting, lists for list depth,
// and one entry per open cell and per open table for spans.
std::expected<Document, std::string> read_odt(std::string bytes) {
    auto package = ZipPackage::open_bytes(std::move(bytes));
    if (!package) return std::unexpected("content.xml: " + package.error());
    auto part = TRY(read_part(*package, "content.xml"));
    auto styles = TRY(read_odt_styles(part));
    OdtListStyles list_styles;
    // content.xml goes first on purpose: the first definition of a list style is the one that is
    // kept.
    read_odt_list_styles(part, list_styles);
    read_odt_list_styles(optional_part(*package, "styles.xml"), list_styles);

    DocumentBuilder b;
    // Set when office:text opens and not cleared again; it keeps paragraphs found earlier in the
    // part out of the document.
    bool in_body = false;
    std::uint8_t heading = 0;
    std::vector<Frame> frames;
    // The style of each open list: its own, else the enclosing list's.
    std::vector<std::string> lists;
    std::string paragraph_list_style;  // of the open paragraph's style
    std::vector<std::size_t> cell_spans;    // table:number-columns-spanned of each open cell
    std::vector<std::size_t> covered_left;  // per open table: covered cells the last span already added
    // Gives plain formatting when nothing is open, so callers needn't test for an empty stack.
    auto top = [&] { return frames.empty() ? Frame{} : frames.back(); };
    // Starts from the enclosing frame and only adds to it. A frame is pushed even if the style is
    // missing or unknown, because each closing element pops one.
    auto push_style_frame = [&](const xml::Event& ev) {
        Frame f = top();
        if (auto name = ev.attr("text:style-name")) {
            auto it = std::find_if(styles.begin(), styles.end(), [&](const OdtStyle& s) { return s.name == *name; });
            if (it != styles.end()) {
                f.bold = f.bold || it->bold;
                f.italic = f.italic || it->italic;
            }
        }
        frames.push_back(f);
    };
    TRY(for_each_event(part, [&](const xml::Event& ev) {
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
                if (in_body && n == "text:p") {
                    // Kept until the paragraph closes, when a list without a style of its own
                    // needs it.
                    const std::string_view name = ev.attr("text:style-name").value_or("");
                    auto it = std::find_if(styles.begin(), styles.end(), [&](const OdtStyle& s) { return s.name == name; });
                    paragraph_list_style = it != styles.end() ? it->list_style : std::string();
                }
            } else if (n == "text:h") {
                if (in_body) {
                    auto level = parse_u8(ev.attr("text:outline-level").value_or(""));
                    // Same rule as for DOCX: missing, unreadable or 0 becomes 1, and deeper levels
                    // are cut to 3.
                    heading = (!level || *level == 0) ? 1 : std::min<std::uint8_t>(*level, 3);
                    // The heading's own style is not looked up, so only spans inside it can make
                    // its text bold or italic.
                    frames.push_back(top());
                }
            } else if (n == "text:list") {
                std::string style(ev.attr("text:style-name").value_or(""));
                // A nested list without a name takes the one around it. An entry is pushed either
                // way, since the number of entries is the level used later.
                if (style.empty() && !lists.empty()) style = lists.back();
                lists.push_back(std::move(style));
            } else if (n == "text:s") {
                std::size_t count = 1;
                if (auto c = ev.attr("text:c")) {
                    std::size_t v = 0;
                    auto [p, ec] = std::from_chars(c->data(), c->data() + c->size(), v);
                    // The count is taken only if the whole value parses; "3x" or a number too
                    // large for size_t leaves it at one blank.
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
                // One entry per table, so the cells of a nested table don't use up the count of
                // the outer row.
                covered_left.push_back(0);
            } else if (n == "table:table-row") {
                b.start_row();
                // A span ends with its row; a leftover count would swallow covered cells of the
                // next one.
                if (!covered_left.empty()) covered_left.back() = 0;
            } else if (n == "table:table-cell") {
                auto span = parse_u64_decimal(ev.attr("table:number-columns-spanned").value_or(""));
                cell_spans.push_back(static_cast<std::size_t>(std::clamp<std::uint64_t>(span.value_or(1), 1, SIZE_MAX)));
            }
        }
        if (ev.closes()) {
            if (n == "text:span") {
                // The test covers spans closed outside the body, for which no frame was pushed.
                if (!frames.empty()) frames.pop_back();
            } else if (n == "text:list") {
                if (!lists.empty()) lists.pop_back();
            } else if (n == "text:p" || n == "text:h") {
                if (!in_body) return;
                if (!frames.empty()) frames.pop_back();
                if (n == "text:h") {
                    b.end_paragraph(ParagraphKind::heading(heading));
                } else if (!lists.empty()) {
                    // The list's style tells numbers from bullets; a list
                    // without one takes its paragraph style's.
                    const std::string& style = lists.back().empty() ? paragraph_list_style : lists.back();
                    // The number of open lists is the level, with 1 for the outermost. An unknown
                    // list style makes the item a bullet.
                    b.end_paragraph(ParagraphKind::list_item(odt_list_numbered(list_styles, style, lists.size()).value_or(false)));
                } else {
                    b.end_paragraph();
                }
            } else if (n == "table:table-cell") {
                std::size_t span = 1;
                if (!cell_spans.empty()) {
                    span = cell_spans.back();
                    cell_spans.pop_back();
                }
                b.end_cell(span);
                // A cell over three columns sets this to 2, so the next two covered cells are
                // discarded and a third would count as an empty cell of its own. A cell with span
                // 1 sets it back to 0.
                if (!covered_left.empty()) covered_left.back() = span - 1;
            } else if (n == "table:covered-table-cell") {
                // Covered by a span in this row: already there as an empty
                // cell. Covered from a row above: an empty cell of its own.
                if (!covered_left.empty() && covered_left.back() > 0) {
                    --covered_left.back();
                    b.discard_cell();
                } else {
                    b.end_cell();
                }
            } else if (n == "table:table") {
                b.end_table();
                if (!covered_left.empty()) covered_left.pop_back();
            }
        }
    }));
    return b.finish_document();
}

// The extension is compared exactly: lower case and without the dot. The package readers take the
// bytes over, while the others only read them.
std::expected<Document, std::string> read_document_bytes(std::string bytes, std::string_view extension) {
    if (extension == "docx") return read_docx(std::move(bytes));
    if (extension == "odt") return read_odt(std::move(bytes));
    if (extension == "rtf") return read_rtf(bytes);
    if (extension == "txt") return read_plain_text(bytes);
    if (extension == "md") return read_markdown(bytes);
    return std::unexpected("cannot read ." + std::string(extension) + " documents");
}

}  // namespace zk
