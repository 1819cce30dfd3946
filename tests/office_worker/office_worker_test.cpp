// The office worker run as the document converter runs it: a child process
// with arguments, report lines on standard output and exit codes. Documents
// come from small packages written here and from an office suite's exports.
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/support/process.hpp"
#include "tests/office_worker/office_fixtures.hpp"
#include "tests/support/workbooks.hpp"
#include "tests/support/zip.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

const fs::path WORKER = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli";
const std::string USAGE = "usage: --office-worker <input> <output> [characters]\n";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool have(const char* program) { return ::access(program, X_OK) == 0; }

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs a program without a shell, in the folder `scratch`. `debug`: the value of the worker's debug
// variable, which is otherwise taken out of the environment.
// `extra_env`: more NAME=VALUE entries.
Outcome run(const std::vector<std::string>& argv, const fs::path& scratch,
            std::optional<std::string> debug = std::nullopt, std::chrono::seconds limit = std::chrono::seconds(60),
            const std::vector<std::string>& extra_env = {}) {
    test::StartOptions opt;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("ZENTARUKO_OFFICE_DEBUG=")) opt.env.emplace_back(*e);
    if (debug) opt.env.push_back("ZENTARUKO_OFFICE_DEBUG=" + *debug);
    opt.env.insert(opt.env.end(), extra_env.begin(), extra_env.end());
    opt.out = scratch / "run.out";
    opt.err = scratch / "run.err";
    opt.cwd = scratch;
    Outcome o;
    o.code = test::wait_or_kill(test::start_program(argv, opt), std::chrono::steady_clock::now() + limit);
    o.out = slurp(opt.out);
    o.err = slurp(opt.err);
    return o;
}

Outcome worker(std::vector<std::string> args, const fs::path& scratch, std::optional<std::string> debug = std::nullopt,
               const std::vector<std::string>& extra_env = {}) {
    args.insert(args.begin(), {WORKER.string(), "--office-worker"});
    return run(args, scratch, std::move(debug), std::chrono::seconds(60), extra_env);
}

// --- fixtures written here -------------------------------------------------

using test::write_zip;

using test::drawing;
using test::PPTX_NS;
using test::para;
using test::png;
using test::slide;
using test::text_shape;
using test::W_NS;
using test::write_docx;
using test::write_pptx;
using test::pptx_xfrm;

// --- reading the PDFs back ----------------------------------------------------

struct PageSize {
    double w = 0, h = 0;
};

std::vector<PageSize> page_sizes(const fs::path& pdf, const fs::path& scratch) {
    const Outcome o = run({"/usr/bin/pdfinfo", "-f", "1", "-l", "1000", pdf.string()}, scratch);
    std::vector<PageSize> sizes;
    static const std::regex line(R"(Page\s+\d+ size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(o.out.begin(), o.out.end(), line), end; it != end; ++it)
        sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return sizes;
}

void expect_pages(const fs::path& pdf, const fs::path& scratch, size_t count, PageSize size) {
    const auto sizes = page_sizes(pdf, scratch);
    EXPECT_EQ(sizes.size(), count);
    for (const PageSize& s : sizes) {
        EXPECT_NEAR(s.w, size.w, 0.5);
        EXPECT_NEAR(s.h, size.h, 0.5);
    }
}

std::string page_text(const fs::path& pdf, const fs::path& scratch, int page) {
    const std::string n = std::to_string(page);
    return run({"/usr/bin/pdftotext", "-f", n, "-l", n, pdf.string(), "-"}, scratch).out;
}

// Every word is found, each after the one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
    size_t at = 0;
    for (const auto& w : words) {
        const size_t found = text.find(w, at);
        EXPECT_NE(found, std::string::npos) << "\"" << w << "\" not found in order in:\n" << text;
        if (found != std::string::npos) at = found + w.size();
    }
}

struct Glyph {
    double x = 0, y = 0;
    std::string text;
};

