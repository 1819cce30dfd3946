// Mutation driver for the DOCX reader and the typesetter behind it: the
// document and styles parts of a document with merged cells, cell and
// paragraph lines and lists, and of one with sections, columns, fields,
// notes and anchored boxes, mutated under a fixed seed; every mutant is
// read and laid out or refused with a message, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/office_pdf/docx_fixture.hpp"
#include "tests/office_pdf/mutant_check.hpp"
#include "tests/support/mutation.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

TEST(DocxMutation, EveryMutantIsLaidOutOrRefused) {
    const std::string restart = R"(<w:vMerge w:val="restart"/>)", cont = R"(<w:vMerge/>)";
    const std::string rows =
        "<w:tr>" + cell(para("A"), restart) + cell(para("B"), R"(<w:tcBorders><w:top w:val="nil"/></w:tcBorders>)") + "</w:tr>" +
        "<w:tr>" + cell("<w:p/>", cont) + cell(para("C"), R"(<w:shd w:fill="FF0000"/>)") + "</w:tr>" +
        R"(<w:tr><w:trPr><w:gridBefore w:val="1"/></w:trPr>)" + cell(para("D"), restart) + "</w:tr>";
    const std::string body = styled("Title", "Title") + styled("one", "ListBullet") + styled("two", "ListBullet") +
                             table(R"(<w:tblStyle w:val="TableGrid"/>)", 2, rows) + para("end");
    const std::string styles = default_styles();
    const std::string tokens[] = {cont, restart, R"(<w:gridSpan w:val="9"/>)", R"(<w:gridBefore w:val="3"/>)",
                                  "<w:tc>", "</w:tr><w:tr>", R"( w:sz="99999")", "<w:contextualSpacing/>",
                                  R"(<w:pStyle w:val="ListBullet"/>)", R"(<w:basedOn w:val="TableGrid"/>)",
                                  R"(<w:pBdr><w:top w:val="single" w:space="-5"/></w:pBdr>)", R"( w:line="-240")"};
    std::mt19937 rng(29);
    int laid_out = 0;
    for (int i = 0; i < 2000; ++i) {
        const bool in_styles = i % 3 == 2;
        const std::string doc = in_styles ? body : mutate(body, rng, tokens);
        const std::string sty = in_styles ? mutate(styles, rng, tokens) : styles;
        auto read = read_docx(docx_bytes(doc, sty));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    EXPECT_GT(laid_out, 60);
}

// Sections with headers, first pages and columns, fields, notes and anchored boxes.
TEST(DocxMutation, PageFurnitureNotesAndFramesAreLaidOutOrRefused) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    auto part = [](const char* root, const std::string& inner) {
        return std::string("<?xml version=\"1.0\"?><w:") + root + " " + W_NS + ">" + inner + "</w:" + root + ">";
    };
    const std::string field = R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> NUMPAGES </w:instrText></w:r>)"
                              R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>9</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)";
    const std::string frame =
        R"(<w:r><w:drawing><wp:anchor xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
        R"(<wp:positionH relativeFrom="margin"><wp:align>center</wp:align></wp:positionH><wp:positionV relativeFrom="paragraph">)"
        R"(<wp:posOffset>12700</wp:posOffset></wp:positionV><wp:extent cx="914400" cy="457200"/><wp:wrapTopAndBottom/>)"
        R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
        R"(<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:txbx><w:txbxContent>)" +
        para("boxed") + R"(</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>)";
    const std::string body =
        "<w:p><w:r><w:t>text</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>" + frame + field + "</w:p>" +
        R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="h1"/><w:headerReference w:type="first" r:id="h1"/>)"
        R"(<w:titlePg/><w:cols w:num="2" w:space="720"/></w:sectPr></w:pPr></w:p>)" +
        R"(<w:p><w:r><w:br w:type="column"/><w:t>right</w:t></w:r><w:r><w:endnoteReference w:id="1"/></w:r></w:p>)" +
        R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" + para("last") +
        R"(<w:sectPr><w:type w:val="continuous"/><w:cols w:num="3" w:equalWidth="0"><w:col w:w="2000" w:space="200"/>)"
        R"(<w:col w:w="3000"/></w:cols></w:sectPr>)";
    const DocxParts parts{
        R"(<Relationship Id="h1" Type=")" + rel + R"(header" Target="header1.xml"/>)"
        R"(<Relationship Id="fn" Type=")" + rel + R"(footnotes" Target="footnotes.xml"/>)"
        R"(<Relationship Id="en" Type=")" + rel + R"(endnotes" Target="endnotes.xml"/>)",
        {{"word/header1.xml", part("hdr", "<w:p><w:r><w:t>Page </w:t></w:r>" + field + "</w:p>")},
         {"word/footnotes.xml", part("footnotes", R"(<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/><w:t>note</w:t></w:r></w:p></w:footnote>)")},
         {"word/endnotes.xml", part("endnotes", R"(<w:endnote w:id="1"><w:p><w:r><w:endnoteRef/><w:t>end</w:t></w:r></w:p></w:endnote>)")}}};
    const std::string tokens[] = {R"(<w:footnoteReference w:id="1"/>)", R"(<w:footnoteReference w:id="99"/>)",
                                  R"(<w:br w:type="column"/>)", R"(<w:br w:type="page"/>)", R"( w:num="99")", R"( w:num="-2")",
                                  R"( w:w="-5000")", "<w:titlePg/>", R"(<w:col w:w="0"/>)", " SECTIONPAGES ", " PAGE ",
                                  R"(<wp:align>right</wp:align>)", R"(<wp:posOffset>-99999999999</wp:posOffset>)",
                                  R"( cx="-1")", R"( relativeFrom="page")", "<w:sectPr/>", R"( w:type="first")"};
    std::mt19937 rng(40);
    int laid_out = 0;
    for (int i = 0; i < 1500; ++i) {
        auto read = read_docx(docx_bytes(mutate(body, rng, tokens), default_styles(), 0, parts));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    EXPECT_GT(laid_out, 60);
}

