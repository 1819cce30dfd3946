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

// One slide of 720 x 405 pt with the shapes; `table_styles` is ppt/tableStyles.xml.
inline std::string pptx_bytes(const std::string& shapes, const std::string& table_styles = "") {
    const std::string rels_open =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    ZipEntries entries = {
        {"_rels/.rels", rels_open + R"(<Relationship Id="r1" Type=")" + rel + R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
        {"ppt/presentation.xml",
         fmt::format(R"(<?xml version="1.0"?><p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rS1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="9144000" cy="5143500"/></p:presentation>)",
                     PPTX_NS)},
        {"ppt/_rels/presentation.xml.rels",
         rels_open + R"(<Relationship Id="rS1" Type=")" + rel + R"(slide" Target="slides/slide1.xml"/></Relationships>)"},
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<?xml version="1.0"?><p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/>)"
                     R"(<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     PPTX_NS, shapes)},
    };
    if (!table_styles.empty()) entries.emplace_back("ppt/tableStyles.xml", table_styles);
    return zip_bytes(entries);
}

}  // namespace zk::test
