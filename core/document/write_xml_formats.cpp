// DOCX, ODT and EPUB writers: fixed package templates around the blocks.
#include <fmt/format.h>

#include "core/document/document.hpp"
#include "platform/text.hpp"
#include "core/xml/xml_reader.hpp"

namespace zk {

namespace {

// Each declaration must be the very first bytes of its part, because XML allows nothing before it,
// so the templates put it ahead of the root element. ODT_DECL also opens the EPUB container.xml.
constexpr const char* DOCX_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* ODT_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* EPUB_DECL = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr const char* W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Text width of the A4 page between our 2 cm margins, in twips.
constexpr std::size_t DOCX_TEXT_TWIPS = 11906 - 2 * 1134;

// Walks the blocks once and turns each into body-level WordprocessingML. The style ids used here
// (Heading1 to Heading3, ListParagraph, TableGrid) are defined in docx_styles_xml, so an id must
// be changed in both places.
std::string docx_document_xml(const Document& doc) {
    std::string body;
    ListMarkers markers;
    for (const auto& block : doc.blocks) {
        // The marker counter sees each block, not only the list items. Moving this call into the
        // ListItem branch would hide from it the blocks that stand between two lists.
        std::string marker = markers.next(block);
        if (const auto* h = std::get_if<Heading>(&block)) {
            // The level goes straight into the style id. docx_styles_xml defines levels 1 to 3, so
            // a new level needs a style there first.
            body += fmt::format("<w:p><w:pPr><w:pStyle w:val=\"Heading{}\"/></w:pPr>{}</w:p>", h->level, docx_runs(h->runs));
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            body += fmt::format("<w:p>{}</w:p>", docx_runs(p->runs));
        } else if (const auto* li = std::get_if<ListItem>(&block)) {
            // A list item is an ordinary paragraph with its marker written as text, which is why
            // the package needs no numbering part. With a left indent of 720 and a hanging indent
            // of 360 twips the marker starts at 360, and the tab carries the text to 720, where
            // wrapped lines start too.
            body += fmt::format(
                "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
                "<w:r><w:t xml:space=\"preserve\">{}</w:t></w:r><w:r><w:tab/></w:r>{}</w:p>",
                marker, docx_runs(li->runs));
        } else if (const auto* t = std::get_if<Table>(&block)) {
            // Readers count a table's columns from its grid.
            std::size_t cols = std::max<std::size_t>(1, column_count(*t));
            // The pct width type counts fiftieths of a percent, so 5000 is the full text width.
            body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr>"
                    "<w:tblGrid>";
            // Integer division may leave a few twips unused: three columns get 9638 / 3 = 3212
            // each, 2 twips short of the text width. The minimum of one column above also keeps
            // this from dividing by zero for a table without cells.
            for (std::size_t c = 0; c < cols; ++c) body += fmt::format("<w:gridCol w:w=\"{}\"/>", DOCX_TEXT_TWIPS / cols);
            body += "</w:tblGrid>";
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                // A span of 0 marks a cell covered by the one before it, and a span above 1 is the
                // number of grid columns a cell takes. Spans of {2, 0, 1} therefore write two
                // cells, the first with gridSpan 2.
                std::vector<std::size_t> spans = row_spans(*t, r);
                body += "<w:tr>";
                for (std::size_t c = 0; c < t->rows[r].size(); ++c) {
                    if (spans[c] == 0) continue;
                    // The cell properties have to come before the cell's content, so they are
                    // prepared first and stay empty for an ordinary cell.
                    std::string props = spans[c] > 1 ? fmt::format("<w:tcPr><w:gridSpan w:val=\"{}\"/></w:tcPr>", spans[c]) : "";
                    // The paragraph is written even when the cell has no runs, because a w:tc must
                    // hold at least one block and Word rejects a cell without a paragraph.
                    body += fmt::format("<w:tc>{}<w:p>{}</w:p></w:tc>", props, docx_runs(t->rows[r][c]));
                }
                body += "</w:tr>";
            }
            // The empty paragraph separates this table from a table that follows directly; Word
            // would otherwise join the two into one.
            body += "</w:tbl><w:p/>";
        }
    }
    // The section properties must be the last child of the body. Their page width of 11906 and
    // side margins of 1134 are the numbers behind DOCX_TEXT_TWIPS, so the page and the column
    // widths have to change together.
    return fmt::format(
        "{}<w:document xmlns:w=\"{}\"><w:body>{}<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
        "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"708\" "
        "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>",
        DOCX_DECL, W_NS, body);
}

// Builds word/styles.xml, the other half of docx_document_xml: the paragraphs and tables there
// carry only style ids, and their look comes from here.
std::string docx_styles_xml() {
    std::string s = fmt::format("{}<w:styles xmlns:w=\"{}\">", DOCX_DECL, W_NS);
    // Font sizes are in half-points, so 22 is 11 pt. Spacing after a paragraph is in twips (120 is
    // 6 pt), and with the auto rule the line height is in 240ths of a line, so 276 is 1.15 lines.
    s += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\" "
         "w:eastAsia=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
         "w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    s += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
    // Half-points again: 18, 15 and 13 pt, the same heading sizes as in the ODT styles.
    const int sizes[3] = {36, 30, 26};
    // Outline levels count from zero while the style ids count from one: level 2 becomes Heading2
    // with outlineLvl 1 and size 30. The bounds of this loop must match the length of the sizes
    // array.
    for (int level = 1; level <= 3; ++level)
        s += fmt::format(
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading{}\"><w:name w:val=\"heading {}\"/><w:basedOn "
            "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"240\" "
            "w:after=\"120\"/><w:outlineLvl w:val=\"{}\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"{}\"/></w:rPr></w:style>",
            level, level, level - 1, sizes[level - 1]);
    s += "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/><w:basedOn "
         "w:val=\"Normal\"/></w:style>";
    s += "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>";
    // The two inside edges draw the lines between cells; without them only the outer frame would
    // show. Border width is in eighths of a point, so 4 is the 0.5 pt line that the ODT cells
    // have.
    for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"})
        s += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"999999\"/>", edge);
    s += "</w:tblBorders></w:tblPr></w:style></w:styles>";
    return s;
}

}  // namespace

