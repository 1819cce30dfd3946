#pragma once
// Small presentations for the slide reader's tests: one slide of given
// shapes, with an optional master text style and table styles part.
#include <string>

#include <fmt/format.h>

#include "tests/support/zip.hpp"

namespace zk::test {

inline const char* const PPTX_NS =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

inline std::string pptx_xfrm(int x, int y, int w, int h) {
    return fmt::format(R"(<a:xfrm><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)", x * 12700, y * 12700,
                       w * 12700, h * 12700);
}

// A text box at (x, y), w x h points, holding the paragraphs' XML.
inline std::string pptx_text_box(int x, int y, int w, int h, const std::string& paragraphs) {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
                       R"(<p:spPr>{}</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>{}</p:txBody></p:sp>)",
                       pptx_xfrm(x, y, w, h), paragraphs);
}

// A table at (x, y) with column widths in points and the rows' XML.
inline std::string pptx_table(int x, int y, const std::string& table_pr, const std::string& grid, const std::string& rows) {
    return fmt::format(
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="3" name="tbl"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>)"
        R"(<p:xfrm><a:off x="{}" y="{}"/><a:ext cx="1" cy="1"/></p:xfrm><a:graphic>)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>{}<a:tblGrid>{}</a:tblGrid>{}</a:tbl>)"
        R"(</a:graphicData></a:graphic></p:graphicFrame>)",
        x * 12700, y * 12700, table_pr, grid, rows);
}

inline std::string pptx_cell(const std::string& text, const std::string& attrs = "", const std::string& tc_pr = "") {
    return fmt::format(R"(<a:tc{}><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr sz="1400"/><a:t>{}</a:t></a:r></a:p>)"
                       R"(</a:txBody><a:tcPr>{}</a:tcPr></a:tc>)",
                       attrs, text, tc_pr);
}

inline const char* const PPTX_RELS_OPEN =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
inline const char* const PPTX_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The package's root relationships and a presentation of one slide, ppt/slides/slide1.xml.
inline ZipEntries pptx_presentation_entries() {
    const std::string rels_open = PPTX_RELS_OPEN, rel = PPTX_REL;
    return {
        {"_rels/.rels", rels_open + R"(<Relationship Id="r1" Type=")" + rel + R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
        {"ppt/presentation.xml",
         fmt::format(R"(<?xml version="1.0"?><p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rS1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="9144000" cy="5143500"/></p:presentation>)",
                     PPTX_NS)},
        {"ppt/_rels/presentation.xml.rels",
         rels_open + R"(<Relationship Id="rS1" Type=")" + rel + R"(slide" Target="slides/slide1.xml"/></Relationships>)"},
    };
}

// One slide of 720 x 405 pt with the shapes; `table_styles` is ppt/tableStyles.xml.
inline std::string pptx_bytes(const std::string& shapes, const std::string& table_styles = "") {
    ZipEntries entries = pptx_presentation_entries();
    entries.insert(entries.end(), {
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<?xml version="1.0"?><p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/>)"
                     R"(<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     PPTX_NS, shapes)},
    });
    if (!table_styles.empty()) entries.emplace_back("ppt/tableStyles.xml", table_styles);
    return zip_bytes(entries);
}

// The layers behind a slide: backgrounds (<p:bg> elements, or empty) of the
// slide, its layout and its master, shapes on the master, and one picture
// that every part reaches as relationship "rImg".
struct SlideLayers {
    std::string slide_bg, layout_bg, master_bg;
    std::string master_shapes;
    std::string picture;  // PNG bytes, or empty
};

// One slide of 720 x 405 pt over a layout and a master.
inline std::string pptx_layered_bytes(const std::string& shapes, const SlideLayers& layers) {
    const std::string rels_open = PPTX_RELS_OPEN, rel = PPTX_REL;
    const std::string image = R"(<Relationship Id="rImg" Type=")" + rel + R"(image" Target="../media/image1.png"/>)";
    const std::string tree_start = R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";
    auto part = [&](const char* root, const std::string& bg, const std::string& inner) {
        return fmt::format(R"(<?xml version="1.0"?><p:{0} {1}><p:cSld>{2}{3}{4}</p:spTree></p:cSld></p:{0}>)", root,
                           PPTX_NS, bg, tree_start, inner);
    };
    ZipEntries entries = pptx_presentation_entries();
    entries.insert(entries.end(), {
        {"ppt/slides/slide1.xml", part("sld", layers.slide_bg, shapes)},
        {"ppt/slides/_rels/slide1.xml.rels", rels_open + R"(<Relationship Id="rL" Type=")" + rel +
                                                 R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/>)" + image +
                                                 "</Relationships>"},
        {"ppt/slideLayouts/slideLayout1.xml", part("sldLayout", layers.layout_bg, "")},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels_open + R"(<Relationship Id="rM" Type=")" + rel +
                                                             R"(slideMaster" Target="../slideMasters/slideMaster1.xml"/>)" +
                                                             image + "</Relationships>"},
        {"ppt/slideMasters/slideMaster1.xml", part("sldMaster", layers.master_bg, layers.master_shapes)},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels_open + image + "</Relationships>"},
    });
    if (!layers.picture.empty()) entries.emplace_back("ppt/media/image1.png", layers.picture);
    return zip_bytes(entries);
}

}  // namespace zk::test