// The words pdftotext places on the pages, with their boxes.
std::vector<Glyph> boxes(const fs::path& pdf, const fs::path& scratch) {
    const Outcome o = run({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"}, scratch);
    std::vector<Glyph> out;
    static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    for (std::sregex_iterator it(o.out.begin(), o.out.end(), word), end; it != end; ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return out;
}

// The characters of a UTF-8 text, last first.
std::string reversed(std::string_view text) {
    std::vector<std::string_view> chars;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        chars.push_back(text.substr(i, n));
        i += n;
    }
    std::string out;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
    return out;
}

// The line that holds a piece containing `probe`, read from right to left:
// each piece's characters stand from left to right on the page.
std::string right_to_left(const std::vector<Glyph>& all, std::string_view probe) {
    const auto hit = std::find_if(all.begin(), all.end(), [&](const Glyph& g) { return g.text.find(probe) != std::string::npos; });
    if (hit == all.end()) return {};
    std::vector<Glyph> line;
    for (const Glyph& g : all)
        if (std::abs(g.y - hit->y) < 2) line.push_back(g);
    std::sort(line.begin(), line.end(), [](const Glyph& a, const Glyph& b) { return a.x > b.x; });
    std::string out;
    for (const Glyph& g : line) out += reversed(g.text);
    return out;
}

// With ZK_OFFICE_PAGES set, the first page of a result is kept there as a
// picture for a person to look at.
void keep_first_page(const fs::path& pdf, const std::string& name, const fs::path& scratch) {
    const char* keep = std::getenv("ZK_OFFICE_PAGES");
    if (!keep || !*keep) return;
    fs::create_directories(keep);
    run({"/usr/bin/pdftoppm", "-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf.string(),
         (fs::path(keep) / name).string()},
        scratch);
}

bool font_covers(const fs::path& scratch, char32_t c) {
    return !run({"/usr/bin/fc-list", fmt::format(":charset={:x}", static_cast<unsigned>(c)), "family"}, scratch).out.empty();
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(WORKER)) << WORKER;
        std::string tmpl = (fs::temp_directory_path() / "zk-office-worker-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(WorkerTest, ArgumentsNamesAndExitCodes) {
    write_docx(dir_ / "source.docx");
    const std::string docx = slurp(dir_ / "source.docx");
    for (const char* name : {"report.DOCX", "report.doc", "report.XLSM", "docx", ".docx", "report.", "report.\xff"})
        spit(dir_ / name, docx);
    fs::create_directories(dir_ / "out");
    const std::string in = (dir_ / "report.DOCX").string();
    const std::string out = (dir_ / "out" / "result.pdf").string();

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string out;  // standard output
    };
    const std::vector<Case> cases = {
        {{}, 2, USAGE, ""},
        {{in}, 2, USAGE, ""},
        {{in, out}, 0, "", "left-out: 3\n"},
        {{in, out, ""}, 0, "", "left-out: 3\n"},
        {{in, out, "", "a fourth", "a fifth"}, 0, "", "left-out: 3\n"},
        {{(dir_ / "report.doc").string(), out}, 1, "unsupported file format: doc\n", ""},
        {{(dir_ / "report.XLSM").string(), out}, 1, "unsupported file format: XLSM\n", ""},
        {{(dir_ / "docx").string(), out}, 1, "unsupported file format: no file extension\n", ""},
        {{(dir_ / ".docx").string(), out}, 1, "unsupported file format: no file extension\n", ""},
        {{(dir_ / "report.").string(), out}, 1, "unsupported file format: \n", ""},
        {{(dir_ / "report.\xff").string(), out}, 1, "unsupported file format: no file extension\n", ""},
        {{(dir_ / "missing.docx").string(), out}, 1, "I/O error: No such file or directory\n", ""},
        {{in, (dir_ / "no-folder" / "result.pdf").string()}, 1, "No such file or directory\n", ""},
    };
    for (const Case& c : cases) {
        fs::remove(out);
        const Outcome o = worker(c.args, dir_);
        const std::string shown = c.args.empty() ? "(none)" : c.args.front() + " ... (" + std::to_string(c.args.size()) + ")";
        EXPECT_EQ(o.code, c.code) << shown;
        EXPECT_EQ(o.err, c.err) << shown;
        EXPECT_EQ(o.out, c.out) << shown;
        EXPECT_EQ(fs::exists(out), c.code == 0) << shown;
        if (c.code == 0) {
            EXPECT_EQ(slurp(out).substr(0, 5), "%PDF-") << shown;
        }
    }
    // Names starting with "-" are paths like any other.
    spit(dir_ / "-x.docx", docx);
    const Outcome dash = worker({"-x.docx", "-y.pdf"}, dir_);
    EXPECT_EQ(dash.code, 0) << dash.err;
    EXPECT_TRUE(fs::exists(dir_ / "-y.pdf"));
    // A link at the output is not followed: what it points to stays as it is.
    spit(dir_ / "target.txt", "keep me");
    fs::create_symlink(dir_ / "target.txt", dir_ / "link.pdf");
    const Outcome link = worker({in, (dir_ / "link.pdf").string()}, dir_);
    EXPECT_EQ(link.code, 1);
    EXPECT_EQ(link.err, "Too many levels of symbolic links\n");
    EXPECT_EQ(link.out, "");
    EXPECT_EQ(slurp(dir_ / "target.txt"), "keep me");
    // Nor is the input overwritten when it is named as the output.
    const Outcome same = worker({in, in}, dir_);
    EXPECT_EQ(same.code, 1);
    EXPECT_EQ(same.err, "the output is the input file\n");
    // The input is never changed.
    EXPECT_EQ(slurp(in), docx);
}

TEST_F(WorkerTest, TheConverterModuleIsFoundBesideTheProgramFile) {
    write_docx(dir_ / "in.docx");
    const std::vector<std::string> args = {"--office-worker", (dir_ / "in.docx").string(), (dir_ / "out.pdf").string()};
    // Started through a link in another folder: the module beside the real file is used.
    fs::create_symlink(WORKER, dir_ / "linked");
    std::vector<std::string> linked = {(dir_ / "linked").string()};
    linked.insert(linked.end(), args.begin(), args.end());
    const Outcome ok = run(linked, dir_);
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir_ / "out.pdf"));
    // A copy of the program alone: a clear failure, no output.
    fs::remove(dir_ / "out.pdf");
    fs::create_directories(dir_ / "alone");
    fs::copy_file(WORKER, dir_ / "alone" / "zentaruko-cli");
    std::vector<std::string> alone = {(dir_ / "alone" / "zentaruko-cli").string()};
    alone.insert(alone.end(), args.begin(), args.end());
    const Outcome missing = run(alone, dir_);
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.starts_with("the office worker could not be loaded: ")) << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
}

