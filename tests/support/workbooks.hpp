/*
 * Builds a workbook as a list of ZIP entries from XML text the caller supplies. The part builders
 * wrap fragments into whole documents, WorkbookParts gathers them, and workbook_entries adds the
 * content types and relationships by which a reader finds them; write_workbook then hands the list
 * to write_zip. All text goes in as given, without escaping, so names and fragments must already
 * be fit for the place they land in.
 */
#pragma once
// Small XLSX packages for the spreadsheet and office tests: worksheets,
// a style part and a theme, with the relationships that join them. The
// test links libzip.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zip.hpp"

namespace zk::test {

// A namespace attribute to put inside a start tag; the worksheet, style and workbook roots share
// it.
inline const std::string SHEET_NS = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

struct WorkbookParts {
    // The order sets the numbers: the first sheet becomes sheet1.xml with relationship rId1.
    std::vector<std::pair<std::string, std::string>> sheets;  // name, worksheet XML
    std::string styles;                                        // empty: none
    std::string theme;                                         // empty: none
    std::string defined_names;                                 // <definedName> elements of the workbook
};

// A worksheet: what comes before the cells, the rows, what comes after.
inline std::string worksheet(const std::string& rows, const std::string& before = {}, const std::string& after = {}) {
    // The r prefix is declared here so that `before` and `after` may hold elements with r:id
    // attributes. The schema fixes the order of elements: column widths, for instance, belong in
    // `before` and merged cells in `after`.
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet )" + SHEET_NS +
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" + before +
           "<sheetData>" + rows + "</sheetData>" + after + "</worksheet>";
}

// A style part from its lists (the elements inside each).
inline std::string style_sheet(const std::string& num_fmts, const std::string& fonts, const std::string& fills,
                               const std::string& borders, const std::string& xfs) {
    // Entries refer to each other by position, counted from 0. The one cellStyleXfs entry points
    // at font, fill and border 0, so each of those lists needs at least one element; a cell's
    // style number is a position in `xfs`.
    return R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet )" + SHEET_NS + ">" +
           (num_fmts.empty() ? std::string() : "<numFmts>" + num_fmts + "</numFmts>") + "<fonts>" + fonts +
           "</fonts><fills>" + fills + "</fills><borders>" + borders +
           R"(</borders><cellStyleXfs><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs>)" +
           xfs + R"(</cellXfs><cellStyles><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
}

// A theme whose colour scheme lists dark 1, light 1, dark 2, light 2 and six accents.
inline std::string theme_with_accent(const std::string& accent1) {
    // `accent1` is six hex digits without a leading #, as in the fixed colours beside it.
    std::string colors = R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
                         R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>)"
                         R"(<a:accent1><a:srgbClr val=")" + accent1 + R"("/></a:accent1>)";
    // Accents 2 to 6 are all black, so a reader that picks the wrong accent gets 000000 instead of
    // the colour under test.
    for (int i = 2; i <= 6; ++i) colors += "<a:accent" + std::to_string(i) + R"(><a:srgbClr val="000000"/></a:accent)" + std::to_string(i) + ">";
    return R"(<?xml version="1.0"?><a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements>)"
           R"(<a:clrScheme name="t">)" + colors + "</a:clrScheme></a:themeElements></a:theme>";
}

inline ZipEntries workbook_entries(const WorkbookParts& parts) {
    const std::string R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sheets, rels, types;
    for (size_t i = 0; i < parts.sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // The number n ties a sheet together: the second sheet's r:id is rId2, relationship rId2
        // targets worksheets/sheet2.xml, and the override names /xl/worksheets/sheet2.xml. These
        // must change together.
        sheets += R"(<sheet name=")" + parts.sheets[i].first + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
        rels += R"(<Relationship Id="rId)" + n + R"(" Type=")" + R + R"(/worksheet" Target="worksheets/sheet)" + n + R"(.xml"/>)";
        types += R"(<Override PartName="/xl/worksheets/sheet)" + n +
                 R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    }
    // The letter endings keep these ids apart from the numbered ones. Targets are relative to xl/,
    // where the workbook part lies, so styles.xml means xl/styles.xml.
    if (!parts.styles.empty()) rels += R"(<Relationship Id="rIdS" Type=")" + R + R"(/styles" Target="styles.xml"/>)";
    if (!parts.theme.empty()) rels += R"(<Relationship Id="rIdT" Type=")" + R + R"(/theme" Target="theme/theme1.xml"/>)";
    // A reader starts at _rels/.rels, which leads to xl/workbook.xml; the relationships of that
    // part lead on to the sheets, styles and theme.
    ZipEntries out = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)" +
             types + "</Types>"},
        {"_rels/.rels", R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Id="rId1" Type=")" + R + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook )" + SHEET_NS + R"( xmlns:r=")" + R + R"("><sheets>)" + sheets + "</sheets>" +
                                (parts.defined_names.empty() ? "" : "<definedNames>" + parts.defined_names + "</definedNames>") +
                                "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + rels +
             "</Relationships>"},
    };
    // The same i + 1 as in the loop above, so that each file name matches its relationship target.
    for (size_t i = 0; i < parts.sheets.size(); ++i)
        out.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", parts.sheets[i].second);
    // Added under the same condition as its relationship, so neither appears without the other.
    if (!parts.styles.empty()) out.emplace_back("xl/styles.xml", parts.styles);
    if (!parts.theme.empty()) out.emplace_back("xl/theme/theme1.xml", parts.theme);
    return out;
}

// A libzip failure is recorded as a fatal test failure inside write_zip, but that ends write_zip
// alone: the calling test goes on unless it checks for it.
inline void write_workbook(const std::filesystem::path& path, const WorkbookParts& parts) {
    write_zip(path, workbook_entries(parts));
}

}  // namespace zk::test
