/*
 * Builds small documents in memory, writes them out as office, web and text formats, and checks
 * the results in two ways. Text output and XML parts pulled from the zip packages are compared
 * with exact strings or fragments, while DOCX, ODT and RTF output also goes back through its own
 * reader and is compared in the short notation that doc_form gives. Later cases start from files
 * in a temporary directory and take the whole conversion path, failures included. Writers and
 * readers of packages return a value or an error, so many checks stop the test with ASSERT before
 * using the value.
 */
#include <gtest/gtest.h>

#include "core/sheet/sheet.hpp"
#include "core/xml/zip_part.hpp"
#include "doc_test_util.hpp"

namespace {

using zk::Block;
using zk::Document;
using zk::Heading;
using zk::ListItem;
using zk::Paragraph;
using zk::Runs;
using zk::Table;
using zk::TextRun;
using zk::test::doc_form;

Runs plain(const char* t) { return {zk::plain_run(t)}; }

std::string docx_body(const Document& doc) {
    auto bytes = zk::write_docx(doc);
    EXPECT_TRUE(bytes);
    return zk::read_zip_part(*bytes, "word/document.xml").value();
}

// Bullets use up numbers too: a and b are items 1 and 2, so the ordered c shows 3. The paragraph p
// ends the run of items, and d starts again at 1.
TEST(DocxWriter, ListMarkersCountAllConsecutiveItems) {
    Document doc;
    doc.blocks = {ListItem{false, plain("a")}, ListItem{false, plain("b")}, ListItem{true, plain("c")},
                  Paragraph{plain("p")}, ListItem{true, plain("d")}};
    std::string body = docx_body(doc);
    // Returns the text of the nth unstyled text run, counted from 0. Runs with properties and the
    // tab run after a marker don't match the searched string, so index 1 is already the item's own
    // text.
    auto marker_at = [&](std::size_t n) {
        std::size_t at = 0;
        for (std::size_t i = 0; i <= n; ++i) at = body.find("<w:r><w:t xml:space=\"preserve\">", at + 1);
        // 31 is the length of the searched string, which leaves the position on the first
        // character of the run's text. Change both together.
        at += 31;
        return body.substr(at, body.find('<', at) - at);
    };
    EXPECT_EQ(marker_at(0), "\u2022");
    EXPECT_EQ(marker_at(1), "a");  // runs follow the marker
    EXPECT_NE(body.find(">3.</w:t>"), std::string::npos);
    EXPECT_NE(body.find(">1.</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">d"), std::string::npos);
}

TEST(DocxWriter, RoundTripGivesTheSameModel) {
    Document doc;
    // Neighbouring runs differ in style, so the boundaries between them can be told from the file.
    // The bullet comes before the ordered items to check that each item gets its own kind back,
    // and the table's second row is one cell short.
    doc.blocks = {
        Heading{1, plain("Title one")},
        Heading{2, {TextRun{"Second ", false, false}, TextRun{"bold", true, false}}},
        Heading{3, plain("Third")},
        Paragraph{{TextRun{"plain ", false, false}, TextRun{"bold", true, false}, TextRun{" it", false, true},
                   TextRun{" both", true, true}, TextRun{" a<b & \"q\"", false, false}}},
        Paragraph{plain("line\nbreak\tand tab")},
        ListItem{false, plain("bullet")},
        ListItem{true, {TextRun{"ordered ", false, false}, TextRun{"strong", true, false}}},
        ListItem{true, plain("third")},
        Table{{{plain("a"), plain("b")}, {plain("c")}}},
        Paragraph{plain("after")},
    };
    auto bytes = zk::write_docx(doc);
    ASSERT_TRUE(bytes) << bytes.error();
    auto back = zk::read_docx(*bytes);
    ASSERT_TRUE(back) << back.error();
    // The writer's empty paragraph after a table reads back as a blank paragraph.
    Document want = doc;
    // The position before the last block is the gap between the table and the closing paragraph.
    // This holds while those two stay the last blocks of the document above.
    want.blocks.insert(want.blocks.end() - 1, Paragraph{});
    // The string form gives a readable difference on failure; the comparison of blocks then checks
    // the model itself.
    EXPECT_EQ(doc_form(*back), doc_form(want));
    EXPECT_EQ(back->blocks, want.blocks);
}

// A cell spanning two of three columns, then a short row.
Document merged_table() {
    Document doc;
    zk::Table t{{{plain("Item"), plain("Qty"), plain("Price")}, {plain("Apples"), Runs{}, plain("1.25")}, {plain("z")}}};
    // Row 1, column 0, two columns wide, rows and columns counted from 0. The covered column keeps
    // an empty cell in the row, so 1.25 stays at index 2.
    t.spans = {zk::CellSpan{1, 0, 2}};
    doc.blocks = {ListItem{false, plain("u")}, ListItem{true, plain("o")}, std::move(t)};
    return doc;
}

// Spans where the format can say so, empty cells where it can't; either way
// every value stays in its column, and our own readers read it back so.
TEST(Writers, MergedCellsKeepTheirColumns) {
    const Document doc = merged_table();
    // L- is a bullet and L1 an ordered item; the 1 is not the printed number, which is 2 here.
    // Bars separate cells, and {2} marks the span, with the covered cell still shown as empty
    // after it.
    const std::string form = "L-[u] L1[o] T[[Item|Qty|Price][Apples{2}||1.25][z]]";

    auto docx = zk::write_docx(doc).value();
    std::string body = zk::read_zip_part(docx, "word/document.xml").value();
    // The grid lists all three columns although the rows below it hold three, two and one cell
    // elements.
    EXPECT_NE(body.find("</w:tblPr><w:tblGrid><w:gridCol w:w=\"3212\"/><w:gridCol w:w=\"3212\"/>"
                        "<w:gridCol w:w=\"3212\"/></w:tblGrid><w:tr>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p>"), std::string::npos);
    EXPECT_EQ(doc_form(zk::read_docx(docx).value()), form);

    auto odt = zk::write_odt(doc).value();
    std::string content = zk::read_zip_part(odt, "content.xml").value();
    // ODF wants a covered cell element for the position under the span. Without it 1.25 would move
    // into the second column.
    EXPECT_NE(content.find("table:number-columns-spanned=\"2\"><text:p>Apples</text:p></table:table-cell>"
                           "<table:covered-table-cell/><table:table-cell"),
              std::string::npos)
        << content;
    // Lists read back with their kind from the ODT's list styles.
    EXPECT_EQ(doc_form(zk::read_odt(odt).value()), "L-[u] L1[o] T[[Item|Qty|Price][Apples{2}||1.25][z]]");

    std::string rtf = zk::write_rtf(doc);
    // clmgf opens the merged cell and clmrg on the next one continues it. The cellx values are
    // right edges: three columns share 9000, so the first ends at 3000.
    EXPECT_NE(rtf.find("\\clmgf\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx3000\\clmrg"),
              std::string::npos)
        << rtf;
    // RTF lists are ordinary paragraphs with the marker typed in as text. The ordered item is the
    // second in its run of items, hence 2.
    EXPECT_NE(rtf.find("\\sa60 \\u8226?\\tab {u}\\par\n\\pard\\li360\\fi-240\\sa60 2.\\tab {o}"), std::string::npos);
    // With markers as plain text, the items come back as paragraphs, and the span comes back as a
    // plain empty cell. The columns still match, which is what counts here.
    EXPECT_EQ(doc_form(zk::read_rtf(rtf)), "P[\u2022\\tu] P[2.\\to] P[] T[[Item|Qty|Price][Apples||1.25][z]]");

    EXPECT_NE(zk::write_html(doc).find("<tr><td colspan=\"2\">Apples</td><td>1.25</td></tr>\n<tr><td>z</td></tr>"),
              std::string::npos);
    // Markdown tables have no spans, so the covered cell is written out empty to hold the column.
    // Plain text does the same with two tabs in a row.
    EXPECT_NE(zk::write_markdown(doc).find("| Apples |  | 1.25 |\n"), std::string::npos);
    EXPECT_EQ(zk::write_plain_text(doc), "\u2022 u\r\n2. o\r\nItem\tQty\tPrice\r\nApples\t\t1.25\r\nz\r\n");
}

// Readers refuse an ODT without a styles part; ours has one, listed in the manifest.
TEST(OdtWriter, StylesPartIsThere) {
    auto odt = zk::write_odt(merged_table()).value();
    std::string styles = zk::read_zip_part(odt, "styles.xml").value();
    EXPECT_NE(styles.find("<office:document-styles "), std::string::npos);
    // The page is A4 in portrait.
    EXPECT_NE(styles.find("fo:page-width=\"21cm\" fo:page-height=\"29.7cm\""), std::string::npos);
    EXPECT_NE(zk::read_zip_part(odt, "META-INF/manifest.xml").value().find("manifest:full-path=\"styles.xml\""),
              std::string::npos);
}

// EPUB needs the mimetype entry first, stored and without an extra field, so that its text sits at
// a fixed offset. A fixed date keeps the clock out of the package bytes.
TEST(ZipPackage, MimetypeFirstStoredAndFixedDates) {
    auto bytes = zk::write_zip_package({{"mimetype", "application/epub+zip"}, {"a.xml", std::string(1000, 'a')}}, true);
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string& z = *bytes;
    // Local header of the first entry: stored (method 0), DOS time 0, date 1980-01-01.
    ASSERT_GT(z.size(), 60u);
    EXPECT_EQ(z.substr(0, 4), "PK\x03\x04");
    // Reads a little-endian 16-bit field. The casts stop bytes above 0x7F from being sign-extended
    // where char is signed.
    auto u16 = [&](std::size_t at) { return (unsigned char)z[at] | ((unsigned char)z[at + 1] << 8); };
    EXPECT_EQ(u16(8), 0);       // method
    EXPECT_EQ(u16(10), 0);      // time
    // DOS dates hold years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1 and
    // 1 give 0x21.
    EXPECT_EQ(u16(12), 0x21);   // date
    EXPECT_EQ(u16(26), 8);      // name length
    EXPECT_EQ(u16(28), 0);      // no extra field
    // A local header has 30 fixed bytes, then the name. Eight bytes of name and no extra field put
    // the data at 38, and its 20 bytes end at 58, inside the size asserted above.
    EXPECT_EQ(z.substr(30, 8), "mimetype");
    EXPECT_EQ(z.substr(38, 20), "application/epub+zip");
    // The second entry is deflated.
    std::size_t second = z.find("PK\x03\x04", 4);
    ASSERT_NE(second, std::string::npos);
    // Method 8 is deflate, at the same offset within the header as for the first entry.
    EXPECT_EQ(u16(second + 8), 8);
}

TEST(TextWriters, MarkdownRtfPlainHtml) {
    // Spaces move outside the markers, because Markdown doesn't take asterisks with a space on
    // their inner side as emphasis.
    EXPECT_EQ(zk::markdown_runs({TextRun{" word ", true, false}}), " **word** ");
    EXPECT_EQ(zk::markdown_runs({TextRun{"  ", true, false}}), "  ****");
    // Two spaces before the newline make a hard line break; a bare newline would read as a space.
    EXPECT_EQ(zk::markdown_runs({TextRun{"a*b_c\nd", false, false}}), "a\\*b\\_c  \nd");
    EXPECT_EQ(zk::markdown_runs({TextRun{"x", true, true}}), "***x***");

    Document md;
    md.blocks = {Heading{2, plain("H")}, ListItem{false, plain("a")}, ListItem{true, plain("b")},
                 Table{{{plain("x|y"), plain("l\nm")}, {plain("z")}}}, Paragraph{plain("p")}};
    // A table row must fit on one line, so the break inside l, m turns into a space, and the bar
    // in x|y is escaped so it doesn't start a new cell. The first row serves as the header, and
    // the short row is not padded.
    EXPECT_EQ(zk::write_markdown(md), "## H\n\n- a\n2. b\n\n| x\\|y | l m |\n| --- | --- |\n| z |\n\np\n\n");

    // RTF takes signed 16-bit UTF-16 units. U+1F600 is the pair D83D DE00, and 0xD83D is 55357,
    // less 65536 gives -10179. The question mark is the one fallback character that uc1 in the
    // file header announces.
    EXPECT_EQ(zk::rtf_runs({TextRun{"\u00e9\u20ac\U0001F600", false, false}}), "{\\u233?\\u8364?\\u-10179?\\u-8704?}");
    EXPECT_EQ(zk::rtf_runs({TextRun{"{a}\\\t\n", true, true}}), "{\\b \\i \\{a\\}\\\\\\tab \\line }");
    Document rtf;
    rtf.blocks = {Table{{{plain("a"), plain("b")}, {plain("c")}}}};
    // Each row carries its own cell edges. The short row declares just 4500, so c lines up under
    // a.
    EXPECT_EQ(zk::write_rtf(rtf),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\uc1\\f0\\fs22\n"
              "\\trowd\\trgaph80\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx4500"
              "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx9000\n"
              "\\pard\\intbl {a}\\cell \\pard\\intbl {b}\\cell \\row\n"
              "\\trowd\\trgaph80\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx4500\n"
              "\\pard\\intbl {c}\\cell \\row\n\\pard\\par\n}");
    // Our RTF reads back as the same text.
    auto back = zk::read_rtf(zk::write_rtf(rtf));
    // The closing empty paragraph after the table adds no block when read back.
    EXPECT_EQ(doc_form(back), "T[[a|b][c]]");

    Document txt;
    txt.blocks = {Paragraph{plain("p")}, ListItem{true, plain("i")},
                  Table{{{plain("a"), {TextRun{"b\nc", false, false}}}}}};
    // The break inside the cell becomes a space, since a newline would split the row. The ordered
    // item follows a paragraph, so it is number 1.
    EXPECT_EQ(zk::write_plain_text(txt), "p\r\n1. i\r\na\tb c\r\n");

    Document html;
    html.title = "a<b";
    html.blocks = {ListItem{false, plain("u")}, ListItem{true, plain("o")}, Paragraph{{TextRun{"x\ny", true, true}}}};
    std::string h = zk::write_html(html);
    EXPECT_NE(h.find("<title>a&lt;b</title>"), std::string::npos);
    // A change of kind closes one list and opens another, even with no block between the items.
    EXPECT_NE(h.find("<ul>\n<li>u</li>\n</ul>\n<ol>\n<li>o</li>\n</ol>\n<p><strong><em>x<br/>y</em></strong></p>\n"),
              std::string::npos)
        << h;
}

TEST(OdtWriter, ListsSwitchAndReadBack) {
    Document doc;
    doc.blocks = {ListItem{false, plain("u")}, ListItem{true, plain("o")}, Heading{2, {TextRun{"h", false, true}}},
                  Paragraph{{TextRun{"a\tb", true, false}}}};
    auto bytes = zk::write_odt(doc);
    ASSERT_TRUE(bytes) << bytes.error();
    std::string content = zk::read_zip_part(*bytes, "content.xml").value();
    // The list's style name carries its kind, LU for the bullet and LO for the ordered item, so a
    // change of kind has to start a new list.
    EXPECT_NE(content.find("<text:list text:style-name=\"LU\"><text:list-item><text:p>u</text:p></text:list-item>"
                           "</text:list><text:list text:style-name=\"LO\">"),
              std::string::npos);
    EXPECT_NE(content.find("<text:span text:style-name=\"B\">a<text:tab/>b</text:span>"), std::string::npos);
    auto back = zk::read_odt(*bytes);
    ASSERT_TRUE(back) << back.error();
    // Lists come back with their kinds; heading runs take the heading's italic span.
    EXPECT_EQ(doc_form(*back), "L-[u] L1[o] H2[_h_] P[*a\\tb*]");
}

TEST(EpubWriter, IdentifierFollowsContent) {
    Document doc;
    doc.blocks = {Paragraph{plain("hello")}};
    auto id_of = [](const Document& d) {
        std::string opf = zk::read_zip_part(zk::write_epub(d).value(), "OEBPS/content.opf").value();
        std::size_t at = opf.find("urn:zentaruko:");
        // The prefix is 14 characters long and 16 more are taken after it. If the prefix were
        // absent, substr would throw and fail the test.
        return opf.substr(at, 14 + 16);
    };
    std::string a = id_of(doc);
    EXPECT_EQ(a, id_of(doc));
    EXPECT_EQ(a.size(), 30u);
    Document changed = doc;
    changed.blocks = {Paragraph{plain("hellp")}};
    // One changed letter must give a new identifier, while the same document written twice keeps
    // its own.
    EXPECT_NE(a, id_of(changed));
    std::string opf = zk::read_zip_part(zk::write_epub(doc).value(), "OEBPS/content.opf").value();
    EXPECT_NE(opf.find("<dc:title>Document</dc:title>"), std::string::npos);
    EXPECT_EQ(zk::fnv1a64(""), 0xcbf29ce484222325ull);
    // Known FNV-1a result for a single byte. Pinning it keeps hash values the same between builds.
    EXPECT_EQ(zk::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

TEST(ConvertDocument, TitlesSpreadsheetsAndErrors) {
    zk::test::TempDir dir;
    zk::test::write_text(dir / "notes.txt", "x\n");
    auto html = dir / "out.html";
    ASSERT_TRUE(zk::convert_document(dir / "notes.txt", html, zk::DocumentTarget::Html));
    // With no title in a text file, the file name without its extension is used.
    EXPECT_NE(zk::test::read_text(html).find("<title>notes</title>"), std::string::npos);

    // A spreadsheet: one sheet gives one table, no heading; trailing empty cells go.
    zk::test::write_text(dir / "s.csv", "a,,b,,\n1,2\n");
    auto doc = zk::load_document_for_conversion(dir / "s.csv");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->title, "s");
    // The empty cell between a and b stays because it holds b's column; the two after b are
    // dropped.
    EXPECT_EQ(doc_form(*doc), "T[[a||b][1|2]]");

    auto missing = zk::convert_document(dir / "none.txt", dir / "o.txt", zk::DocumentTarget::Text);
    ASSERT_FALSE(missing);
    // A failed load must not leave an empty output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
    auto bad = zk::convert_document(dir / "notes.txt", dir / "no-such-dir" / "o.txt", zk::DocumentTarget::Text);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "No such file or directory");
}

}  // namespace

namespace {

// With several sheets each one gets a level 2 heading, and a table follows if it has cells. Empty
// gives a heading alone, so three sheets make 2 + 1 + 2 = 5 blocks.
TEST(ConvertDocument, WorkbookSheetsBecomeHeadingsAndTables) {
    zk::test::TempDir dir;
    std::vector<zk::Sheet> sheets = {
        {"First", {{zk::Cell::text("a"), zk::Cell::number(2)}}},
        {"Empty", {}},
        {"Third", {{zk::Cell::empty(), zk::Cell::boolean(true)}}},
    };
    auto book = dir / "book.xlsx";
    auto written = zk::write_sheets(sheets, book, zk::SheetFormat::Xlsx);
    ASSERT_TRUE(written) << written.error();
    auto doc = zk::load_document_for_conversion(book);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->blocks.size(), 5u);
    // The 30 characters end at the H of the third heading, which leaves out how the boolean is
    // written.
    EXPECT_EQ(doc_form(*doc).substr(0, 30), "H2[First] T[[a|2]] H2[Empty] H");
    EXPECT_TRUE(std::holds_alternative<Heading>(doc->blocks[3]));
    const auto& third = std::get<Table>(doc->blocks[4]);
    ASSERT_EQ(third.rows.size(), 1u);
    ASSERT_EQ(third.rows[0].size(), 2u);
    EXPECT_EQ(zk::plain_text(third.rows[0][0]), "");  // the empty cell before a filled one stays
}

TEST(ConvertDocument, PdfThroughSystemFonts) {
    zk::test::TempDir dir;
    zk::test::write_text(dir / "in.md", "# Title\n\nSome **bold** text.\n\n1. one\n2. two\n");
    auto out = dir / "out.pdf";
    auto done = zk::convert_document(dir / "in.md", out, zk::DocumentTarget::Pdf);
    ASSERT_TRUE(done) << done.error();
    // Needs pdftotext at this path. Reading the text back shows that the fonts map glyphs to
    // characters, and that the bold run stays in its sentence without its asterisks.
    std::string text = zk::test::run_output({"/usr/bin/pdftotext", out.string(), "-"});
    EXPECT_NE(text.find("Title"), std::string::npos) << text;
    EXPECT_NE(text.find("Some bold text."), std::string::npos) << text;
    EXPECT_NE(text.find("2."), std::string::npos) << text;
}

// A part whose stated size is past the cap is refused before anything is inflated.
TEST(DocxReader, OversizedPartIsRefused) {
    std::string zip = zk::test::docx_with_body("<w:p/>");
    // Patch the uncompressed size in the central directory to 600 MiB.
    std::size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    std::uint32_t size = 600u * 1024 * 1024;
    // The uncompressed size is four little-endian bytes at offset 24 of the central record. 600
    // MiB is 0x25800000, stored as 00 00 80 25. The local header keeps the true size, so the
    // refusal rests on the central directory.
    for (int i = 0; i < 4; ++i) zip[central + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    auto doc = zk::read_docx(zip);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "word/document.xml: entry is larger than 512 MiB uncompressed");
}

}  // namespace
