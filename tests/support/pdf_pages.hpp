#pragma once
// What a PDF shows, read back by poppler's tools: word boxes by pdftotext
// and a page's colours from a 72 dpi picture (a pixel a point).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

struct WordBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int page = 0;  // from 1
};

// Every word with its box, in reading order per page; a word begun left
// of the page has a negative x0.
inline std::multimap<std::string, WordBox> pdf_words(const std::filesystem::path& pdf) {
    const std::string html = run_program("pdftotext", {"-bbox", pdf.string(), "-"}).out;
    std::multimap<std::string, WordBox> out;
    const std::regex word(R"re(<page |xMin="(-?[\d.]+)" yMin="(-?[\d.]+)" xMax="(-?[\d.]+)" yMax="(-?[\d.]+)">([^<]*)<)re");
    int page = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        if (!(*it)[1].matched) {
            ++page;
            continue;
        }
        out.emplace((*it)[5], WordBox{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), page});
    }
    return out;
}

inline int pdf_page_count(const std::filesystem::path& pdf) {
    const std::string info = run_program("pdfinfo", {pdf.string()}).out;
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct PagePicture {
    int w = 0, h = 0;
    std::string rgb;
    // The colour at (x, y) in points from the top left.
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return {};
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        auto c = [&](size_t k) { return static_cast<unsigned char>(rgb[i + k]) / 255.0; };
        return Rgb{c(0), c(1), c(2)};
    }
};

// Page `page` (from 1) of the PDF at 72 dpi; the picture is made in `scratch`.
inline PagePicture pdf_page_picture(const std::filesystem::path& pdf, const std::filesystem::path& scratch, int page = 1) {
    const std::string n = std::to_string(page);
    const auto run = run_program("pdftoppm", {"-r", "72", "-f", n, "-l", n, "-singlefile", pdf.string(),
                                              (scratch / "page").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string ppm = read_text(scratch / "page.ppm");
    PagePicture p;
    int maxval = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &used) != 3) return p;
    p.rgb = ppm.substr(static_cast<size_t>(used) + 1);
    return p;
}

// Colours of any type with r, g and b from 0 to 1.
template <class A, class B>
bool near_color(const A& a, const B& b, double tolerance = 0.15) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

}  // namespace zk::test
