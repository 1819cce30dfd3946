/*
 * Tests reading page sizes, splitting a PDF into one file per page, and assembling pages of
 * several PDFs into a new one. Inputs come from Ghostscript, qpdf or objects written by hand with
 * PdfBuilder, and results are examined with the qpdf library and outside tools as well as with
 * read_page_sizes. Sizes are reported as shown, after the page's turn. Pages go to assemble_pdf as
 * document index, page index and added turn, with both indexes counted from 0. Output folders must
 * exist before a split.
 */
#include <qpdf/QPDF.hh>

#include <cmath>
#include <limits>
#include <random>

#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "tests/support/pdf_fixtures.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::PdfTest;
using test::run;

// A failed read is recorded as a non-fatal failure and yields an empty list, so the caller can
// still compare without touching a missing value.
std::vector<PageSize> sizes_of(const fs::path& p) {
    auto s = read_page_sizes(p);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : std::vector<PageSize>{};
}

// The document must outlive the object handles taken from it, so callers that keep handles keep
// this pointer too. If the file cannot be opened or read, qpdf throws, which fails the calling
// test.
std::shared_ptr<QPDF> open_pdf(const fs::path& p) {
    auto q = QPDF::create();
    q->processFile(p.c_str());
    return q;
}

// Hard-to-compress bytes, so that a page's size shows in its file.
std::string noise_comment(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    // In a content stream % starts a comment that runs to the end of the line. The bytes added lie
    // between '!' (33) and 'z' (33 + 89 = 122), so no line end can close it early and the noise is
    // not taken for drawing operators.
    std::string s = "%";
    while (s.size() < bytes) s += static_cast<char>('!' + rng() % 90);
    return s + "\n0 0 m 10 10 l S";
}

TEST_F(PdfTest, PageSizesAndTurnsFromGhostscriptAndQpdf) {
    const fs::path made = gs_pdf("made.pdf", {{612, 792}, {300, 400}, {842, 595}});
    const fs::path turned = dir / "turned.pdf";
    ASSERT_EQ(run({"/usr/bin/qpdf", made.string(), "--rotate=+90:2", "--rotate=-90:3", "--", turned.string()}).code,
              0);
    EXPECT_EQ(sizes_of(made), (std::vector<PageSize>{{612, 792, 0}, {300, 400, 0}, {842, 595, 0}}));
    EXPECT_EQ(sizes_of(turned), (std::vector<PageSize>{{612, 792, 0}, {400, 300, 90}, {595, 842, 270}}));
}

TEST_F(PdfTest, PageSizesOfHandMadeStructures) {
    // A nested tree: the root node holds the MediaBox two levels above the pages.
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    // /Count here and in the middle node is the number of page leaves, so a new entry in `pages`
    // needs both counts raised and a line in the expected list.
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 8 /MediaBox [0 0 500 700] >>");
    // The root node above names this one as 3 0 R in plain text, so it has to be the third object
    // taken from the builder. It is reserved first and filled last: the pages need its number as
    // their /Parent, and its /Kids needs theirs.
    const int mid = b.reserve();
    const int indirect_box = b.add("[0 0 200 200]");
    const std::vector<std::string> pages = {
        "",                                     // inherited: 500 x 700
        "/Rotate -90",                          // turn 270, swapped
        "/Rotate 45",                           // turn 45, swapped too
        "/Rotate 90.0",                         // a real counts as no turn
        "/CropBox [0 0 300 400]",               // crop box wins
        "/MediaBox [612 792 0 0]",              // reversed corners
        fmt::format("/MediaBox {} 0 R", indirect_box),  // indirect: counts as absent here
        "/Rotate 450 /CropBox [10 10 110 60]",
    };
    std::string kids;
    for (const auto& extra : pages)
        kids += fmt::format("{} 0 R ", b.add(fmt::format("<< /Type /Page /Parent {} 0 R {} >>", mid, extra)));
    b.set(mid, fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [{}] /Count 8 >>", kids));
    const fs::path p = dir / "tree.pdf";
    b.write(p);
    ASSERT_EQ(qpdf_check(p), "ok");
    // The indirect box: the root node's box is inherited only when the page
    // lacks the key, and this page has it (as a reference), so it measures
    // as having no box at all.
    EXPECT_EQ(sizes_of(p), (std::vector<PageSize>{{500, 700, 0},
                                                  {700, 500, 270},
                                                  {700, 500, 45},
                                                  {500, 700, 0},
                                                  {300, 400, 0},
                                                  {612, 792, 0},
                                                  {612, 792, 0},
                                                  {50, 100, 90}}));
}

// The reader finds its way through a file whose cross-reference table is
// wrong, with line ends of every kind, by scanning it for the objects.
TEST_F(PdfTest, DamagedFilesAreReadByScanning) {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 600] /Rotate 90 >>");
    std::string bytes = b.bytes();
    // The line end after an object header turns into a lone CR where the match starts at an odd
    // offset and stays LF at an even one. One byte replaces one, so nothing in the file moves; the
    // step of 6 is the length of the text searched for.
    for (std::size_t at = 0; (at = bytes.find("0 obj\n", at)) != std::string::npos; at += 6)
        bytes[at + 5] = at % 2 ? '\r' : '\n';
    // `startxref` and its line end are 10 characters, so this lands on the first digit of the
    // table's offset and overwrites it in place.
    bytes.replace(bytes.rfind("startxref\n") + 10, 1, "9");
    test::write_text(dir / "damaged.pdf", bytes);
    EXPECT_EQ(sizes_of(dir / "damaged.pdf"), (std::vector<PageSize>{{300, 400, 0}, {600, 500, 90}}));
}

