#pragma once
// PDFs made by Ghostscript from PostScript for the PDF edit tests, and what
// the outside tools see in the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

namespace fs = std::filesystem;

// One page of a fixture: its size, the words it shows, its own turn and a
// crop box (x0 y0 x1 y1) when it has one.
struct FixturePage {
    int width = 612;
    int height = 792;
    std::string words;
    int turn = 0;
    std::string crop;
};

class PdfEditTest : public TempDirTest {
protected:
    // Each page shows "Page N" (N counting from `first`) and its words.
    // Outline and document information carry `marker` when it is given.
    fs::path make_pdf(const std::string& name, const std::vector<FixturePage>& pages, int first = 1,
                      const std::string& marker = "") {
        std::string ps = "/Helvetica findfont 20 scalefont setfont ";
        if (!marker.empty())
            ps += fmt::format("[/Title ({0}) /Subject ({0}) /DOCINFO pdfmark [/Title ({0}) /Page 1 /OUT pdfmark ", marker);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto& p = pages[i];
            ps += fmt::format("<< /PageSize [{} {}] >> setpagedevice ", p.width, p.height);
            if (p.turn != 0) ps += fmt::format("[/Rotate {} /PAGE pdfmark ", p.turn);
            if (!p.crop.empty()) ps += fmt::format("[/CropBox [{}] /PAGE pdfmark ", p.crop);
            ps += fmt::format("72 {} moveto (Page {}) show ", p.height - 100, first + static_cast<int>(i));
            if (!p.words.empty()) ps += fmt::format("72 {} moveto ({}) show ", p.height - 200, p.words);
            ps += "showpage ";
        }
        const fs::path out = dir / name;
        std::string target;
        for (char c : out.string()) target += c == '%' ? "%%" : std::string(1, c);
        auto r = run_merged({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dAutoRotatePages=/None",
                             "-sDEVICE=pdfwrite", "-sOutputFile=" + target, "-c", ps});
        EXPECT_EQ(r.code, 0) << r.out;
        return out;
    }
    fs::path make_pages(const std::string& name, int count, int first = 1) {
        return make_pdf(name, std::vector<FixturePage>(static_cast<std::size_t>(count)), first);
    }
    // Copies protected with qpdf: an owner password only, or a user password too.
    fs::path encrypt(const fs::path& plain, const std::string& name, const std::string& user) {
        const fs::path out = dir / name;
        auto r = run_merged({"/usr/bin/qpdf", "--encrypt", user, "owner", "256", "--", plain.string(), out.string()});
        EXPECT_EQ(r.code, 0) << r.out;
        return out;
    }

    // The pages as shown: "3,1@90" is the page that says "Page 3", then the
    // one that says "Page 1" turned by 90 (its own turn included).
    static std::string layout(const fs::path& pdf) {
        auto info = run_merged({"/usr/bin/pdfinfo", "-f", "1", "-l", "100000", pdf.string()});
        std::vector<int> turns;
        const std::regex rot(R"(Page +\d+ rot: +(\d+))");
        for (std::sregex_iterator it(info.out.begin(), info.out.end(), rot), end; it != end; ++it)
            turns.push_back(std::stoi((*it)[1]));
        std::string out;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const auto text = run_merged({"/usr/bin/pdftotext", "-f", n, "-l", n, pdf.string(), "-"}).out;
            std::smatch m;
            const std::string label = std::regex_search(text, m, std::regex(R"(Page (\d+))")) ? m[1].str() : "?";
            if (!out.empty()) out += ',';
            out += turns[i] == 0 ? label : fmt::format("{}@{}", label, turns[i]);
        }
        return out;
    }
    static std::string text_of(const fs::path& pdf) {
        return run_merged({"/usr/bin/pdftotext", pdf.string(), "-"}).out;
    }
    static std::string qpdf_check(const fs::path& p) {
        auto r = run_merged({"/usr/bin/qpdf", "--check", p.string()});
        return r.code == 0 ? "ok" : r.out;
    }
    static std::string encryption_of(const fs::path& p) {
        return run_merged({"/usr/bin/qpdf", "--show-encryption", p.string()}).out;
    }
    // Names in the folder, sorted; hidden work names included.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace zk::test