TEST_F(WorkerTest, BrokenPackagesFailWithTheirMessage) {
    // A compound file whose directory names an encrypted package, and one that
    // does not: an old binary document given an OOXML name.
    const std::string cfb = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
    const std::string ole = cfb + std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32) + std::string(480, '\0');
    for (const char* name : {"locked.docx", "locked.xlsx", "locked.pptx"}) spit(dir_ / name, ole);
    spit(dir_ / "old.docx", cfb + std::string("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24) + std::string(488, '\0'));
    spit(dir_ / "junk.pptx", "this is not a package");
    write_zip(dir_ / "empty.docx", {{"readme.txt", "nothing"}});
    const fs::path out = dir_ / "out.pdf";

    Outcome o;
    for (const char* name : {"locked.docx", "locked.xlsx", "locked.pptx"}) {
        o = worker({(dir_ / name).string(), out.string()}, dir_);
        EXPECT_EQ(o.code, 1) << name;
        EXPECT_EQ(o.err, "file is encrypted/password-protected and cannot be converted\n") << name;
    }
    spit(dir_ / "junk.xlsx", "this is not a workbook");
    for (const char* name : {"junk.pptx", "junk.xlsx", "empty.docx", "old.docx"}) {
        o = worker({(dir_ / name).string(), out.string()}, dir_);
        EXPECT_EQ(o.code, 1) << name;
        EXPECT_TRUE(o.err.starts_with("parse error: ")) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(WorkerTest, DeepNestingFailsWithAClearError) {
    constexpr int DEEP = 6000;
    std::string tables, boxes, groups;
    for (int i = 0; i < DEEP; ++i) tables += "<w:tbl><w:tr><w:tc>";
    for (int i = 0; i < DEEP; ++i) tables += "<w:p/></w:tc></w:tr></w:tbl>";
    for (int i = 0; i < DEEP; ++i) boxes += "<w:p><w:r><w:txbxContent>";
    for (int i = 0; i < DEEP; ++i) boxes += "</w:txbxContent></w:r></w:p>";
    for (int i = 0; i < DEEP; ++i) groups += "<p:grpSp><p:grpSpPr/>";
    for (int i = 0; i < DEEP; ++i) groups += "</p:grpSp>";
    const auto body = [](const std::string& inner) {
        return fmt::format("<w:document {}><w:body>{}</w:body></w:document>", W_NS, inner);
    };
    write_zip(dir_ / "tables.docx", {{"word/document.xml", body(tables)}});
    write_zip(dir_ / "boxes.docx", {{"word/document.xml", body(boxes)}});
    write_pptx(dir_ / "groups.pptx",
               fmt::format(R"(<?xml version="1.0"?><p:sld {}><p:cSld><p:spTree>{}</p:spTree></p:cSld></p:sld>)", PPTX_NS, groups));
    const fs::path out = dir_ / "out.pdf";
    for (const char* name : {"tables.docx", "boxes.docx", "groups.pptx"}) {
        const Outcome o = worker({(dir_ / name).string(), out.string()}, dir_);
        EXPECT_EQ(o.code, 1) << name << o.err;
        EXPECT_TRUE(o.err.starts_with("parse error: ")) << o.err;
        EXPECT_NE(o.err.find("nested deeper than 256"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(WorkerTest, UnusablePageSizesFallBackToTheDefault) {
    const std::string words = para("Some words on the page");
    const char* sections[] = {
        R"(<w:pgSz w:w="0" w:h="0"/><w:pgMar w:top="0" w:bottom="0" w:left="0" w:right="0"/>)",
        R"(<w:pgSz w:w="nan" w:h="NaN"/>)",
        R"(<w:pgSz w:w="1e300" w:h="1e300"/>)",
        R"(<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1e9" w:bottom="0" w:left="nan" w:right="0"/>)",
    };
    const fs::path in = dir_ / "odd.docx", pdf = dir_ / "odd.pdf";
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        SCOPED_TRACE(sections[i]);
        fs::remove(pdf);
        write_zip(in, {{"word/document.xml",
                        fmt::format("<w:document {}><w:body>{}<w:sectPr>{}</w:sectPr></w:body></w:document>", W_NS, words,
                                    sections[i])}});
        const Outcome o = worker({in.string(), pdf.string()}, dir_);
        ASSERT_EQ(o.code, 0) << o.err;
        expect_pages(pdf, dir_, 1, i == 3 ? PageSize{612, 792} : PageSize{595.28, 841.89});
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", pdf.string()}, dir_).code, 0);
        expect_in_order(page_text(pdf, dir_, 1), {"Some words on the page"});
    }
    const std::string slide_sizes[] = {R"(cx="0" cy="0")", R"(cx="nan" cy="inf")", R"(cx="1e300" cy="5")"};
    for (const auto& size : slide_sizes) {
        fs::remove(pdf);
        write_zip(dir_ / "odd.pptx",
                  {{"ppt/presentation.xml",
                    fmt::format(R"(<p:presentation {}><p:sldSz {}/></p:presentation>)", PPTX_NS, size)}});
        const Outcome o = worker({(dir_ / "odd.pptx").string(), pdf.string()}, dir_, "");
        ASSERT_EQ(o.code, 0) << size << o.err;
        expect_pages(pdf, dir_, 1, {720, 540});
    }
}

TEST_F(WorkerTest, TallRowsAndLongWordsAreShownWhole) {
    std::string cell;
    for (int i = 1; i <= 120; ++i) cell += para(fmt::format("Line{:03}", i));
    const std::string word(300000, 'x');
    write_zip(dir_ / "tall.docx",
              {{"word/document.xml",
                fmt::format("<w:document {}><w:body><w:tbl><w:tr><w:tc>{}</w:tc></w:tr></w:tbl>{}</w:body></w:document>",
                            W_NS, cell, para(word))}});
    const fs::path pdf = dir_ / "tall.pdf";
    const Outcome o = worker({(dir_ / "tall.docx").string(), pdf.string()}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string text = run({"/usr/bin/pdftotext", pdf.string(), "-"}, dir_).out;
    for (int i = 1; i <= 120; ++i) EXPECT_NE(text.find(fmt::format("Line{:03}", i)), std::string::npos) << i;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), static_cast<std::ptrdiff_t>(word.size()));
}

// A plain one-line cell is set without a full layout, an underlined one
// with it: the same text lands at the same place in both, whatever the
// alignment, and a row keeps its height.
TEST_F(WorkerTest, PlainAndStyledCellsSetTheirTextAlike) {
    const std::vector<std::string> texts = {"AVATAR To Wa", "1234.50", "fi ffl (x) [y] {z}", "W", "Total: 99%"};
    const std::vector<std::string> aligns = {"left", "center", "right"};
    auto cell = [](const std::string& text, const std::string& jc, bool underline) {
        return fmt::format(R"(<w:tc><w:p><w:pPr><w:jc w:val="{}"/></w:pPr><w:r>{}<w:t>{}</w:t></w:r></w:p></w:tc>)", jc,
                           underline ? R"(<w:rPr><w:u w:val="single"/></w:rPr>)" : "", text);
    };
    std::string rows;
    for (const std::string& text : texts)
        for (bool underline : {false, true}) {
            rows += "<w:tr>";
            for (const std::string& jc : aligns) rows += cell(text, jc, underline);
            rows += "</w:tr>";
        }
    write_zip(dir_ / "cells.docx",
              {{"word/document.xml",
                fmt::format(R"(<w:document {}><w:body><w:tbl><w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/>)"
                            R"(<w:gridCol w:w="3000"/></w:tblGrid>{}</w:tbl></w:body></w:document>)",
                            W_NS, rows)}});
    const fs::path pdf = dir_ / "cells.pdf";
    const Outcome o = worker({(dir_ / "cells.docx").string(), pdf.string()}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<Glyph> words = boxes(pdf, dir_);
    // Words in the order drawn: row by row, cell by cell.
    std::vector<std::vector<Glyph>> per_row;
    for (const Glyph& g : words) {
        if (per_row.empty() || std::abs(g.y - per_row.back().front().y) > 1) per_row.emplace_back();
        per_row.back().push_back(g);
    }
    ASSERT_EQ(per_row.size(), 2 * texts.size());
    const double row_height = per_row[1].front().y - per_row[0].front().y;
    for (size_t r = 0; r + 1 < per_row.size(); r += 2) {
        const auto& plain = per_row[r];
        const auto& styled = per_row[r + 1];
        ASSERT_EQ(plain.size(), styled.size()) << texts[r / 2];
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i].text, styled[i].text);
            // A table's plain lines of one baseline are written as one string, each
            // placed to a thousandth of an em (0.011 pt at 11 pt) from the one before.
            EXPECT_NEAR(plain[i].x, styled[i].x, 6e-3) << texts[r / 2] << " word " << i;
        }
        // The page's coordinates are written to 1/256 pt.
        EXPECT_NEAR(styled.front().y - plain.front().y, row_height, 0.01) << texts[r / 2];
        if (r + 2 < per_row.size()) EXPECT_NEAR(per_row[r + 2].front().y - styled.front().y, row_height, 0.01);
    }
}

TEST_F(WorkerTest, PipesAndDevicesAreRefused) {
    write_docx(dir_ / "letter.docx");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.docx").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero.docx");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> cases = {
        {(dir_ / "pipe.docx").string(), (dir_ / "a.pdf").string()},
        {(dir_ / "zero.docx").string(), (dir_ / "b.pdf").string()},
        {(dir_ / "letter.docx").string(), (dir_ / "pipe.pdf").string()},
        {(dir_ / "letter.docx").string(), "/dev/null"},
    };
    for (const auto& args : cases) {
        const Outcome o = worker(args, dir_);
        EXPECT_EQ(o.code, 1) << args[0] << " " << args[1] << ": " << o.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "a.pdf"));
    EXPECT_FALSE(fs::exists(dir_ / "b.pdf"));
}