// Writes one w:r per run. Line breaks and tabs have elements of their own in WordprocessingML, so
// the text is split at newlines and then at tabs: "a\tb\nc" becomes text a, w:tab, text b, w:br,
// text c.
std::string docx_runs(const Runs& runs) {
    std::string out;
    for (const auto& run : runs) {
        out += "<w:r>";
        // The run properties must be the first child of the run, so they are written before its
        // text; a plain run gets none.
        if (run.bold || run.italic)
            out += fmt::format("<w:rPr>{}{}</w:rPr>", run.bold ? "<w:b/>" : "", run.italic ? "<w:i/>" : "");
        bool first_line = true;
        for (auto line : split_at(run.text, '\n')) {
            // The break goes before every line but the first, so a text ending in a newline keeps
            // its last break and one without newlines gets none.
            if (!first_line) out += "<w:br/>";
            first_line = false;
            bool first_piece = true;
            for (auto piece : split_at(line, '\t')) {
                if (!first_piece) out += "<w:tab/>";
                first_piece = false;
                // Without xml:space="preserve" Word drops spaces at the ends of a piece, which
                // would glue words together where a bold run meets a plain one. Empty pieces, as
                // between two tabs, need no text element.
                if (!piece.empty()) out += fmt::format("<w:t xml:space=\"preserve\">{}</w:t>", escape_xml(piece));
            }
        }
        out += "</w:r>";
    }
    return out;
}

// Assembles the package from two generated and three fixed parts. The part names occur in the
// content types, in the relationships and in the entry list, and the three must agree or Word
// cannot open the file.
std::expected<std::string, std::string> write_docx(const Document& doc) {
    std::string types = std::string(DOCX_DECL) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
    std::string rels = std::string(DOCX_DECL) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // Relationship targets are relative to the folder of the part that owns them: this one belongs
    // to word/document.xml, so styles.xml means word/styles.xml.
    std::string doc_rels = std::string(DOCX_DECL) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    // DOCX has no mimetype entry, hence the false: every part is compressed. A packaging error
    // goes to the caller unchanged.
    return write_zip_package({{"[Content_Types].xml", types},
                              {"_rels/.rels", rels},
                              {"word/document.xml", docx_document_xml(doc)},
                              {"word/_rels/document.xml.rels", doc_rels},
                              {"word/styles.xml", docx_styles_xml()}},
                             false);
}

