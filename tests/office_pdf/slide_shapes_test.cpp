// Slide shapes and fills on the page: freeform paths and preset shapes with
// arcs drawn as their outline (not their box), backgrounds from the slide,
// its layout or its master (colour, gradient, picture, pattern), picture and
// pattern fills of shapes, placeholders placed by the master, and text set
// in its box as the office suites set it: the master's insets and anchor,
// baselines an em below each line's top, labels in their hanging indent.
// Read back from a 72 dpi picture of the page and pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/shape_geometry.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/support/pdf_pages.hpp"
#include "tests/support/png_bytes.hpp"
#include "tests/support/slides.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

const Rgb WHITE{1, 1, 1}, RED{1, 0, 0}, BLUE{0, 0, 1}, GREEN{0, 1, 0};

// A shape at (x, y), w x h points, with the geometry and fill XML.
std::string shape(int x, int y, int w, int h, const std::string& geometry, const std::string& fill) {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>)"
                       R"(<p:spPr>{}{}{}<a:ln><a:noFill/></a:ln></p:spPr></p:sp>)",
                       pptx_xfrm(x, y, w, h), geometry, fill);
}

std::string solid(const char* hex) { return fmt::format(R"(<a:solidFill><a:srgbClr val="{}"/></a:solidFill>)", hex); }

class SlidePage : public TempDirTest {
protected:
    PagePicture draw(const std::string& bytes, std::vector<Warning>* warnings = nullptr) {
        auto read = read_pptx(bytes);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
        if (!read) return {};
        if (warnings) *warnings = read->warnings;
        auto pdf = typeset_pdf(read->doc, TypesetOptions{});
        EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
        if (!pdf) return {};
        write_text(dir / "out.pdf", *pdf);
        return pdf_page_picture(dir / "out.pdf", dir);
    }
};

TEST_F(SlidePage, FreeformPathsAndArcsAreDrawnAsTheirOutline) {
    // A triangle over the top-left half of its box, in a path space of its own.
    const std::string triangle =
        R"(<a:custGeom><a:avLst/><a:gdLst/><a:pathLst><a:path w="100" h="100"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>)"
        R"(<a:lnTo><a:pt x="100" y="0"/></a:lnTo><a:lnTo><a:pt x="0" y="100"/></a:lnTo><a:close/></a:path></a:pathLst></a:custGeom>)";
    // The upper half of a disc: an arc from the left of the circle over its top, with a guide for the radius.
    const std::string half_disc =
        R"(<a:custGeom><a:gdLst><a:gd name="rad" fmla="*/ w 1 2"/></a:gdLst><a:pathLst><a:path>)"
        R"(<a:moveTo><a:pt x="l" y="vc"/></a:moveTo><a:arcTo wR="rad" hR="rad" stAng="cd2" swAng="cd2"/><a:close/></a:path>)"
        R"(</a:pathLst></a:custGeom>)";
    // A quadratic curve bulging up from the bottom edge.
    const std::string hump =
        R"(<a:custGeom><a:pathLst><a:path w="10" h="10"><a:moveTo><a:pt x="0" y="10"/></a:moveTo>)"
        R"(<a:quadBezTo><a:pt x="5" y="-10"/><a:pt x="10" y="10"/></a:quadBezTo><a:close/></a:path></a:pathLst></a:custGeom>)";
    const std::string rounded = R"(<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 50000"/></a:avLst></a:prstGeom>)";
    const std::string pie = R"(<a:prstGeom prst="pie"><a:avLst/></a:prstGeom>)";  // three quarters, open at the top right
    std::vector<Warning> warnings;
    const PagePicture page = draw(pptx_bytes(shape(40, 40, 200, 200, triangle, solid("FF0000")) +
                                             shape(300, 40, 200, 200, half_disc, solid("0000FF")) +
                                             shape(540, 40, 160, 100, hump, solid("00FF00")) +
                                             shape(40, 280, 100, 100, rounded, solid("FF0000")) +
                                             shape(300, 280, 100, 100, pie, solid("0000FF"))),
                                  &warnings);
    EXPECT_TRUE(near_color(page.at(60, 60), RED));
    EXPECT_TRUE(near_color(page.at(220, 220), WHITE)) << "the box's other half stays empty";
    EXPECT_TRUE(near_color(page.at(400, 60), BLUE));
    EXPECT_TRUE(near_color(page.at(400, 139), BLUE));
    EXPECT_TRUE(near_color(page.at(310, 50), WHITE)) << "outside the arc";
    EXPECT_TRUE(near_color(page.at(400, 200), WHITE)) << "below the diameter";
    EXPECT_TRUE(near_color(page.at(620, 110), GREEN));
    EXPECT_TRUE(near_color(page.at(550, 60), WHITE)) << "beside the curve";
    // A rounded rectangle of round ends is a disc: its corners stay empty.
    EXPECT_TRUE(near_color(page.at(90, 330), RED));
    EXPECT_TRUE(near_color(page.at(44, 284), WHITE));
    EXPECT_TRUE(near_color(page.at(325, 355), BLUE));
    EXPECT_TRUE(near_color(page.at(375, 300), WHITE)) << "the pie's open quarter";
    for (const Warning& w : warnings) EXPECT_NE(w.kind, WarningKind::Fallback) << w.description();
}