TEST_F(WorkerTest, PackageKindMustMatchTheExtension) {
    write_docx(dir_ / "letter.docx");
    const fs::path out = dir_ / "out.pdf";
    for (const char* ext : {"pptx", "xlsx"}) {
        const fs::path renamed = dir_ / fmt::format("letter.{}", ext);
        fs::copy_file(dir_ / "letter.docx", renamed);
        const Outcome o = worker({renamed.string(), out.string()}, dir_);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, fmt::format("parse error: the package's content type "
                                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml "
                                     "does not match the .{} extension\n",
                                     ext));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(WorkerTest, DocxWithHeaderFooterPageSizeAndLeftOutParts) {
    write_docx(dir_ / "letter.docx");
    const fs::path pdf = dir_ / "letter.pdf";
    const Outcome o = worker({(dir_ / "letter.docx").string(), pdf.string()}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "left-out: 3\n");
    EXPECT_EQ(o.err, "");

    expect_pages(pdf, dir_, 2, {612, 792});
    expect_in_order(page_text(pdf, dir_, 1), {"Header Text", "Alpha first paragraph", "Page 1"});
    expect_in_order(page_text(pdf, dir_, 2), {"Header Text", "Omega closing paragraph", "Page 2"});
    keep_first_page(pdf, "docx-written", dir_);
}

TEST_F(WorkerTest, EachSectionKeepsItsOwnPageSize) {
    // A portrait Letter section, then a landscape A5 one.
    const std::string body =
        R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:pPr><w:r><w:t>Portrait part</w:t></w:r></w:p>)" +
        para("Landscape part") + R"(<w:sectPr><w:pgSz w:w="11906" w:h="8391" w:orient="landscape"/></w:sectPr>)";
    write_zip(dir_ / "sections.docx",
              {{"word/document.xml",
                fmt::format(R"(<?xml version="1.0"?><w:document {}><w:body>{}</w:body></w:document>)", W_NS, body)}});
    const fs::path pdf = dir_ / "sections.pdf";
    const Outcome o = worker({(dir_ / "sections.docx").string(), pdf.string()}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    const auto sizes = page_sizes(pdf, dir_);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].w, 612, 0.5);
    EXPECT_NEAR(sizes[0].h, 792, 0.5);
    EXPECT_NEAR(sizes[1].w, 595.3, 0.5);
    EXPECT_NEAR(sizes[1].h, 419.55, 0.5);
    expect_in_order(page_text(pdf, dir_, 1), {"Portrait part"});
    expect_in_order(page_text(pdf, dir_, 2), {"Landscape part"});
}

