// Mutation driver for the slide reader and the typesetter behind it: a
// slide with lists, numbers and a styled table with merged cells, and its
// table styles; and shapes with outlines (guides, arcs, curves) and fills
// over backgrounds; mutated under a fixed seed; every mutant is read and
// laid out or refused with a message, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/support/png_bytes.hpp"
#include "tests/support/slides.hpp"
#include "tests/office_pdf/mutant_check.hpp"
#include "tests/support/mutation.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

// Each test starts from well-formed markup and a list of awkward fragments, and gives both to
// mutate with one seeded generator. The loop counter shares out the work: every third round
// mutates the side part (table styles or slide background), the others the slide itself. The
// packed result goes through read_pptx to check_mutant, which asks for layout on even rounds. The
// count of finished PDFs must pass a floor at the end, so a run whose mutants nearly all fail
// early does not pass idly.
TEST(PptxMutation, EveryMutantIsLaidOutOrRefused) {
    // One paragraph has a private-use symbol bullet hanging by 27 points (342900 / 12700), the
    // other an automatic number one level down that starts at 3.
    const std::string list =
        R"(<a:p><a:pPr marL="342900" indent="-342900"><a:buFont typeface="Symbol"/><a:buChar char="&#xF0B7;"/></a:pPr><a:r><a:t>one</a:t></a:r></a:p>)"
        R"(<a:p><a:pPr lvl="1"><a:buAutoNum type="romanUcPeriod" startAt="3"/></a:pPr><a:r><a:t>two</a:t></a:r></a:p>)";
    // Spans and merge marks agree with the two-column grid here: gridSpan with its hMerge partner,
    // rowSpan with the vMerge cell under it. Mutations break that agreement.
    const std::string rows =
        "<a:tr h=\"0\">" + pptx_cell("Wide", R"( gridSpan="2")") + pptx_cell("", R"( hMerge="1")") + "</a:tr>" +
        "<a:tr h=\"254000\">" + pptx_cell("Tall", R"( rowSpan="2")", R"(<a:lnL w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnL>)") +
        pptx_cell("wrapped text in a narrow cell") + "</a:tr>" +
        "<a:tr h=\"0\">" + pptx_cell("", R"( vMerge="1")") + pptx_cell("C") + "</a:tr>";
    const std::string slide =
        pptx_text_box(20, 20, 300, 100, list) +
        pptx_table(20, 150, R"(<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>)",
                   R"(<a:gridCol w="1270000"/><a:gridCol w="1270000"/>)", rows);
    // The styleId must equal the tableStyleId in the slide's tblPr, or mutating these definitions
    // would exercise little.
    const std::string styles =
        R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:tblStyle styleId="{S}">)"
        R"(<a:wholeTbl><a:tcStyle><a:tcBdr><a:insideH><a:ln w="12700"><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:ln></a:insideH></a:tcBdr></a:tcStyle></a:wholeTbl>)"
        R"(<a:firstRow><a:tcTxStyle b="on"/><a:tcStyle><a:fill><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>)"
        R"(</a:tblStyle></a:tblStyleLst>)";
    // Among these are spans that are negative, wider than the grid or at the largest 32-bit int,
    // where adding one overflows, and a width of 1e300, which a double holds but no integer type
    // does.
    const std::string tokens[] = {R"( gridSpan="99999")", R"( rowSpan="-7")", R"( rowSpan="2147483647")", R"( vMerge="1")",
                                  R"( hMerge="1")", "<a:tc>", "</a:tr><a:tr h=\"0\">", R"( startAt="2147483647")",
                                  R"( lvl="-3")", R"( marL="-99999999")", "<a:buAutoNum type=\"alphaUcParenBoth\"/>",
                                  R"(<a:tint val="-5"/>)", R"( w="1e300")", "<a:gridCol w=\"0\"/>"};
    std::mt19937 rng(29);
    int laid_out = 0;
    for (int i = 0; i < 1200; ++i) {
        const bool in_styles = i % 3 == 2;
        // One of the two arguments calls mutate in a round, so the unspecified evaluation order of
        // arguments cannot change what is drawn from rng.
        auto read = read_pptx(pptx_bytes(in_styles ? slide : mutate(slide, rng, tokens),
                                         in_styles ? mutate(styles, rng, tokens) : styles));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    // 600 rounds ask for layout, 200 of them with mutated styles (i % 6 == 2).
    EXPECT_GT(laid_out, 100);
}

