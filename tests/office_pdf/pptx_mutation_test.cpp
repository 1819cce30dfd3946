// Mutation driver for the slide reader and the typesetter behind it: a
// slide with lists, numbers and a styled table with merged cells, and its
// table styles, mutated under a fixed seed; every mutant is read and laid
// out or refused with a message, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/support/slides.hpp"
#include "tests/office_pdf/mutant_check.hpp"
#include "tests/support/mutation.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

TEST(PptxMutation, EveryMutantIsLaidOutOrRefused) {
    const std::string list =
        R"(<a:p><a:pPr marL="342900" indent="-342900"><a:buFont typeface="Symbol"/><a:buChar char="&#xF0B7;"/></a:pPr><a:r><a:t>one</a:t></a:r></a:p>)"
        R"(<a:p><a:pPr lvl="1"><a:buAutoNum type="romanUcPeriod" startAt="3"/></a:pPr><a:r><a:t>two</a:t></a:r></a:p>)";
    const std::string rows =
        "<a:tr h=\"0\">" + pptx_cell("Wide", R"( gridSpan="2")") + pptx_cell("", R"( hMerge="1")") + "</a:tr>" +
        "<a:tr h=\"254000\">" + pptx_cell("Tall", R"( rowSpan="2")", R"(<a:lnL w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnL>)") +
        pptx_cell("wrapped text in a narrow cell") + "</a:tr>" +
        "<a:tr h=\"0\">" + pptx_cell("", R"( vMerge="1")") + pptx_cell("C") + "</a:tr>";
    const std::string slide =
        pptx_text_box(20, 20, 300, 100, list) +
        pptx_table(20, 150, R"(<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>)",
                   R"(<a:gridCol w="1270000"/><a:gridCol w="1270000"/>)", rows);
    const std::string styles =
        R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:tblStyle styleId="{S}">)"
        R"(<a:wholeTbl><a:tcStyle><a:tcBdr><a:insideH><a:ln w="12700"><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:ln></a:insideH></a:tcBdr></a:tcStyle></a:wholeTbl>)"
        R"(<a:firstRow><a:tcTxStyle b="on"/><a:tcStyle><a:fill><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>)"
        R"(</a:tblStyle></a:tblStyleLst>)";
    const std::string tokens[] = {R"( gridSpan="99999")", R"( rowSpan="-7")", R"( rowSpan="2147483647")", R"( vMerge="1")",
                                  R"( hMerge="1")", "<a:tc>", "</a:tr><a:tr h=\"0\">", R"( startAt="2147483647")",
                                  R"( lvl="-3")", R"( marL="-99999999")", "<a:buAutoNum type=\"alphaUcParenBoth\"/>",
                                  R"(<a:tint val="-5"/>)", R"( w="1e300")", "<a:gridCol w=\"0\"/>"};
    std::mt19937 rng(29);
    int laid_out = 0;
    for (int i = 0; i < 1200; ++i) {
        const bool in_styles = i % 3 == 2;
        auto read = read_pptx(pptx_bytes(in_styles ? slide : mutate(slide, rng, tokens),
                                         in_styles ? mutate(styles, rng, tokens) : styles));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    EXPECT_GT(laid_out, 100);
}

}  // namespace
}  // namespace zk::office