TEST_F(WorkerTest, DebugLinesGoToStandardErrorOnly) {
    write_docx(dir_ / "letter.docx");
    for (const std::string value : {"", "1"}) {
        const Outcome o = worker({(dir_ / "letter.docx").string(), (dir_ / "out.pdf").string()}, dir_, value);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, "left-out: 3\n");
        EXPECT_EQ(o.err,
                  "DEBUG [word/document.xml] unsupported element: chart\n"
                  "DEBUG [word/document.xml] unsupported element: picture word/media/image2.emf\n"
                  "DEBUG [word/document.xml] unsupported element: equation\n");
    }
    // Debug lines come before the error line, which is the last.
    const Outcome bad = worker({(dir_ / "letter.docx").string(), (dir_ / "none" / "x.pdf").string()}, dir_, "");
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.ends_with("equation\nNo such file or directory\n")) << bad.err;
    EXPECT_EQ(bad.out, "");
}

TEST_F(WorkerTest, XlsxShowsFormatsAndReportsFormulasWithoutResults) {
    const std::string styles = test::style_sheet(
        R"(<numFmt numFmtId="164" formatCode="0.0%"/><numFmt numFmtId="165" formatCode="hh:mm"/>)",
        R"(<font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font>)",
        R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)", "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="164" fontId="1" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0"/><xf numFmtId="3" fontId="0" fillId="0" borderId="0"/>)");
    const std::string sheet = test::worksheet(
        R"(<row r="1"><c r="A1" s="1"><v>0.256</v></c><c r="B1" s="2"><v>0.5416</v></c><c r="C1" s="3"><v>1234567</v></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><f>A1*2</f></c><c r="B2"><f>NOW()</f></c></row>)");
    test::write_workbook(dir_ / "book.xlsx", test::WorkbookParts{{{"Budget", sheet}}, styles, {}});
    const fs::path pdf = dir_ / "book.pdf";
    const Outcome o = worker({(dir_ / "book.xlsx").string(), pdf.string()}, dir_, "");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "DEBUG [Budget] partial rendering of formulas: 1 cell was saved without its result and is left empty\n");
    // The formula in the common subset is evaluated and shown in its format.
    expect_in_order(page_text(pdf, dir_, 1), {"25.6%", "51.2%", "12:59", "1,234,567"});
}

TEST_F(WorkerTest, CharactersWithoutAFontAreReported) {
    write_docx(dir_ / "letter.docx");
    const std::string in = (dir_ / "letter.docx").string(), out = (dir_ / "out.pdf").string();
    // U+0378 is unassigned: no font has it. Repeats are listed again.
    ASSERT_FALSE(font_covers(dir_, 0x378));
    Outcome o = worker({in, out, "a\u0378б\u0378ש"}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "no-font: \u0378\u0378\nleft-out: 3\n");

    // Bytes that are not UTF-8 are checked as U+FFFD, which the fonts have.
    o = worker({in, out, "ab\xff"}, dir_);
    EXPECT_EQ(o.out, "left-out: 3\n");
}