// Shapes with outlines and fills over backgrounds of the slide and its master.
TEST(PptxMutation, ShapesFillsAndBackgroundsAreLaidOutOrRefused) {
    // Guides build on earlier ones, so their order matters: for a shape 200 wide and 100 high, r2
    // = 200 * 20000 / 100000 = 40, and q pins that between 0 and hd2 = 50, giving 40 for both arc
    // radii.
    const std::string freeform =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="f"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)" + pptx_xfrm(20, 20, 200, 100) +
        R"(<a:custGeom><a:avLst><a:gd name="adj" fmla="val 20000"/></a:avLst><a:gdLst><a:gd name="r2" fmla="*/ w adj 100000"/>)"
        R"(<a:gd name="q" fmla="pin 0 r2 hd2"/><a:gd name="t2" fmla="at2 w h"/></a:gdLst><a:pathLst><a:path w="100" h="50">)"
        R"(<a:moveTo><a:pt x="0" y="25"/></a:moveTo><a:arcTo wR="q" hR="q" stAng="cd2" swAng="t2"/>)"
        R"(<a:cubicBezTo><a:pt x="10" y="0"/><a:pt x="90" y="50"/><a:pt x="100" y="25"/></a:cubicBezTo>)"
        R"(<a:quadBezTo><a:pt x="50" y="-20"/><a:pt x="0" y="25"/></a:quadBezTo><a:close/></a:path></a:pathLst></a:custGeom>)"
        R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:gs>)"
        R"(<a:gs pos="100000"><a:schemeClr val="accent1"/></a:gs></a:gsLst><a:lin ang="5400000"/></a:gradFill></p:spPr></p:sp>)";
    const std::string preset =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="6" name="p"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)" + pptx_xfrm(240, 20, 100, 100) +
        R"(<a:xfrm flipH="1"/><a:prstGeom prst="blockArc"><a:avLst><a:gd name="adj1" fmla="val 10800000"/><a:gd name="adj3" fmla="val 25000"/>)"
        R"(</a:avLst></a:prstGeom><a:pattFill prst="dkDnDiag"><a:fgClr><a:srgbClr val="000000"/></a:fgClr><a:bgClr><a:srgbClr val="FFFFFF"/>)"
        R"(</a:bgClr></a:pattFill><a:ln w="12700"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln></p:spPr></p:sp>)";
    const std::string picture =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="7" name="b"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)" + pptx_xfrm(360, 20, 100, 100) +
        R"(<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rImg"/><a:tile/></a:blipFill></p:spPr></p:sp>)";
    const std::string slide = freeform + preset + picture;
    const std::string background =
        R"(<p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="000000"/></a:gs><a:gs pos="100000">)"
        R"(<a:srgbClr val="FFFFFF"/></a:gs></a:gsLst><a:path path="circle"/></a:gradFill></p:bgPr></p:bg>)";
    const std::string master_bg = R"(<p:bg><p:bgPr><a:blipFill><a:blip r:embed="rImg"/><a:stretch/></a:blipFill></p:bgPr></p:bg>)";
    // Several tokens aim at the arithmetic: a guide dividing by zero, a root of -4, a radius of
    // 1e308, points at nan and inf. Others name a shape, a pattern or a relationship that does not
    // exist.
    const std::string tokens[] = {R"( fmla="*/ w 1 0")", R"( swAng="99999999999")", R"( wR="-5")", R"( w="0")",
                                  R"(<a:arcTo wR="1e308" hR="0" stAng="-1" swAng="21600000"/>)", R"( prst="donut")",
                                  R"( prst="unknownShape")", R"(<a:gd name="x" fmla="sqrt -4"/>)", "<a:close/>",
                                  R"(<a:moveTo><a:pt x="nan" y="inf"/></a:moveTo>)", R"( pos="-100000")", R"( ang="-1")",
                                  R"(<a:pattFill prst="nothing"/>)", R"(<a:blip r:embed="missing"/>)", "<a:gsLst/>",
                                  R"(<a:gd name="adj" fmla="val 99999999"/>)", R"( flipV="1")", "<a:noFill/>"};
    std::mt19937 rng(40);
    int laid_out = 0;
    const std::string photo = png(4, 4, 10, 200, 30);
    // The unmutated slide must first give one frame for each of its three shapes; otherwise a slip
    // in the markup above could leave the loop mutating shapes the reader drops anyway.
    auto whole = read_pptx(pptx_layered_bytes(slide, SlideLayers{background, {}, master_bg, {}, photo}));
    ASSERT_TRUE(whole) << whole.error().message();
    ASSERT_EQ(whole->doc.pages.at(0).frames.size(), 3u);
    for (int i = 0; i < 3000; ++i) {
        const bool in_background = i % 3 == 2;
        auto read = read_pptx(pptx_layered_bytes(in_background ? slide : mutate(slide, rng, tokens),
                                                 SlideLayers{in_background ? mutate(background, rng, tokens) : background,
                                                             {}, master_bg, {}, photo}));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    // The floor is low against the 1500 rounds that ask for layout, as many mutants may rightly be
    // refused.
    EXPECT_GT(laid_out, 80);
}

}  // namespace
}  // namespace zk::office
