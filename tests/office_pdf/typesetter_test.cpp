// The typesetter's tables and rules, read back from its PDF: word places by
// pdftotext, colours from a 72 dpi picture of the page (a pixel a point).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/office_pdf/typesetter.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

struct WordBox {
    double x0, y0, x1, y1;
};

struct Page {
    int w = 0, h = 0;
    std::string rgb;
    // The colour at (x, y) in points from the top left.
    Color at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        auto c = [&](size_t k) { return static_cast<unsigned char>(rgb[i + k]) / 255.0; };
        return Color{c(0), c(1), c(2)};
    }
};

class TypesetterTest : public TempDirTest {
protected:
    void typeset(const Document& doc) {
        auto pdf = typeset_pdf(doc, TypesetOptions{});
        ASSERT_TRUE(pdf.has_value()) << pdf.error();
        write_text(dir / "out.pdf", *pdf);
    }

    std::map<std::string, WordBox> words() {
        const std::string html = run_program("pdftotext", {"-bbox", (dir / "out.pdf").string(), "-"}).out;
        std::map<std::string, WordBox> out;
        const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<)re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
            out[(*it)[5]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
        return out;
    }

    Page picture() {
        const auto run = run_program("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile",
                                                  (dir / "out.pdf").string(), (dir / "page").string()});
        EXPECT_EQ(run.code, 0) << run.err;
        const std::string ppm = read_text(dir / "page.ppm");
        Page p;
        int maxval = 0, used = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &used) != 3) return p;
        p.rgb = ppm.substr(static_cast<size_t>(used) + 1);
        return p;
    }
};

Paragraph text(const std::string& s) {
    Paragraph p;
    p.runs.push_back(Run{s, RunStyle{}, false});
    return p;
}

TableCell cell_of(std::vector<Paragraph> ps, int row_span = 1) {
    TableCell c;
    for (auto& p : ps) c.blocks.push_back(Block{std::move(p)});
    c.row_span = row_span;
    return c;
}

TableCell covered() {
    TableCell c;
    c.merged_away = true;
    return c;
}

BorderLine rule(Color c, double width) { return BorderLine{c, width, 0, false}; }

bool near(const Color& a, const Color& b) {
    return std::abs(a.r - b.r) < 0.15 && std::abs(a.g - b.g) < 0.15 && std::abs(a.b - b.b) < 0.15;
}
const Color WHITE{1, 1, 1}, BLACK{0, 0, 0}, RED{1, 0, 0}, BLUE{0, 0, 1}, GREEN{0, 0.6, 0};

Document one_section(std::vector<Block> body) {
    Document doc;
    doc.sections.emplace_back().body = std::move(body);
    return doc;
}

TEST_F(TypesetterTest, ACellOverSeveralRowsIsOneBoxAndTheLastRowGrows) {
    Table t;
    t.col_widths = {150, 150};
    t.borders = false;
    t.pad_y = 0;
    const BorderLine black = rule(BLACK, 1);
    t.lines = TableBorders{{black, black, black, black}, black, black};
    t.rows.resize(3);
    t.rows[0].cells = {cell_of({text("L1"), text("L2"), text("L3"), text("L4"), text("L5"), text("L6")}, 3),
                       cell_of({text("B0")})};
    t.rows[1].cells = {covered(), cell_of({text("B1")})};
    t.rows[2].cells = {covered(), cell_of({text("B2")})};
    typeset(one_section({Block{std::move(t)}, Block{text("after")}}));
    auto w = words();
    for (const char* k : {"L1", "L6", "B0", "B1", "B2", "after"}) ASSERT_TRUE(w.count(k)) << k;
    // The first rows keep their own height; the last one takes the rest.
    const double pitch = w["B1"].y0 - w["B0"].y0;
    EXPECT_GT(pitch, 12);
    EXPECT_LT(pitch, 20);
    EXPECT_NEAR(w["B2"].y0 - w["B1"].y0, pitch, 0.1);
    EXPECT_GT(w["after"].y0, w["L6"].y1);
    EXPECT_LT(w["after"].y0 - w["L6"].y1, 8);

    const Page page = picture();
    ASSERT_GT(page.w, 300);
    // Between the rows: a line across the second column, none in the first.
    const int between = static_cast<int>((w["B0"].y1 + w["B1"].y0) / 2 + 0.5);
    bool line_right = false, line_left = false;
    for (int y = between - 3; y <= between + 3; ++y) {
        line_right |= near(page.at(300, y), BLACK);
        line_left |= near(page.at(140, y), BLACK);
    }
    EXPECT_TRUE(line_right);
    EXPECT_FALSE(line_left);
}