// The environment of a computer without a single font of its own.
std::vector<std::string> no_system_fonts(const fs::path& dir) {
    spit(dir / "fonts.conf", fmt::format(R"(<?xml version="1.0"?><fontconfig><cachedir>{}</cachedir></fontconfig>)",
                                         (dir / "cache").string()));
    fs::create_directories(dir / "tmp");
    return {"FONTCONFIG_FILE=" + (dir / "fonts.conf").string(), "TMPDIR=" + (dir / "tmp").string()};
}

TEST_F(WorkerTest, EmojiWithoutAnEmojiFont) {
    write_docx(dir_ / "letter.docx");
    const Outcome o = worker({(dir_ / "letter.docx").string(), (dir_ / "out.pdf").string(), "aб😀"}, dir_,
                             std::nullopt, no_system_fonts(dir_));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "no-font: 😀\nleft-out: 3\n");
}

TEST_F(WorkerTest, BuiltInFontsDrawWhenTheSystemHasNone) {
    const std::vector<std::string> env = no_system_fonts(dir_);
    write_zip(dir_ / "scripts.docx",
              {{"word/document.xml",
                fmt::format(R"(<?xml version="1.0"?><w:document {}><w:body>{}{}{}</w:body></w:document>)", W_NS,
                            para("Latin words"), para("Հայերեն ქართული"), para("שלום"))}});
    const fs::path pdf = dir_ / "scripts.pdf";
    const Outcome o = worker({(dir_ / "scripts.docx").string(), pdf.string(), "aՀ中"}, dir_, std::nullopt, env);
    ASSERT_EQ(o.code, 0) << o.err;
    // Chinese is in none of the built-in fonts.
    EXPECT_EQ(o.out, "no-font: 中\n");
    expect_in_order(page_text(pdf, dir_, 1), {"Latin words", "Հայերեն ქართული", "שלום"});
    const std::string fonts = run({"/usr/bin/pdffonts", pdf.string()}, dir_).out;
    for (const char* name : {"NotoSans-Regular", "NotoSansArmenian-Regular", "NotoSansGeorgian-Regular", "NotoSansHebrew-Regular"})
        EXPECT_NE(fonts.find(name), std::string::npos) << name << " in\n" << fonts;
    // The fonts are never laid out as files: a killed worker leaves nothing.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(WorkerTest, PptxSlidesBecomeOnePageEach) {
    write_pptx(dir_ / "deck.pptx");
    const fs::path pdf = dir_ / "deck.pdf";
    const Outcome o = worker({(dir_ / "deck.pptx").string(), pdf.string(), "Sa"}, dir_, "");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    expect_pages(pdf, dir_, 2, {720, 405});
    expect_in_order(page_text(pdf, dir_, 1), {"Slide One Title", "Box text of slide 1"});
    expect_in_order(page_text(pdf, dir_, 2), {"Slide Two Title", "Box text of slide 2"});
    keep_first_page(pdf, "pptx-written", dir_);
}

// --- documents exported by an office suite ----------------------------------

const char* HTML = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Report</title></head><body>
<h1>Quarterly Report</h1>
<p>First paragraph with <b>bold</b> and <i>italic</i> words.</p>
<ul><li>Apple item</li><li>Banana item</li></ul>
<ol><li>Step one</li><li>Step two</li></ol>
<table border="1"><tr><th>Name</th><th>Value</th></tr><tr><td>Alpha</td><td>42</td></tr></table>
<p><img src="data:image/png;base64,{}" width="96" height="48"></p>
<p dir="rtl">שלום עולם</p>
<p dir="rtl">مرحبا بالعالم</p>
<h2 style="page-break-before: always">Second Page Heading</h2>
<p>Closing words.</p>
</body></html>
)";

std::string base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

class OfficeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have("/usr/bin/soffice")) return;
        std::string tmpl = (fs::temp_directory_path() / "zk-office-suite-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = new fs::path(tmpl);
        spit(*dir_ / "report.html", fmt::format(fmt::runtime(HTML), base64(png(96, 48, 255, 0, 0))));
        std::string rows = "Item,Qty,Price\n";
        for (int i = 1; i <= 80; ++i) rows += fmt::format("Row {},{},{}.5\n", i, i * 3, i * 10);
        spit(*dir_ / "rows.csv", rows);
        std::string wide;
        for (int c = 1; c <= 30; ++c) wide += fmt::format("{}Column{}", c == 1 ? "" : ",", c);
        spit(*dir_ / "wide.csv", wide + "\n");
        fs::create_directories(*dir_ / "made");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (dir_) fs::remove_all(*dir_, ec);
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "soffice is not installed";
    }
    static fs::path made(const char* name) { return *dir_ / "made" / name; }

    // Each test asks for the export it needs (CTest runs every test in a
    // process of its own); one export is one call with a private profile.
    // Returns what the suite said, for a fixture that did not come out.
    static std::string make_with_suite(const std::string& target) {
        const std::string outdir = (*dir_ / "made").string();
        std::vector<std::string> argv = {"/usr/bin/soffice", "--headless", "--norestore",
                                         "-env:UserInstallation=file://" + (*dir_ / ("profile-" + target)).string()};
        if (target == "docx") {
            argv.insert(argv.end(), {"--convert-to", "docx:MS Word 2007 XML", "--outdir", outdir,
                                     (*dir_ / "report.html").string()});
        } else {
            argv.insert(argv.end(), {"--infilter=CSV:44,34,76,1", "--convert-to", "xlsx", "--outdir", outdir,
                                     (*dir_ / "rows.csv").string(), (*dir_ / "wide.csv").string()});
        }
        const Outcome o = run(argv, *dir_, std::nullopt, std::chrono::seconds(180));
        return fmt::format("exit {}\n{}{}", o.code, o.out, o.err);
    }

    static inline fs::path* dir_ = nullptr;
};

