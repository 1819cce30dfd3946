// Our DOCX, ODT, RTF and EPUB files opened by LibreOffice give the same text.
// LibreOffice only exports EPUB, so the book's chapter page is opened instead.
#include <gtest/gtest.h>

#include <future>

#include "core/xml/zip_part.hpp"
#include "doc_test_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

constexpr const char* SOFFICE = "/usr/bin/soffice";

Runs plain(const char* t) { return {plain_run(t)}; }

Document sample() {
    Document doc;
    doc.title = "Sample";
    doc.blocks = {
        Heading{1, plain("Heading one")},
        Paragraph{{TextRun{"Plain ", false, false}, TextRun{"bold", true, false}, TextRun{" and ", false, false},
                   TextRun{"italic", false, true}, TextRun{" text & <signs>", false, false}}},
        ListItem{false, plain("first bullet")},
        ListItem{true, plain("numbered item")},
        Paragraph{plain("caf\u00e9 \u20ac")},
        Table{{{plain("cell a"), plain("cell b")}, {plain("cell c"), plain("cell d")}}},
        Paragraph{plain("last line")},
    };
    return doc;
}

// The words of a text, in order, without the list markers each format shows.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty() && cur != "\u2022" && cur != "1." && cur != "2." && cur != "\u00b7") out.push_back(cur);
        cur.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) i += 2;
        else if (text.compare(i, 2, "\xC2\xA0") == 0) { flush(); ++i; }
        else cur += static_cast<char>(c);
    }
    flush();
    return out;
}

// One LibreOffice run per format family: it is slow to start, so every check
// shares the same two calls (two instances with their own profiles, at once).
TEST(LibreOffice, OpensOurFilesWithTheSameText) {
    if (!fs::exists(SOFFICE)) GTEST_SKIP() << "LibreOffice is not installed";
    test::TempDir dir;
    Document doc = sample();
    auto soffice = [&](const char* profile, const char* filter, const char* outdir) {
        return std::vector<std::string>{SOFFICE, "-env:UserInstallation=file://" + (dir / profile).string(),
                                        "--headless", "--convert-to", filter, "--outdir", (dir / outdir).string()};
    };
    std::vector<std::string> to_text = soffice("profile", "txt:Text (encoded):UTF8", "txt");
    for (auto [ext, target] : {std::pair{"docx", DocumentTarget::Docx}, {"odt", DocumentTarget::Odt},
                               {"rtf", DocumentTarget::Rtf}, {"epub", DocumentTarget::Epub}}) {
        auto bytes = document_bytes(doc, target);
        ASSERT_TRUE(bytes) << bytes.error();
        std::string file = *bytes;
        std::string suffix = ext;
        if (target == DocumentTarget::Epub) {
            file = read_zip_part(file, "OEBPS/chapter.xhtml").value();
            suffix = "xhtml";
        }
        // Distinct stems, or the text outputs would overwrite each other.
        fs::path p = dir / (std::string("sample_") + ext + "." + suffix);
        test::write_text(p, file);
        to_text.push_back(p.string());
    }
    // Meanwhile a second instance rewrites our DOCX as a DOCX of its own
    // making, for our DOCX reader.
    auto to_docx = soffice("profile2", "docx:MS Word 2007 XML", "docx");
    to_docx.push_back((dir / "sample_docx.docx").string());
    auto docx_status_later = std::async(std::launch::async, [&] { return test::run_quiet(to_docx); });
    int text_status = test::run_quiet(to_text);
    int docx_status = docx_status_later.get();

    ASSERT_EQ(text_status, 0);
    std::vector<std::string> want = words(write_plain_text(doc));
    for (const char* ext : {"docx", "odt", "rtf", "epub"}) {
        std::string text = test::read_text(dir / "txt" / (std::string("sample_") + ext + ".txt"));
        ASSERT_FALSE(text.empty()) << ext;
        EXPECT_EQ(words(text), want) << ext << ":\n" << text;
    }

    ASSERT_EQ(docx_status, 0);
    auto back = read_docx(test::read_text(dir / "docx" / "sample_docx.docx"));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(words(write_plain_text(*back)), want);
    ASSERT_GE(back->blocks.size(), 4u);
    EXPECT_EQ(std::get<Heading>(back->blocks[0]).level, 1);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(back->blocks[i], doc.blocks[i]) << i;
}