std::string odt_runs(const Runs& runs) {
    std::string out;
    for (const auto& run : runs) {
        std::string text;
        bool first = true;
        for (auto piece : split_at(run.text, '\n')) {
            if (!first) text += "<text:line-break/>";
            first = false;
            // Escaping has to come before the tab replacement; the other way round the inserted
            // <text:tab/> would itself be escaped and show up as text.
            text += replace_all(escape_xml(piece), "\t", "<text:tab/>");
        }
        if (run.bold || run.italic) {
            const char* style = run.bold && run.italic ? "BI" : run.bold ? "B" : "I";
            out += fmt::format("<text:span text:style-name=\"{}\">{}</text:span>", style, text);
        } else {
            out += text;
        }
    }
    return out;
}

namespace {

// Opens and closes list elements around list items: a change of the ordered
// flag or any other block closes the open list.
class ListTracker {
public:
    // The strings are stored so that the ordered flag is the index: slot 0 is unordered, slot 1
    // ordered. Swapping two arguments would swap the list kinds.
    ListTracker(std::string open_unordered, std::string open_ordered, std::string close_unordered,
                std::string close_ordered)
        : open_{std::move(open_unordered), std::move(open_ordered)},
          close_{std::move(close_unordered), std::move(close_ordered)} {}

    // Call this before writing each item. An item of the same kind as the open list writes
    // nothing; otherwise the old list is closed before the new one opens. Bullet, bullet, number
    // gives: open bullets, nothing, close bullets and open numbers.
    void item(std::string& out, bool ordered) {
        if (open_list_ && *open_list_ == ordered) return;
        close(out);
        out += open_[ordered];
        open_list_ = ordered;
    }
    // Does nothing when no list is open, so callers can run it before every other block and once
    // more after the last one.
    void close(std::string& out) {
        if (open_list_) out += close_[*open_list_];
        open_list_.reset();
    }

private:
    std::string open_[2];
    std::string close_[2];
    // Empty while no list is open, otherwise the ordered flag of the open list, which also picks
    // the matching closing text.
    std::optional<bool> open_list_;
};

}  // namespace