TEST_F(PdfTest, LoadFailuresAndEncryption) {
    const fs::path plain = gs_pdf("plain.pdf", {{612, 792}});
    const fs::path owner_only = dir / "owner.pdf", with_user = dir / "user.pdf";
    ASSERT_EQ(run({"/usr/bin/qpdf", "--encrypt", "", "owner", "256", "--", plain.string(), owner_only.string()}).code, 0);
    ASSERT_EQ(run({"/usr/bin/qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), with_user.string()}).code,
              0);
    auto locked = read_page_sizes(with_user);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "Zentaruko failed: " + with_user.string() + ": the PDF is password-protected");
    // Without a user password the document opens, and what is made of it is
    // written decrypted, with no encryption left behind.
    EXPECT_EQ(read_page_sizes(owner_only).value(), read_page_sizes(plain).value());
    const fs::path copy = dir / "copy.pdf";
    ASSERT_TRUE(assemble_pdf({owner_only}, {{0, 0, 0}}, false, copy));
    EXPECT_EQ(qpdf_check(copy), "ok");
    EXPECT_EQ(test::run_merged({"/usr/bin/qpdf", "--show-encryption", copy.string()}).out, "File is not encrypted\n");
    auto missing = read_page_sizes(dir / "missing.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Zentaruko failed: " + (dir / "missing.pdf").string() + ": No such file or directory");
    test::write_text(dir / "junk.pdf", "this is not a PDF at all");
    auto junk = read_page_sizes(dir / "junk.pdf");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_TRUE(junk.error().text.starts_with((dir / "junk.pdf").string() + ": ")) << junk.error().text;
}

// Three pages with big own contents, shared resources on the tree root and
// everything that belongs to the whole document: outline, named
// destinations, structure tree, a form, links between pages.
fs::path rich_document(const fs::path& dir) {
    PdfBuilder b;
    // The objects point at one another in circles: pages list annotations, annotations name pages,
    // the field and its widget name each other. So numbers are reserved first, and bodies are set
    // once the numbers they mention are known.
    const int cat = b.reserve(), root = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<int> page(3), content(3);
    // The seeds 7, 8 and 9 give three different streams of about 40,000 bytes, so a file's size
    // tells how many pages' contents it holds.
    for (int i = 0; i < 3; ++i) content[i] = b.add(PdfBuilder::stream(noise_comment(40000, 7u + i)));
    for (int i = 0; i < 3; ++i) page[i] = b.reserve();
    const int field = b.reserve();
    // Tied to page 1 through /P and to the form field through /Parent. A split has to redirect the
    // one and cut the other; in an assembled file the form can lead through this widget to a page
    // that was left out.
    const int widget = b.add(fmt::format(
        "<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P {} 0 R /Parent {} 0 R >>", page[0], field));
    b.set(field, fmt::format("<< /FT /Tx /T (name) /Kids [{} 0 R] >>", widget));
    const int link_far = b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [{} 0 R /Fit] >>", page[2]));
    const int link_self = b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [0 60 50 90] /Dest [{} 0 R /Fit] >>", page[0]));
    // Reaches its page by name: `chapter` is looked up in the catalog's /Names tree, where it
    // stands for page 2, the very page that carries this link.
    const int link_named = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /GoTo /D (chapter) >> >>");
    const int link_uri = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://example.org/) >> >>");
    const std::string annots[3] = {fmt::format("/Annots [{} 0 R {} 0 R {} 0 R]", link_far, link_self, widget),
                                   fmt::format("/Annots [{} 0 R {} 0 R]", link_named, link_uri), ""};
    for (int i = 0; i < 3; ++i)
        b.set(page[i], fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R /StructParents {} {} >>", root,
                                   content[i], i, annots[i]));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R {} 0 R] /Count 3 /MediaBox [0 0 612 792] "
                            "/Resources << /Font << /F1 {} 0 R >> >> >>",
                            page[0], page[1], page[2], font));
    const int outline_item = b.reserve();
    const int outlines = b.add(fmt::format("<< /Type /Outlines /First {0} 0 R /Last {0} 0 R /Count 1 >>", outline_item));
    b.set(outline_item, fmt::format("<< /Title (Chapter) /Parent {} 0 R /Dest [{} 0 R /Fit] >>", outlines, page[2]));
    const int dests = b.add(fmt::format("<< /Names [(chapter) [{} 0 R /Fit]] >>", page[1]));
    const int struct_root = b.add(fmt::format(
        "<< /Type /StructTreeRoot /K [<< /S /P /Pg {} 0 R >> << /S /P /Pg {} 0 R >> << /S /P /Pg {} 0 R >>] >>",
        page[0], page[1], page[2]));
    b.set(cat, fmt::format("<< /Type /Catalog /Pages {} 0 R /Outlines {} 0 R /Names << /Dests {} 0 R >> "
                           "/StructTreeRoot {} 0 R /MarkInfo << /Marked true >> /AcroForm << /Fields [{} 0 R] >> "
                           "/PageLabels << /Nums [0 << /S /D >>] >> /OpenAction [{} 0 R /Fit] /Lang (en-GB) >>",
                           root, outlines, dests, struct_root, field, page[1]));
    const int info = b.add("<< /Title (Rich) >>");
    const fs::path p = dir / "rich.pdf";
    b.write(p, fmt::format("/Info {} 0 R", info));
    return p;
}