TEST(ShapeGeometry, ArcsCurveThroughTheirEnds) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<custGeom><pathLst><path w="100" h="50"><moveTo><pt x="0" y="25"/></moveTo>)"
                                R"(<arcTo wR="50" hR="25" stAng="10800000" swAng="10800000"/></path></pathLst></custGeom>)"));
    const auto paths = custom_outline(doc.document_element(), 200, 100);
    ASSERT_EQ(paths.size(), 1u);
    const auto& steps = paths[0].steps;
    ASSERT_EQ(steps.size(), 3u);  // the move and two quarter turns
    EXPECT_NEAR(steps[1].x, 100, 1e-6);
    EXPECT_NEAR(steps[1].y, 0, 1e-6);
    EXPECT_NEAR(steps[2].x, 200, 1e-6);
    EXPECT_NEAR(steps[2].y, 50, 1e-6);
    // Unknown presets fall back; known ones take the file's adjust values over their own.
    EXPECT_FALSE(preset_outline("cloudCallout", pugi::xml_node(), 10, 10).has_value());
    ASSERT_TRUE(doc.load_string(R"(<avLst><gd name="adj" fmla="val 0"/></avLst>)"));
    const auto square = preset_outline("roundRect", doc.document_element(), 10, 10);
    ASSERT_TRUE(square.has_value());
    EXPECT_NEAR(square->at(0).steps.at(0).y, 0, 1e-9);
}

TEST_F(SlidePage, BackgroundsComeFromTheSlideElseTheLayoutElseTheMaster) {
    const std::string picture_bg =
        R"(<p:bg><p:bgPr><a:blipFill><a:blip r:embed="rImg"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></p:bgPr></p:bg>)";
    const std::string green_bg = R"(<p:bg><p:bgPr>)" + solid("00FF00") + "</p:bgPr></p:bg>";
    const std::string white_title = pptx_text_box(
        40, 40, 400, 60, R"(<a:p><a:r><a:rPr sz="3200"><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></a:rPr><a:t>Title</a:t></a:r></a:p>)");
    const std::string photo = png(8, 8, 200, 30, 30);
    const Rgb PHOTO{200 / 255.0, 30 / 255.0, 30 / 255.0};

    // The master's picture shows behind the slide's white title.
    PagePicture page = draw(pptx_layered_bytes(white_title, SlideLayers{{}, {}, picture_bg, {}, photo}));
    EXPECT_TRUE(near_color(page.at(10, 10), PHOTO));
    EXPECT_TRUE(near_color(page.at(700, 390), PHOTO));
    // The layout's own background hides the master's.
    page = draw(pptx_layered_bytes(white_title, SlideLayers{{}, green_bg, picture_bg, {}, photo}));
    EXPECT_TRUE(near_color(page.at(10, 10), GREEN));
    // A gradient from black to white, left to right.
    const std::string gradient = R"(<p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="000000"/></a:gs>)"
                                 R"(<a:gs pos="100000"><a:srgbClr val="FFFFFF"/></a:gs></a:gsLst><a:lin ang="0"/></a:gradFill></p:bgPr></p:bg>)";
    page = draw(pptx_layered_bytes(white_title, SlideLayers{gradient, green_bg, picture_bg, {}, photo}));
    EXPECT_LT(page.at(10, 200).r, 0.1);
    EXPECT_GT(page.at(710, 200).r, 0.9);
    EXPECT_NEAR(page.at(360, 200).r, 0.5, 0.1);
    // A pattern in its two colours.
    const std::string pattern = R"(<p:bg><p:bgPr><a:pattFill prst="dkVert"><a:fgClr><a:srgbClr val="0000FF"/></a:fgClr>)"
                                R"(<a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill></p:bgPr></p:bg>)";
    page = draw(pptx_layered_bytes("", SlideLayers{pattern, {}, {}, {}, {}}));
    int blue = 0, white = 0;
    for (int x = 300; x < 324; ++x) {
        blue += near_color(page.at(x, 300), BLUE, 0.3);
        white += near_color(page.at(x, 300), WHITE, 0.3);
    }
    EXPECT_GT(blue, 4);
    EXPECT_GT(white, 4);
}

