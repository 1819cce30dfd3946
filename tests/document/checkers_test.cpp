// A document made by another program (python-docx: numbered, lettered and
// bulleted lists, a table with a merged cell) goes through our model into
// every format; independent readers (LibreOffice, pandoc) read the results.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "doc_test_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* PANDOC = "/usr/bin/pandoc";
constexpr const char* SOFFICE = "/usr/bin/soffice";

constexpr const char* FIXTURE_SCRIPT = R"py(
import sys
import docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls, qn

d = docx.Document()
d.add_paragraph('Shopping list')
d.add_paragraph('first step', style='List Number')
d.add_paragraph('second step', style='List Number')
d.add_paragraph('Then')
d.add_paragraph('a bullet', style='List Bullet')
d.add_paragraph('And')
# A list lettered a., b. by a numbering definition of its own.
numbering = d.part.numbering_part.element
numbering.findall(qn('w:num'))[0].addprevious(parse_xml(
    '<w:abstractNum %s w:abstractNumId="90"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
    '<w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%%1."/></w:lvl></w:abstractNum>' % nsdecls('w')))
numbering.append(parse_xml('<w:num %s w:numId="90"><w:abstractNumId w:val="90"/></w:num>' % nsdecls('w')))
for text in ('letter one', 'letter two'):
    p = d.add_paragraph(text)
    p._p.get_or_add_pPr().append(parse_xml(
        '<w:numPr %s><w:ilvl w:val="0"/><w:numId w:val="90"/></w:numPr>' % nsdecls('w')))
t = d.add_table(rows=3, cols=3)
for cell, text in zip(t.rows[0].cells, ('Item', 'Qty', 'Price')):
    cell.text = text
t.cell(1, 0).merge(t.cell(1, 1)).text = 'Apples'
t.cell(1, 2).text = '1.25'
for cell, text in zip(t.rows[2].cells, ('Pears', '3', '2.50')):
    cell.text = text
d.add_paragraph('After the table')
d.save(sys.argv[1])
)py";

// What a reader made of our file, per line of text: the list it is an item
// of ("ol", "ul" or empty), its number in an ordered list, and the grid
// column of the table cell holding it (-1 outside tables).
struct Seen {
    std::string list;
    int number = 0;
    int column = -1;
};

// Reads an HTML rendering into `Seen` facts by text. List markers written as
// text ("2. ", "• ") count like list elements.
std::map<std::string, Seen> html_facts(std::string html) {
    static const std::regex tag(R"(<(/?)([a-zA-Z0-9]+)([^>]*)>)");
    static const std::regex colspan(R"re(colspan="(\d+)")re");
    // Line ends in HTML are blanks; the only lines are the ones made below.
    for (char& c : html)
        if (c == '\n') c = ' ';
    std::string flat;
    std::smatch m;
    std::string rest = html;
    while (std::regex_search(rest, m, tag)) {
        flat += m.prefix();
        std::string name = m[2];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string attrs = m[3];
        if (name == "ol" || name == "ul") flat += "\n[" + m[1].str() + name + "]\n";
        else if (name == "li" && m[1].str().empty()) flat += "\n[li]\n";
        else if (name == "tr" && m[1].str().empty()) flat += "\n[tr]\n";
        else if ((name == "td" || name == "th") && m[1].str().empty()) {
            std::smatch span;
            flat += "\n[td " + (std::regex_search(attrs, span, colspan) ? span[1].str() : std::string("1")) + "]\n";
        } else if (name == "table" && !m[1].str().empty()) flat += "\n[/table]\n";
        else if (name == "p" || name == "br" || name == "div" || name == "blockquote") flat += "\n";
        rest = m.suffix();
    }
    flat += rest;

    std::map<std::string, Seen> out;
    std::vector<std::pair<std::string, int>> lists;  // open lists with their item count
    bool item_next = false;
    int column = -1, next_column = 0;
    std::istringstream lines(flat);
    static const std::regex numbered(R"(^(\d+)\. (.*)$)");
    for (std::string line; std::getline(lines, line);) {
        // Collapse white space (tabs after markers, wrapped lines).
        std::string text;
        for (char c : line) {
            bool blank = c == ' ' || c == '\t' || c == '\r';
            if (blank && (text.empty() || text.back() == ' ')) continue;
            text += blank ? ' ' : c;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) continue;
        if (text == "[ol]" || text == "[ul]") lists.push_back({text.substr(1, 2), 0});
        else if ((text == "[/ol]" || text == "[/ul]") && !lists.empty()) lists.pop_back();
        else if (text == "[li]") item_next = true;
        else if (text == "[tr]") next_column = 0;
        else if (text == "[/table]") column = -1;
        else if (text.starts_with("[td ")) {
            column = next_column;
            next_column += std::stoi(text.substr(4));
        } else {
            Seen seen;
            seen.column = column;
            std::smatch num;
            if (item_next && !lists.empty()) {
                seen.list = lists.back().first;
                seen.number = ++lists.back().second;
            } else if (std::regex_match(text, num, numbered)) {
                seen.list = "ol";
                seen.number = std::stoi(num[1]);
                text = num[2];
            } else if (text.starts_with("\u2022 ")) {
                seen.list = "ul";
                text = text.substr(4);
            }
            item_next = false;
            out[text] = seen;
        }
    }
    return out;
}