// Builds the body first, then the automatic styles it refers to, and joins them into content.xml,
// where the styles must precede the body. Page layout and defaults go into the separate
// styles.xml.
std::expected<std::string, std::string> write_odt(const Document& doc) {
    // Used both for the manifest's root entry and as the content of the mimetype entry, because
    // the two must name the same type.
    static constexpr const char* MIME = "application/vnd.oasis.opendocument.text";
    std::string manifest = std::string(ODT_DECL) +
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
        "manifest:media-type=\"" + MIME + "\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/><manifest:file-entry manifest:full-path=\"styles.xml\" "
        "manifest:media-type=\"text/xml\"/></manifest:manifest>";
    // Readers expect the styles part: the default paragraph style and the
    // A4 page with 2 cm margins that our DOCX has too.
    std::string styles_part = std::string(ODT_DECL) +
        "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">"
        "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
        "fo:font-size=\"11pt\"/></style:default-style><style:style style:name=\"Standard\" "
        "style:family=\"paragraph\" style:class=\"text\"/></office:styles>"
        "<office:automatic-styles><style:page-layout style:name=\"PM\"><style:page-layout-properties "
        "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" "
        "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"PM\"/>"
        "</office:master-styles></office:document-styles>";

    std::string body;
    // The two kinds differ only in the list style, LU or LO, defined among the automatic styles
    // below. Unlike in DOCX, the bullets and numbers are drawn by the reading program.
    ListTracker lists("<text:list text:style-name=\"LU\">", "<text:list text:style-name=\"LO\">", "</text:list>",
                      "</text:list>");
    for (const auto& block : doc.blocks) {
        if (const auto* li = std::get_if<ListItem>(&block)) {
            lists.item(body, li->ordered);
            body += fmt::format("<text:list-item><text:p>{}</text:p></text:list-item>", odt_runs(li->runs));
            continue;
        }
        lists.close(body);
        if (const auto* h = std::get_if<Heading>(&block)) {
            // The style gives the heading its look, while the outline level makes it a heading for
            // navigation and tables of contents, so both are written.
            body += fmt::format("<text:h text:style-name=\"H{}\" text:outline-level=\"{}\">{}</text:h>", h->level,
                                h->level, odt_runs(h->runs));
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            body += fmt::format("<text:p>{}</text:p>", odt_runs(p->runs));
        } else if (const auto* t = std::get_if<Table>(&block)) {
            body += fmt::format("<table:table><table:table-column table:number-columns-repeated=\"{}\"/>",
                                std::max<std::size_t>(1, column_count(*t)));
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                std::vector<std::size_t> spans = row_spans(*t, r);
                body += "<table:table-row>";
                for (std::size_t c = 0; c < t->rows[r].size(); ++c) {
                    // Unlike DOCX and HTML, OpenDocument wants a placeholder for each covered
                    // position. Spans of {2, 0, 1} give a cell spanning 2, a covered cell and a
                    // plain cell, so the row still fills all three columns.
                    if (spans[c] == 0) {
                        body += "<table:covered-table-cell/>";
                        continue;
                    }
                    std::string span =
                        spans[c] > 1 ? fmt::format(" table:number-columns-spanned=\"{}\"", spans[c]) : "";
                    // The borders come from the cell style C, since the table element itself is
                    // written without a style.
                    body += fmt::format(
                        "<table:table-cell table:style-name=\"C\" office:value-type=\"string\"{}><text:p>{}</text:p>"
                        "</table:table-cell>",
                        span, odt_runs(t->rows[r][c]));
                }
                body += "</table:table-row>";
            }
            body += "</table:table>";
        }
    }
    // A document that ends in a list has no later block to close it; without this call the XML
    // would be left with an open text:list.
    lists.close(body);

    std::string styles =
        "<office:automatic-styles>"
        "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"I\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
        "<style:style style:name=\"BI\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\" "
        "fo:font-style=\"italic\"/></style:style>";
    // Each row holds the level, the space above, the space below and the font size. The level
    // completes the style name, so the first row becomes H1, the name the headings above refer to.
    const char* heads[3][4] = {{"1", "0.4cm", "0.2cm", "18pt"}, {"2", "0.35cm", "0.2cm", "15pt"},
                               {"3", "0.3cm", "0.15cm", "13pt"}};
    for (const auto& h : heads)
        styles += fmt::format(
            "<style:style style:name=\"H{}\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:margin-top=\"{}\" fo:margin-bottom=\"{}\"/><style:text-properties fo:font-size=\"{}\" "
            "fo:font-weight=\"bold\"/></style:style>",
            h[0], h[1], h[2], h[3]);
    // Only level 1 is defined for either list style, because the body never nests one list in
    // another.
    styles +=
        "<style:style style:name=\"C\" style:family=\"table-cell\"><style:table-cell-properties "
        "fo:border=\"0.5pt solid #999999\" fo:padding=\"0.1cm\"/></style:style>"
        "<text:list-style style:name=\"LU\"><text:list-level-style-bullet text:level=\"1\" "
        "text:bullet-char=\"\u2022\"><style:list-level-properties text:min-label-width=\"0.6cm\"/>"
        "</text:list-level-style-bullet></text:list-style>"
        "<text:list-style style:name=\"LO\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\" "
        "style:num-suffix=\".\"><style:list-level-properties text:min-label-width=\"0.6cm\"/>"
        "</text:list-level-style-number></text:list-style>"
        "</office:automatic-styles>";

    // Every prefix used in the styles and the body must be declared on this root element; an
    // element from a further namespace needs its declaration here as well.
    std::string content = std::string(ODT_DECL) +
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">" +
        styles + "<office:body><office:text>" + body + "</office:text></office:body></office:document-content>";
    // The mimetype entry has to stay first in this list: the flag stores entry 0 uncompressed, as
    // OpenDocument asks, whatever its name is.
    return write_zip_package({{"mimetype", MIME}, {"META-INF/manifest.xml", manifest}, {"content.xml", content}, {"styles.xml", styles_part}},
                             true);
}

// Escapes first and adds the markup afterwards, so that the tags survive. The self-closed <br/>
// matters because the same text also goes into the XHTML chapter of an EPUB.
std::string html_runs(const Runs& runs) {
    std::string out;
    for (const auto& run : runs) {
        std::string t = replace_all(escape_xml(run.text), "\n", "<br/>");
        if (run.bold && run.italic) out += "<strong><em>" + t + "</em></strong>";
        else if (run.bold) out += "<strong>" + t + "</strong>";
        else if (run.italic) out += "<em>" + t + "</em>";
        else out += t;
    }
    return out;
}

