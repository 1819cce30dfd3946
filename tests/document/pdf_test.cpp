// The A4 layout checked on the PDF itself (poppler's word boxes, qpdf's
// uncompressed page content) and through the layout functions.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/document/pdf_layout.hpp"
#include "platform/text.hpp"
#include "doc_test_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const std::string LIB = "/usr/share/fonts/truetype/liberation2/LiberationSans-";

PdfFontPaths liberation() {
    return PdfFontPaths{{LIB + "Regular.ttf", 0}, {LIB + "Bold.ttf", 0}, {LIB + "Italic.ttf", 0},
                        {LIB + "BoldItalic.ttf", 0}};
}

const PdfFonts& fonts() {
    static PdfFonts f = load_pdf_fonts(liberation()).value();
    return f;
}

Runs plain(const std::string& t) { return {plain_run(t)}; }

struct Word {
    int page;
    double x0, y0, x1, y1;
    std::string text;
};

class PdfLayoutTest : public ::testing::Test {
protected:
    std::string pdf_of(const Document& doc) {
        auto bytes = document_to_pdf(doc, fonts());
        EXPECT_TRUE(bytes) << bytes.error();
        return bytes.value_or("");
    }
    // Words with their boxes from poppler.
    std::vector<Word> words_of(const Document& doc) {
        fs::path pdf = dir_ / "doc.pdf";
        test::write_text(pdf, pdf_of(doc));
        std::string html = test::run_output({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"});
        std::vector<Word> out;
        int page = 0;
        std::regex word_re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
        std::size_t pos = 0;
        for (;;) {
            std::size_t next_page = html.find("<page ", pos);
            std::size_t next_word = html.find("<word ", pos);
            if (next_word == std::string::npos) break;
            if (next_page != std::string::npos && next_page < next_word) {
                ++page;
                pos = next_page + 1;
                continue;
            }
            std::smatch m;
            std::string tail = html.substr(next_word, html.find("</word>", next_word) + 7 - next_word);
            if (std::regex_match(tail, m, word_re))
                out.push_back(Word{page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
            pos = next_word + 1;
        }
        return out;
    }
    // The page content streams, uncompressed.
    std::string content_of(const Document& doc) {
        fs::path pdf = dir_ / "doc.pdf";
        fs::path qdf = dir_ / "qdf.pdf";
        test::write_text(pdf, pdf_of(doc));
        test::run_quiet({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", pdf.string(), qdf.string()});
        return test::read_text(qdf);
    }
    const Word* find(const std::vector<Word>& ws, const std::string& text) {
        for (const auto& w : ws)
            if (w.text == text) return &w;
        return nullptr;
    }
    test::TempDir dir_;
};

TEST_F(PdfLayoutTest, FontsAndMeasuring) {
    // The system lookup finds some family here.
    auto sys = pdf_font_paths();
    ASSERT_TRUE(sys) << sys.error();
    EXPECT_TRUE(fs::exists(sys->regular.path));
    // With only the regular file, every style measures with it.
    std::string reg = LIB + "Regular.ttf";
    auto only_regular = load_pdf_fonts(PdfFontPaths{{reg, 0}, {reg, 0}, {reg, 0}, {reg, 0}}).value();
    EXPECT_DOUBLE_EQ(text_width(only_regular, "Word", 11, true, true), text_width(only_regular, "Word", 11, false, false));
    EXPECT_GT(text_width(fonts(), "Word", 11, true, false), text_width(fonts(), "Word", 11, false, false));
    // Characters the family lacks count with the fallback font's advance:
    // ideographs are one em wide.
    EXPECT_NEAR(text_width(fonts(), "\u4e2d\u6587", 10, false, false), 20.0, 0.01);
    EXPECT_DOUBLE_EQ(text_width(fonts(), "\u0301", 10, false, false), 0.0);  // a mark the family lacks takes no room

    auto missing = load_pdf_font("/nonexistent/font.ttf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "/nonexistent/font.ttf: No such file or directory");
    test::write_text(dir_ / "fake.ttf", "not a font");
    auto fake = load_pdf_font((dir_ / "fake.ttf").string());
    ASSERT_FALSE(fake);
    EXPECT_EQ(fake.error(), (dir_ / "fake.ttf").string() + ": not a usable font");
}

TEST_F(PdfLayoutTest, LineBreakingAndWordSplitting) {
    // A word wider than the line is split between characters over several lines.
    std::string wide(120, 'W');
    auto lines = layout_runs(fonts(), plain(wide), 11, 483, false);
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (const auto& l : lines) {
        ASSERT_EQ(l.pieces.size(), 1u);
        EXPECT_LE(text_width(fonts(), l.pieces[0].text, 11, false, false), 483.0);
        joined += l.pieces[0].text;
    }
    EXPECT_EQ(joined, wide);
    // A run starting with a line feed starts a new line; words keep their blank.
    lines = layout_runs(fonts(), {TextRun{"ab ", false, false}, TextRun{"\ncd ef", true, false}}, 11, 483, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pieces[0].text, "ab ");
    EXPECT_EQ(lines[1].pieces[0].text, "cd ");
    EXPECT_TRUE(lines[1].pieces[1].bold);
    EXPECT_DOUBLE_EQ(lines[1].pieces[1].x, text_width(fonts(), "cd ", 11, true, false));
    // Wrapping: a trailing blank may hang over the edge.
    double both = text_width(fonts(), "aaa aaa", 11, false, false);
    lines = layout_runs(fonts(), plain("aaa aaa "), 11, both + 0.01, false);
    EXPECT_EQ(lines.size(), 1u);
    lines = layout_runs(fonts(), plain("aaa aaa"), 11, both - 0.01, false);
    EXPECT_EQ(lines.size(), 2u);
    // Tabs are four blanks.
    lines = layout_runs(fonts(), plain("a\tb"), 11, 483, false);
    EXPECT_EQ(lines[0].pieces.size(), 5u);  // "a ", three blanks, "b"
}

TEST_F(PdfLayoutTest, ColumnWidths) {
    auto w = column_widths({400, 5});
    ASSERT_EQ(w.size(), 2u);
    // The narrow column gets 0.4 x 241.5 = 96.6 before scaling to 483.
    double total = 400.0 / 405 * 483 + 96.6;
    EXPECT_NEAR(w[1], 96.6 / total * 483, 1e-9);
    EXPECT_NEAR(w[0] + w[1], 483, 1e-9);
    auto even = column_widths({10, 10, 10});
    for (double x : even) EXPECT_NEAR(x, 161, 1e-9);
}

TEST_F(PdfLayoutTest, ParagraphContinuesOnNextPage) {
    Document doc;
    std::string text;
    for (int i = 0; i < 900; ++i) text += "word" + std::to_string(i) + " ";
    doc.blocks = {Paragraph{plain(text)}};
    auto ws = words_of(doc);
    ASSERT_FALSE(ws.empty());
    int pages = ws.back().page;
    EXPECT_GE(pages, 2);
    for (const auto& w : ws) EXPECT_LE(w.y1, 786.5) << w.text;
    // Every word is there, once, in order.
    ASSERT_EQ(ws.size(), 900u);
    for (int i = 0; i < 900; ++i) EXPECT_EQ(ws[i].text, "word" + std::to_string(i));
    // The first line of page 2 sits at the top margin.
    auto first2 = std::find_if(ws.begin(), ws.end(), [](const Word& w) { return w.page == 2; });
    ASSERT_NE(first2, ws.end());
    EXPECT_NEAR(first2->y0, 56 + 11 - 11 * 0.905, 1.5);  // ascent of the font above the baseline
}

TEST_F(PdfLayoutTest, HeadingKeepsWithNext) {
    // Each one-line paragraph takes 14.85 + 5.5 points: after 35 of them y is
    // 768.25, and the heading (12 before, 27 itself, 29.7 after) cannot stay.
    Document doc;
    for (int i = 0; i < 35; ++i) {
        Paragraph p{plain("p" + std::to_string(i))};
        doc.blocks.emplace_back(std::move(p));
    }
    doc.blocks.push_back(Heading{1, plain("Kept")});
    doc.blocks.push_back(Paragraph{plain("after")});
    auto ws = words_of(doc);
    const Word* last = find(ws, "p34");
    const Word* heading = find(ws, "Kept");
    const Word* after = find(ws, "after");
    ASSERT_TRUE(last && heading && after);
    EXPECT_EQ(last->page, 1);
    EXPECT_EQ(heading->page, 2);
    EXPECT_EQ(after->page, 2);
    // The space before the heading is dropped on the new page: baseline 56 + 20.
    EXPECT_NEAR(heading->y1, 56 + 20 + 20 * 0.212, 1.5);
    // A heading with room stays: the same with 30 paragraphs.
    doc.blocks.erase(doc.blocks.begin() + 30, doc.blocks.begin() + 35);
    ws = words_of(doc);
    EXPECT_EQ(find(ws, "Kept")->page, 1);
}

TEST_F(PdfLayoutTest, ListNumberingRestarts) {
    Document doc;
    doc.blocks = {ListItem{true, plain("a")}, ListItem{true, plain("b")}, ListItem{false, plain("c")},
                  ListItem{true, plain("d")}, Paragraph{plain("break")}, ListItem{true, plain("e")}};
    auto ws = words_of(doc);
    std::vector<std::string> markers;
    for (const auto& w : ws)
        if (w.x0 < 70) markers.push_back(w.text);
    EXPECT_EQ(markers, (std::vector<std::string>{"1.", "2.", "\u2022", "4.", "break", "1."}));
    const Word* a = find(ws, "a");
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->x0, 76, 0.5);
}

TEST_F(PdfLayoutTest, TableCellsAndColumns) {
    Document doc;
    doc.blocks = {Table{{{plain("x"), plain("x"), plain("x")}, {plain("x")}}},  // equal naturals: 161 each
                  Table{{{plain(std::string(200, 'x') + " long"), plain("z")}}}};
    std::string content = content_of(doc);
    std::regex rect(R"(([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) re)");
    std::vector<std::array<double, 4>> rects;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), rect); it != std::sregex_iterator(); ++it)
        rects.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    // Three bordered cells in both rows of the first table, two in the second.
    ASSERT_EQ(rects.size(), 8u) << content.substr(0, 2000);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(std::abs(rects[i][2]), 161, 0.01);
    EXPECT_NEAR(rects[0][0], 56, 0.01);
    // The narrow column of the second table is widened by the floor.
    double wide_nat = std::min(text_width(fonts(), std::string(200, 'x') + " long", 10, false, false), 483.0);
    double narrow_nat = text_width(fonts(), "z", 10, false, false);
    auto widths = column_widths({wide_nat, narrow_nat});
    EXPECT_NEAR(std::abs(rects[7][2]), widths[1], 0.01);
    EXPECT_GT(widths[1], 80.0);
    auto ws = words_of(doc);
    const Word* z = find(ws, "z");
    ASSERT_TRUE(z);
    EXPECT_NEAR(z->x0, 56 + widths[0] + 4, 0.5);
    // Grey borders half a point wide.
    EXPECT_NE(content.find("0.5 w"), std::string::npos);
}

TEST_F(PdfLayoutTest, SpanningCellTakesItsColumns) {
    Table t{{{plain("Item"), plain("Qty"), plain("Price")}, {plain("Apples"), Runs{}, plain("1.25")}}};
    t.spans = {CellSpan{1, 0, 2}};
    Document doc;
    doc.blocks = {t};
    auto ws = words_of(doc);
    const Word* price = find(ws, "Price");
    const Word* value = find(ws, "1.25");
    ASSERT_TRUE(price && value);
    EXPECT_NEAR(value->x0, price->x0, 0.5);
    // The second row has two bordered cells, the first as wide as two columns.
    std::string content = content_of(doc);
    std::regex rect(R"(([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) re)");
    std::vector<double> widths;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), rect); it != std::sregex_iterator(); ++it)
        widths.push_back(std::abs(std::stod((*it)[3])));
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_NEAR(widths[3], widths[0] + widths[1], 0.01);
    EXPECT_NEAR(widths[4], widths[2], 0.01);
}

