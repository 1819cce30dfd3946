// The slide reader into the layout markup and on through the typesetter:
// symbol-font bullets, automatic numbers and their indents, tables whose
// rows grow to fit, cell lines and fills from the cells and the table style.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/ooxml.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/support/slides.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

// Checks the conversion of slides at three depths. The symbol-font and number helpers are called
// directly; lists and tables are built as small in-memory packages and checked in the Document
// that comes back; and where the position of text matters, that Document is typeset to a PDF whose
// word boxes are read with pdftotext. Slide tests go through read(), which yields an empty
// Document on failure, so they check sizes or use at() before looking deeper. The table tests
// share the grid, long text and style constants, and a fixture that supplies the temporary
// directory for the PDF.
TEST(SymbolFonts, CodesBecomeTheCharactersTheyShow) {
    struct Case {
        const char* family;
        const char* text;
        const char* shown;
    };
    // A symbol font's code may be saved as a private-use character or as its low byte: the bytes
    // EF 82 B7 decode to U+F0B7, and U+F0B7 - U+F000 = U+00B7, so the first two rows must agree. A
    // code with no known equal falls back to a plain bullet.
    const Case cases[] = {
        {"Symbol", "\xEF\x82\xB7", "\u2022"},        // U+F0B7, the usual saved bullet
        {"Symbol", "\u00B7", "\u2022"},              // the same code as a byte
        {"SYMBOL", "a\u00AE", "\u03B1\u2192"},       // letters and arrows, any case of the name
        {"Wingdings", "\u00A7", "\u25AA"},           // small square, as a byte
        {"Wingdings", "\xEF\x83\x98", "\u27A2"},     // U+F0D8, arrowhead
        {"Wingdings", "\xEF\x83\xBC", "\u2714"},     // U+F0FC, check mark
        {"Wingdings", "\xEF\x80\xA1", "\u2022"},     // a code without a Unicode equal
        {"Wingdings 2", "\xEF\x80\xA1", "\u2022"},   // a symbol font without a table
        {"Symbol", "\u2022", "\u2022"},              // real Unicode stays
        {"Courier New", "o", "o"},                   // ordinary fonts keep their text
        {"Calibri", "x\xEF\x82\xB7y", "x\u2022y"},   // private use in an ordinary font
        {"", "\u2013", "\u2013"},
    };
    for (const Case& c : cases) EXPECT_EQ(symbol_font_text(c.family, c.text), c.shown) << c.family << " " << c.text;
    // The name is matched in any case, and a numbered member of the family counts too.
    EXPECT_TRUE(is_symbol_font("wingdings 3"));
    EXPECT_FALSE(is_symbol_font("Arial"));
}

// Word lists name their bullet font on the level; the same codes give the same characters.
TEST(SymbolFonts, DocumentBulletsUseTheSameMapping) {
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    // Left open on purpose: each use below appends its Relationship element and the closing tag.
    const std::string rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The font is named for both the ascii and the hAnsi range, so the result does not hang on
    // which of the two the reader consults for a bullet such as U+00A7.
    auto level = [](int ilvl, const char* text, const char* font) {
        return fmt::format(R"(<w:lvl w:ilvl="{}"><w:numFmt w:val="bullet"/><w:lvlText w:val="{}"/>)"
                           R"(<w:rPr><w:rFonts w:ascii="{}" w:hAnsi="{}"/></w:rPr></w:lvl>)",
                           ilvl, text, font, font);
    };
    // A paragraph reaches its bullet in steps: numId 1 names the w:num, that names abstract list
    // 0, and the paragraph's ilvl picks one of the three levels in it.
    const std::string numbering = "<?xml version=\"1.0\"?><w:numbering " + w + "><w:abstractNum w:abstractNumId=\"0\">" +
                                  level(0, "\xEF\x82\xB7", "Symbol") + level(1, "\u00A7", "Wingdings") +
                                  level(2, "o", "Courier New") +
                                  R"(</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
    auto item = [](int ilvl) {
        return fmt::format(R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="{}"/><w:numId w:val="1"/></w:numPr></w:pPr>)"
                           R"(<w:r><w:t>item</w:t></w:r></w:p>)",
                           ilvl);
    };
    // The reader finds the parts by relationships: the package's own lead to word/document.xml,
    // and that document's lead to numbering.xml. Without the second file the items would have no
    // list definition to take labels from.
    const std::string bytes = zip_bytes({
        {"_rels/.rels", rels + R"(<Relationship Id="r1" Type=")" + rel + R"(officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/_rels/document.xml.rels", rels + R"(<Relationship Id="r1" Type=")" + rel + R"(numbering" Target="numbering.xml"/></Relationships>)"},
        {"word/numbering.xml", numbering},
        {"word/document.xml", "<?xml version=\"1.0\"?><w:document " + w + "><w:body>" + item(0) + item(1) + item(2) +
                                  "</w:body></w:document>"},
    });
    auto read = read_docx(bytes);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    std::vector<std::string> labels;
    // Blocks of other kinds are passed over, so the comparison below is of paragraph labels in
    // document order.
    for (const Block& b : read->doc.sections.at(0).body)
        if (const auto* p = std::get_if<Paragraph>(&b.item)) labels.push_back(p->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"\u2022", "\u25AA", "o"}));
}