// Framed paragraphs, rows of set heights that split or may not at a page's
// end below a repeated header, right-to-left runs in their own fonts, and a
// paragraph that holds only a page break.
TEST(DocxMutation, FramesSplitRowsAndRightToLeftRunsAreLaidOutOrRefused) {
    const std::string framed = R"(<w:framePr w:w="2400" w:h="600" w:hRule="exact" w:hAnchor="page" w:vAnchor="page" w:x="1200" w:y="1200"/>)";
    const std::string rtl = R"(<w:r><w:rPr><w:rFonts w:cs="Arial"/><w:rtl/><w:szCs w:val="28"/></w:rPr><w:t>שלום עולם مرحبا</w:t></w:r>)";
    std::string rows = R"(<w:tr><w:trPr><w:tblHeader/></w:trPr>)" + cell(para("Head")) + cell(para("Er")) + "</w:tr>";
    for (int r = 0; r < 24; ++r) {
        const std::string props = r % 3 == 0 ? R"(<w:trPr><w:cantSplit/></w:trPr>)"
                                  : r % 3 == 1 ? R"(<w:trPr><w:trHeight w:val="600" w:hRule="exact"/></w:trPr>)"
                                               : R"(<w:trPr><w:trHeight w:val="300"/></w:trPr>)";
        std::string tall;
        for (int k = 0; k < 4; ++k) tall += para("a line of a cell that goes on long enough to wrap in its column");
        rows += "<w:tr>" + props + cell(tall) + cell("<w:p><w:pPr><w:bidi/></w:pPr>" + rtl + "</w:p>") + "</w:tr>";
    }
    const std::string body = para("one", framed) + para("two", framed) + para("three", R"(<w:framePr w:xAlign="center" w:yAlign="bottom"/>)") +
                             table(R"(<w:tblStyle w:val="TableGrid"/>)", 2, rows) +
                             R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" + "<w:p><w:pPr><w:bidi/></w:pPr>" + rtl + "</w:p>";
    const std::string tokens[] = {framed, R"(<w:framePr w:w="-5" w:h="99999999" w:hRule="exact"/>)", R"( w:xAlign="right")",
                                  R"( w:vAnchor="margin")", "<w:cantSplit/>", R"(<w:cantSplit w:val="0"/>)",
                                  R"(<w:trHeight w:val="-400" w:hRule="exact"/>)", R"(<w:trHeight w:val="99999"/>)",
                                  "<w:tblHeader/>", rtl, R"(<w:rFonts w:cstheme="minorBidi"/>)", R"(<w:szCs w:val="-3"/>)",
                                  R"(<w:br w:type="page"/>)", "<w:bidi/>", "\u05E9\u0644"};
    std::mt19937 rng(77);
    int laid_out = 0;
    for (int i = 0; i < 600; ++i) {
        auto read = read_docx(docx_bytes(mutate(body, rng, tokens), default_styles()));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    EXPECT_GT(laid_out, 60);
}

}  // namespace
}  // namespace zk::office