// The fixture's content as every reader must see it: lists with their
// kinds and numbers, the merged cell and the values in their columns.
void expect_fixture(const std::map<std::string, Seen>& seen, const std::string& who, bool columns = true) {
    struct Want {
        const char* text;
        const char* list;
        int number;
        int column;
    } wants[] = {
        {"Shopping list", "", 0, -1}, {"first step", "ol", 1, -1}, {"second step", "ol", 2, -1},
        {"a bullet", "ul", 0, -1},    {"letter one", "ol", 1, -1}, {"letter two", "ol", 2, -1},
        {"Item", "", 0, 0},           {"Qty", "", 0, 1},           {"Price", "", 0, 2},
        {"Apples", "", 0, 0},         {"1.25", "", 0, 2},          {"Pears", "", 0, 0},
        {"3", "", 0, 1},              {"2.50", "", 0, 2},          {"After the table", "", 0, -1},
    };
    for (const auto& w : wants) {
        auto it = seen.find(w.text);
        if (it == seen.end()) {
            ADD_FAILURE() << who << ": no \"" << w.text << "\"";
            continue;
        }
        EXPECT_EQ(it->second.list, w.list) << who << ": " << w.text;
        if (*w.list == 'o') {
            EXPECT_EQ(it->second.number, w.number) << who << ": " << w.text;
        }
        if (columns || w.column < 0) {
            EXPECT_EQ(it->second.column, w.column) << who << ": " << w.text;
        }
    }
}

class Checkers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(PYTHON) || test::run_quiet({PYTHON, "-c", "import docx"}) != 0)
            GTEST_SKIP() << "python3-docx is not installed";
        test::write_text(dir_ / "fixture.py", FIXTURE_SCRIPT);
        ASSERT_EQ(test::run_quiet({PYTHON, (dir_ / "fixture.py").string(), (dir_ / "shop.docx").string()}), 0);
    }
    // Distinct stems, so that outputs of one checker run never collide.
    fs::path convert(DocumentTarget target, const std::string& ext) {
        fs::path out = dir_ / ("shop_" + ext + "." + ext);
        auto done = convert_document(dir_ / "shop.docx", out, target);
        EXPECT_TRUE(done) << ext << ": " << done.error();
        return out;
    }
    test::TempDir dir_;
};

// One LibreOffice run opens our DOCX, ODT and RTF and writes them as HTML.
TEST_F(Checkers, LibreOfficeSeesListsAndMergedCells) {
    if (!fs::exists(SOFFICE)) GTEST_SKIP() << "LibreOffice is not installed";
    std::vector<std::string> args = {SOFFICE, "-env:UserInstallation=file://" + (dir_ / "profile").string(),
                                     "--headless", "--convert-to", "html", "--outdir", (dir_ / "lo").string()};
    for (auto [target, ext] : {std::pair{DocumentTarget::Docx, "docx"}, {DocumentTarget::Odt, "odt"},
                               {DocumentTarget::Rtf, "rtf"}})
        args.push_back(convert(target, ext).string());
    ASSERT_EQ(test::run_quiet(args), 0);
    for (const char* ext : {"docx", "odt", "rtf"})
        expect_fixture(html_facts(test::read_text(dir_ / "lo" / (std::string("shop_") + ext + ".html"))),
                       std::string("LibreOffice on ") + ext);
}

// pandoc re-reads our DOCX, ODT, HTML, EPUB and Markdown. Its ODT reader
// ignores merged cells (the value after one moves left), so there only the
// cells' texts are checked.
TEST_F(Checkers, PandocReadsEveryPackage) {
    if (!fs::exists(PANDOC)) GTEST_SKIP() << "pandoc is not installed";
    for (auto [target, ext, from] : {std::tuple{DocumentTarget::Docx, "docx", "docx"}, {DocumentTarget::Odt, "odt", "odt"},
                                     {DocumentTarget::Html, "html", "html"}, {DocumentTarget::Epub, "epub", "epub"},
                                     {DocumentTarget::Markdown, "md", "markdown"}}) {
        fs::path file = convert(target, ext);
        auto r = test::run({PANDOC, "-f", from, "-t", "html", file.string()}, test::ErrTo::Out);
        ASSERT_EQ(r.code, 0) << ext << ": " << r.out;
        // pandoc warns on standard error; a file it had to repair would show here.
        EXPECT_EQ(r.out.find("[WARNING]"), std::string::npos) << ext << ": " << r.out;
        expect_fixture(html_facts(r.out), std::string("pandoc on ") + ext, target != DocumentTarget::Odt);
    }
}

// Plain text has no spans: the merged cell is followed by an empty one.
TEST_F(Checkers, PlainTextKeepsColumnsAndNumbers) {
    std::string text = test::read_text(convert(DocumentTarget::Text, "txt"));
    for (const char* line : {"1. first step\r\n2. second step\r\n", "\u2022 a bullet\r\n", "2. letter two\r\n",
                             "Item\tQty\tPrice\r\nApples\t\t1.25\r\nPears\t3\t2.50\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