// 27 is the first number past the single letters. 1994 splits into 1000 + 900 + 90 + 4, or M CM XC
// IV, which covers the subtractive pairs.
TEST(ListNumbers, LettersAndRomanNumerals) {
    EXPECT_EQ(letter_number(1, false), "a");
    EXPECT_EQ(letter_number(27, true), "AA");
    EXPECT_EQ(roman_number(1994, true), "MCMXCIV");
    EXPECT_EQ(roman_number(4, false), "iv");
    // Past what the numerals write, and for a crafted start value, decimal.
    EXPECT_EQ(roman_number(4000, true), "4000");
    // Written out in numerals this would take two million Ms, so the decimal fallback also bounds
    // the length of a label.
    EXPECT_EQ(roman_number(2000000000, true), "2000000000");
}

// Reads a one-slide package for the tests below. A failure is reported with EXPECT because ASSERT
// cannot return from a function with a result; the caller then gets an empty Document. The
// warnings are copied out on success alone, so a caller's vector stays as it was after a failure.
Document read(const std::string& shapes, const std::string& table_styles = "",
              std::vector<Warning>* warnings = nullptr) {
    auto r = read_pptx(pptx_bytes(shapes, table_styles));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    if (!r) return {};
    if (warnings) *warnings = r->warnings;
    return r->doc;
}

// The run is set at 20 points (sz is in hundredths), which the bullet raises and percent spacings
// expected below are worked out from. The text goes into the markup unescaped, so it must hold no
// < or &.
std::string para(const std::string& ppr, const std::string& text) {
    return "<a:p>" + ppr + R"(<a:r><a:rPr sz="2000"/><a:t>)" + text + "</a:t></a:r></a:p>";
}

