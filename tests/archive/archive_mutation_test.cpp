// Mutation driver for extraction: a ZIP, a gzip-compressed TAR and a gzip
// file mutated under a fixed seed; each mutant extracts or fails, and a
// failure leaves the output folder as it was.
#include <gtest/gtest.h>

#include <random>

#include "core/archive/archive.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

// Every round has two allowed endings: one new path in the output folder, the one returned, or an
// error with a message and nothing new.
TEST(ArchiveMutation, EveryMutantExtractsOrLeavesNothing) {
    test::TempDir temp{"archive-mutation"};
    const fs::path root = temp.path(), src = root / "src", out = root / "out";
    test::write_text(src / "a.txt", "alpha alpha alpha alpha");
    test::write_text(src / "d/b.txt", std::string(300, 'b'));
    fs::create_directories(out);
    auto zip = compress_to_zip({src / "a.txt", src / "d"}, root);
    ASSERT_TRUE(zip) << zip.error().message();
    ASSERT_EQ(test::run({"bsdtar", "-czf", (root / "s.tar.gz").string(), "a.txt", "d"}, {test::ErrTo::Inherit, true, src}).code, 0);
    // `-k` keeps a.txt beside the compressed file, and `-n` leaves its name and time out of the
    // header.
    ASSERT_EQ(test::run({"gzip", "-k", "-n", (src / "a.txt").string()}).code, 0);
    struct Sample {
        std::string name, bytes;
    };
    const Sample samples[] = {{"m.zip", test::read_text(*zip)},
                              {"m.tar.gz", test::read_text(root / "s.tar.gz")},
                              {"m.gz", test::read_text(src / "a.txt.gz")}};
    // ZIP record signatures, a gzip header and path pieces, so that mutants reach past the first
    // format check. The gzip one is given a length because its last byte is a zero, which would
    // end a plain literal.
    const std::string tokens[] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", std::string("\x1f\x8b\x08\0", 4), "../", "/"};
    std::mt19937 rng(27);
    for (int i = 0; i < 600; ++i) {
        // The three samples take turns, 200 rounds each: 0 is the ZIP, 1 the TAR, 2 the gzip file,
        // 3 the ZIP again.
        const Sample& s = samples[i % std::size(samples)];
        const fs::path input = out / s.name;
        test::write_text(input, test::mutate(s.bytes, rng, tokens));
        auto r = extract_archive(input, out);
        std::vector<fs::path> left;
        // Everything but the input counts, so a forgotten hidden work file is caught as well.
        for (const auto& e : fs::directory_iterator(out))
            if (e.path() != input) left.push_back(e.path());
        if (r) {
            EXPECT_EQ(left, std::vector<fs::path>{*r});
        } else {
            EXPECT_FALSE(r.error().message().empty());
            EXPECT_TRUE(left.empty()) << s.name << ": " << r.error().message() << " " << (left.empty() ? "" : left[0].string());
        }
        for (const auto& p : left) {
            // A folder its owner may not write to could not be emptied, so owner rights are added
            // before the removal. The next round needs a clean folder, or its own check would find
            // this round's remains.
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(p);
        }
        fs::remove(input);
    }
}

}  // namespace
}  // namespace zk