TEST_F(PdfTest, SplitPagesCarryOnlyThemselves) {
    const fs::path input = rich_document(dir);
    ASSERT_EQ(qpdf_check(input), "ok");
    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_TRUE(split_pdf_into_pages(input, out, "report"));

    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 3u);
    const auto whole = fs::file_size(input);
    for (int n = 1; n <= 3; ++n) {
        const fs::path part = out / fmt::format("report-{:03}.pdf", n);
        ASSERT_TRUE(fs::exists(part)) << part;
        EXPECT_EQ(qpdf_check(part), "ok") << part;
        EXPECT_EQ(pdfinfo_pages(part), 1) << part;
        // The input holds three streams of some 40,000 bytes, so half of it is a little over
        // 60,000: room for one page's contents but not for two.
        EXPECT_LT(fs::file_size(part), whole / 2) << "a page copy must not carry the other pages";

        auto q = open_pdf(part);
        QPDFObjectHandle catalog = q->getRoot();
        for (const char* gone : {"/Outlines", "/Names", "/StructTreeRoot", "/AcroForm", "/Dests", "/OpenAction",
                                 "/PageLabels"})
            EXPECT_FALSE(catalog.hasKey(gone)) << part << " keeps " << gone;
        EXPECT_EQ(catalog.getKey("/Lang").getUTF8Value(), "en-GB");
        EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Rich");
        QPDFObjectHandle pg = q->getAllPages().at(0);
        // getKey looks at the page's own dictionary and does not climb the tree. The fixture has
        // these values on the root node, so the split must have put them into the page itself.
        EXPECT_TRUE(pg.getKey("/Resources").isDictionary()) << "inherited resources sit in the page";
        EXPECT_TRUE(pg.getKey("/MediaBox").isArray());
        EXPECT_FALSE(pg.getKey("/Contents").getDict().hasKey("/Filter")) << "copies are written uncompressed";
        QPDFObjectHandle annots = pg.getKey("/Annots");
        const int kept = annots.isArray() ? annots.getArrayNItems() : 0;
        if (n == 1) {
            // The link to page 3 dangles and goes; the link to itself and the
            // widget stay, pointing at the copy.
            ASSERT_EQ(kept, 2);
            for (auto& a : annots.getArrayAsVector()) {
                // The fixture's link had no /P, so the split has to add one there and redirect the
                // widget's.
                EXPECT_EQ(a.getKey("/P").getObjGen(), pg.getObjGen());
                EXPECT_FALSE(a.hasKey("/Parent"));
                if (a.hasKey("/Dest")) {
                    EXPECT_EQ(a.getKey("/Dest").getArrayItem(0).getObjGen(), pg.getObjGen());
                }
            }
        } else if (n == 2) {
            // The named link goes even though `chapter` stands for this very page: the name tree
            // that would resolve it is not carried along.
            ASSERT_EQ(kept, 1) << "the named-destination link goes, the web link stays";
            EXPECT_TRUE(annots.getArrayItem(0).getKey("/A").getKey("/S").isNameAndEquals("/URI"));
        } else {
            EXPECT_EQ(kept, 0);
        }
    }
    EXPECT_EQ(sizes_of(out / "report-002.pdf"), (std::vector<PageSize>{{612, 792, 0}}));

    // Streams are copied as they are: compressed ones stay compressed.
    const fs::path packed = dir / "packed.pdf";
    // The same document with Flate-compressed streams. The first input had no /Filter and neither
    // had its parts; here the input has one and the parts must show it.
    ASSERT_EQ(run({"/usr/bin/qpdf", "--compress-streams=y", "--recompress-flate", input.string(), packed.string()}).code, 0);
    const fs::path packed_out = dir / "packed-out";
    fs::create_directories(packed_out);
    ASSERT_TRUE(split_pdf_into_pages(packed, packed_out, "packed"));
    for (int n = 1; n <= 3; ++n) {
        const fs::path part = packed_out / fmt::format("packed-{:03}.pdf", n);
        auto q = open_pdf(part);
        QPDFObjectHandle pg = q->getAllPages().at(0);
        EXPECT_TRUE(pg.getKey("/Contents").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode")) << part;
    }
}

