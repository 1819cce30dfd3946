#pragma once
// Shared helpers of the document tests: outside programs started without a
// shell, and small fixture builders.
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

namespace fs = std::filesystem;

// Standard output of a program that must succeed, or "<failed>"; its
// complaints are dropped.
inline std::string run_output(const std::vector<std::string>& args) {
    auto r = run(args, ErrTo::Null);
    return r.code == 0 ? r.out : "<failed>";
}

// Runs a program for its files and exit status only.
inline int run_quiet(const std::vector<std::string>& args) {
    return run(args, {ErrTo::Null, false}).code;
}

// A package holding one XML part, as DOCX and ODT readers expect.
inline std::string package_with(const std::string& entry, const std::string& xml) {
    return write_zip_package({{entry, xml}}, false).value();
}

inline std::string docx_with_body(const std::string& body) {
    return package_with("word/document.xml",
                        "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" + body +
                            "</w:body></w:document>");
}

inline std::string odt_with(const std::string& styles, const std::string& body) {
    return package_with("content.xml",
                        "<office:document-content xmlns:office=\"o\" xmlns:style=\"s\" xmlns:text=\"t\" "
                        "xmlns:table=\"tb\" xmlns:fo=\"f\"><office:automatic-styles>" +
                            styles + "</office:automatic-styles><office:body><office:text>" + body +
                            "</office:text></office:body></office:document-content>");
}

// Compact text form of a document for table-driven comparisons:
// H2[..] P[..] L-[..] L1[..] T[[a{2}|][c|d]] (a spans two columns, covering
// the empty cell after it); runs as text, *bold*, _italic_, ~both~.
inline std::string runs_form(const Runs& runs) {
    std::string out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i) out += ",";
        const auto& r = runs[i];
        std::string t = r.text;
        for (std::size_t p; (p = t.find('\n')) != std::string::npos;) t.replace(p, 1, "\\n");
        for (std::size_t p; (p = t.find('\t')) != std::string::npos;) t.replace(p, 1, "\\t");
        const char* m = r.bold && r.italic ? "~" : r.bold ? "*" : r.italic ? "_" : "";
        out += m + t + m;
    }
    return out;
}

inline std::string doc_form(const Document& doc) {
    std::string out;
    for (const auto& b : doc.blocks) {
        if (!out.empty()) out += " ";
        if (const auto* h = std::get_if<Heading>(&b)) out += "H" + std::to_string(h->level) + "[" + runs_form(h->runs) + "]";
        else if (const auto* p = std::get_if<Paragraph>(&b)) out += "P[" + runs_form(p->runs) + "]";
        else if (const auto* l = std::get_if<ListItem>(&b)) out += std::string(l->ordered ? "L1" : "L-") + "[" + runs_form(l->runs) + "]";
        else if (const auto* t = std::get_if<Table>(&b)) {
            out += "T[";
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                const auto& row = t->rows[r];
                std::vector<std::size_t> spans = row_spans(*t, r);
                out += "[";
                for (std::size_t c = 0; c < row.size(); ++c) {
                    out += (c ? "|" : "") + runs_form(row[c]);
                    if (spans[c] > 1) out += "{" + std::to_string(spans[c]) + "}";  // a cell taking several columns
                }
                out += "]";
            }
            out += "]";
        }
    }
    return out;
}

}  // namespace zk::test
