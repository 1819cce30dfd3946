#pragma once
// Helpers shared by the office and engine tests: a fresh folder per test,
// programs run without a shell, small ZIP packages, PDFs from Ghostscript,
// fake worker and LibreOffice scripts, and a look at /proc for leftovers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

namespace fs = std::filesystem;

// An executable /bin/sh script.
inline fs::path write_script(const fs::path& p, const std::string& body) {
    return write_executable(p, "#!/bin/sh\n" + body);
}

struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a program (absolute path or a name in PATH) to its end.
inline ProgramRun run_program(const fs::path& program, std::vector<std::string> args) {
    ProcessSpec launch;
    launch.program = program;
    launch.args = std::move(args);
    CaptureOptions options;
    options.timeout = std::chrono::seconds(120);
    auto run = run_capture(launch, options);
    if (!run || run->end != CaptureEnd::Exited) return {};
    return {run->status.signal == 0 ? run->status.code : -1, run->out, run->err};
}

// A ZIP package with the entries in the given order.
inline void write_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// One entry of a ZIP package, or nothing.
inline std::optional<std::string> zip_entry(const fs::path& p, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    if (!z) return std::nullopt;
    std::optional<std::string> out;
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
            std::string data(st.size, '\0');
            if (zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = data;
            zip_fclose(f);
        }
    }
    zip_discard(z);
    return out;
}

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

inline fs::path gs_program() { return find_in_path("gs").value_or("/usr/bin/gs"); }
inline fs::path ffmpeg_program() { return find_in_path("ffmpeg").value_or("/usr/bin/ffmpeg"); }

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

// The pids of processes whose command line mentions `marker`.
inline std::vector<int> processes_mentioning(const std::string& marker, const std::string& name = "") {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_text(entry.path() / "cmdline");
        if (cmdline.find(marker) == std::string::npos) continue;
        if (!name.empty()) {
            std::string comm = read_text(entry.path() / "comm");
            if (comm.find(name) == std::string::npos && cmdline.find(name) == std::string::npos) continue;
        }
        // A zombie waiting for its parent is gone for our purposes.
        const std::string stat = read_text(entry.path() / "stat");
        const auto paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
        pids.push_back(std::stoi(pid));
    }
    return pids;
}

// Waits up to `timeout` for a process mentioning `marker` to appear.
inline bool wait_for_process(const std::string& marker, const std::string& name, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (!processes_mentioning(marker, name).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether every process mentioning `marker` is gone within `timeout`: a
// killed process takes a moment to finish exiting.
inline bool processes_gone(const std::string& marker, const std::string& name = "",
                           std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (processes_mentioning(marker, name).empty()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
