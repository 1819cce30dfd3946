/*
 * Runs the page organiser, the splitter and the merger on small generated PDFs and checks each
 * result through its `layout` text, where `2@90` is page 2 turned by 90. The tables pair
 * parameters with either the expected layout or the exact refusal text, so a change of wording
 * breaks them as surely as a change of pages. A table case works in an output folder created for
 * it and removed after it, which lets the tests show that a refusal writes nothing and that no
 * work folder stays behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ops/pdf_edits/pdf_edits.hpp"
#include "tests/pdf_edits/pdf_edit_fixtures.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::FixturePage;
using test::run_merged;
using test::PdfEditTest;

// Ten pages; page 2 turned 90 with a crop box of 300 x 400.
std::vector<FixturePage> ten_pages() {
    std::vector<FixturePage> pages(10);
    pages[1].turn = 90;
    pages[1].crop = "36 36 336 436";
    return pages;
}

// Gives either outcome as text, so that a split that succeeds against expectation fails the
// comparison with its file name instead of reading an error that is not there.
std::string shown(const EditResult<fs::path>& r) { return r ? r->filename().string() : r.error().display(); }

// Joins without a trailing comma: `repeated("2", 3)` is `2,2,2`, which counts as three pages
// against the budget. The longest accepted list below counts 317 + 2 * 160 = 637 pages.
std::string repeated(std::string_view entry, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += fmt::format("{}{}", i ? "," : "", entry);
    return out;
}

// The number follows the ten-page input: 10 * 64 = 640. With another page count, this text and the
// repeat counts in the tables have to change together.
const std::string TOO_MANY = "the lists name more than 640 pages: at most 64 for each page of the PDF";

TEST_F(PdfEditTest, OrganiseOrdersRemovesAndTurns) {
    const fs::path input = make_pdf("ten.pdf", ten_pages());
    ASSERT_EQ(layout(input), "1,2@90,3,4,5,6,7,8,9,10");
    struct Case {
        // `want` is the layout of the result or the text of the refusal; the loop picks the
        // comparison by the outcome.
        std::string pages, remove, rotate, want;
    };
    // Turns add to what the page already has and belong to one mention: in `1,2@90,2` the first
    // page 2 goes from 90 to 180, the second keeps 90. `rotate` goes by input page numbers, not by
    // places in the result, so `9:-90` turns page 9 to 270 though it stands second after `10-8`.
    // With `2@90` and `2:180`, page 2 reaches 90 + 90 + 180 = 360, which is no turn. The three
    // lists share one budget: 600 + 39 pages fit, three more make 642, and `rotate` is named.
    const Case cases[] = {
        {"3,1-2,5-", "", "", "3,1,2@90,5,6,7,8,9,10"},
        {"1,2@90,2", "", "", "1,2@180,2@90"},
        {"", "4,7-9", "", "1,2@90,3,5,6,10"},
        {"2,2,3", "2", "", "3"},
        {"2@90,1", "", "2:180", "2,1"},
        {"10-8", "", "1-3:90,9:-90", "10,9@270,8"},
        {"1,2", "", "1:90, 1:90 ,,", "1@180,2@90"},
        {"", "", "1,2:90", "`rotate`: `1`: write page:turn, e.g. 2:90"},
        {"", "", "2:45", "`rotate`: `45` is not a turn: use 90, 180 or 270"},
        {"", "", "11:90", "`rotate`: page 11 does not exist (pages 1 to 10)"},
        {"", "", "2@90:90", "`rotate`: `2@90`: no turn here"},
        {"2,2", "2", "", "`pages`: no page would be left"},
        {"", "1-", "", "`pages`: no page would be left"},
        {"0", "", "", "`pages`: page 0 does not exist (pages 1 to 10)"},
        {"", "2@90", "", "`remove`: `2@90`: no turn here"},
        {"1-2-3", "x", "", "`pages`: `1-2-3` is not a page or a range"},
        // Turns gathered page by page, up to the budget of 640 pages: 477
        // quarter turns of page 1 are one, 160 of page 2 are none.
        {"1-3", "", repeated("1:90", 317) + "," + repeated("1-2:90", 160), "1@90,2@90,3"},
        {"", "", repeated("1:90", 641), "`rotate`: " + TOO_MANY},
        {repeated("1-10", 60), repeated("2", 39), "1-3:90", "`rotate`: " + TOO_MANY},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        // A fresh folder for each case keeps the name `ten (organized).pdf` free; a leftover
        // result would push the next one to a numbered name.
        fs::create_directories(out);
        PdfPages params;
        params.pages = c.pages;
        params.remove = c.remove;
        params.rotate = c.rotate;
        auto made = organize_pdf_pages(params, input, out);
        if (made) {
            EXPECT_EQ(*made, out / "ten (organized).pdf");
            EXPECT_EQ(qpdf_check(*made), "ok");
            EXPECT_EQ(layout(*made), c.want) << c.pages << " / " << c.remove << " / " << c.rotate;
            EXPECT_EQ(names_in(out), std::vector<std::string>{"ten (organized).pdf"});
        } else {
            EXPECT_EQ(made.error().display(), c.want) << c.pages << " / " << c.remove << " / " << c.rotate;
            EXPECT_EQ(made.error().kind, EditError::Kind::Field);
            EXPECT_TRUE(names_in(out).empty()) << "nothing is left after a refusal";
        }
        fs::remove_all(out);
    }
    // The crop box travels with its page; a second result takes the next name.
    PdfPages params;
    params.pages = "2";
    auto first = organize_pdf_pages(params, input, dir);
    auto second = organize_pdf_pages(params, input, dir);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->filename(), "ten (organized) 2.pdf");
    // The box `36 36 336 436` measures 336 - 36 = 300 by 436 - 36 = 400. pdfinfo gives the size
    // before the turn, so the page's 90 does not swap the numbers.
    EXPECT_NE(run_merged({"/usr/bin/pdfinfo", second->string()}).out.find(" 300 x 400 pts"),
              std::string::npos);
}

TEST_F(PdfEditTest, SplitByRangesEveryAndPage) {
    const fs::path input = make_pdf("ten.pdf", ten_pages());
    struct Case {
        std::string ranges;
        std::optional<std::size_t> every;
        // Has to stand in the order that `names_in` returns, with `ten 10.pdf` before `ten
        // 4-9.pdf`, because the names are compared as one list.
        std::vector<std::pair<std::string, std::string>> files;  // name in "ten (parts)" -> layout
        std::string refusal;
    };
    // A range is named by its normal form: `10-` on ten pages becomes `10`, and `2-2` equals `2`,
    // which makes `2,2-2` a repeat. Blank `ranges` count as absent, so `every` may stand beside
    // them; 4 cuts ten pages into 4, 4 and 2. The last row names 65 * 10 = 650 pages, over the
    // limit of 640.
    const Case cases[] = {
        {"1-3,4-9,10-", {}, {{"ten 1-3.pdf", "1,2@90,3"}, {"ten 10.pdf", "10"}, {"ten 4-9.pdf", "4,5,6,7,8,9"}}, ""},
        {"", 4, {{"ten 1-4.pdf", "1,2@90,3,4"}, {"ten 5-8.pdf", "5,6,7,8"}, {"ten 9-10.pdf", "9,10"}}, ""},
        {"  ", 6, {{"ten 1-6.pdf", "1,2@90,3,4,5,6"}, {"ten 7-10.pdf", "7,8,9,10"}}, ""},
        {"9, 3 ,", {}, {{"ten 3.pdf", "3"}, {"ten 9.pdf", "9"}}, ""},
        {"1-3,1-3", {}, {}, "`ranges`: `1-3` is given twice: each range makes one part"},
        {"2,2-2", {}, {}, "`ranges`: `2` is given twice: each range makes one part"},
        {"1-3", 4, {}, "`every`: give `ranges` or `every`, not both"},
        {"", 0, {}, "`every`: must be 1 or more"},
        {"1,12", {}, {}, "`ranges`: page 12 does not exist (pages 1 to 10)"},
        {"1@90", {}, {}, "`ranges`: `1@90`: no turn here"},
        {repeated("1-10", 65), {}, {}, "`ranges`: " + TOO_MANY},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        fs::create_directories(out);
        PdfSplit params{c.ranges, c.every};
        auto made = split_pdf(params, input, out);
        if (c.refusal.empty()) {
            ASSERT_TRUE(made) << made.error().display();
            EXPECT_EQ(*made, out / "ten (parts)");
            std::vector<std::string> want_names;
            for (const auto& [name, pages] : c.files) {
                want_names.push_back(name);
                EXPECT_EQ(layout(*made / name), pages) << c.ranges << ": " << name;
            }
            EXPECT_EQ(names_in(*made), want_names);
            EXPECT_EQ(names_in(out), std::vector<std::string>{"ten (parts)"}) << "no work folder is left";
        } else {
            EXPECT_EQ(shown(made), c.refusal) << c.ranges;
            EXPECT_TRUE(names_in(out).empty());
        }
        fs::remove_all(out);
    }

    // One part is one file; no parts at all is "nothing was written".
    auto one = split_pdf(PdfSplit{"5-2", {}}, input, dir);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->filename(), "ten (parts).pdf");
    // A falling range is written backwards, and page 2 keeps its own turn.
    EXPECT_EQ(layout(*one), "5,4,3,2@90");
    const fs::path three = make_pages("a.pdf", 3);
    // With neither field set, each page becomes a part named by its number alone. The same split
    // again finds `a (parts)` taken and moves on to `a (parts) 2`.
    auto pages = split_pdf(PdfSplit{}, three, dir);
    ASSERT_TRUE(pages);
    EXPECT_EQ(names_in(*pages), (std::vector<std::string>{"a 1.pdf", "a 2.pdf", "a 3.pdf"}));
    EXPECT_EQ(split_pdf(PdfSplit{}, three, dir)->filename(), "a (parts) 2");
    EXPECT_EQ(split_pdf(PdfSplit{}, make_pages("single.pdf", 1), dir)->filename(), "single (parts).pdf");
}

TEST_F(PdfEditTest, MergeJoinsInOrderNamedAfterTheFirst) {
    const fs::path a = make_pages("a.pdf", 2);
    // The last argument numbers the pages from 11, so the layout shows which input a page came
    // from.
    const fs::path b = make_pdf("b.pdf", ten_pages(), 11);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Listing `a` twice repeats its pages: 2 + 10 + 2 = 14 in the result.
    const std::vector<fs::path> inputs{a, b, a};
    auto made = merge_pdfs(PdfMerge{}, inputs, out);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(*made, out / "a (merged).pdf");
    EXPECT_EQ(qpdf_check(*made), "ok");
    EXPECT_EQ(layout(*made), "1,2,11,12@90,13,14,15,16,17,18,19,20,1,2");

    const std::vector<fs::path> with_missing{a, dir / "gone.pdf"};
    auto failed = merge_pdfs(PdfMerge{}, with_missing, out);
    ASSERT_FALSE(failed);
    // An input that cannot be read is `Failed` and not `Field`, since no parameter is at fault.
    EXPECT_EQ(failed.error().kind, EditError::Kind::Failed);
    EXPECT_EQ(failed.error().text, (dir / "gone.pdf").string() + ": No such file or directory");
    EXPECT_EQ(names_in(out), std::vector<std::string>{"a (merged).pdf"});
}

// A file with only an owner password opens without one and every result is
// written decrypted; one that needs a password to open is refused.
TEST_F(PdfEditTest, PasswordProtectedInputs) {
    const fs::path plain = make_pdf("plain.pdf", ten_pages());
    const fs::path owner = encrypt(plain, "owner.pdf", "");
    const fs::path user = encrypt(plain, "user.pdf", "user");
    // Guards the fixture: if the input were not encrypted, the checks below would pass without
    // showing anything.
    ASSERT_NE(encryption_of(owner), "File is not encrypted\n");
    const fs::path out = dir / "out";
    fs::create_directories(out);

    PdfPages params;
    params.pages = "3,2";
    auto organised = organize_pdf_pages(params, owner, out);
    ASSERT_TRUE(organised) << organised.error().display();
    // Mixes a protected input with a plain one; the result must not take over the encryption of
    // the first.
    const std::vector<fs::path> both{owner, plain};
    auto merged = merge_pdfs(PdfMerge{}, both, out);
    ASSERT_TRUE(merged) << merged.error().display();
    auto parts = split_pdf(PdfSplit{"1-2,3", {}}, owner, out);
    ASSERT_TRUE(parts) << parts.error().display();
    for (const fs::path& p : {*organised, *merged, *parts / "owner 1-2.pdf"}) {
        EXPECT_EQ(encryption_of(p), "File is not encrypted\n") << p;
        EXPECT_EQ(qpdf_check(p), "ok") << p;
    }
    EXPECT_EQ(layout(*organised), "3,2@90");
    EXPECT_EQ(layout(*parts / "owner 1-2.pdf"), "1,2@90");

    auto refused = organize_pdf_pages(params, user, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), user.string() + ": the PDF is password-protected");
    // The three earlier results remain and the refused input adds nothing to them.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"owner (merged).pdf", "owner (organized).pdf", "owner (parts)"}));
}

}  // namespace
}  // namespace zk