TEST_F(SlidePage, ShapesTakePictureAndPatternFills) {
    const std::string box = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
    const std::string picture_fill = R"(<a:blipFill><a:blip r:embed="rImg"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>)";
    const std::string pattern_fill = R"(<a:pattFill prst="pct50"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr>)"
                                     R"(<a:bgClr><a:srgbClr val="0000FF"/></a:bgClr></a:pattFill>)";
    const PagePicture page = draw(pptx_layered_bytes(
        shape(40, 40, 100, 100, box, picture_fill) + shape(200, 40, 100, 100, box, pattern_fill),
        SlideLayers{{}, {}, {}, {}, png(4, 4, 0, 200, 0)}));
    EXPECT_TRUE(near_color(page.at(90, 90), Rgb{0, 200 / 255.0, 0}));
    EXPECT_TRUE(near_color(page.at(30, 30), WHITE));
    // A fine pattern of red and blue: each pixel is one, or a mix, never white.
    const Rgb mixed = page.at(250, 90);
    EXPECT_LT(mixed.g, 0.2);
    EXPECT_GT(mixed.r + mixed.b, 0.8);
}

TEST_F(SlidePage, APlaceholderWithoutAPlaceTakesTheMastersPlace) {
    const std::string master_number =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="4" name="n"/><p:cNvSpPr/><p:nvPr><p:ph type="sldNum" idx="12"/></p:nvPr></p:nvSpPr>)"
        R"(<p:spPr>)" + pptx_xfrm(600, 360, 100, 30) +
        R"(</p:spPr><p:txBody><a:bodyPr/><a:p><a:fld type="slidenum"><a:t>‹#›</a:t></a:fld></a:p></p:txBody></p:sp>)";
    const std::string slide_number =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="4" name="n"/><p:cNvSpPr/><p:nvPr><p:ph type="sldNum" idx="12"/></p:nvPr></p:nvSpPr>)"
        R"(<p:spPr/><p:txBody><a:bodyPr/><a:p><a:fld type="slidenum"><a:rPr sz="1400"/><a:t>‹#›</a:t></a:fld></a:p></p:txBody></p:sp>)";
    draw(pptx_layered_bytes(slide_number, SlideLayers{{}, {}, {}, master_number, {}}));
    const auto words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("1"), 1u);
    EXPECT_NEAR(words.find("1")->second.x0, 607, 3);
    EXPECT_GT(words.find("1")->second.y0, 360);
}

TEST_F(SlidePage, ALineBreakIsAsHighAsItsOwnRun) {
    // A break of 8 pt before 8 pt text, in a box whose text defaults to 18 pt.
    const std::string box = pptx_text_box(
        40, 40, 400, 200,
        R"(<a:p><a:br><a:rPr sz="800"/></a:br><a:r><a:rPr sz="800"/><a:t>Small</a:t></a:r></a:p>)");
    draw(pptx_bytes(box));
    const auto words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("Small"), 1u);
    EXPECT_LT(words.find("Small")->second.y0, 40 + 3.6 + 8 * 1.2 + 4);
}

TEST_F(SlidePage, VerticalTextRunsAlongTheBoxsHeight) {
    // A box 40 pt wide and 300 pt high: its text, set upwards, stays on one line.
    const std::string box =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>)" + pptx_xfrm(100, 50, 40, 300) +
        R"(</p:spPr><p:txBody><a:bodyPr vert="vert270" anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr sz="2000"/><a:t>Upwards words</a:t></a:r></a:p>)"
        R"(</p:txBody></p:sp>)";
    draw(pptx_bytes(box));
    const auto words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("Upwards"), 1u);
    ASSERT_EQ(words.count("words"), 1u);
    const WordBox up = words.find("Upwards")->second, rest = words.find("words")->second;
    EXPECT_GT(up.y1 - up.y0, 2 * (up.x1 - up.x0));
    EXPECT_NEAR(up.x0, rest.x0, 1);     // one line
    EXPECT_GT(up.y0, rest.y1 - 1);      // read upwards: the first word lower
    EXPECT_GT(up.x0, 100);
    EXPECT_LT(up.x1, 140);
}

TEST_F(SlidePage, AWordLongerThanItsBoxRunsPastItUnbroken) {
    draw(pptx_bytes(pptx_text_box(100, 50, 60, 100, R"(<a:p><a:r><a:rPr sz="2000"/><a:t>Unbreakable word</a:t></a:r></a:p>)")));
    const auto words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("Unbreakable"), 1u);
    EXPECT_GT(words.find("word")->second.y0, words.find("Unbreakable")->second.y0 + 10);  // the next line
}

// A text box whose body properties are `body_pr`'s attributes.
std::string text_box(int x, int y, int w, int h, const std::string& body_pr, const std::string& paragraphs) {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
                       R"(<p:spPr>{}</p:spPr><p:txBody><a:bodyPr {}/><a:lstStyle/>{}</p:txBody></p:sp>)",
                       pptx_xfrm(x, y, w, h), body_pr, paragraphs);
}

