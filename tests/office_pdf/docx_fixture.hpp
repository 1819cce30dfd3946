#pragma once
// Small DOCX packages for the reader and typesetter tests: a body and the
// styles part, with the relationships that join them.
#include <string>

#include "tests/support/zip.hpp"

namespace zk::test {

inline const std::string W_NS = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// A style sheet with python-docx's defaults: 10 pt after and 1.15 lines by
// default, a "TableGrid" style with no space after, single lines and thin
// black rules, a "ListBullet" style with contextual spacing, a "Caption"
// style of its own spacing and a "Title" style with a rule below.
inline std::string default_styles(const std::string& more = {}) {
    return R"(<?xml version="1.0"?><w:styles )" + W_NS + R"(>)"
           R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault>)"
           R"(<w:pPrDefault><w:pPr><w:spacing w:after="200" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
           R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="ListBullet"><w:basedOn w:val="Normal"/><w:pPr><w:contextualSpacing/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Caption"><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="120"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Title"><w:basedOn w:val="Normal"/><w:pPr>)"
           R"(<w:pBdr><w:bottom w:val="single" w:sz="8" w:space="4" w:color="4F81BD"/></w:pBdr>)"
           R"(<w:spacing w:after="300" w:line="240" w:lineRule="auto"/><w:contextualSpacing/></w:pPr></w:style>)"
           R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:tblPr><w:tblCellMar>)"
           R"(<w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
           R"(<w:style w:type="table" w:styleId="TableGrid"><w:basedOn w:val="TableNormal"/>)"
           R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:tblPr><w:tblBorders>)"
           R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
           R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
           R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
           R"(</w:tblBorders></w:tblPr></w:style>)" +
           more + "</w:styles>";
}

// Parts beside the body: relationships of word/document.xml and the parts they name.
struct DocxParts {
    std::string rels;
    ZipEntries parts;
};

// `compat_mode`: the layout version word/settings.xml asks for; 0 for no settings part.
inline std::string docx_bytes(const std::string& body, const std::string& styles = default_styles(),
                              int compat_mode = 0, const DocxParts& more = {}) {
    const std::string settings_rel =
        compat_mode ? R"(<Relationship Id="r2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
                    : "";
    ZipEntries entries = {
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)" +
             settings_rel + more.rels + "</Relationships>"},
        {"word/styles.xml", styles},
        {"word/settings.xml", R"(<?xml version="1.0"?><w:settings )" + W_NS + R"(><w:compat><w:compatSetting w:name="compatibilityMode" w:val=")" +
                                  std::to_string(compat_mode) + R"("/></w:compat></w:settings>)"},
        {"word/document.xml", R"(<?xml version="1.0"?><w:document )" + W_NS +
                                  R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)" + body +
                                  "</w:body></w:document>"},
    };
    entries.insert(entries.end(), more.parts.begin(), more.parts.end());
    return zip_bytes(entries);
}

// A paragraph of one run; `ppr` goes inside its w:pPr.
inline std::string para(const std::string& text, const std::string& ppr = {}) {
    return "<w:p>" + (ppr.empty() ? std::string() : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r></w:p>";
}

inline std::string styled(const std::string& text, const std::string& style) {
    return para(text, R"(<w:pStyle w:val=")" + style + R"("/>)");
}

// A cell: `tcpr` goes inside its w:tcPr, then its paragraphs.
inline std::string cell(const std::string& paragraphs, const std::string& tcpr = {}) {
    return "<w:tc>" + (tcpr.empty() ? std::string() : "<w:tcPr>" + tcpr + "</w:tcPr>") + paragraphs + "</w:tc>";
}

inline std::string table(const std::string& tblpr, int cols, const std::string& rows) {
    std::string grid;
    for (int i = 0; i < cols; ++i) grid += R"(<w:gridCol w:w="2000"/>)";
    return "<w:tbl><w:tblPr>" + tblpr + "</w:tblPr><w:tblGrid>" + grid + "</w:tblGrid>" + rows + "</w:tbl>";
}

}  // namespace zk::test