TEST_F(PdfTest, SplitPartsLeaveALargeMetadataPacketBehind) {
    // One packet on each side of the 1024 bytes the checks below compare with. Sizes nearer to it
    // are not tried, so this test does not hold the exact limit.
    for (const std::size_t packet : {600u, 40000u}) {
        PdfBuilder b;
        const int cat = b.reserve(), root = b.reserve();
        const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R >>", root));
        b.set(root, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 /MediaBox [0 0 612 792] >>", page));
        const int meta = b.add(PdfBuilder::stream(std::string(packet, ' '), "/Type /Metadata /Subtype /XML "));
        b.set(cat, fmt::format("<< /Type /Catalog /Pages {} 0 R /Metadata {} 0 R >>", root, meta));
        const int info = b.add("<< /Title (Described) /Author (Ann) >>");
        const fs::path input = dir / fmt::format("meta{}.pdf", packet);
        b.write(input, fmt::format("/Info {} 0 R", info));
        const fs::path out = dir / fmt::format("meta{}", packet);
        fs::create_directories(out);
        ASSERT_TRUE(split_pdf_into_pages(input, out, "m"));
        auto q = open_pdf(out / "m-001.pdf");
        EXPECT_EQ(q->getRoot().hasKey("/Metadata"), packet < 1024) << packet;
        EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Described");
        EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Author").getUTF8Value(), "Ann");
        // The page has no contents, so little is left without the packet: the part must stay below
        // 40000 / 4 = 10000 bytes.
        if (packet > 1024) EXPECT_LT(fs::file_size(out / "m-001.pdf"), packet / 4);
    }
}

TEST_F(PdfTest, SplitNamesAndFailures) {
    // A thousand pages take the numbering past three digits: numbers are padded to at least three,
    // so 999 is followed by a four-digit 1000.
    const fs::path big = gs_pages("big.pdf", 1000, 100, 100);
    const fs::path out = dir / "many";
    fs::create_directories(out);
    ASSERT_TRUE(split_pdf_into_pages(big, out, "file"));
    EXPECT_TRUE(fs::exists(out / "file-001.pdf"));
    EXPECT_TRUE(fs::exists(out / "file-999.pdf"));
    EXPECT_TRUE(fs::exists(out / "file-1000.pdf"));

    auto r = split_pdf_into_pages(big, dir / "no-such-folder", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, (dir / "no-such-folder" / "x-001.pdf").string() + ": No such file or directory");

    // A document without pages says so instead of writing nothing.
    const fs::path empty = dir / "empty.pdf";
    test::write_text(empty, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                            "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                            "trailer<</Root 1 0 R>>\n%%EOF\n");
    // The folder exists here, so a missing folder cannot be the cause of the failure, and it can
    // be checked for stray files afterwards.
    fs::create_directories(dir / "none");
    auto none = split_pdf_into_pages(empty, dir / "none", "e");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, empty.string() + ": the PDF has no pages");
    EXPECT_TRUE(fs::is_empty(dir / "none"));
}

TEST_F(PdfTest, OrganiseTurnsReordersAndDuplicates) {
    const fs::path input = rich_document(dir);
    const fs::path out = dir / "organised.pdf";
    // Page 3 comes first, then page 1 twice. The last turn of -450 equals -90, that is 270, so
    // both copies of page 1 read as 792 by 612 but with different turns.
    ASSERT_TRUE(assemble_pdf({input}, {{0, 2, 0}, {0, 0, 90}, {0, 0, -450}}, false, out));
    EXPECT_EQ(qpdf_check(out), "ok");
    EXPECT_EQ(pdfinfo_pages(out), 3);
    EXPECT_EQ(sizes_of(out), (std::vector<PageSize>{{612, 792, 0}, {792, 612, 90}, {792, 612, 270}}));

    auto q = open_pdf(out);
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[1].getKey("/Annots").isArray()) << "the first placement keeps its annotations";
    EXPECT_FALSE(pages[2].hasKey("/Annots")) << "a second placement has none";
    // The input's streams have no filter; an assembled file is compressed, where a split part
    // keeps its streams as they were.
    EXPECT_TRUE(pages[0].getKey("/Contents").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    QPDFObjectHandle catalog = q->getRoot();
    for (const char* gone : {"/Outlines", "/PageLabels", "/OpenAction", "/StructTreeRoot", "/Dests"})
        EXPECT_FALSE(catalog.hasKey(gone)) << gone;
    EXPECT_EQ(catalog.getKey("/Lang").getUTF8Value(), "en-GB");
    EXPECT_FALSE(q->getTrailer().hasKey("/Info"));

    // Pages left out are gone from the file, even where the kept form still
    // leads to a widget of theirs.
    const fs::path one = dir / "one.pdf";
    ASSERT_TRUE(assemble_pdf({input}, {{0, 2, 0}}, false, one));
    EXPECT_EQ(qpdf_check(one), "ok");
    // The kept form leads to the widget, and the widget's /P led to page 1; the size shows that
    // the contents of page 1 did not come along.
    EXPECT_LT(fs::file_size(one), fs::file_size(input) / 2);
    EXPECT_TRUE(open_pdf(one)->getRoot().getKey("/AcroForm").isDictionary());

    // Turns at the ends of the 64-bit range add to the page's own turn.
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate 90 >>");
    b.write(dir / "turned.pdf");
    const fs::path far = dir / "far.pdf";
    // The largest 64-bit value leaves 7 over 360, so 90 + 7 = 97. The smallest leaves -8, that is
    // 352, and 90 + 352 = 442 comes down to 82. Adding 90 to the largest value before reducing it
    // would overflow.
    ASSERT_TRUE(assemble_pdf({dir / "turned.pdf"},
                             {{0, 0, std::numeric_limits<std::int64_t>::max()},
                              {0, 0, std::numeric_limits<std::int64_t>::min()}},
                             false, far));
    EXPECT_EQ(sizes_of(far), (std::vector<PageSize>{{200, 100, 97}, {200, 100, 82}}));
}

TEST_F(PdfTest, MergeAndEqualWidths) {
    const fs::path a = gs_pdf("a.pdf", {{612, 792}, {842, 595}});
    const fs::path b = gs_pdf("b.pdf", {{600, 800}, {595, 842}});
    const fs::path merged = dir / "merged.pdf";
    ASSERT_TRUE(assemble_pdf({a, b}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, false, merged));
    EXPECT_EQ(qpdf_check(merged), "ok");
    EXPECT_EQ(pdfinfo_pages(merged), 4);
    EXPECT_EQ(sizes_of(merged),
              (std::vector<PageSize>{{612, 792, 0}, {842, 595, 0}, {600, 800, 0}, {595, 842, 0}}));

    // An output that is an input, by name or through a link, is refused and the input stays whole.
    const std::string before = test::read_text(a);
    fs::create_symlink(a, dir / "a-link.pdf");
    // The same file as a plain path, a symbolic link and a path with a dot in it, so comparing
    // path texts would not be enough. It stands second among the inputs, which shows that the
    // check goes past the first one.
    for (const fs::path& onto : {a, dir / "a-link.pdf", dir / "." / "a.pdf"}) {
        auto self = assemble_pdf({b, a}, {{1, 0, 0}, {0, 0, 0}}, false, onto);
        ASSERT_FALSE(self) << onto;
        EXPECT_EQ(self.error().message(), "Zentaruko failed: the output is one of the inputs");
    }
    EXPECT_EQ(test::read_text(a), before);

    // The landscape page turned 90 shows 595 wide; the others shrink to it.
    const fs::path even = dir / "even.pdf";
    // Widths as shown are 612, 595 (the 842 by 595 page turned 90), 600 and 595; the smallest,
    // 595, becomes the width of the rest.
    ASSERT_TRUE(assemble_pdf({a, b}, {{0, 0, 0}, {0, 1, 90}, {1, 0, 0}, {1, 1, 0}}, true, even));
    EXPECT_EQ(qpdf_check(even), "ok");
    auto sizes = sizes_of(even);
    ASSERT_EQ(sizes.size(), 4u);
    for (const auto& s : sizes) EXPECT_NEAR(s.width, 595.0, 0.01);
    // Heights shrink by the same factor as widths: 792 * 595 / 612 = 770, and 800 * 595 / 600 is
    // about 793.33.
    EXPECT_NEAR(sizes[0].height, 792.0 * 595 / 612, 0.01);
    EXPECT_NEAR(sizes[2].height, 800.0 * 595 / 600, 0.01);
    EXPECT_EQ(sizes[1], (PageSize{595, 842, 90}));

    // Within half a point is left alone.
    const fs::path c = gs_pdf("c.pdf", {{595, 842}});
    PdfBuilder near;
    near.add("<< /Type /Catalog /Pages 2 0 R >>");
    near.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // This is 0.4 wider than the other document's 595, so inside the half point that is tolerated.
    near.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.4 842] >>");
    near.write(dir / "near.pdf");
    const fs::path kept = dir / "kept.pdf";
    ASSERT_TRUE(assemble_pdf({c, dir / "near.pdf"}, {{0, 0, 0}, {1, 0, 0}}, true, kept));
    auto q = open_pdf(kept);
    auto kept_pages = q->getAllPages();
    EXPECT_FALSE(kept_pages.at(1).getKey("/Contents").isArray()) << "not wrapped";
    EXPECT_NEAR(sizes_of(kept).at(1).width, 595.4, 0.001);
}