TEST_F(SlidePage, PlaceholderTextTakesTheMastersInsetsAndAnchor) {
    // The master's body holds its text at the foot of its box, without insets.
    const std::string master_body =
        R"(<p:sp><p:nvSpPr><p:cNvPr id="4" name="b"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr>)"
        R"(<p:spPr>)" + pptx_xfrm(100, 100, 300, 200) +
        R"(</p:spPr><p:txBody><a:bodyPr lIns="0" tIns="0" rIns="0" bIns="0" anchor="b"/><a:p/></p:txBody></p:sp>)";
    auto slide_body = [](const char* body_pr, const char* text) {
        return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="b"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr>)"
                           R"(<p:spPr/><p:txBody><a:bodyPr {}/><a:p><a:r><a:rPr sz="2000"/><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>)",
                           body_pr, text);
    };
    draw(pptx_layered_bytes(slide_body("", "Inherited"), SlideLayers{{}, {}, {}, master_body, {}}));
    auto words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("Inherited"), 1u);
    EXPECT_NEAR(words.find("Inherited")->second.x0, 100, 1);
    EXPECT_GT(words.find("Inherited")->second.y0, 270);
    // The slide's own values win over the master's.
    draw(pptx_layered_bytes(slide_body(R"(lIns="254000" anchor="t")", "Own"), SlideLayers{{}, {}, {}, master_body, {}}));
    words = pdf_words(dir / "out.pdf");
    ASSERT_EQ(words.count("Own"), 1u);
    EXPECT_NEAR(words.find("Own")->second.x0, 120, 1);
    EXPECT_LT(words.find("Own")->second.y0, 110);
}

TEST_F(SlidePage, BaselinesLieAnEmBelowTheirLinesTopWhateverTheFont) {
    // Two lines of 40 pt capitals from the top of each box: lines 48 pt
    // apart, each baseline 40 pt below its line's top, in fonts whose own
    // ascents differ.
    auto lines = [](const char* family) {
        const std::string run = fmt::format(R"(<a:r><a:rPr sz="4000"><a:latin typeface="{}"/></a:rPr><a:t>HHH</a:t></a:r>)", family);
        return "<a:p>" + run + "</a:p><a:p>" + run + "</a:p>";
    };
    const std::string flush = R"(lIns="0" tIns="0" rIns="0" bIns="0" anchor="t")";
    const PagePicture page = draw(pptx_bytes(text_box(40, 50, 200, 200, flush, lines("Noto Sans")) +
                                             text_box(300, 50, 200, 200, flush, lines("DejaVu Sans"))));
    // The lowest row with ink under the first letters, between two heights.
    auto foot = [&](int x0, int from, int to) {
        int last = -1;
        for (int y = from; y < to; ++y)
            for (int x = x0; x < x0 + 20; ++x)
                if (page.at(x, y).r < 0.5) last = y;
        return last;
    };
    for (int x0 : {45, 305}) {
        EXPECT_NEAR(foot(x0, 50, 97), 89, 1) << x0;
        EXPECT_NEAR(foot(x0, 100, 145), 137, 1) << x0;
    }
}

TEST_F(SlidePage, TextStartsAtItsIndentWheneverItsLabelFitsBeforeIt) {
    // Numbers 8 to 10 in a 21 pt hanging indent: "8." and "9." fit it, "10." does not
    // and pushes its line on; the same text after each still lays out apart.
    auto item = [](const char* start) {
        return fmt::format(R"(<a:p><a:pPr marL="266700" indent="-266700"><a:buAutoNum type="arabicPeriod"{}/></a:pPr>)"
                           R"(<a:r><a:rPr sz="2000"/><a:t>Same</a:t></a:r></a:p>)",
                           start);
    };
    draw(pptx_bytes(text_box(40, 40, 400, 200, R"(lIns="0" tIns="0")", item(R"( startAt="8")") + item("") + item(""))));
    const auto words = pdf_words(dir / "out.pdf");
    std::vector<WordBox> same;
    for (auto [it, end] = words.equal_range("Same"); it != end; ++it) same.push_back(it->second);
    ASSERT_EQ(same.size(), 3u);
    std::sort(same.begin(), same.end(), [](const WordBox& a, const WordBox& b) { return a.y0 < b.y0; });
    EXPECT_NEAR(same[0].x0, 61, 0.5);
    EXPECT_NEAR(same[1].x0, 61, 0.5);
    ASSERT_EQ(words.count("10."), 1u);
    EXPECT_GT(same[2].x0, words.find("10.")->second.x1 + 3);
}

}  // namespace
}  // namespace zk::office
