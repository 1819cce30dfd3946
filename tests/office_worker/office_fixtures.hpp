/*
 * Builds DOCX and PPTX packages in memory as strings of XML and hands them, part by part, to
 * write_zip. The small builders return fragments, which the two writers wrap in a document or
 * slide root and tie together through relationship ids. Those ids are plain text repeated in the
 * content and in the .rels parts, so both places must change together. Text is pasted in without
 * escaping, so callers pass XML-ready strings. The worker tests compare exact words, page sizes
 * and left-out counts with what is written here, and the mutation test takes both packages as
 * seeds, so a change here can shift expectations there.
 */
#pragma once
// Small office packages for the tests of the office converter: a two-page
// DOCX with a header, a footer, a picture and parts it does not draw, and a
// two-slide PPTX, written with libzip; pictures are PNGs made with zlib.
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/png_bytes.hpp"
#include "tests/support/slides.hpp"
#include "tests/support/zip.hpp"

namespace zk::test {

namespace fs = std::filesystem;

// The adjacent literals join into one attribute list, and the space that ends each piece but the
// last keeps the attributes apart. The list goes inside a root tag, as in <w:document {}>. The
// prefixes c and m are not declared here, so the chart and the equation in write_docx declare
// their own.
inline constexpr const char* W_NS =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

// One paragraph with one run. The text element has no xml:space="preserve", so spaces at its ends
// may be lost; the footer in write_docx writes its own run for that reason, to keep the space
// after "Page".
inline std::string para(std::string_view text) { return fmt::format("<w:p><w:r><w:t>{}</w:t></w:r></w:p>", text); }

// The extent is in EMU, 914400 to the inch, so whatever is inside gets a frame of 72 x 72 pt, even
// the picture of 96 x 48 pixels. The uri tells a reader what kind of content follows and has to
// agree with inner.
inline std::string drawing(std::string_view uri, std::string_view inner) {
    return fmt::format(
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><a:graphic>)"
        R"(<a:graphicData uri="{}">{}</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)",
        uri, inner);
}

// A Letter-size DOCX of two pages with a header, a page-numbered footer, a
// PNG picture, and three things the worker does not draw: a chart, an EMF
// picture and an equation.
inline void write_docx(const fs::path& path) {
    // The chart, the EMF picture and the equation stand in the order in which the debug test
    // expects their lines, and together they make its "left-out: 3". The page break puts the Omega
    // paragraph on page two. The section properties close the body and are in twips, 20 to the
    // point: 12240 / 20 = 612 and 15840 / 20 = 792 pt, with margins of 72 pt.
    const std::string body =
        para("Alpha first paragraph") +
        drawing("http://schemas.openxmlformats.org/drawingml/2006/picture",
                R"(<pic:pic><pic:blipFill><a:blip r:embed="rPng"/></pic:blipFill></pic:pic>)") +
        drawing("http://schemas.openxmlformats.org/drawingml/2006/chart", R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rChart"/>)") +
        drawing("http://schemas.openxmlformats.org/drawingml/2006/picture",
                R"(<pic:pic><pic:blipFill><a:blip r:embed="rEmf"/></pic:blipFill></pic:pic>)") +
        R"(<w:p><m:oMath xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"><m:r><m:t>x</m:t></m:r></m:oMath></w:p>)"
        R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" + para("Omega closing paragraph") +
        R"(<w:sectPr><w:headerReference w:type="default" r:id="rHead"/><w:footerReference w:type="default" r:id="rFoot"/>)"
        R"(<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:bottom="1440" w:left="1440" w:right="1440" w:header="720" w:footer="720"/></w:sectPr>)";
    // Targets are relative to the folder of the part that owns them, so media/image1.png means
    // word/media/image1.png. The Override gives the main content type that the worker quotes when
    // the file is renamed to .pptx or .xlsx. The footer's PAGE field stores "1" as its result, yet
    // the tests look for "Page 2" on the second page, so the number has to be computed. The EMF
    // bytes are built with an explicit length of 8, since a string made from the bare literal
    // would end at its first zero byte.
    write_zip(path, {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
         R"(<Default Extension="emf" ContentType="image/x-emf"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rHead" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"
         R"(<Relationship Id="rFoot" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
         R"(<Relationship Id="rPng" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
         R"(<Relationship Id="rEmf" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image2.emf"/>)"
         R"(<Relationship Id="rChart" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="charts/chart1.xml"/></Relationships>)"},
        {"word/document.xml", fmt::format(R"(<?xml version="1.0"?><w:document {}><w:body>{}</w:body></w:document>)", W_NS, body)},
        {"word/header1.xml", fmt::format(R"(<?xml version="1.0"?><w:hdr {}>{}</w:hdr>)", W_NS, para("Header Text"))},
        {"word/footer1.xml",
         fmt::format(R"(<?xml version="1.0"?><w:ftr {}><w:p><w:r><w:t xml:space="preserve">Page </w:t></w:r>)"
                     R"(<w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>)",
                     W_NS)},
        {"word/media/image1.png", png(96, 48, 0, 128, 255)},
        {"word/media/image2.emf", std::string("\x01\x00\x00\x00\x6c\x00\x00\x00", 8) + std::string(100, '\0')},
        {"word/charts/chart1.xml",
         R"(<?xml version="1.0"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"/>)"},
    });
}