TEST(SlideLists, SymbolBulletsAreUnicodeAndKeepTheirIndent) {
    // Slide lengths are in units of 12700 to the point: 342900 is 27 points, 742950 is 58.5 and
    // 285750 is 22.5. The indent is relative to the margin, so a negative one hangs the label to
    // the left of the text.
    const std::string symbol = R"(<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Symbol" charset="2"/>)"
                               "<a:buChar char=\"\xEF\x82\xB7\"/></a:pPr>";
    const std::string wingdings = R"(<a:pPr marL="742950" lvl="1" indent="-285750"><a:buFont typeface="Wingdings"/>)"
                                  "<a:buChar char=\"\u00A7\"/></a:pPr>";
    const std::string arial = R"(<a:pPr><a:buFont typeface="Arial"/><a:buChar char="&#8211;"/></a:pPr>)";
    const Document doc = read(pptx_text_box(36, 36, 500, 200, para(symbol, "One") + para(wingdings, "Two") +
                                                                  para(arial, "Three") + para("", "Plain") +
                                                                  R"(<a:p><a:r><a:rPr><a:latin typeface="Wingdings"/></a:rPr><a:t>&#xFC;</a:t></a:r></a:p>)"));
    ASSERT_EQ(doc.pages.size(), 1u);
    ASSERT_EQ(doc.pages[0].frames.size(), 1u);
    const auto& text = doc.pages[0].frames[0].text;
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0].label, "\u2022");
    EXPECT_EQ(text[0].label_style.family, "");  // drawn in a font that has the bullet
    // A bullet stands 0.055 of its size above the text's baseline, as the
    // office suite draws them, and one of Symbol 0.068 more, of Wingdings
    // 0.106 more: 2.46 points at 20.
    EXPECT_NEAR(text[0].label_raise, 2.46, 1e-9);
    // With the text at 27 and a first-line offset of -27 the label starts at 0, the left edge of
    // the text area.
    EXPECT_DOUBLE_EQ(text[0].indent_left, 27);
    EXPECT_DOUBLE_EQ(text[0].indent_first, -27);
    EXPECT_EQ(text[1].label, "\u25AA");
    EXPECT_DOUBLE_EQ(text[1].indent_left, 58.5);
    EXPECT_DOUBLE_EQ(text[1].indent_first, -22.5);
    EXPECT_EQ(text[2].label, "\u2013");
    EXPECT_EQ(text[2].label_style.family, "Arial");
    EXPECT_NEAR(text[2].label_raise / text[2].label_style.size_pt, 0.055, 1e-9);
    // 0.161 is 0.055 + 0.106, the general raise and the one for Wingdings; dividing by the label's
    // size keeps the check independent of that size.
    EXPECT_NEAR(text[1].label_raise / text[1].label_style.size_pt, 0.161, 1e-9);
    // Without a hanging indent the text still starts after its label.
    EXPECT_GT(text[2].indent_left, 0);
    // This paragraph gives neither marL nor indent, so the reader has to supply both; a sum of
    // zero puts the label at the left edge while the text is moved right.
    EXPECT_DOUBLE_EQ(text[2].indent_left + text[2].indent_first, 0);
    EXPECT_EQ(text[3].label, "");
    // Text set in a symbol font shows its characters, in a font that has them.
    ASSERT_EQ(text[4].runs.size(), 1u);
    // The run holds U+00FC in Wingdings, the low-byte form of U+F0FC, so it must become the same
    // check mark as in the symbol table test. The family is cleared because the converted
    // character no longer belongs to that font.
    EXPECT_EQ(text[4].runs[0].text, "\u2714");
    EXPECT_EQ(text[4].runs[0].style.family, "");
}

// Spacing in percent is of the paragraph's largest text, not of its line
// height, and the first paragraph of a text body gets none above it, as
// the office suites set placeholder text (20% before each of 20-point
// lines: 4 points, none on the first).
TEST(SlideLists, PercentSpacingIsOfTheTextSizeAndNotAboveTheFirstParagraph) {
    // Percentages are in thousandths: 20000 is 20 percent before and 50000 is 50 percent after.
    const std::string spaced = R"(<a:pPr><a:spcBef><a:spcPct val="20000"/></a:spcBef><a:spcAft><a:spcPct val="50000"/></a:spcAft></a:pPr>)";
    // Two sizes in one paragraph tell the largest from the first: 20 percent of 30 points is 6,
    // where the first run's 20 points would give 4.
    const std::string larger = "<a:p>" + spaced + R"(<a:r><a:rPr sz="2000"/><a:t>small </a:t></a:r>)" +
                               R"(<a:r><a:rPr sz="3000"/><a:t>large</a:t></a:r></a:p>)";
    const Document doc = read(pptx_text_box(36, 36, 500, 300, para(spaced, "One") + para(spaced, "Two") + larger));
    ASSERT_EQ(doc.pages.size(), 1u);
    const auto& text = doc.pages.at(0).frames.at(0).text;
    ASSERT_EQ(text.size(), 3u);
    EXPECT_DOUBLE_EQ(text[0].space_before, 0);
    // Being first removes the space above and nothing else: the space after is still half of 20
    // points.
    EXPECT_DOUBLE_EQ(text[0].space_after, 10);
    EXPECT_DOUBLE_EQ(text[1].space_before, 4);
    EXPECT_DOUBLE_EQ(text[2].space_before, 6);
    EXPECT_DOUBLE_EQ(text[2].space_after, 15);
}

