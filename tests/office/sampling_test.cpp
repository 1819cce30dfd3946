// The pure parts of the office-to-PDF parent and of LibreOffice runs: the
// document sampler, the time limit, the worker's report lines and the
// profile address.
#include <gtest/gtest.h>

#include "core/office/libreoffice.hpp"
#include "core/office/office_worker_parent.hpp"
#include "tests/support/documents.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using zk::test::TempDir;

// The limit is 120 s plus 2 s for each whole 1,048,576 bytes, so a started mebibyte adds nothing
// until it is full. For 10,000,000 bytes, 9 whole mebibytes fit and the limit is 120 + 18 = 138 s.
// At 240 MiB the sum reaches 600 s and stays there: 300 MiB would otherwise give 720 s. An unknown
// size gets the same limit as an empty file.
TEST(OfficeTimeLimit, GrowsTwoSecondsPerWholeMebibyteUpTo240) {
    EXPECT_EQ(office_time_limit_seconds(std::nullopt), 120u);
    EXPECT_EQ(office_time_limit_seconds(0), 120u);
    EXPECT_EQ(office_time_limit_seconds(1'048'575), 120u);
    EXPECT_EQ(office_time_limit_seconds(1'048'576), 122u);
    EXPECT_EQ(office_time_limit_seconds(10'000'000), 138u);
    EXPECT_EQ(office_time_limit_seconds(251'658'239), 120u + 2u * 239u);
    EXPECT_EQ(office_time_limit_seconds(251'658'240), 600u);
    EXPECT_EQ(office_time_limit_seconds(300ull << 20), 600u);
}