// The id serves for the name too and should be unique within the slide. An empty ph gives a plain
// text box instead of a placeholder. The font size is in hundredths of a point, so 2400 is 24 pt.
inline std::string text_shape(int id, std::string_view ph, std::string_view box, std::string_view text) {
    return fmt::format(
        R"(<p:sp><p:nvSpPr><p:cNvPr id="{}" name="s{}"/><p:cNvSpPr/><p:nvPr>{}</p:nvPr></p:nvSpPr>)"
        R"(<p:spPr>{}<a:prstGeom prst="rect"/></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz="2400"/><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>)",
        id, id, ph, box, text);
}

// Any n other than 1 gets the title "Slide Two Title", while the box text shows n itself. The
// mutation test inserts nested groups before the first "<p:sp>", so that exact text must stay in
// the result: without it, find gives npos and replace throws.
inline std::string slide(int n) {
    const std::string shapes =
        text_shape(2, R"(<p:ph type="title"/>)", pptx_xfrm(40, 20, 640, 60), fmt::format("Slide {} Title", n == 1 ? "One" : "Two")) +
        text_shape(3, "", pptx_xfrm(40, 100, 300, 80), fmt::format("Box text of slide {}", n)) +
        fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="4" name="rect"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>{})"
                    R"(<a:prstGeom prst="ellipse"/><a:solidFill><a:srgbClr val="FF8000"/></a:solidFill></p:spPr></p:sp>)",
                    pptx_xfrm(400, 120, 200, 120)) +
        fmt::format(R"(<p:pic><p:nvPicPr><p:cNvPr id="5" name="pic"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
                    R"(<p:blipFill><a:blip r:embed="rImg"/></p:blipFill><p:spPr>{}</p:spPr></p:pic>)",
                    pptx_xfrm(40, 220, 160, 80));
    // The shape tree is itself a group, so its own properties come first and take id 1; the shapes
    // follow with ids 2 to 5.
    return fmt::format(R"(<?xml version="1.0"?><p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>)"
                       R"(<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                       PPTX_NS, shapes);
}

// Two 16:9 slides (720 x 405 pt), each with a title, a text box, a filled
// shape and a PNG picture.
inline void write_pptx(const fs::path& path, const std::string& first_slide = {}) {
    // Both slides use this same part. From ppt/slides, the target leads up to
    // ppt/media/image1.png, so one picture serves both. It is written for a caller's first_slide
    // as well, which may refer to rImg or leave it unused.
    const std::string slide_rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/></Relationships>)";
    // The slide size is in EMU, 12700 to the point: 9144000 / 12700 = 720 and 5143500 / 12700 =
    // 405. Slides follow the order of sldIdLst, not their file names. A non-empty first_slide
    // replaces the whole of slide1.xml, root element included, and an empty one means slide(1);
    // the second slide stays the same either way.
    write_zip(path, {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
        {"ppt/presentation.xml",
         fmt::format(R"(<?xml version="1.0"?><p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rS1"/>)"
                     R"(<p:sldId id="257" r:id="rS2"/></p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/></p:presentation>)",
                     PPTX_NS)},
        {"ppt/_rels/presentation.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rS1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/>)"
         R"(<Relationship Id="rS2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide2.xml"/></Relationships>)"},
        {"ppt/slides/slide1.xml", first_slide.empty() ? slide(1) : first_slide},
        {"ppt/slides/slide2.xml", slide(2)},
        {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
        {"ppt/slides/_rels/slide2.xml.rels", slide_rels},
        {"ppt/media/image1.png", png(64, 32, 0, 160, 0)},
    });
}

}  // namespace zk::test
