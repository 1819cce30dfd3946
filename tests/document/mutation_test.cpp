// Mutation driver for the document readers: valid samples with bytes
// flipped, cut and repeated, a fixed seed, every result either a document or
// an error. Package parts are mutated inside the package too, so the XML
// readers see the damage and not only the ZIP reader.
#include <gtest/gtest.h>

#include <random>

#include "core/xml/zip_part.hpp"
#include "doc_test_util.hpp"

namespace {

using namespace zk;

// Works on its own copy, so the caller's string stays whole. An empty string comes back as it is,
// because every kind of damage below needs at least one byte to pick.
std::string mutate(std::string s, std::mt19937& rng) {
    if (s.empty()) return s;
    // Draws an index from 0 to n - 1. n must be at least 1: with 0, the unsigned n - 1 would wrap
    // to the largest size.
    auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    switch (at(3)) {
        case 0:
            // One to four hits. The mask runs from 1 to 255 and is never 0, so a hit changes its
            // byte, though a second hit on the same place may undo the first.
            for (std::size_t k = 0, n = 1 + at(4); k < n; ++k) s[at(s.size())] ^= static_cast<char>(1 + at(255));
            break;
        // The new length is below the old one, so at least one byte goes and the result may be
        // empty.
        case 1: s.resize(at(s.size())); break;
        default: {
            std::size_t from = at(s.size());
            // The piece stops at the end of the string: with 10 bytes and from = 8 the bound is
            // min(64, 2), so len is 1 or 2.
            std::size_t len = 1 + at(std::min<std::size_t>(64, s.size() - from));
            std::string piece = s.substr(from, len);
            for (std::size_t k = 0, n = 1 + at(8); k < n; ++k) s.insert(from, piece);
        }
    }
    return s;
}

// The span covers columns 0 and 1 of row 0, and the empty Runs there holds the covered place. Row
// 1 is shorter than row 0 on purpose of coverage: rows need not have equal lengths.
Document sample() {
    Table t;
    t.rows = {{Runs{plain_run("a")}, Runs{}, Runs{plain_run("b")}}, {Runs{TextRun{"c", true, false}}}};
    t.spans = {CellSpan{0, 0, 2}};
    Document doc;
    doc.blocks = {Heading{2, {plain_run("Title")}},
                  Paragraph{{TextRun{"x ", false, false}, TextRun{"bold", true, false}, TextRun{"\tit\n", false, true}}},
                  ListItem{false, {plain_run("dot")}},
                  ListItem{true, {plain_run("one")}},
                  std::move(t)};
    return doc;
}

// Number 1 leads to a definition that only links to style S, and S in STYLES leads on to number 2,
// whose override turns lowerRoman into a bullet.
const std::string NUMBERING =
    "<w:numbering xmlns:w=\"urn:w\"><w:abstractNum w:abstractNumId=\"1\"><w:numStyleLink w:val=\"S\"/></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"lowerRoman\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"2\"/>"
    "<w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:lvlOverride></w:num>"
    "</w:numbering>";
// S and T are based on each other, so a walk up the styles must end by itself.
const std::string STYLES =
    "<w:styles xmlns:w=\"urn:w\"><w:style w:styleId=\"S\"><w:basedOn w:val=\"T\"/><w:pPr><w:numPr><w:numId w:val=\"2\"/>"
    "</w:numPr></w:pPr></w:style><w:style w:styleId=\"T\"><w:basedOn w:val=\"S\"/></w:style></w:styles>";
const std::string NUMBERED_BODY =
    "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:pPr><w:pStyle w:val=\"S\"/><w:numPr><w:ilvl w:val=\"0\"/>"
    "<w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>n</w:t></w:r></w:p><w:tbl><w:tr><w:trPr><w:gridBefore "
    "w:val=\"2\"/></w:trPr><w:tc><w:tcPr><w:gridSpan w:val=\"3\"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl></w:body>"
    "</w:document>";

TEST(DocumentReaders, SurviveMutatedInput) {
    const Document doc = sample();
    struct Seed {
        const char* ext;
        std::vector<std::pair<std::string, std::string>> parts;  // empty for flat formats
        std::string bytes;
    };
    auto unzip = [](const std::string& zip, std::vector<std::string> names) {
        std::vector<std::pair<std::string, std::string>> parts;
        auto pkg = ZipPackage::open_bytes(zip).value();
        for (auto& n : names) parts.emplace_back(n, pkg.read(n).value());
        return parts;
    };
    std::vector<Seed> seeds = {
        {"docx", unzip(write_docx(doc).value(), {"word/document.xml", "word/styles.xml"}), write_docx(doc).value()},
        {"docx", {{"word/document.xml", NUMBERED_BODY}, {"word/numbering.xml", NUMBERING}, {"word/styles.xml", STYLES}}, ""},
        {"odt", unzip(write_odt(doc).value(), {"content.xml", "styles.xml"}), write_odt(doc).value()},
        {"rtf", {}, write_rtf(doc)},
        {"md", {}, write_markdown(doc)},
        {"txt", {}, write_plain_text(doc)},
    };
    // One generator serves all seeds and rounds, so a round's input depends on every draw before
    // it; adding a seed shifts the later ones.
    std::mt19937 rng(20240528);
    for (const auto& seed : seeds) {
        std::string whole = seed.bytes.empty() ? write_zip_package(seed.parts, false).value() : seed.bytes;
        ASSERT_TRUE(read_document_bytes(whole, seed.ext)) << seed.ext;
        for (int round = 0; round < 1000; ++round) {
            std::string input;
            // Rounds 0, 3, 6 and so on damage the whole file, 334 of the 1000; the others damage
            // one part if the seed has parts.
            if (!seed.parts.empty() && round % 3 != 0) {
                // Damage inside one part of an intact package.
                auto parts = seed.parts;
                auto& part = parts[std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(rng)].second;
                part = mutate(part, rng);
                input = write_zip_package(parts, false).value();
            } else {
                input = mutate(whole, rng);
            }
            auto result = read_document_bytes(input, seed.ext);
            if (result) {
                for (const auto& block : result->blocks) {
                    // Stays null for other blocks, which the loop condition then skips.
                    const auto* t = std::get_if<Table>(&block);
                    for (std::size_t r = 0; t && r < t->rows.size(); ++r)
                        ASSERT_EQ(row_spans(*t, r).size(), t->rows[r].size());
                }
            } else {
                EXPECT_FALSE(result.error().empty());
            }
        }
    }
}

}  // namespace
