#include <gtest/gtest.h>

#include "doc_test_util.hpp"

namespace {

using zk::test::doc_form;

struct Case {
    const char* name;
    std::string input;
    const char* want;
};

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
        {"skipped group keeps words out", "{\\rtf1{\\info{\\title T}}{\\stylesheet x}body\\par}", "P[body]"},
        {"word not exact destination", "{\\rtf1{\\infox y}\\par}", "P[y]"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_form(zk::read_rtf(c.input)), c.want) << c.name;
}

TEST(DocxReader, Cases) {
    auto p = [](const std::string& ppr, const std::string& runs) {
        return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
    };
    auto r = [](const std::string& rpr, const std::string& text) {
        return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t>" + text + "</w:t></w:r>";
    };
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
        {"blank paragraphs: leading dropped, trailing removed", p("", "") + p("", r("", "a")) + p("", "") + p("", r("", "b")) + p("", ""),
         "P[a] P[] P[b]"},
    };
    for (const auto& c : cases) {
        auto doc = zk::read_docx(zk::test::docx_with_body(c.input));
        ASSERT_TRUE(doc) << c.name << ": " << doc.error();
        EXPECT_EQ(doc_form(*doc), c.want) << c.name;
    }
}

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
        EXPECT_TRUE(doc.error().starts_with(c.want_prefix)) << c.name << ": " << doc.error();
    }
}

TEST(OdtReader, Cases) {
    const std::string styles =
        "<style:style style:name=\"Bold\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"W700\" style:family=\"text\"><style:text-properties fo:font-weight=\"700\"/></style:style>"
        "<style:style style:name=\"It\" style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/></style:style>";
    const Case cases[] = {
        {"bold span, numeric weight is plain",
         "<text:p><text:span text:style-name=\"Bold\">b</text:span><text:span text:style-name=\"W700\">n</text:span></text:p>",
         "P[*b*,n]"},
        {"paragraph style inherited by span",
         "<text:p text:style-name=\"It\">a<text:span text:style-name=\"Bold\">b</text:span></text:p>", "P[_a_,~b~]"},
        {"heading levels", "<text:h text:outline-level=\"2\">a</text:h><text:h>b</text:h><text:h text:outline-level=\"9\">c</text:h>"
                           "<text:h text:outline-level=\"300\">d</text:h>",
         "H2[a] H1[b] H3[c] H1[d]"},
        {"lists are unordered", "<text:list><text:list-item><text:p>x</text:p></text:list-item></text:list><text:p>y</text:p>",
         "L-[x] P[y]"},
        {"spaces tabs breaks", "<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e</text:p>",
         "P[a   b c\\td\\ne]"},
        {"table with nested table",
         "<table:table><table:table-row><table:table-cell><text:p>a</text:p><table:table><table:table-row>"
         "<table:table-cell><text:p>1</text:p></table:table-cell><table:table-cell><text:p>2</text:p></table:table-cell>"
         "</table:table-row></table:table></table:table-cell><table:table-cell><text:p>b</text:p><text:p>c</text:p>"
         "</table:table-cell></table:table-row></table:table>",
         "T[[a\\n1 | 2|b,\\n,c]]"},
    };
    for (const auto& c : cases) {
        auto doc = zk::read_odt(zk::test::odt_with(styles, c.input));
        ASSERT_TRUE(doc) << c.name << ": " << doc.error();
        EXPECT_EQ(doc_form(*doc), c.want) << c.name;
    }
    auto missing = zk::read_odt(zk::test::package_with("mimetype", "x"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("content.xml: ")) << missing.error();
}

TEST(ReadDocument, DispatchAndErrors) {
    zk::test::TempDir dir;
    zk::test::write_text(dir / "a.txt", "hello\n");
    auto ok = zk::read_document(dir / "a.txt", "txt");
    ASSERT_TRUE(ok);
    EXPECT_EQ(doc_form(*ok), "P[hello]");
    EXPECT_TRUE(ok->title.empty());
    auto other = zk::read_document(dir / "a.txt", "pages");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "cannot read .pages documents");
    auto missing = zk::read_document(dir / "nope.txt", "txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
