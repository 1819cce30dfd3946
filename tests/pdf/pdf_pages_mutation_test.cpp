// Mutation driver for the page operations: a hand-made PDF with an inherited
// page tree, turned pages, links between pages, a popup, a form field and
// an outline, and the same file with object streams, mutated under a fixed
// seed. Each mutant's pages are listed, split and assembled, or refused with
// a message; what is written opens again with the pages it should have.
#include <random>

#include "core/pdf/pdf_pages.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/pdf_fixtures.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::PdfTest;

// The references rely on add() numbering objects from 1 in call order: the catalogue is 1, the
// second page 11, the outline entry 13. A new object must go last, or the numbers in the others no
// longer fit.
std::string sample_pdf() {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /AcroForm << /Fields [8 0 R] >> /Dests << /d 3 0 R >> >>");
    // MediaBox and Rotate are inherited. The first page has neither, so it is 300 by 200 turned by
    // 90; the second overrides the turn with 180, the third the box with 612 by 792.
    b.add("<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 3 /MediaBox [0 0 300 200] /Resources << >> /Rotate 90 >>");
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R 6 0 R 8 0 R] >>");
    b.add(PdfBuilder::stream("0 0 m 100 50 l S BT /F1 12 Tf (one) Tj ET"));
    // The link leads to the second page, which is not there when the first is split off alone.
    b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [11 0 R /Fit] >>");
    b.add("<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] /Popup 7 0 R >>");
    b.add("<< /Type /Annot /Subtype /Popup /Rect [20 20 60 60] /Parent 6 0 R >>");
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 50 80 70] /P 3 0 R >>");
    b.add("<< /Type /Outlines /First 13 0 R /Last 13 0 R /Count 1 >>");
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 /CropBox [10 10 250 190] >>");
    b.add("<< /Type /Page /Parent 10 0 R /Contents 4 0 R /Rotate 180 >>");
    b.add("<< /Type /Page /Parent 10 0 R /MediaBox [0 0 612 792] /UserUnit 2 >>");
    b.add("<< /Title (Two) /Parent 9 0 R /Dest [11 0 R /XYZ 0 0 0] >>");
    return b.bytes();
}

TEST_F(PdfTest, PageOperationsSurviveMutatedFiles) {
    test::write_text(dir / "seed.pdf", sample_pdf());
    // qpdf packs objects into compressed object streams, so mutations of this seed hit a different
    // file structure.
    ASSERT_EQ(test::run({"qpdf", "--object-streams=generate", (dir / "seed.pdf").string(), (dir / "packed.pdf").string()}).code, 0);
    const std::string seeds[] = {test::read_text(dir / "seed.pdf"), test::read_text(dir / "packed.pdf")};
    // If an unmutated seed could not be read, the loop below might pass on refusals alone.
    for (const auto& seed : seeds) {
        test::write_text(dir / "check.pdf", seed);
        auto sizes = read_page_sizes(dir / "check.pdf");
        ASSERT_TRUE(sizes) << sizes.error().message();
        ASSERT_EQ(sizes->size(), 3u);
    }
    // Some of these contradict the structure itself: a page tree node as its own child, a count
    // far beyond the real pages, an annotation listed twice.
    const std::string tokens[] = {" 0 R", "/Parent 2 0 R", "/Kids [2 0 R]", "/Count 999999999", "/Rotate -270",
                                  "/MediaBox [0 0 1e38 nan]", "<<", ">>", "[", "]", "endobj", "stream\n", "/ObjStm",
                                  "/Type /Page", "/Annots [5 0 R 5 0 R]"};
    // mt19937 gives the same numbers on each platform. The one generator serves all rounds, so
    // mutant i is repeated by running from the start.
    std::mt19937 rng(2705);
    const fs::path input = dir / "m.pdf", pages = dir / "pages", joined = dir / "joined.pdf";
    for (int i = 0; i < 700; ++i) {
        test::write_text(input, test::mutate(seeds[i % 2], rng, tokens));
        auto sizes = read_page_sizes(input);
        if (!sizes) {
            EXPECT_FALSE(sizes.error().message().empty());
            continue;
        }
        // A negative /Rotate has to be brought into this range, as -270 to 90.
        for (const auto& s : *sizes) EXPECT_TRUE(s.turn >= 0 && s.turn < 360) << s.turn;
        fs::create_directories(pages);
        if (auto split = split_pdf_into_pages(input, pages, "p"); split) {
            EXPECT_EQ(test::folder_names(pages).size(), sizes->size()) << "mutant " << i;
            for (const auto& name : test::folder_names(pages)) {
                auto one = read_page_sizes(pages / name);
                ASSERT_TRUE(one) << "mutant " << i << ": " << one.error().message();
                EXPECT_EQ(one->size(), 1u);
            }
        } else {
            EXPECT_FALSE(split.error().message().empty());
        }
        // Emptied each round, or files of an earlier mutant would be counted with the next one's.
        fs::remove_all(pages);
        std::vector<PagePick> picks;
        // The test comes before the decrement, so the unsigned index stops after 0: three pages
        // give 2, 1, 0.
        for (std::size_t p = sizes->size(); p-- > 0;) picks.push_back({0, p, 90});
        if (picks.empty()) continue;
        // Picks the first page a second time with another turn, so three pages give four picks.
        // This needs at least one page, hence the check above.
        picks.push_back({0, 0, -90});
        // Together with i % 2 above, i % 3 tries both values of the flag on both seeds within six
        // rounds.
        if (auto made = assemble_pdf({input}, picks, i % 3 == 0, joined); made) {
            auto back = read_page_sizes(joined);
            ASSERT_TRUE(back) << "mutant " << i << ": " << back.error().message();
            EXPECT_EQ(back->size(), picks.size());
        } else {
            EXPECT_FALSE(made.error().message().empty());
        }
        // Removed so that a later round cannot read this result as its own; a missing file is no
        // error here.
        fs::remove(joined);
    }
}

}  // namespace
}  // namespace zk