TEST(WorkerReport, LinesBecomeFindingsInOrder) {
    using F = DocumentFinding;
    struct Case {
        const char* out;
        std::vector<F> want;
    };
    // The three flags of missing_fonts are Han, Kana and Hangul, so a line naming 中 and 한 gives
    // (true, false, true). A line that does not parse is dropped without an error and the others
    // still count, and the last line needs no newline. A count must fit in 64 bits:
    // 18446744073709551615 is kept, one more drops the line. The literal before the 4 is split in
    // two because a hex escape takes every hex digit after it, so \xA0 and 4 would otherwise merge
    // into one escape.
    const Case cases[] = {
        {"", {}},
        {"no-font: \xE2\x98\x83\n", {}},  // a snowman is no CJK script
        {"no-font: \xE4\xB8\xAD\xED\x95\x9C\n", {F::missing_fonts(true, false, true)}},
        {"no-font: \xE3\x81\x82\r\n", {F::missing_fonts(false, true, false)}},
        {"left-out: 3\n", {F::parts_left_out(3)}},
        {"left-out: +3\n", {F::parts_left_out(3)}},
        {"left-out:   7  \n", {F::parts_left_out(7)}},
        {"left-out: \xC2\xA0" "4\xE3\x80\x80\n", {F::parts_left_out(4)}},  // Unicode spaces trim too
        {"left-out: -3\n", {}},
        {"left-out: 3 parts\n", {}},
        {"left-out: +\n", {}},
        {"left-out: 18446744073709551615\n", {F::parts_left_out(18446744073709551615ull)}},
        {"left-out: 18446744073709551616\n", {}},
        {"no-font:\xE4\xB8\xAD\n", {}},   // no blank after the colon
        {"No-font: \xE4\xB8\xAD\n", {}},  // case matters
        {"DEBUG x\nno-font: \xE4\xB8\xAD\nleft-out: 1", {F::missing_fonts(true, false, false), F::parts_left_out(1)}},
        {"left-out: 2\nno-font: \xED\x95\x9C\n", {F::parts_left_out(2), F::missing_fonts(false, false, true)}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_worker_report(c.out), c.want) << c.out;
}

// The sample keeps its state between calls: once a script has its character, later ones of that
// script are ignored. Here 한 and あ come from one call and 中 from the next, so 文 and い change
// nothing. The result has a fixed order, whatever order the characters were met in.
TEST(ScriptSample, KeepsTheFirstOfEachScriptInHanKanaHangulOrder) {
    ScriptSample s;
    note_script_characters(s, " \t\n\xE3\x80\x80");  // blanks and an ideographic space
    EXPECT_FALSE(s.visible_text);
    note_script_characters(s, "\xED\x95\x9C\xE3\x81\x82");  // 한 あ
    note_script_characters(s, "\xE4\xB8\xAD\xE6\x96\x87\xE3\x81\x84");  // 中 文 い
    EXPECT_TRUE(s.visible_text);
    EXPECT_EQ(s.characters(), "\xE4\xB8\xAD\xE3\x81\x82\xED\x95\x9C");  // 中あ한
    // The code points sit at the edges of the accepted ranges: 0x2FA20 is the first one past the
    // block of compatibility ideographs that ends at 0x2FA1F. 0xD7B0 opens a block of extra Hangul
    // jamo, which is_hangul leaves out although it takes the basic jamo from 0x1100.
    EXPECT_TRUE(is_han(0x20000));
    EXPECT_FALSE(is_han(0x2FA20));
    EXPECT_TRUE(is_kana(0x31F0));
    EXPECT_TRUE(is_hangul(0x1100));
    EXPECT_FALSE(is_hangul(0xD7B0));
}

TEST(SampledParts, FollowTheTableByExtension) {
    struct Case {
        const char* ext;
        const char* entry;
        bool sampled;
    };
    // The document's own extension picks the rule, so a spreadsheet part inside a docx does not
    // count. Folder and part names must match in case. The .xml ending of the Word parts may be in
    // capitals, as in footer2.XML, while xl/sharedStrings.xml has to match exactly. An odt has no
    // sampled parts.
    const Case cases[] = {
        {"docx", "word/document.xml", true},     {"docx", "word/header1.xml", true},
        {"docx", "word/footer2.XML", true},      {"docx", "word/footnotes.xml", true},
        {"docx", "word/endnotes.xml", true},     {"docx", "word/styles.xml", false},
        {"docx", "word/sub/document.xml", false}, {"docx", "Word/document.xml", false},
        {"docx", "word/Document.xml", false},    {"docx", "word/document.rels", false},
        {"pptx", "ppt/slides/slide1.xml", true}, {"pptx", "ppt/slides/_rels/slide1.xml.rels", false},
        {"pptx", "ppt/slideLayouts/slideLayout1.xml", false},
        {"xlsx", "xl/sharedStrings.xml", true},  {"xlsx", "xl/sharedStrings.XML", false},
        {"xlsx", "xl/worksheets/sheet1.xml", true}, {"xlsx", "xl/worksheets/other.xml", false},
        {"odt", "content.xml", false},           {"docx", "xl/sharedStrings.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_sampled_part(c.ext, c.entry), c.sampled) << c.ext << " " << c.entry;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and may
// reuse file names freely.
class Sampling : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Sampling, CharactersComeOnlyFromTextElements) {
    const fs::path docx = dir / "cjk.docx";
    // The field code (w:instrText) and the styles part hold no sampled text.
    test::write_docx(docx,
                     {"Latin", "\xE3\x81\x82 &#x4E2D; &amp;"},
                     {{"word/header1.xml",
                       "<w:hdr xmlns:w=\"w\"><w:p><w:r><w:instrText>\xE6\x96\x87</w:instrText></w:r>"
                       "<w:r><w:t>\xED\x95\x9C</w:t></w:r></w:p></w:hdr>"},
                      {"word/styles.xml", "<w:styles xmlns:w=\"w\"><w:t>\xE5\x9B\xBD</w:t></w:styles>"}});
    // The body is read with あ ahead of the reference &#x4E2D;, and 한 comes from another part, yet
    // the one sample is shared by all parts and lists Han first.
    const DocumentSampling s = sample_document(docx);
    EXPECT_FALSE(s.damaged_part);
    EXPECT_TRUE(s.sample.visible_text);
    // 中 from the character reference, あ, 한 from the header; 文 and 国 never.
    EXPECT_EQ(s.sample.characters(), "\xE4\xB8\xAD\xE3\x81\x82\xED\x95\x9C");
}

// The flag is already set before the first call, so the sampler has to stop before it takes even
// the 中 in the body. A stopped sample is marked as cancelled, which tells it apart from a document
// that has no such characters.
TEST_F(Sampling, ObeysTheCancelFlag) {
    const fs::path docx = dir / "cancel.docx";
    test::write_docx(docx, {"\xE4\xB8\xAD"});
    CancelFlag cancel{true};
    const DocumentSampling stopped = sample_document(docx, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.sample.characters(), "");
    cancel = false;
    EXPECT_FALSE(sample_document(docx, &cancel).cancelled);
    EXPECT_EQ(sample_document(docx, &cancel).sample.characters(), "\xE4\xB8\xAD");
}

TEST_F(Sampling, XlsxValuesAndLatinOnlyDocuments) {
    const fs::path xlsx = dir / "book.xlsx";
    // Elements match by local name, so x:t counts like t. The 中 stands in a formula element (f),
    // which is not sampled, so only か may come out.
    test::write_zip(xlsx, {{"xl/sharedStrings.xml",
                            "<sst><si><t>plain</t></si><si><r><x:t xmlns:x=\"x\">\xE3\x81\x8B</x:t></r></si></sst>"},
                           {"xl/worksheets/sheet1.xml", "<worksheet><c><v>12</v></c><c><f>\xE4\xB8\xAD</f></c></worksheet>"}});
    DocumentSampling s = sample_document(xlsx);
    EXPECT_FALSE(s.damaged_part);
    EXPECT_EQ(s.sample.characters(), "\xE3\x81\x8B");

    const fs::path latin = dir / "latin.docx";
    test::write_docx(latin, {"only Latin"});
    s = sample_document(latin);
    // visible_text is set by Latin letters too. It separates a document with text but no CJK
    // characters from one with no text at all.
    EXPECT_TRUE(s.sample.visible_text);
    EXPECT_EQ(s.sample.characters(), "");

    // A text element inside another tag stays open until its own end tag.
    const fs::path nested = dir / "nested.docx";
    // With no paragraphs in the body, the footer is the only place the character can come from.
    // The end of br must not close w:t, or the 中 after it would be lost.
    test::write_docx(nested, {}, {{"word/footer1.xml", "<f><w:t>a<br/>\xE4\xB8\xAD</w:t></f>"}});
    EXPECT_EQ(sample_document(nested).sample.characters(), "\xE4\xB8\xAD");

    // A CDATA section is not document text.
    const fs::path cdata = dir / "cdata.docx";
    test::write_docx(cdata, {}, {{"word/footer1.xml", "<f><w:t><![CDATA[\xE5\xAD\x97]]></w:t></f>"}});
    EXPECT_EQ(sample_document(cdata).sample.characters(), "");
}

TEST_F(Sampling, DamagedPartsAreNamedFirstOnly) {
    const std::string whole = test::docx_body(test::docx_paragraph("some text to cut"));
    std::string deep;
    // All 300 elements are closed again, so depth alone is tested: a nesting limit in the scanner
    // must not turn a well-formed part into a damaged one.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> damaged;
        const char* why;
    };
    // A part counts as damaged when it ends with an element still open or holds no element at all,
    // which covers the empty part and the one with only an XML declaration. With two bad parts,
    // the first in package order is named. Damage in a part that is not sampled, such as
    // word/styles.xml, goes unreported.
    const Case cases[] = {
        {{{"word/document.xml", whole.substr(0, whole.size() / 2)}}, "word/document.xml", "cut in the middle"},
        {{{"word/document.xml", whole}, {"word/header1.xml", ""}}, "word/header1.xml", "an empty header"},
        {{{"word/document.xml", whole}, {"word/header1.xml", "<?xml version=\"1.0\"?>"}}, "word/header1.xml",
         "no element"},
        {{{"word/header1.xml", "<a>"}, {"word/footer1.xml", "<b>"}}, "word/header1.xml", "the first of two"},
        {{{"word/document.xml", "\xFF\xFE<\0a\0"}}, std::nullopt, "UTF-16 is skipped unscanned"},
        {{{"word/styles.xml", "<broken"}, {"word/document.xml", whole}}, std::nullopt, "unsampled part"},
        {{{"word/document.xml", deep}},
         std::nullopt, "deep nesting is sound"},
    };
    for (const auto& c : cases) {
        const fs::path docx = dir / "d.docx";
        // All cases share one path. Removing a file that does not exist is no error, so the first
        // round passes here as well.
        fs::remove(docx);
        test::write_zip(docx, c.entries);
        EXPECT_EQ(sample_document(docx).damaged_part, c.damaged) << c.why;
    }
}

TEST_F(Sampling, APartAtTheReadLimitIsNeverDamaged) {
    // 32 MiB and one byte of an unfinished element: scanned that far, sound.
    std::string big = "<w:document><w:t>\xE4\xB8\xAD</w:t>";
    // 33,554,433 is 32 × 1,048,576 + 1, and 100 more blanks put the end of the part beyond what is
    // read. w:document is never closed, which would count as damage in a shorter part. The 中
    // stands near the start, so it is still sampled.
    big.resize(33'554'433 + 100, ' ');
    const fs::path docx = dir / "big.docx";
    test::write_zip(docx, {{"word/document.xml", big}});
    const DocumentSampling s = sample_document(docx);
    EXPECT_FALSE(s.damaged_part);
    EXPECT_EQ(s.sample.characters(), "\xE4\xB8\xAD");
}

// A file that is no package, or does not exist, gives an empty sample and no damaged part. Damage
// is reported only for a part inside a package that could be opened.
TEST_F(Sampling, NotAZipSamplesNothing) {
    test::write_text(dir / "fake.docx", "plain text, not a package");
    const DocumentSampling s = sample_document(dir / "fake.docx");
    EXPECT_FALSE(s.damaged_part);
    EXPECT_FALSE(s.sample.visible_text);
    EXPECT_EQ(sample_document(dir / "missing.docx").damaged_part, std::nullopt);
}

// Encoding works on bytes, not characters: é is C3 A9 in UTF-8 and becomes %C3%A9. Slashes stay as
// they are, since they separate the folders in the address.
TEST(LibreOfficeProfile, AddressIsPercentEncodedBytes) {
    EXPECT_EQ(libreoffice_profile_url("/tmp/Work Files/Caf\xC3\xA9/.zentaruko-1-2/profile"),
              "file:///tmp/Work%20Files/Caf%C3%A9/.zentaruko-1-2/profile");
    // Backslashes turn into slashes, and a drive path gets a slash in front, which makes three
    // after "file:". The colon of the drive stays unencoded.
    EXPECT_EQ(libreoffice_profile_url("C:\\Work Files\\x"), "file:///C:/Work%20Files/x");
    // The marks - _ ~ and . pass through unchanged. A percent sign in a path must become %25, or
    // it would be read as the start of an escape, while a bare # or ? would end the path part of
    // the address.
    EXPECT_EQ(libreoffice_profile_url("/a-b_c~d.e/%#?"), "file:///a-b_c~d.e/%25%23%3F");
}

// The first colon ends the extension: the csv target has a second one before its filter options,
// and that one has no effect. A target without a colon is the extension itself.
TEST(LibreOfficeProfile, ResultExtensionIsTheTargetUpToItsColon) {
    EXPECT_EQ(libreoffice_result_ext("docx:MS Word 2007 XML"), "docx");
    EXPECT_EQ(libreoffice_result_ext("csv:Text - txt - csv (StarCalc):9,34,76,1"), "csv");
    EXPECT_EQ(libreoffice_result_ext("pdf"), "pdf");
}

}  // namespace