TEST_F(PdfTest, AssemblyFailures) {
    const fs::path a = gs_pdf("a.pdf", {{612, 792}});
    // The input does not exist either, yet the empty page list is what gets reported: it is
    // checked before the missing file is noticed.
    auto none = assemble_pdf({dir / "missing.pdf"}, {}, false, dir / "o.pdf");
    EXPECT_EQ(none.error().message(), "Zentaruko failed: no pages");
    EXPECT_EQ(assemble_pdf({}, {{0, 0, 0}}, false, dir / "o.pdf").error().text, "no documents");
    // Indexes count from 0 and the messages from 1: {1, 0, 0} asks for the first page of the
    // second document.
    EXPECT_EQ(assemble_pdf({a}, {{1, 0, 0}}, false, dir / "o.pdf").error().text, "no page 1 in document 2");
    EXPECT_EQ(assemble_pdf({a}, {{0, 1, 0}}, false, dir / "o.pdf").error().text, "no page 2 in document 1");
    // No page is taken from the missing file, but it is reported all the same, so an unused input
    // has to be readable too.
    auto bad = assemble_pdf({a, dir / "missing.pdf"}, {{0, 0, 0}}, false, dir / "o.pdf");
    EXPECT_EQ(bad.error().text, (dir / "missing.pdf").string() + ": No such file or directory");
    auto unwritable = assemble_pdf({a}, {{0, 0, 0}}, false, dir / "no" / "o.pdf");
    EXPECT_TRUE(unwritable.error().text.starts_with((dir / "no" / "o.pdf").string() + ": "));
    // A full disk shows only when the buffered rest is written out; it is
    // the disk's, so no file is named (it may be a hidden work file).
    auto full = assemble_pdf({a}, {{0, 0, 0}}, false, "/dev/full");
    // Linux answers writes to /dev/full with the error for a full disk, so no real disk has to be
    // filled. The message also lacks the prefix that the other messages compared whole start with.
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "no space left on the disk");
}

}  // namespace
}  // namespace zk