TEST(SlideLists, AutomaticNumbersCountPerLevelAndScheme) {
    // Builds the properties of a numbered paragraph. The margin grows by 27 points a level, and an
    // empty start leaves startAt out altogether, which differs from giving it as 1: it lets a run
    // of numbers go on.
    auto num = [](const std::string& scheme, int level = 0, const std::string& start = "") {
        return fmt::format(R"(<a:pPr marL="{}" lvl="{}" indent="-342900"><a:buAutoNum type="{}"{}/></a:pPr>)",
                           342900 * (level + 1), level, scheme, start.empty() ? "" : " startAt=\"" + start + "\"");
    };
    // Beyond the notes on the lines, "h" has no startAt and still gets V, since it continues the
    // run that "g" began at 4. The buNone paragraph "j" ends the run before it. The empty
    // paragraph neither takes a number nor ends one, although its scheme differs: "k" is 1) and
    // "l" after it is 2).
    const std::string paragraphs =
        para(num("arabicPeriod"), "a") + para(num("arabicPeriod"), "b") +
        para(num("alphaLcParenR", 1), "c") + para(num("alphaLcParenR", 1), "d") +
        para(num("arabicPeriod"), "e") +                     // the outer level counts on
        para(num("alphaLcParenR", 1), "f") +                 // the inner one starts again
        para(num("romanUcPeriod", 0, "4"), "g") + para(num("romanUcPeriod"), "h") +
        para(num("arabicParenBoth"), "i") +                  // another scheme starts at 1
        para("<a:pPr><a:buNone/></a:pPr>", "j") + para(num("arabicParenR"), "k") +
        "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr></a:p>" +  // empty: no number
        para(num("arabicParenR"), "l") + para(num("alphaUcPeriod", 0, "26"), "m");
    const Document doc = read(pptx_text_box(36, 36, 500, 300, paragraphs));
    ASSERT_EQ(doc.pages.size(), 1u);
    std::vector<std::string> labels;
    // Unlabelled paragraphs are kept as empty strings, so each position lines up with the
    // paragraph that made it.
    for (const Paragraph& p : doc.pages[0].frames.at(0).text) labels.push_back(p.label);
    const std::vector<std::string> expected = {"1.", "2.", "a)", "b)", "3.", "a)", "IV.", "V.", "(1)",
                                               "",   "1)", "",   "2)", "Z."};
    EXPECT_EQ(labels, expected);
    // Paragraph "c" is on level 1, so its margin is 342900 * 2 = 685800, or 54 points, and its
    // label starts at 54 - 27 = 27.
    const Paragraph& inner = doc.pages[0].frames.at(0).text.at(2);
    EXPECT_DOUBLE_EQ(inner.indent_left, 54);
    EXPECT_DOUBLE_EQ(inner.indent_first, -27);
    // Numbers stand on the text's baseline.
    EXPECT_EQ(inner.label_raise, 0);
}

// A word's box on the page in points, as pdftotext reports it: y runs downwards from the top of
// the page, so y0 is the upper edge, y1 the lower, and a greater y is further down.
struct Word {
    double x0, y0, x1, y1;
};

