/*
 * Feeds small hand-written inputs to the plain text, Markdown, RTF, DOCX and ODT readers and
 * compares what they build with a compact string from doc_form. In these strings P is a paragraph,
 * H1 to H3 a heading, L1 a numbered and L- a bulleted item, and T a table with rows in brackets
 * and cells split by bars. Commas part runs; stars mark bold, underscores italic, tildes both, and
 * {2} a cell two columns wide. The package readers return a result that is tested before use, the
 * other three a plain document. The last test enters through read_document, which goes by the
 * extension it is given.
 */
#include <gtest/gtest.h>

#include "doc_test_util.hpp"

namespace {

using zk::test::doc_form;

// One row of a table-driven test. The name is printed on failure, since all rows of a table share
// the same check.
struct Case {
    const char* name;
    std::string input;
    const char* want;
};

// A final line end closes its line and opens no new paragraph. Blank lines at the start and in the
// middle become empty paragraphs, those at the end are dropped. The byte order mark goes, and the
// invalid byte FF turns into U+FFFD. The literal in that case is cut into pieces because a hex
// escape takes every hex digit that follows: without the cut, the letters a and b would become
// part of the escapes.
TEST(PlainTextReader, Cases) {
    const Case cases[] = {
        {"empty", "", ""},
        {"crlf with blank middle", "a\r\n\r\nb\r\n", "P[a] P[] P[b]"},
        {"leading blanks stay", "\n\nx", "P[] P[] P[x]"},
        {"trailing blanks go", "x\n\n\n", "P[x]"},
        {"bom and invalid utf-8", "\xEF\xBB\xBF" "a\xFF" "b", "P[a\uFFFDb]"},
        {"lone cr stays", "a\rb", "P[a\rb]"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_form(zk::read_plain_text(c.input)), c.want) << c.name;
}

// Single markers toggle italic wherever they stand, even inside a word, so the star and the
// underscore in the toggle case cancel out and x is plain. An unclosed marker holds to the end of
// the paragraph. Four hashes are capped at level 3, while seven hashes or a missing blank leave
// ordinary text, which then joins its neighbour line with a blank. A table line needs two bars:
// one bar alone is text, two with nothing between them are one empty cell.
TEST(MarkdownReader, Cases) {
    const Case cases[] = {
        {"bold plain italic", "**bold** plain *it*", "P[*bold*, plain ,_it_]"},
        {"underscores in identifier", "a_b_c", "P[a,_b_,c]"},
        {"escaped asterisk", "\\*x\\*", "P[*x*]"},
        {"backslash before other", "a\\b\\", "P[a\\b\\]"},
        {"backticks dropped", "`code`", "P[code]"},
        {"unclosed marker", "a **b", "P[a ,*b*]"},
        {"star underscore toggles italic twice", "*_x", "P[x]"},
        {"table with separator", "| a | b |\n|---|:-:|\n| c | d |", "T[[a|b][c|d]]"},
        {"two bars is one empty cell", "||", "T[[]]"},
        {"single bar is text", "|", "P[|]"},
        {"table ends at other line", "|a|\ntext", "T[[a]] P[text]"},
        {"headings", "# One\n#### Four\n#x\n####### seven", "H1[One] H3[Four] P[#x ####### seven]"},
        {"heading trims and parses", "##   *T*  ", "H2[_T_]"},
        {"bullets", "- a\n* b\n+ c", "L-[a] L-[b] L-[c]"},
        {"numbered", "12. item\n1.2. no", "L1[item] P[1.2. no]"},
        {"joined paragraph", "one\ntwo\n\nthree", "P[one two] P[three]"},
        {"item ends paragraph", "text\n- item", "P[text] L-[item]"},
        {"indented lines trimmed", "   a  \n\t b", "P[a b]"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_form(zk::read_markdown(c.input)), c.want) << c.name;
}

TEST(RtfReader, Cases) {
    const Case cases[] = {
        {"font table skipped, bold group", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\b word}\\par}", "P[*word*]"},
        {"unicode with skip", "{\\rtf1 \\u8364?x\\par}", "P[\u20acx]"},
        {"negative unicode", "{\\rtf1 \\u-3913?\\par}", "P[\uf0b7]"},
        {"uc2 skips two", "{\\rtf1\\uc2 \\u233??x\\par}", "P[\u00e9x]"},
        {"surrogate half gives nothing", "{\\rtf1 \\u-10179?a\\par}", "P[a]"},
        {"hex escapes", "{\\rtf1 \\'e9\\'80\\'zz\\par}", "P[\u00e9\u20aczz]"},
        {"hex escape counted by skip", "{\\rtf1 \\u233\\'3fx\\par}", "P[\u00e9x]"},
        {"symbols", "{\\rtf1 a\\\\b\\{c\\}\\~d\\-e\\par}", "P[a\\b{c}\u00a0de]"},
        {"table then paragraph", "{\\rtf1\\trowd\\cellx1000 a\\cell b\\cell\\row\\pard x\\par}", "T[[a|b]] P[x]"},
        {"two rows", "{\\rtf1\\trowd a\\cell\\row\\pard\\intbl\\trowd b\\cell\\row\\pard y\\par}", "T[[a][b]] P[y]"},
        {"par inside a row is a line break", "{\\rtf1\\trowd a\\par b\\cell\\row\\pard\\par}", "T[[a\\nb]]"},
        {"star destination skipped, bold still set", "{\\rtf1{\\*\\x hidden}\\b1 t\\b0 u\\par}", "P[*t*,u]"},
        {"italic param and plain", "{\\rtf1\\i x\\plain y\\i0\\par}", "P[_x_,y]"},
        {"line and tab", "{\\rtf1 a\\line b\\tab c\\par}", "P[a\\nb\\tc]"},
        {"crlf ignored, blank paragraphs at start dropped", "{\\rtf1\\par\\par a\r\nb\\par\\par c}", "P[ab] P[] P[c]"},
        {"unclosed table at end", "{\\rtf1\\trowd a\\cell", "T[[a]]"},
        {"cell mark far after pard, text in groups",
         "{\\rtf1\\par\\trowd\\cellx796\\cellx1532\\pard\\plain \\s21\\loch\\sb0\\sa283\\intbl\\ql{\\loch Name}\\cell"
         "\\pard\\plain \\s21\\loch\\sb0\\sa283\\intbl\\ql{\\loch\\b 42}\\cell\\row\\pard\\pard\\plain after\\par}",
         "T[[Name|*42*]] P[after]"},
        {"row definition repeated after the cells",
         "{\\rtf1\\pard\\intbl a\\cell b\\cell{\\trowd\\cellx1\\cellx2\\row}\\pard\\intbl c\\cell\\row\\pard z\\par}",
         "T[[a|b][c]] P[z]"},
        {"a reset inside a cell's group keeps the cell",
         "{\\rtf1\\trowd\\pard\\intbl{\\listtext\\pard 1.\\tab}x\\cell\\row\\pard y\\par}", "T[[1.\\tx]] P[y]"},
        {"nested table stays in its cell",
         "{\\rtf1\\trowd\\pard\\intbl a\\par\\itap2 1\\nestcell 2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1\\nestrow}"
         "{\\nonesttables 1 2}\\pard\\intbl\\itap1\\cell b\\cell\\row\\pard\\par}",
         "T[[a\\n1\\t2\\t|b]]"},
        {"skipped group keeps words out", "{\\rtf1{\\info{\\title T}}{\\stylesheet x}body\\par}", "P[body]"},
        {"word not exact destination", "{\\rtf1{\\infox y}\\par}", "P[y]"},
    };
    // These readers cannot fail, so the result goes straight into doc_form, and EXPECT lets the
    // later cases run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(doc_form(zk::read_rtf(c.input)), c.want) << c.name;
}

// Covers what the document body decides alone, with list cases that name no numbering id.
// Definitions from a numbering part have their own test below.
TEST(DocxReader, Cases) {
    // Builds a paragraph. The properties element is left out when ppr is empty, and both arguments
    // go in as raw XML, so a case can put an element in the wrong place, as the one with numPr
    // outside pPr does.
    auto p = [](const std::string& ppr, const std::string& runs) {
        return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
    };
    // Builds a run with one text element. The text is not escaped, which is what lets the entity
    // case hand real entities to the reader.
    auto r = [](const std::string& rpr, const std::string& text) {
        return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t>" + text + "</w:t></w:r>";
    };
    // Heading levels are held between 1 and 3, so Heading7 gives H3 and Heading0 gives H1. With
    // numPr but no id, the text's own marker decides: "3." and a tab make a numbered item and are
    // removed, even when the tab is in an element of its own, but "3." and a blank stay as text in
    // a bulleted item. XML itself does not define nbsp, so that entity leaves nothing. A gridSpan
    // of 2 gives the cell plus one empty covered cell, and gridBefore puts empty cells in front,
    // which keeps later cells under their headings.
    const Case cases[] = {
        {"heading styles", p("<w:pStyle w:val=\"Heading2\"/>", r("", "a")) + p("<w:pStyle w:val=\"Heading7\"/>", r("", "b")) +
                               p("<w:pStyle w:val=\"Title\"/>", r("", "c")) + p("<w:pStyle w:val=\"heading 1\"/>", r("", "d")) +
                               p("<w:pStyle w:val=\"Heading0\"/>", r("", "e")),
         "H2[a] H3[b] H1[c] H1[d] H1[e]"},
        {"list markers", p("<w:numPr/>", r("", "3.\tthree")) + p("<w:pStyle w:val=\"ListParagraph\"/>", r("", "\u2022\tdot")) +
                             p("<w:numPr/>", r("", "3. no tab")) + p("<w:numPr/>", "<w:r><w:t>1.</w:t><w:tab/></w:r>" + r("", "x")),
         "L1[three] L-[dot] L-[3. no tab] L1[x]"},
        {"bold flags", p("", r("<w:b w:val=\"0\"/>", "off") + r("<w:b/>", "on") + r("<w:b w:val=\"false\"/><w:i/>", "it")),
         "P[off,*on*,_it_]"},
        {"bold in paragraph properties ignored", p("<w:rPr><w:b/></w:rPr>", r("", "plain")), "P[plain]"},
        {"numPr outside pPr is no list", p("", "<w:numPr/>" + r("", "t")), "P[t]"},
        {"breaks and tabs", p("<w:tabs><w:tab w:val=\"left\"/></w:tabs>", "<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t xml:space=\"preserve\"> c </w:t></w:r>"),
         "P[a\\nb\\t c ]"},
        {"text outside w:t ignored", p("", "<w:r><w:instrText>HYPERLINK</w:instrText><w:t>t</w:t></w:r>"), "P[t]"},
        {"entities decoded", p("", r("", "a&amp;b&lt;&#233;&nbsp;")), "P[a&b<\u00e9]"},
        {"two paragraphs in a cell", "<w:tbl><w:tr><w:tc>" + p("", r("", "a")) + p("", r("", "b")) + "</w:tc><w:tc>" +
                                         p("<w:pStyle w:val=\"Heading1\"/>", r("", "h")) + "</w:tc></w:tr></w:tbl>",
         "T[[a,\\n,b|h]]"},
        // The cell buffer is shared by every nesting level, so the text before
        // a nested table joins the nested table's first cell.
        {"nested table flattened", "<w:tbl><w:tr><w:tc>" + p("", r("", "x")) + "<w:tbl><w:tr><w:tc>" + p("", r("", "1")) +
                                       "</w:tc><w:tc>" + p("", r("", "2")) + "</w:tc></w:tr><w:tr><w:tc>" + p("", r("", "3")) +
                                       "</w:tc></w:tr></w:tbl>" + p("", "") + "</w:tc></w:tr></w:tbl>",
         "T[[x\\n1 | 2,3,\\n]]"},
        {"merged cells keep the columns",
         "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + p("", r("", "Item")) +
             "</w:tc><w:tc>" + p("", r("", "Qty")) + "</w:tc><w:tc>" + p("", r("", "Price")) + "</w:tc></w:tr><w:tr><w:tc>"
             "<w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + p("", r("", "Apples")) + "</w:tc><w:tc>" + p("", r("", "1.25")) +
             "</w:tc></w:tr><w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr><w:tc>" + p("", r("", "b")) + "</w:tc><w:tc>" +
             p("", r("", "c")) + "</w:tc></w:tr></w:tbl>",
         "T[[Item|Qty|Price][Apples{2}||1.25][|b|c]]"},
        // A nested table's cells close before the outer cell does, and its
        // covered cells are no cells of the flattened text.
        {"span of a cell holding a spanning nested table",
         "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:tbl><w:tr><w:tc>" + p("", r("", "1")) +
             "</w:tc><w:tc><w:tcPr><w:gridSpan w:val=\"3\"/></w:tcPr>" + p("", r("", "2")) + "</w:tc><w:tc>" +
             p("", r("", "3")) + "</w:tc></w:tr></w:tbl></w:tc><w:tc>" + p("", r("", "z")) + "</w:tc></w:tr></w:tbl>",
         "T[[1 | 2 | 3{2}||z]]"},
        {"unreadable or zero spans count as one",
         "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"x\"/></w:tcPr>" + p("", r("", "a")) +
             "</w:tc><w:tc><w:tcPr><w:gridSpan w:val=\"0\"/></w:tcPr>" + p("", r("", "b")) + "</w:tc></w:tr></w:tbl>",
         "T[[a|b]]"},
        {"blank paragraphs: leading dropped, trailing removed", p("", "") + p("", r("", "a")) + p("", "") + p("", r("", "b")) + p("", ""),
         "P[a] P[] P[b]"},
    };
    for (const auto& c : cases) {
        auto doc = zk::read_docx(zk::test::docx_with_body(c.input));
        // Must stop here on failure, because the next line dereferences the result. The cases
        // after it are then not run.
        ASSERT_TRUE(doc) << c.name << ": " << doc.error();
        EXPECT_EQ(doc_form(*doc), c.want) << c.name;
    }
}

// Numbering definitions decide whether a list is ordered: the paragraph's
// own reference or its style's, the level's format, overrides and links.
TEST(DocxReader, NumberingDecidesOrderedLists) {
    // The w:num ids run from 1 to 7 and the abstract ids from 10 to 15, so a lookup that mixed up
    // the two would find nothing. Number 4 shares definition 11 with number 2 but overrides level
    // 0. Number 6 goes the longest way: definition 14 links to style Steps, which names number 5,
    // which uses definition 13 with upperRoman.
    const std::string numbering =
        "<w:numbering xmlns:w=\"urn:w\">"
        "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"11\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"12\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"13\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"14\"><w:numStyleLink w:val=\"Steps\"/></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"15\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"none\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"11\"/></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"12\"/></w:num>"
        "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"11\"/><w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\">"
        "<w:numFmt w:val=\"decimal\"/></w:lvl></w:lvlOverride></w:num>"
        "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"13\"/></w:num>"
        "<w:num w:numId=\"6\"><w:abstractNumId w:val=\"14\"/></w:num>"
        "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"15\"/></w:num>"
        "</w:numbering>";
    // Step has no numbering of its own and gets number 1 from ListNumber. Sub sets only the level,
    // so it joins its own level 1 with the id found two styles up, and level 1 of definition 10 is
    // a bullet. Loop is based on itself and must end without a number. Normal is named as a base
    // but not defined here.
    const std::string styles =
        "<w:styles xmlns:w=\"urn:w\">"
        "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Step\"><w:basedOn w:val=\"ListNumber\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Sub\"><w:basedOn w:val=\"Step\"/><w:pPr><w:numPr>"
        "<w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"numbering\" w:styleId=\"Steps\"><w:pPr><w:numPr><w:numId w:val=\"5\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style>"
        "</w:styles>";
    // Builds a paragraph with its own numbering reference. An empty level leaves w:ilvl out, which
    // is different from writing level 0, though the reader is expected to treat both alike.
    auto num = [](const std::string& id, const std::string& level, const std::string& text) {
        std::string ilvl = level.empty() ? "" : "<w:ilvl w:val=\"" + level + "\"/>";
        return "<w:p><w:pPr><w:numPr>" + ilvl + "<w:numId w:val=\"" + id + "\"/></w:numPr></w:pPr><w:r><w:t>" + text +
               "</w:t></w:r></w:p>";
    };
    // Builds a paragraph with a style and no numPr, so a list can only come from the style chain.
    auto styled = [](const std::string& style, const std::string& text) {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
    };
    // Any counting format, letters and roman included, gives L1, and so does a level with no
    // format. Bullet and none give L-. For number 4 the override wins: the bullet of definition 11
    // becomes decimal. Id 99 is not defined, so the text's own marker decides again, and a text
    // without one is bulleted. A heading style beats the numbering. The elements pPrChange and
    // rPrChange hold former properties, so the list and the bold inside them must not show.
    const Case cases[] = {
        {"decimal level", num("1", "0", "a"), "L1[a]"},
        {"bullet level", num("1", "1", "a"), "L-[a]"},
        {"letters on the second level", num("2", "1", "a"), "L1[a]"},
        {"level 0 when none is given", num("2", "", "a"), "L-[a]"},
        {"a level without format is decimal", num("3", "0", "a"), "L1[a]"},
        {"override replaces the level", num("4", "0", "a"), "L1[a]"},
        {"roman", num("5", "0", "a"), "L1[a]"},
        {"style link", num("6", "0", "a"), "L1[a]"},
        {"no label", num("7", "0", "a"), "L-[a]"},
        {"unknown definition: our own marker decides", num("99", "0", "3.\tthree") + num("99", "0", "plain"),
         "L1[three] L-[plain]"},
        {"numbering from the style", styled("ListNumber", "a"), "L1[a]"},
        {"from the style it is based on", styled("Step", "a"), "L1[a]"},
        {"level from the style", styled("Sub", "a"), "L-[a]"},
        {"based-on loop", styled("Loop", "a"), "P[a]"},
        {"heading keeps its level", "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
                                    "</w:pPr><w:r><w:t>h</w:t></w:r></w:p>",
         "H1[h]"},
        {"earlier formatting is not in force",
         "<w:p><w:pPr><w:pPrChange><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:pPrChange></w:pPr>"
         "<w:r><w:rPr><w:rPrChange><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr><w:t>t</w:t></w:r></w:p>",
         "P[t]"},
    };
    for (const auto& c : cases) {
        // Every case gets the same numbering and styles, so only the body differs and a wrong
        // result points to the lookup.
        auto bytes = zk::write_zip_package(
            {{"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body>" + c.input + "</w:body></w:document>"},
             {"word/numbering.xml", numbering},
             {"word/styles.xml", styles}},
            false);
        auto doc = zk::read_docx(bytes.value());
        ASSERT_TRUE(doc) << c.name << ": " << doc.error();
        EXPECT_EQ(doc_form(*doc), c.want) << c.name;
    }
    // A damaged numbering part only loses the numbering, never the text.
    auto damaged = zk::write_zip_package(
        {{"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body>" + num("1", "0", "a") + "</w:body></w:document>"},
         {"word/numbering.xml", numbering.substr(0, 200)}},
        false);
    // The cut at 200 characters comes before the first w:num and leaves the XML unclosed. Number 1
    // is then unknown and the item falls back to a bullet, where the intact part gives L1[a].
    // Reading must still succeed.
    auto doc = zk::read_docx(damaged.value());
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc_form(*doc), "L-[a]");
}

// A crafted span cannot make millions of cells out of a few bytes.
TEST(DocxReader, HugeSpansAreBounded) {
    // The value fits into 32 unsigned bits but not into a signed int. Taken literally, three such
    // cells would ask for twelve billion columns.
    std::string cell = "<w:tc><w:tcPr><w:gridSpan w:val=\"4000000000\"/></w:tcPr><w:p/></w:tc>";
    auto doc = zk::read_docx(zk::test::docx_with_body("<w:tbl><w:tr>" + cell + cell + cell + "</w:tr></w:tbl>"));
    ASSERT_TRUE(doc) << doc.error();
    // A reference into doc, valid only as long as doc is. Both at calls and std::get throw if the
    // block, the row or the table is not there, which fails the test instead of reading out of
    // range.
    const auto& row = std::get<zk::Table>(doc->blocks.at(0)).rows.at(0);
    EXPECT_LT(row.size(), 4'000'000u);
    // Each of the three cells keeps at least its own place, so the limit cuts the spans and not
    // the cells.
    EXPECT_GE(row.size(), 3u);
}

// An archive that does not open, a lacking entry and bad UTF-8 are reported under the name of the
// part, while a mismatched tag is reported by the XML layer with its own prefix.
TEST(DocxReader, Failures) {
    struct Fail {
        const char* name;
        std::string bytes;
        const char* want_prefix;
    } cases[] = {
        {"no zip", "plain text", "word/document.xml: "},
        {"entry missing", zk::test::package_with("other.xml", "<a/>"), "word/document.xml: "},
        {"not utf-8", zk::test::package_with("word/document.xml", "<a>\xFF</a>"), "word/document.xml: "},
        {"mismatched end tag", zk::test::docx_with_body("<w:p></w:r>"), "xml: "},
    };
    for (const auto& c : cases) {
        auto doc = zk::read_docx(c.bytes);
        ASSERT_FALSE(doc) << c.name;
        // Only the start is compared, so the wording of the detail behind the prefix may change.
        // Calling error() is valid here because the line above has ruled out a document.
        EXPECT_TRUE(doc.error().starts_with(c.want_prefix)) << c.name << ": " << doc.error();
    }
}

TEST(OdtReader, Cases) {
    // N numbers its first level and has bullets on the second, B is the other way round, and
    // neither defines a third. This makes a wrong level visible in the result. It is a paragraph
    // style that carries text properties, and NumPara one that names a list style.
    const std::string styles =
        "<style:style style:name=\"Bold\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"W700\" style:family=\"text\"><style:text-properties fo:font-weight=\"700\"/></style:style>"
        "<style:style style:name=\"It\" style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
        "<style:style style:name=\"NumPara\" style:family=\"paragraph\" style:list-style-name=\"N\"/>"
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
        "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"-\"/></text:list-style>"
        "<text:list-style style:name=\"B\"><text:list-level-style-bullet text:level=\"1\"/>"
        "<text:list-level-style-number text:level=\"2\"/></text:list-style>";
    // A nested list without a style keeps the outer one and moves to its next level: N gives a
    // number, then a bullet, and a bullet again on level 3, which it lacks. A nested list with its
    // own style still counts its depth, so N inside B is read at level 2 and gives L-, not L1.
    // Outline level 9 is capped at 3, while a missing level and 300 both give 1. Covered cells in
    // the file are not added on top of a span's own, and a span written without them, as in the
    // last row, still gets its empty cell.
    const Case cases[] = {
        {"bold span, numeric weight is plain",
         "<text:p><text:span text:style-name=\"Bold\">b</text:span><text:span text:style-name=\"W700\">n</text:span></text:p>",
         "P[*b*,n]"},
        {"paragraph style inherited by span",
         "<text:p text:style-name=\"It\">a<text:span text:style-name=\"Bold\">b</text:span></text:p>", "P[_a_,~b~]"},
        {"heading levels", "<text:h text:outline-level=\"2\">a</text:h><text:h>b</text:h><text:h text:outline-level=\"9\">c</text:h>"
                           "<text:h text:outline-level=\"300\">d</text:h>",
         "H2[a] H1[b] H3[c] H1[d]"},
        {"a list without a known style is bulleted",
         "<text:list><text:list-item><text:p>x</text:p></text:list-item></text:list><text:p>y</text:p>"
         "<text:list text:style-name=\"Nowhere\"><text:list-item><text:p>z</text:p></text:list-item></text:list>",
         "L-[x] P[y] L-[z]"},
        {"list styles tell numbers from bullets, level by level",
         "<text:list text:style-name=\"N\"><text:list-item><text:p>1</text:p><text:list><text:list-item><text:p>b</text:p>"
         "<text:list><text:list-item><text:p>deeper</text:p></text:list-item></text:list></text:list-item></text:list>"
         "</text:list-item></text:list><text:list text:style-name=\"B\"><text:list-item><text:p>b</text:p><text:list "
         "text:style-name=\"N\"><text:list-item><text:p>own</text:p></text:list-item></text:list></text:list-item></text:list>",
         "L1[1] L-[b] L-[deeper] L-[b] L-[own]"},
        {"a list without a style takes its paragraph style's",
         "<text:list><text:list-item><text:p text:style-name=\"NumPara\">n</text:p></text:list-item></text:list>", "L1[n]"},
        {"spaces tabs breaks", "<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e</text:p>",
         "P[a   b c\\td\\ne]"},
        {"table with nested table",
         "<table:table><table:table-row><table:table-cell><text:p>a</text:p><table:table><table:table-row>"
         "<table:table-cell><text:p>1</text:p></table:table-cell><table:table-cell><text:p>2</text:p></table:table-cell>"
         "</table:table-row></table:table></table:table-cell><table:table-cell><text:p>b</text:p><text:p>c</text:p>"
         "</table:table-cell></table:table-row></table:table>",
         "T[[a\\n1 | 2|b,\\n,c]]"},
        {"merged cells keep the columns",
         "<table:table><table:table-row><table:table-cell table:number-columns-spanned=\"2\" table:number-rows-spanned=\"2\">"
         "<text:p>Apples</text:p></table:table-cell><table:covered-table-cell/><table:table-cell><text:p>1.25</text:p>"
         "</table:table-cell></table:table-row><table:table-row><table:covered-table-cell/><table:covered-table-cell/>"
         "<table:table-cell><text:p>c</text:p></table:table-cell></table:table-row><table:table-row>"
         "<table:table-cell table:number-columns-spanned=\"2\"><text:p>x</text:p></table:table-cell>"
         "<table:table-cell><text:p>y</text:p></table:table-cell></table:table-row></table:table>",
         "T[[Apples{2}||1.25][||c][x{2}||y]]"},
    };
    for (const auto& c : cases) {
        // The styles are the same for every case; only the body changes.
        auto doc = zk::read_odt(zk::test::odt_with(styles, c.input));
        ASSERT_TRUE(doc) << c.name << ": " << doc.error();
        EXPECT_EQ(doc_form(*doc), c.want) << c.name;
    }
    // A readable package with no content.xml: the error has to name the entry that was looked for.
    auto missing = zk::read_odt(zk::test::package_with("mimetype", "x"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("content.xml: ")) << missing.error();
}

// The extension is passed apart from the path, and it alone picks the reader.
TEST(ReadDocument, DispatchAndErrors) {
    zk::test::TempDir dir;
    zk::test::write_text(dir / "a.txt", "hello\n");
    auto ok = zk::read_document(dir / "a.txt", "txt");
    ASSERT_TRUE(ok);
    EXPECT_EQ(doc_form(*ok), "P[hello]");
    EXPECT_TRUE(ok->title.empty());
    // The same existing file is used again, so the error can only come from the extension.
    auto other = zk::read_document(dir / "a.txt", "pages");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "cannot read .pages documents");
    auto missing = zk::read_document(dir / "nope.txt", "txt");
    // Here the extension is known and the file is not there. The message is the system's text
    // alone, without the path, so a caller who wants the path shown has to add it.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