// Scripts the family lacks come from other system fonts, right-to-left text
// in its order: what pdftotext reads back is what was written, wherever the
// text stands. Lines the family covers keep it.
TEST_F(PdfLayoutTest, EveryScriptReadsBack) {
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const std::string chinese = "\u4f60\u597d\uff0c\u4e16\u754c\u3002\u4e2d\u6587\u6392\u7248";
    const std::string greek = "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5";
    Document doc;
    doc.blocks = {Heading{1, plain(arabic)}, Paragraph{plain(chinese)}, Paragraph{plain(greek)},
                  ListItem{true, plain(greek)}, Paragraph{plain(arabic)},
                  Paragraph{{TextRun{"Price ", false, false}, TextRun{"\u4ef7\u683c", true, false},
                             TextRun{" and " + greek, false, true}}},
                  Table{{{plain(chinese), plain(arabic)}}}};
    fs::path pdf = dir_ / "scripts.pdf";
    test::write_text(pdf, pdf_of(doc));
    // The reader marks right-to-left lines with embedding controls and ends
    // pages with a form feed: its presentation, not text.
    std::string text;
    for (char32_t c : decode_utf8(test::run_output({"/usr/bin/pdftotext", pdf.string(), "-"})))
        if (!(c >= 0x202A && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069) && c != U'\f') append_utf8(text, c);
    std::vector<std::string> got;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{arabic, chinese, greek, "1. " + greek, arabic,
                                             "Price \u4ef7\u683c and " + greek, chinese, arabic}))
        << text;

    // Right-to-left lines end at the right edge of their space; inside a
    // left-to-right line a right-to-left word stands where it is read.
    auto ws = words_of(doc);
    double right = 0;
    for (const auto& w : ws)
        if (w.y0 < 100) right = std::max(right, w.x1);
    EXPECT_NEAR(right, 56 + 483, 1.0);
    Document inner;
    inner.blocks = {Paragraph{plain("one \u0633\u0639\u0631 two")}};
    ws = words_of(inner);
    ASSERT_EQ(ws.size(), 3u);
    EXPECT_EQ(ws[0].text, "one");
    EXPECT_EQ(ws[2].text, "two");
    EXPECT_LT(ws[0].x1, ws[1].x0);
    EXPECT_LT(ws[1].x1, ws[2].x0);

    // Only what the family lacks comes from elsewhere: a Latin and Greek
    // document embeds the family alone.
    Document latin;
    latin.blocks = {Paragraph{plain("Plain caf\u00e9 " + greek)}, Paragraph{{TextRun{"bold", true, false}}}};
    test::write_text(pdf, pdf_of(latin));
    std::string fonts_list = test::run_output({"/usr/bin/pdffonts", pdf.string()});
    std::istringstream listing(fonts_list);
    int faces = 0;
    for (std::string line; std::getline(listing, line);) {
        if (line.find('+') == std::string::npos) continue;  // subset names: NAME+Family
        ++faces;
        EXPECT_NE(line.find("+LiberationSans"), std::string::npos) << line;
    }
    EXPECT_GE(faces, 2);
}

