// Copies into a folder under free names on real temporary folders: the
// numbering, copies of files and of folders with their links, the refusal
// to copy a folder into itself, and a cancelled copy that leaves nothing.
#include "core/output/items.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using ItemsTest = test::TempDirTest;
using test::folder_names;
using test::read_text;
using test::write_text;

// The number goes after the whole name, so "photo.png" with n 2 is "photo.png 2", while n 1 stands
// for the bare name. A nullopt means that this one name is taken; the caller moves on to the next
// n.
TEST_F(ItemsTest, AFreeNameIsOneWhereNothingIsNotEvenADanglingLink) {
    write_text(dir / "photo.png", "1");
    fs::create_directory(dir / "A 2");
    // The target does not exist, so a check that follows links would call "A 3" free. The nullopt
    // wanted for n 3 needs the link itself to be seen.
    fs::create_symlink(dir / "missing", dir / "A 3");
    struct Case {
        const char* name;
        unsigned n;
        std::optional<fs::path> want;
    } cases[] = {
        {"photo.png", 1, std::nullopt},
        {"photo.png", 2, dir / "photo.png 2"},
        {"A", 1, dir / "A"},
        {"A", 2, std::nullopt},
        {"A", 3, std::nullopt},
        {"A", 4, dir / "A 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(free_item_name(dir, c.name, c.n), c.want) << c.name << " " << c.n;
}

TEST_F(ItemsTest, AFileCopiedIntoItsOwnFolderTakesTheNextNumber) {
    write_text(dir / "report.pdf", "pdf");
    write_text(dir / "photo.png", "png");
    // With 2 taken the copy of photo.png has to land on 3, and the different content "old" would
    // show an overwrite.
    write_text(dir / "photo 2.png", "old");
    auto first = copy_item_into(dir / "report.pdf", dir);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, dir / "report 2.pdf");
    auto second = copy_item_into(dir / "photo.png", dir);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "photo 3.png");
    EXPECT_EQ(read_text(*second), "png");
    EXPECT_EQ(read_text(dir / "photo 2.png"), "old");
    // The list is in byte order, where a space comes before a dot, so "photo 2.png" stands ahead
    // of "photo.png".
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"photo 2.png", "photo 3.png", "photo.png", "report 2.pdf",
                                                           "report.pdf"}));
}

TEST_F(ItemsTest, AFolderIsCopiedWithItsFilesAndFileLinksButNotItsFolderLinks) {
    write_text(dir / "A/one.txt", "1");
    write_text(dir / "A/sub/two.txt", "2");
    write_text(dir / "outside/three.txt", "3");
    fs::create_symlink(dir / "outside/three.txt", dir / "A/link.txt");
    fs::create_symlink(dir / "outside", dir / "A/folder-link");
    fs::create_directory(dir / "to");
    // A folder of the same name already waits in the target, so the copy has to become "A 2" and
    // not merge into it.
    fs::create_directory(dir / "to/A");
    // The filename part of a path with a trailing slash is empty, yet the copy must still be named
    // after A.
    auto made = copy_item_into(dir / "A/", dir / "to");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(*made, dir / "to/A 2");
    EXPECT_EQ(folder_names(*made), (std::vector<std::string>{"link.txt", "one.txt", "sub"}));
    // The file link arrives as a regular file with the target's content, so the copy does not
    // depend on the outside folder.
    EXPECT_FALSE(fs::is_symlink(*made / "link.txt"));
    EXPECT_EQ(read_text(*made / "link.txt"), "3");
    EXPECT_EQ(read_text(*made / "sub/two.txt"), "2");
}

TEST_F(ItemsTest, AFolderIsNeverCopiedIntoItselfEvenThroughALink) {
    write_text(dir / "A/B/x.txt", "x");
    fs::create_symlink(dir / "A/B", dir / "alias");
    // The alias does not have A among its components, so a comparison of unresolved paths would
    // let it through.
    for (const fs::path& into : {dir / "A", dir / "A/B", dir / "alias", dir / "A/B/../B"}) {
        auto made = copy_item_into(dir / "A", into);
        ASSERT_FALSE(made) << into;
        EXPECT_EQ(made.error().message(), "cannot copy a folder into itself");
    }
    EXPECT_EQ(folder_names(dir / "A"), std::vector<std::string>{"B"});
    EXPECT_EQ(folder_names(dir / "A/B"), std::vector<std::string>{"x.txt"});
    // Beside itself is fine: "A 2".
    auto beside = copy_item_into(dir / "A", dir);
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, dir / "A 2");
}

TEST_F(ItemsTest, InsideIsComponentWiseAndResolved) {
    fs::create_directories(dir / "AB");
    fs::create_directories(dir / "A/B");
    // A plain text prefix test would take "AB" for something inside "A".
    EXPECT_FALSE(same_or_inside(dir / "AB", dir / "A"));
    EXPECT_TRUE(same_or_inside(dir / "A/B", dir / "A/"));
    EXPECT_TRUE(same_or_inside(dir / "A/B/../../A", dir / "A"));
    EXPECT_FALSE(same_or_inside(dir, dir / "A"));
}

TEST_F(ItemsTest, ACancelledCopyLeavesNothingBehind) {
    write_text(dir / "A/one.txt", std::string(3 << 20, 'a'));
    write_text(dir / "big.bin", std::string(3 << 20, 'b'));
    fs::create_directory(dir / "to");
    // The flag is set before the copy starts, so the outcome does not hang on timing.
    std::atomic<bool> cancel{true};
    for (const char* name : {"A", "big.bin"}) {
        auto made = copy_item_into(dir / name, dir / "to", &cancel);
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error().message(), "cancelled");
    }
    EXPECT_TRUE(folder_names(dir / "to").empty());
}

}  // namespace
}  // namespace zk