TEST_F(OfficeSuite, DocxFlowsOverTwoPagesWithRightToLeftText) {
    const std::string log = make_with_suite("docx");
    ASSERT_TRUE(fs::exists(made("report.docx"))) << log;
    const fs::path pdf = *dir_ / "report.pdf";
    const Outcome o = worker({made("report.docx").string(), pdf.string()}, *dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");

    const auto sizes = page_sizes(pdf, *dir_);
    ASSERT_EQ(sizes.size(), 2u);
    // The page size the document asks for (twips).
    int err = 0;
    zip_t* z = zip_open(made("report.docx").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    zip_file_t* f = zip_fopen(z, "word/document.xml", 0);
    ASSERT_NE(f, nullptr);
    std::string xml;
    char buf[4096];
    for (zip_int64_t got; (got = zip_fread(f, buf, sizeof buf)) > 0;) xml.append(buf, static_cast<size_t>(got));
    zip_fclose(f);
    zip_close(z);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex(R"re(<w:pgSz w:w="(\d+)" w:h="(\d+)")re")));
    EXPECT_NEAR(sizes[0].w, std::stod(m[1]) / 20, 0.5);
    EXPECT_NEAR(sizes[0].h, std::stod(m[2]) / 20, 0.5);

    expect_in_order(page_text(pdf, *dir_, 1), {"Quarterly Report", "First paragraph with bold and italic words.",
                                               "Apple item", "Banana item", "Step one", "Step two", "Name", "Value",
                                               "Alpha", "42"});
    expect_in_order(page_text(pdf, *dir_, 2), {"Second Page Heading", "Closing words."});

    // Hebrew and Arabic run from right to left: read from the right, the
    // glyphs give the words in their written order.
    const auto glyphs = boxes(pdf, *dir_);
    EXPECT_EQ(right_to_left(glyphs, "ש"), "שלוםעולם");
    EXPECT_EQ(right_to_left(glyphs, "ح"), "مرحبابالعالم");
    keep_first_page(pdf, "docx-suite", *dir_);
}