TEST_F(PdfLayoutTest, RowTallerThanAPageContinues) {
    std::string cell;
    for (int i = 0; i < 80; ++i) cell += "line" + std::to_string(i) + "\n";
    cell.pop_back();
    Document doc;
    doc.blocks = {Paragraph{plain("before")}, Table{{{plain(cell), plain("side")}}}, Paragraph{plain("after")}};
    auto ws = words_of(doc);
    for (int i = 0; i < 80; ++i) {
        const Word* w = find(ws, "line" + std::to_string(i));
        ASSERT_TRUE(w) << i;
        EXPECT_LE(w->y1, 786.5) << i;
    }
    EXPECT_EQ(find(ws, "line0")->page, 2);  // did not fit below "before": starts on a fresh page
    EXPECT_EQ(find(ws, "line79")->page, 3);
    EXPECT_EQ(find(ws, "after")->page, 3);
    EXPECT_GT(find(ws, "after")->y0, find(ws, "line79")->y1);
}

TEST_F(PdfLayoutTest, EmptyDocumentAndRenderedPage) {
    Document empty;
    EXPECT_TRUE(words_of(empty).empty());
    EXPECT_EQ(content_of(empty).find(" re"), std::string::npos);

    Document doc;
    doc.title = "Look";
    doc.blocks = {Heading{1, plain("A heading")},
                  Paragraph{{TextRun{"Plain, ", false, false}, TextRun{"bold, ", true, false},
                             TextRun{"italic, ", false, true}, TextRun{"both. ", true, true},
                             TextRun{"caf\u00e9 \u20ac \u0645\u0631\u062d\u0628\u0627 \u4e2d\u6587", false, false}}},
                  ListItem{true, plain("first")}, ListItem{true, plain("second")},
                  Table{{{plain("a cell"), plain("another\ncell")}, {plain("short")}}}};
    // Left in /tmp on purpose, for a person to look at.
    fs::path pdf = "/tmp/zk-doc-look.pdf";
    test::write_text(pdf, pdf_of(doc));
    EXPECT_EQ(test::run_quiet({"/usr/bin/pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", pdf.string(),
                                 "/tmp/zk-doc-look"}),
              0);
}

}  // namespace