// Shared by write_html and write_epub, so the markup must be valid HTML and well-formed XML at
// once: every element is closed and empty ones are self-closed.
std::string html_body(const std::vector<Block>& blocks) {
    std::string out;
    ListTracker lists("<ul>\n", "<ol>\n", "</ul>\n", "</ol>\n");
    for (const auto& block : blocks) {
        if (const auto* li = std::get_if<ListItem>(&block)) {
            lists.item(out, li->ordered);
            out += "<li>" + html_runs(li->runs) + "</li>\n";
            continue;
        }
        lists.close(out);
        if (const auto* h = std::get_if<Heading>(&block)) {
            out += fmt::format("<h{}>{}</h{}>\n", h->level, html_runs(h->runs), h->level);
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            out += "<p>" + html_runs(p->runs) + "</p>\n";
        } else if (const auto* t = std::get_if<Table>(&block)) {
            out += "<table>\n";
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                std::vector<std::size_t> spans = row_spans(*t, r);
                out += "<tr>";
                for (std::size_t c = 0; c < t->rows[r].size(); ++c) {
                    // A covered cell is left out entirely, as the colspan of the cell before it
                    // already takes its column.
                    if (spans[c] == 0) continue;
                    out += spans[c] > 1 ? fmt::format("<td colspan=\"{}\">", spans[c]) : std::string("<td>");
                    out += html_runs(t->rows[r][c]) + "</td>";
                }
                out += "</tr>\n";
            }
            out += "</table>\n";
        }
    }
    lists.close(out);
    return out;
}

namespace {
// Goes into the pages as a format argument and not as part of a format string, so its braces are
// not doubled. It is not escaped either: keep "<" and "&" out of it, or the EPUB chapter stops
// being well-formed.
constexpr const char* HTML_STYLE =
    "body{font-family:system-ui,sans-serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.5}"
    "table{border-collapse:collapse}td{border:1px solid #999;padding:.3em .5em;vertical-align:top}";
}

// Makes a single page with the style embedded, so there is no package to write and no error to
// return. An empty title stays empty here, whereas write_epub puts a default in its place.
std::string write_html(const Document& doc) {
    return fmt::format(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>{}</title>\n<style>{}</style>\n</head>\n"
        "<body>\n{}</body>\n</html>\n",
        escape_xml(doc.title), HTML_STYLE, html_body(doc.blocks));
}

// Folds the bytes into 64 bits, XOR before multiplication; swapping the two steps would change
// every result. The unsigned char keeps bytes from 0x80 up from being sign-extended, and the
// product wraps modulo 2^64 by the rules of unsigned arithmetic.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The chapter has to be finished first, because the book's identifier is a hash of it; the package
// document then takes that identifier.
std::expected<std::string, std::string> write_epub(const Document& doc) {
    // EPUB requires a title that is not empty, hence the default. It is escaped once here and then
    // used as it stands in the chapter, the package document and the navigation page.
    std::string title = escape_xml(doc.title.empty() ? std::string("Document") : doc.title);
    std::string chapter = fmt::format(
        "{}<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>{}</title><style>{}</style>"
        "</head><body>\n{}</body></html>\n",
        EPUB_DECL, title, HTML_STYLE, html_body(doc.blocks));
    // Derived from the content and not random, so converting the same document again gives the
    // same identifier. The hash is padded to 16 hex digits and so has a fixed length.
    std::string id = fmt::format("urn:zentaruko:{:016x}", fnv1a64(chapter));
    // The unique-identifier attribute must name the id of the dc:identifier element. EPUB 3 also
    // demands a modification date, and a fixed one keeps the clock out of the output. The language
    // "und" means undetermined. The hrefs are relative to the OEBPS folder.
    std::string opf = fmt::format(
        "{}<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">{}</dc:identifier>"
        "<dc:title>{}</dc:title><dc:language>und</dc:language>"
        "<meta property=\"dcterms:modified\">2000-01-01T00:00:00Z</meta></metadata>"
        "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"c1\" href=\"chapter.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/></spine></package>\n",
        EPUB_DECL, id, title);
    // EPUB 3 requires a navigation document. The whole text is one chapter, so its table of
    // contents has a single entry, labelled with the title.
    std::string nav = fmt::format(
        "{}<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
        "<head><title>{}</title></head><body><nav epub:type=\"toc\"><ol><li><a href=\"chapter.xhtml\">{}</a></li>"
        "</ol></nav></body></html>\n",
        EPUB_DECL, title, title);
    // Readers look for this part at a fixed path and learn from it where the package document is,
    // so full-path must equal the entry name used below.
    std::string container = std::string(ODT_DECL) +
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
        "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>\n";
    return write_zip_package({{"mimetype", "application/epub+zip"},
                              {"META-INF/container.xml", container},
                              {"OEBPS/content.opf", opf},
                              {"OEBPS/nav.xhtml", nav},
                              {"OEBPS/chapter.xhtml", chapter}},
                             true);
}

}  // namespace zk