TEST_F(OfficeSuite, XlsxBecomesPaginatedGrids) {
    const std::string log = make_with_suite("xlsx");
    ASSERT_TRUE(fs::exists(made("rows.xlsx"))) << log;
    const fs::path pdf = *dir_ / "rows.pdf";
    Outcome o = worker({made("rows.xlsx").string(), pdf.string()}, *dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    auto sizes = page_sizes(pdf, *dir_);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_LT(sizes[0].w, sizes[0].h);
    const std::string first = page_text(pdf, *dir_, 1), second = page_text(pdf, *dir_, 2);
    expect_in_order(first, {"Item", "Qty", "Price", "Row 1", "3", "10.5", "Row 2"});
    expect_in_order(second, {"Row 80", "240", "800.5"});
    EXPECT_EQ(first.find("Row 80"), std::string::npos);
    keep_first_page(pdf, "xlsx-suite", *dir_);

    // A chart and a picture beside the cells are reported, not dropped.
    const fs::path charted = *dir_ / "charted.xlsx";
    fs::copy_file(made("rows.xlsx"), charted);
    int err = 0;
    zip_t* z = zip_open(charted.c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    const std::string drawing =
        R"(<?xml version="1.0"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing">)"
        R"(<xdr:twoCellAnchor><xdr:graphicFrame/></xdr:twoCellAnchor><xdr:oneCellAnchor><xdr:pic/></xdr:oneCellAnchor></xdr:wsDr>)";
    ASSERT_GE(zip_file_add(z, "xl/drawings/drawing1.xml", zip_source_buffer(z, drawing.data(), drawing.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    o = worker({charted.string(), pdf.string()}, *dir_, "");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "left-out: 2\n");
    EXPECT_EQ(o.err,
              "DEBUG [xl/drawings/drawing1.xml] unsupported element: chart\n"
              "DEBUG [xl/drawings/drawing1.xml] unsupported element: picture\n");

    // Thirty columns: a page per band of columns, in order, on the sheet's
    // own (portrait) paper as the office suite prints it.
    ASSERT_TRUE(fs::exists(made("wide.xlsx"))) << log;
    const fs::path wide = *dir_ / "wide.pdf";
    o = worker({made("wide.xlsx").string(), wide.string()}, *dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    sizes = page_sizes(wide, *dir_);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_LT(sizes[0].w, sizes[0].h);
    std::string all;
    for (size_t p = 1; p <= sizes.size(); ++p) all += page_text(wide, *dir_, static_cast<int>(p));
    // The suite's workbook asks for the sheet's name above each page and its number below.
    std::vector<std::string> names, columns, words;
    for (int c = 1; c <= 30; ++c) names.push_back(fmt::format("Column{}", c));
    std::istringstream in(all);
    for (std::string w; in >> w;) {
        words.push_back(w);
        if (w.starts_with("Column")) columns.push_back(w);
    }
    EXPECT_EQ(columns, names);
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words[0], "wide");
    expect_in_order(all, {"wide", "Column1", "Column9", "Page 1", "wide", "Column10"});
}

// --- the office suite's print of the same document --------------------------

// Documents of the report generators' libraries, printed by the worker and
// by the office suite, compared as the fidelity bench compares them: the
// same pages, every word in the same order line by line, and the baselines
// of the same words within 2 pt.
class SuitePrint : public WorkerTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (!have("/usr/bin/soffice")) GTEST_SKIP() << "soffice is not installed";
        WorkerTest::SetUp();
    }
};

TEST_P(SuitePrint, MatchesTheSuitesPrint) {
    const std::string name = GetParam();
    const fs::path source = fs::path(ZK_SOURCE_DIR);
    const Outcome made = run({"/usr/bin/python3", (source / "tests/office_worker/suite_documents.py").string(), name,
                              dir_.string()}, dir_);
    if (made.err.find("ModuleNotFoundError") != std::string::npos) GTEST_SKIP() << made.err;
    ASSERT_EQ(made.code, 0) << made.err;
    const fs::path doc = dir_ / name, ours = dir_ / "ours.pdf";
    const Outcome o = worker({doc.string(), ours.string()}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    const Outcome suite = run({"/usr/bin/soffice", "--headless", "--norestore",
                               "-env:UserInstallation=file://" + (dir_ / "profile").string(), "--convert-to", "pdf",
                               "--outdir", (dir_ / "theirs").string(), doc.string()},
                              dir_, std::nullopt, std::chrono::seconds(180));
    const fs::path theirs = dir_ / "theirs" / (doc.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(theirs)) << suite.out << suite.err;
    const Outcome compared = run({"/usr/bin/python3", (source / "bench/office_fidelity.py").string(), "compare",
                                  ours.string(), theirs.string()}, dir_);
    if (compared.err.find("ModuleNotFoundError") != std::string::npos) GTEST_SKIP() << compared.err;
    ASSERT_EQ(compared.code, 0) << compared.err;
    std::smatch m;
    static const std::regex pages(R"(pages (\d+)/(\d+);)"), equal(R"(words equal: (yes|no))"),
        spread(R"(baseline median ([0-9.]+) pt, p90 ([0-9.]+) pt)");
    ASSERT_TRUE(std::regex_search(compared.out, m, pages)) << compared.out;
    EXPECT_EQ(m[1], m[2]) << compared.out;
    ASSERT_TRUE(std::regex_search(compared.out, m, equal)) << compared.out;
    EXPECT_EQ(m[1], "yes") << compared.out;
    ASSERT_TRUE(std::regex_search(compared.out, m, spread)) << compared.out;
    EXPECT_LE(std::stod(m[1]), 2.0) << compared.out;
    EXPECT_LE(std::stod(m[2]), 2.0) << compared.out;
    keep_first_page(ours, "print-" + doc.stem().string(), dir_);
}

// Right-to-left paragraphs and cells; General numbers in narrow columns; a
// long table whose rows split or move whole at the page's end, below the
// repeated header; cards placed by frames, by a table of fixed rows and by
// text boxes; a paragraph that holds only a page break; sheets of many
// number formats; cells whose text wraps, turns, or is a date with names;
// merges, hidden rows and rows of their own height beside each other;
// rows of many heights, whole and fractional; wrapped text cut to rows
// too low for it, their heights set by hand or fitted; a report's tables
// beside each other among spacer, hidden, grouped and unlisted rows; a
// sheet in Arial with shadowed and kerned text; a
// generated report with a header, a table and a picture; a deck of
// placeholders from a master, with bullets spaced in percent and a table;
// slide bullets of the symbol fonts; a slide paragraph in boxes a point
// apart in width;
// Latin, Hebrew, Arabic and Chinese with digits and signs between them;
// Chinese in East Asian fonts that lack it, that are missing or have it; a
// long report whose paragraphs meet page ends in every way, its last
// section empty; a header that is a table; a table whose default
// paragraph style spaces its lines over the table style's; cells of one
// spaced line in several fonts and sizes, and letter paragraphs below.
INSTANTIATE_TEST_SUITE_P(Documents, SuitePrint,
                         ::testing::Values("right-to-left.docx", "narrow-numbers.xlsx", "invoice.docx",
                                           "cards-in-frames.docx", "cards-in-a-table.docx", "cards-in-boxes.docx",
                                           "page-break-paragraph.docx", "formats.xlsx", "wrapped-cells.xlsx",
                                           "turned-cells.xlsx", "long-dates.xlsx", "inputs-and-results.xlsx",
                                           "generated-report.docx", "placeholder-deck.pptx", "symbol-bullets.pptx", "slide-text-widths.pptx",
                                           "mixed-scripts.docx", "east-asian-fonts.docx",
                                           "long-report.docx", "header-table.docx", "spaced-table.docx",
                                           "cell-last-lines.docx", "row-heights.xlsx", "cut-wrapped-cells.xlsx",
                                           "test-report.xlsx", "arial-sheet.xlsx"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
}  // namespace zk