class SlideTables : public TempDirTest {
protected:
    // Typesets the document, writes it to the temporary directory and maps each word found in the
    // PDF to its box. It is a multimap because a word may occur more than once; callers check
    // count() before they use find(). If typesetting fails the map is empty and those counts fail
    // in turn.
    std::multimap<std::string, Word> typeset_words(const Document& doc) {
        auto pdf = typeset_pdf(doc, TypesetOptions{});
        EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
        if (!pdf) return {};
        write_text(dir / "out.pdf", *pdf);
        // The final "-" sends the result to standard output, which is captured here. The test
        // needs pdftotext to be installed; without its output no words are found.
        const std::string html = run_program("pdftotext", {"-bbox", (dir / "out.pdf").string(), "-"}).out;
        std::multimap<std::string, Word> out;
        // The pattern contains )" several times, which would end a plain raw string, hence the re
        // delimiter. Coordinates are matched as digits and dots, so a word with a negative
        // coordinate is left out of the map.
        const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<)re");
        // The iterator refers to html and word without copying them, so both have to be named
        // objects that outlive the loop.
        for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
            out.emplace((*it)[5], Word{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
        return out;
    }
};

const std::string GRID = R"(<a:gridCol w="1270000"/><a:gridCol w="1270000"/>)";  // 100 pt each
// The words looked up from this text must not occur in the other cells, as the test below requires
// each to be found exactly once.
const std::string LONG = "wrapped words that need several lines in a column this narrow";

TEST_F(SlideTables, RowsGrowToFitTheirTextWhateverTheirHeight) {
    for (const char* h : {"0", "254000"}) {  // grow-to-fit, and a fixed 20 pt that is too low
        // The format reuses {0} for the height of all three rows. The long text stands in the
        // second column of the middle row, so there is a row above and one below to compare it
        // with.
        const std::string rows = fmt::format(
            R"(<a:tr h="{0}">{1}{2}</a:tr><a:tr h="{0}">{3}{4}</a:tr><a:tr h="{0}">{5}{6}</a:tr>)", h,
            pptx_cell("Head"), pptx_cell("Other"), pptx_cell("Left"), pptx_cell(LONG), pptx_cell("Below"),
            pptx_cell("Last"));
        const Document doc = read(pptx_table(40, 40, "<a:tblPr/>", GRID, rows));
        ASSERT_EQ(doc.pages.size(), 1u);
        ASSERT_EQ(doc.pages[0].frames.size(), 1u);
        const auto& table = doc.pages[0].frames[0].table;
        ASSERT_TRUE(table.has_value());
        ASSERT_EQ(table->rows.size(), 3u);
        // The height in the file is read as a minimum and kept as it is, 254000 / 12700 = 20; the
        // growing happens in the typesetter and shows in the word positions below.
        EXPECT_DOUBLE_EQ(table->rows[1].min_height, std::string(h) == "0" ? 0 : 20);
        EXPECT_DOUBLE_EQ(table->col_widths.at(1), 100);

        const auto words = typeset_words(doc);
        double wrapped_bottom = 0, wrapped_right = 0;
        for (const char* w : {"wrapped", "words", "that", "need", "several", "lines", "column", "narrow"}) {
            ASSERT_EQ(words.count(w), 1u) << w;
            // Takes the lowest bottom edge and the furthest right edge over the words, since which
            // of them ends a line depends on the font's widths.
            wrapped_bottom = std::max(wrapped_bottom, words.find(w)->second.y1);
            wrapped_right = std::max(wrapped_right, words.find(w)->second.x1);
        }
        // The allowance of 0.01 absorbs the rounding of the printed coordinates.
        EXPECT_LT(words.find("Head")->second.y1, words.find("Left")->second.y0 + 0.01) << h;
        EXPECT_LT(words.find("Other")->second.y1, words.find("wrapped")->second.y0 + 0.01) << h;
        // The row below starts under the last wrapped line, and the text stays in its column.
        EXPECT_GT(words.find("Below")->second.y0, wrapped_bottom) << h;
        // The table starts at 40 and has two columns of 100 points, so its right edge is at 240.
        EXPECT_LT(wrapped_right, 40 + 200) << h;
        // The last word lies wholly below the first, which proves that the text wrapped; without
        // this the checks above could pass with a single line.
        EXPECT_GT(words.find("narrow")->second.y0, words.find("wrapped")->second.y1) << h;
    }
}

// The whole-table part sets an outer left line of 2 points (25400) and inside lines of 1 point
// (12700), but no outer top, right or bottom, so a test can tell an edge the style covers from one
// it leaves open. The first-row part overrides the fill and sets the text bold and white.
const std::string STYLES = R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{S}">)"
                           R"(<a:tblStyle styleId="{S}" styleName="ours"><a:wholeTbl><a:tcStyle><a:tcBdr>)"
                           R"(<a:left><a:ln w="25400"><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln></a:left>)"
                           R"(<a:insideV><a:ln w="12700"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln></a:insideV>)"
                           R"(<a:insideH><a:ln w="12700"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln></a:insideH>)"
                           R"(</a:tcBdr><a:fill><a:solidFill><a:srgbClr val="EEEEEE"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl>)"
                           R"(<a:firstRow><a:tcTxStyle b="on"><a:srgbClr val="FFFFFF"/></a:tcTxStyle><a:tcStyle>)"
                           R"(<a:fill><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>)"
                           R"(</a:tblStyle></a:tblStyleLst>)";

TEST_F(SlideTables, LinesAndFillsComeFromTheStyleThenTheCell) {
    // The cell's own settings: a right line of 3 points (38100), a bottom line switched off with
    // noFill, and a yellow fill that has to win over the style's grey.
    const std::string own_lines =
        R"(<a:lnR w="38100"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnR><a:lnB><a:noFill/></a:lnB>)"
        R"(<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill>)";
    const std::string rows = "<a:tr h=\"0\">" + pptx_cell("Head") + pptx_cell("Other") + "</a:tr><a:tr h=\"0\">" +
                             pptx_cell("Own", "", own_lines) + pptx_cell("Plain") + "</a:tr>";
    const Document doc =
        read(pptx_table(40, 40, R"(<a:tblPr firstRow="1"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>)", GRID, rows),
             STYLES);
    const auto& table = doc.pages.at(0).frames.at(0).table;
    ASSERT_TRUE(table.has_value());
    const TableCell& head = table->rows.at(0).cells.at(0);
    ASSERT_TRUE(head.fill.has_value());
    // Both parts of the style apply to this cell; red shows that the first row's fill beats the
    // whole table's EEEEEE.
    EXPECT_EQ(*head.fill, (Color{1, 0, 0}));
    const auto& head_text = std::get<Paragraph>(head.blocks.at(0).item);
    EXPECT_TRUE(head_text.runs.at(0).style.bold);
    EXPECT_EQ(head_text.runs.at(0).style.color, (Color{1, 1, 1}));
    // The style's outer left line on the first column, its inside lines elsewhere.
    ASSERT_TRUE(head.borders.left.has_value());
    EXPECT_EQ(head.borders.left->color, (Color{0, 1, 0}));
    EXPECT_DOUBLE_EQ(head.borders.left->width, 2);
    ASSERT_TRUE(head.borders.right.has_value());
    EXPECT_EQ(head.borders.right->color, (Color{0, 0, 1}));
    EXPECT_FALSE(head.borders.top.has_value());  // the style has no outer top line

    const TableCell& own = table->rows.at(1).cells.at(0);
    EXPECT_EQ(*own.fill, (Color{1, 1, 0}));
    ASSERT_TRUE(own.borders.right.has_value());
    EXPECT_DOUBLE_EQ(own.borders.right->width, 3);
    ASSERT_TRUE(own.borders.bottom.has_value());
    // A line switched off by the cell is kept as a border marked none. That differs from an empty
    // optional, as on the header's top, where nothing was set.
    EXPECT_TRUE(own.borders.bottom->none);
    const TableCell& plain = table->rows.at(1).cells.at(1);
    // EE is 238 of 255. This cell has no fill of its own and is not in the first row, so the
    // whole-table fill reaches it.
    EXPECT_EQ(*plain.fill, (Color{238 / 255.0, 238 / 255.0, 238 / 255.0}));
}

TEST_F(SlideTables, TheCommonBuiltInStyleIsDrawnWithoutItsDefinition) {
    const std::string rows = "<a:tr h=\"0\">" + pptx_cell("Head") + pptx_cell("Other") + "</a:tr><a:tr h=\"0\">" +
                             pptx_cell("Body") + pptx_cell("More") + "</a:tr>";
    // Neither id comes with a definition, as the style part passed below is empty. The first is
    // known to the reader, the second is not, and both must give the same kind of table.
    for (const char* id : {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "{00000000-0000-0000-0000-000000000000}"}) {
        std::vector<Warning> warnings;
        const Document doc = read(
            pptx_table(40, 40, fmt::format(R"(<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{}</a:tableStyleId></a:tblPr>)", id),
                       GRID, rows),
            "", &warnings);
        const auto& table = doc.pages.at(0).frames.at(0).table;
        ASSERT_TRUE(table.has_value());
        const TableCell& head = table->rows.at(0).cells.at(0);
        const TableCell& body = table->rows.at(1).cells.at(0);
        ASSERT_TRUE(head.fill && body.fill) << id;
        EXPECT_NE(*head.fill, *body.fill);
        ASSERT_TRUE(body.borders.top.has_value());
        EXPECT_DOUBLE_EQ(body.borders.top->width, 1);
        EXPECT_TRUE(std::get<Paragraph>(head.blocks.at(0).item).runs.at(0).style.bold);
        // An unknown style is named as drawn like the built-in one.
        const bool known = std::string(id).starts_with("{5C");
        // The count is asserted before warnings[0] is read, which would be out of range on an
        // empty vector.
        ASSERT_EQ(warnings.size(), known ? 0u : 1u) << id;
        if (!known) EXPECT_EQ(warnings[0].kind, WarningKind::Fallback);
    }
}

TEST_F(SlideTables, MergedCellsAreOneCell) {
    // The merges go both ways: "Wide" covers both columns of the first row, and "Tall" covers the
    // first column of the second and third.
    const std::string rows = "<a:tr h=\"0\">" + pptx_cell("Wide", R"( gridSpan="2")") + pptx_cell("", R"( hMerge="1")") +
                             "</a:tr><a:tr h=\"0\">" + pptx_cell("Tall", R"( rowSpan="2")") + pptx_cell("B") +
                             "</a:tr><a:tr h=\"0\">" + pptx_cell("", R"( vMerge="1")") + pptx_cell("C") + "</a:tr>";
    const Document doc = read(pptx_table(40, 40, "<a:tblPr/>", GRID, rows));
    const auto& table = doc.pages.at(0).frames.at(0).table;
    ASSERT_TRUE(table.has_value());
    // The two kinds of merge are stored differently. The hMerge cell is dropped, leaving one cell
    // with span 2, while the vMerge cell stays in its row marked merged_away, so "C" keeps its
    // place in the second column.
    ASSERT_EQ(table->rows.at(0).cells.size(), 1u);
    EXPECT_EQ(table->rows[0].cells[0].span, 2);
    EXPECT_EQ(table->rows.at(1).cells.at(0).row_span, 2);
    EXPECT_TRUE(table->rows.at(2).cells.at(0).merged_away);
    const auto words = typeset_words(doc);
    ASSERT_EQ(words.count("Tall"), 1u);
    ASSERT_EQ(words.count("C"), 1u);
}

TEST_F(SlideTables, ThickLinesLieOverTheCellsWithoutGrowingTheRows) {
    // Rows of one 14 pt line apart by that line and the cells' top and
    // bottom margins, under 6 pt lines as without any.
    const std::string thick = R"(<a:lnT w="76200"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnT>)"
                              R"(<a:lnB w="76200"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnB>)";
    std::vector<double> pitch;
    for (const std::string& lines : {std::string(), thick}) {
        std::string rows;
        // The lines are put on both cells of each row, so no cell is left without them to set the
        // height. 76200 / 12700 gives their 6 points.
        for (const char* text : {"One", "Two", "Three"})
            rows += "<a:tr h=\"0\">" + pptx_cell(text, "", lines) + pptx_cell("x", "", lines) + "</a:tr>";
        const auto words = typeset_words(read(pptx_table(40, 40, "<a:tblPr/>", GRID, rows)));
        ASSERT_EQ(words.count("One"), 1u);
        ASSERT_EQ(words.count("Three"), 1u);
        // From "One" to "Three" is two rows, so half the distance is the mean height of a row.
        pitch.push_back((words.find("Three")->second.y0 - words.find("One")->second.y0) / 2);
        EXPECT_NEAR(words.find("One")->second.y0, 40 + 3.6, 1) << lines;
    }
    // 14 * 1.362 = 19.07 points for the line and 2 * 3.6 = 7.2 for the margins make about 26.27.
    EXPECT_NEAR(pitch[0], 14 * 1.362 + 2 * 3.6, 0.5);
    // If the rows made room for their 6 point lines, the second pitch would exceed the first by
    // far more than 0.1.
    EXPECT_NEAR(pitch[1], pitch[0], 0.1);
}

}  // namespace
}  // namespace zk::office
