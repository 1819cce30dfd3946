#pragma once
// Document fixtures for the office and engine tests: small DOCX packages,
// PDFs from Ghostscript, their text and pages read back, and the real
// worker program and office suite when they are there.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip.hpp"

namespace zk::test {

namespace fs = std::filesystem;

inline std::string docx_body(const std::string& paragraphs_xml) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           paragraphs_xml + "</w:body></w:document>";
}

inline std::string docx_paragraph(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A small DOCX: the package parts Word needs and one paragraph per text.
inline void write_docx(const fs::path& p, const std::vector<std::string>& texts,
                       std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::string paras;
    for (const auto& t : texts) paras += docx_paragraph(t);
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", docx_body(paras)},
    };
    for (auto& e : extra) entries.push_back(std::move(e));
    write_zip(p, entries);
}

inline fs::path gs_program() { return find_program("gs").value_or("/usr/bin/gs"); }
inline fs::path ffmpeg_program() { return find_program("ffmpeg").value_or("/usr/bin/ffmpeg"); }

// A PDF with one page per text, drawn in Helvetica.
inline void write_pdf(const fs::path& p, const std::vector<std::string>& page_texts) {
    std::string ps = "/Helvetica findfont 24 scalefont setfont";
    for (const auto& t : page_texts) ps += " 72 720 moveto (" + t + ") show showpage";
    auto run = run_program(gs_program(), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                          "-sOutputFile=" + p.string(), "-c", ps});
    ASSERT_EQ(run.code, 0) << run.err;
}

// A PDF with one page and no text: no font dictionary at all.
inline void write_picture_pdf(const fs::path& p) {
    auto run = run_program(gs_program(), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                          "-sOutputFile=" + p.string(), "-c",
                                          "0 0 1 setrgbcolor 72 72 200 200 rectfill showpage"});
    ASSERT_EQ(run.code, 0) << run.err;
}

inline std::string pdf_text(const fs::path& pdf) {
    return run_program("pdftotext", {pdf.string(), "-"}).out;
}

inline int pdf_pages(const fs::path& pdf) {
    const std::string info = run_program("pdfinfo", {pdf.string()}).out;
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

inline std::optional<fs::path> real_worker() {
    const fs::path p = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli";
    if (fs::exists(p)) return p;
    return std::nullopt;
}

inline std::optional<fs::path> real_soffice() {
    for (const char* p : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (fs::exists(p)) return fs::path(p);
    return std::nullopt;
}

}  // namespace zk::test
