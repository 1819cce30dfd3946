// The small shared operations: the output folder of an input, the
// duplicate-free input list and the path text of answers.
#include <gtest/gtest.h>

#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

// Without `--out` the folder is the input's own. A bare name has an empty parent path, which
// becomes `.`. A byte that is not valid UTF-8 is replaced by U+FFFD in the error text.
TEST(CliCommon, OutputFolderAndUsageErrorOfAPath) {
    CliArgs args;
    EXPECT_EQ(output_folder_for(args, "photos/a.jpg"), fs::path("photos"));
    EXPECT_EQ(output_folder_for(args, "a.jpg"), fs::path("."));
    EXPECT_EQ(output_folder_for(args, "/a.jpg"), fs::path("/"));
    args.out = "out";
    EXPECT_EQ(output_folder_for(args, "photos/a.jpg"), fs::path("out"));
    EXPECT_EQ(usage_error_for_path("p\xFF.json", "not JSON"), (CliError{"p\xEF\xBF\xBD.json: not JSON", "usage", 2}));
}

TEST(CliCommon, DuplicatesGoByWhatTheFileSystemResolves) {
    test::TempDir dir;
    test::write_text(dir / "a.jpg", "x");
    // A relative link target is resolved from the link's own folder, so this leads to the `a.jpg`
    // beside it.
    fs::create_symlink("a.jpg", dir / "link.jpg");
    // The keys carry what was seen from one call to the next, so one list needs one set of keys.
    // The first spelling of a file is the one kept.
    InputKeys keys;
    std::vector<fs::path> inputs;
    for (const fs::path& p : {dir / "a.jpg", dir / "." / "a.jpg", dir / "link.jpg", dir / "missing.jpg",
                              dir / "." / "missing.jpg", dir / "missing.jpg"})
        push_unique_input(keys, p, inputs);
    // Names that do not resolve are compared as written.
    EXPECT_EQ(inputs, (std::vector<fs::path>{dir / "a.jpg", dir / "missing.jpg", dir / "." / "missing.jpg"}));
}

// One leading `./` is dropped, so `.` and `./` become empty, while a `./` further inside, `../`
// and a hidden file's dot stay.
TEST(CliCommon, DisplayPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"./out/a.png", "out/a.png"}, {".", ""}, {"./", ""}, {"out/./a.png", "out/./a.png"},
        {"../a.png", "../a.png"},     {".hidden", ".hidden"}, {"/abs/a.png", "/abs/a.png"},
        {"a\xFF.png", "a\xEF\xBF\xBD.png"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(display_path(in), out) << in;
}

}  // namespace