TEST_F(TypesetterTest, LinesHaveTheirColourAndWidthNoneHidesOneAndFillsFillTheCell) {
    Table t;
    t.col_widths = {150, 150};
    t.borders = true;  // absent lines would be the default grey ones
    t.lines.outer.top = rule(RED, 4);
    t.lines.outer.bottom = rule(BLACK, 1);
    t.lines.inside_v = BorderLine{.none = true};
    t.lines.outer.left = BorderLine{.none = true};
    t.lines.outer.right = BorderLine{.none = true};
    t.rows.resize(1);
    TableCell filled = cell_of({text("one"), text("two"), text("three")});
    filled.fill = BLUE;
    filled.borders.bottom = BorderLine{.none = true};
    t.rows[0].cells = {filled, cell_of({text("x")})};
    typeset(one_section({Block{std::move(t)}}));
    auto w = words();
    ASSERT_TRUE(w.count("one") && w.count("three"));
    const Page page = picture();
    ASSERT_GT(page.w, 300);
    const int top = 72;  // the page's top margin
    // The 4 pt red rule lies above the text, which moves down by its width.
    EXPECT_TRUE(near(page.at(100, top + 1), RED));
    EXPECT_TRUE(near(page.at(300, top + 3), RED));
    EXPECT_GE(w["one"].y0, top + 4 - 0.5);
    const int mid = static_cast<int>((w["one"].y0 + w["three"].y1) / 2);
    EXPECT_TRUE(near(page.at(75, mid), BLUE));
    EXPECT_TRUE(near(page.at(300, mid), WHITE));
    // No line between the cells, nor at the table's sides.
    EXPECT_TRUE(near(page.at(222, mid), WHITE) || near(page.at(222, mid), BLUE));
    EXPECT_FALSE(near(page.at(72, mid), BLACK));
    // The bottom rule: hidden under the first cell, black under the second.
    const int bottom = static_cast<int>(w["three"].y1 + 2);
    bool black_under_second = false, black_under_first = false;
    for (int y = bottom - 2; y <= bottom + 4; ++y) {
        black_under_second |= near(page.at(300, y), BLACK);
        black_under_first |= near(page.at(100, y), BLACK);
    }
    EXPECT_TRUE(black_under_second);
    EXPECT_FALSE(black_under_first);
}

TEST_F(TypesetterTest, ParagraphRulesLineSpacingAndTheSpaceBetweenParagraphs) {
    std::vector<Block> body;
    auto add = [&](const std::string& s, auto&& set) {
        Paragraph p = text(s);
        set(p);
        body.push_back(Block{std::move(p)});
    };
    add("ruled", [](Paragraph& p) { p.borders.bottom = BorderLine{GREEN, 2, 4, false}; });
    add("plain", [](Paragraph&) {});
    add("double", [](Paragraph& p) { p.line_spacing = 2; });
    add("next", [](Paragraph& p) { p.space_after = 20; });
    add("larger", [](Paragraph& p) { p.space_before = 30; });
    add("last", [](Paragraph&) {});
    typeset(one_section(std::move(body)));
    auto w = words();
    for (const char* k : {"ruled", "plain", "double", "next", "larger", "last"}) ASSERT_TRUE(w.count(k)) << k;
    const double line = w["next"].y0 - w["double"].y0;  // a double line
    const double single = w["last"].y0 - w["larger"].y0;
    EXPECT_NEAR(line, 2 * single, 0.2);
    // The rule's gap and width come below the ruled paragraph.
    EXPECT_NEAR(w["plain"].y0 - w["ruled"].y0, single + 4 + 2, 0.2);
    // Space after and space before: the larger one, not both.
    EXPECT_NEAR(w["larger"].y0 - w["next"].y0, single + 30, 0.2);

    const Page page = picture();
    ASSERT_GT(page.w, 200);
    bool green = false;
    for (int y = static_cast<int>(w["ruled"].y1); y < static_cast<int>(w["plain"].y0); ++y) green |= near(page.at(200, y), GREEN);
    EXPECT_TRUE(green);
}

}  // namespace
}  // namespace zk::office