// What LibreOffice writes, read back: an RTF of our DOCX, whose table cells
// sit in paragraphs marked far after their \pard, and an ODT of a page with
// lists, told apart only by their list styles.
TEST(LibreOffice, ItsRtfTablesAndOdtListsReadBack) {
    if (!fs::exists(SOFFICE)) GTEST_SKIP() << "LibreOffice is not installed";
    test::TempDir dir;
    auto bytes = document_bytes(sample(), DocumentTarget::Docx);
    ASSERT_TRUE(bytes) << bytes.error();
    const fs::path docx = test::write_text(dir / "sample.docx", *bytes);
    const fs::path html = test::write_text(
        dir / "lists.html",
        "<html><body><p>Intro</p><ul><li>first bullet</li><li>second bullet<ol><li>inner step</li></ol></li></ul>"
        "<ol><li>first step</li><li>second step</li></ol><table><tr><td>cell a</td><td>cell b</td></tr></table>"
        "<p>End</p></body></html>");
    auto soffice = [&](const char* profile, std::vector<std::string> how, const fs::path& in) {
        std::vector<std::string> args{SOFFICE, "-env:UserInstallation=file://" + (dir / profile).string(), "--headless"};
        args.insert(args.end(), how.begin(), how.end());
        args.insert(args.end(), {"--outdir", (dir / "out").string(), in.string()});
        return args;
    };
    // The page opened as a Writer document, not a web page.
    auto odt_status_later = std::async(std::launch::async, [&] {
        return test::run_quiet(soffice("p2", {"--infilter=HTML (StarWriter)", "--convert-to", "odt"}, html));
    });
    ASSERT_EQ(test::run_quiet(soffice("p1", {"--convert-to", "rtf:Rich Text Format"}, docx)), 0);
    ASSERT_EQ(odt_status_later.get(), 0);

    const std::string rtf = test::read_text(dir / "out" / "sample.rtf");
    ASSERT_NE(rtf.find("\\intbl"), std::string::npos) << "LibreOffice wrote no table";
    const std::string rtf_form = test::doc_form(read_rtf(rtf));
    EXPECT_NE(rtf_form.find("T[[cell a|cell b][cell c|cell d]]"), std::string::npos) << rtf_form;

    auto odt = read_odt(test::read_text(dir / "out" / "lists.odt"));
    ASSERT_TRUE(odt) << odt.error();
    EXPECT_EQ(test::doc_form(*odt),
              "P[Intro] L-[first bullet] L-[second bullet] L1[inner step] L1[first step] L1[second step] "
              "T[[cell a|cell b]] P[End]");
}

}  // namespace

namespace {

// The EPUB checker is a Java archive; it runs through the Java launcher.
TEST(EpubCheck, OurEpubIsValid) {
    const char* jar = "/usr/bin/epubcheck";
    const char* java = "/usr/bin/java";
    if (!fs::exists(jar) || !fs::exists(java)) GTEST_SKIP() << "epubcheck is not installed";
    test::TempDir dir;
    // Untitled, so the fallback title is checked too.
    Document doc = sample();
    doc.title.clear();
    doc.blocks.push_back(ListItem{false, plain("a <tag> & \"quote\"")});
    auto bytes = write_epub(doc);
    ASSERT_TRUE(bytes) << bytes.error();
    test::write_text(dir / "book.epub", *bytes);
    std::string report = test::run_output({java, "-jar", jar, (dir / "book.epub").string()});
    EXPECT_NE(report.find("No errors or warnings detected"), std::string::npos) << report;
}

}  // namespace
