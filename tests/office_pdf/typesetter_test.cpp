// The typesetter's tables and rules, read back from its PDF: word places by
// pdftotext, colours from a 72 dpi picture of the page (a pixel a point).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/office_pdf/typesetter.hpp"
#include "tests/support/pdf_pages.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

class TypesetterTest : public TempDirTest {
protected:
    void typeset(const Document& doc) {
        auto pdf = typeset_pdf(doc, TypesetOptions{});
        ASSERT_TRUE(pdf.has_value()) << pdf.error();
        write_text(dir / "out.pdf", *pdf);
    }

    // Each word's box; of a word that stands more than once, its last.
    std::map<std::string, WordBox> words() {
        std::map<std::string, WordBox> out;
        for (const auto& [word, box] : pdf_words(dir / "out.pdf")) out[word] = box;
        return out;
    }

    PagePicture picture() { return pdf_page_picture(dir / "out.pdf", dir); }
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

template <class A>
bool near(const A& a, const Color& b) {
    return near_color(a, b);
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

    const PagePicture page = picture();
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
    const PagePicture page = picture();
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
    add("exact", [](Paragraph& p) {
        p.line_height = 30;
        p.line_exact = true;
    });
    add("least", [](Paragraph& p) { p.line_height = 5; });
    add("end", [](Paragraph&) {});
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
    // A set height: exactly that, or at least that (and a line's own when taller).
    EXPECT_NEAR(w["end"].y0 - w["last"].y0, single + 30 + single, 0.2);
    EXPECT_NEAR(w["least"].y1 - w["exact"].y1, single, 0.2);  // the text at the bottom of its line
    EXPECT_NEAR(w["end"].y0 - w["least"].y0, single, 0.2);

    const PagePicture page = picture();
    ASSERT_GT(page.w, 200);
    bool green = false;
    for (int y = static_cast<int>(w["ruled"].y1); y < static_cast<int>(w["plain"].y0); ++y) green |= near(page.at(200, y), GREEN);
    EXPECT_TRUE(green);
}

TEST_F(TypesetterTest, SpaceBeforeStaysAtTheStartAndAfterABreakNotAtANaturalPageTop) {
    Document doc;
    Section& s = doc.sections.emplace_back();
    s.page.height = 72 + 72 + 3 * 15 + 3 * 20 + 1;  // three spaced lines a page
    for (const char* t : {"first", "b", "c", "natural", "e", "f"}) {
        Paragraph p = text(t);
        p.space_before = 20;
        p.widow_control = false;
        s.body.push_back(Block{std::move(p)});
    }
    s.body.push_back(Block{PageBreak{}});
    Paragraph broken = text("broken");
    broken.space_before = 20;
    s.body.push_back(Block{std::move(broken)});
    typeset(doc);
    auto w = words();
    for (const char* k : {"first", "natural", "broken"}) ASSERT_TRUE(w.count(k)) << k;
    EXPECT_EQ(w["natural"].page, w["first"].page + 1);
    EXPECT_NEAR(w["first"].y0 - 20, w["natural"].y0, 0.5);
    EXPECT_NEAR(w["broken"].y0, w["first"].y0, 0.5);
}

TEST_F(TypesetterTest, NoFirstOrLastLineAlone) {
    // Pages of five lines.
    auto pages_of = [&](bool widow_control, std::vector<std::string> paragraphs) {
        Document doc;
        Section& s = doc.sections.emplace_back();
        s.page.height = 72 + 72 + 5 * 15 + 1;
        for (const std::string& t : paragraphs) {
            Paragraph p = text(t);
            p.widow_control = widow_control;
            s.body.push_back(Block{std::move(p)});
        }
        typeset(doc);
        return words();
    };
    // Four lines from the third: the fourth would be alone on the next page.
    auto w = pages_of(true, {"x", "y", "w1\nw2\nw3\nw4"});
    EXPECT_EQ(w["w2"].page, 1);
    EXPECT_EQ(w["w3"].page, 2);
    EXPECT_EQ(w["w4"].page, 2);
    // Two lines from the fifth: the first would be alone at the bottom.
    w = pages_of(true, {"a", "b", "c", "d", "o1\no2"});
    EXPECT_EQ(w["d"].page, 1);
    EXPECT_EQ(w["o1"].page, 2);
    // Three lines from the fourth: one more for the next page would leave
    // the first alone at the bottom, so all three go.
    w = pages_of(true, {"x", "y", "z", "t1\nt2\nt3"});
    EXPECT_EQ(w["z"].page, 1);
    EXPECT_EQ(w["t1"].page, 2);
    // Without the control each page is filled.
    w = pages_of(false, {"x", "y", "w1\nw2\nw3\nw4"});
    EXPECT_EQ(w["w3"].page, 1);
    EXPECT_EQ(w["w4"].page, 2);
}

// Line spacing adds room below each line's text; at a page's foot that
// room may hang past the margin, as the office suites let it: five lines
// of 1.15 spacing fit where only their text does.
TEST_F(TypesetterTest, TheLastLinesSpacingMayHangPastThePagesFoot) {
    Document doc;
    Section& s = doc.sections.emplace_back();
    for (const char* t : {"a", "b", "c", "d", "e"}) {
        Paragraph p = text(t);
        p.line_spacing = 1.15;
        s.body.push_back(Block{std::move(p)});
    }
    typeset(doc);
    const auto one = words();
    ASSERT_TRUE(one.count("a") && one.count("b"));
    const double pitch = one.at("b").y0 - one.at("a").y0;
    ASSERT_GT(pitch, 10);
    // The fifth line's text ends half a point above the foot, its spacing below it.
    const double text_height = pitch / 1.15;
    s.page.height = 72 + 72 + 4 * pitch + text_height + 0.5;
    typeset(doc);
    auto w = words();
    EXPECT_EQ(w["e"].page, 1);
    s.page.height -= 1;
    typeset(doc);
    w = words();
    EXPECT_EQ(w["e"].page, 2);
}

// A paragraph's last line may take less of its spacing over single: of a
// line of the set height at most, in whole twentieths of a point, as the
// office suite ends a word processor's table cell.
TEST_F(TypesetterTest, TheLastLineMayTakeLessOfItsSpacing) {
    std::vector<Block> body;
    for (const char* t : {"spared", "full", "end"}) {
        Paragraph p = text(t);
        p.line_spacing = 1.5;
        if (std::string(t) == "spared") p.last_spacing_base = 4;
        body.push_back(Block{std::move(p)});
    }
    typeset(one_section(std::move(body)));
    auto w = words();
    ASSERT_TRUE(w.count("spared") && w.count("full") && w.count("end"));
    const double full = w["end"].y0 - w["full"].y0;
    const double natural = full / 1.5;
    EXPECT_NEAR(w["full"].y0 - w["spared"].y0, natural + 0.5 * 4, 0.2);
}

}  // namespace
}  // namespace zk::office
