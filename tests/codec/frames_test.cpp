// How many frames or pages the codecs find in a file besides its first
// picture, and a mutation driver over such files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_tiff.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Every test in the fixture gets its own fresh set of samples, since gtest runs SetUp before each
// one.
class Frames : public test::TempDirTest {
protected:
    void SetUp() override {
        const std::string clip = "testsrc2=s=32x24:r=5";
        const auto make = [&](std::vector<std::string> extra, const char* name) {
            std::vector<std::string> args = {"ffmpeg", "-v",   "error", "-y",       "-f",
                                             "lavfi",  "-i",   clip,    "-frames:v", "3"};
            // The extra arguments come after "-frames:v 3" because FFmpeg takes the last value of
            // a repeated option: the stills' "-frames:v 1" wins over the 3.
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("file:" + (dir / name).string());
            auto r = test::run(args, test::RunOptions(test::ErrTo::Out));
            // A failure leaves only this lambda, so the later samples are still attempted, but
            // gtest then skips the test body.
            ASSERT_EQ(r.code, 0) << r.out;
        };
        make({}, "anim.gif");
        make({"-c:v", "libwebp_anim", "-loop", "0"}, "anim.webp");
        make({"-f", "apng", "-plays", "0"}, "anim.png");
        make({"-frames:v", "1", "-update", "1"}, "still.png");
        make({"-frames:v", "1", "-update", "1"}, "still.gif");
        test::write_tiff_pages(dir / "pages.tif", 3, false);
        // Two pages are written here and one is expected below: with the last argument true, the
        // second page must not count as a frame.
        test::write_tiff_pages(dir / "preview.tif", 2, true);
    }
};

TEST_F(Frames, CountedByEachFormat) {
    // FFmpeg's WebP animations may hold fewer frames than it was given.
    const std::string webp = test::read_text(dir / "anim.webp");
    std::uint32_t anmf = 0;
    // The search resumes four bytes on, past the tag just found, so each one is counted once.
    for (auto at = webp.find("ANMF"); at != std::string::npos; at = webp.find("ANMF", at + 4)) ++anmf;
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"anim.gif", 3}, {"anim.webp", anmf},   {"anim.png", 3},   {"still.png", 1},
        {"still.gif", 1}, {"pages.tif", 3}, {"preview.tif", 1},
    };
    for (const auto& [name, frames] : cases) {
        auto loaded = load_oriented_picture(dir / name);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message();
        EXPECT_EQ(loaded->frames, frames) << name;
        // Without this, a WebP with no ANMF chunk would pass as 0 equal to 0.
        EXPECT_GT(frames, 0u);
    }
    EXPECT_GE(anmf, 2u);
}

// Flipped, cut and repeated bytes of the samples: never a crash, and a file
// that still loads has at least one frame.
TEST_F(Frames, MutationDriver) {
    // One generator serves all the files, so changing the name list, the round count or the number
    // of draws in a branch changes every later mutant.
    std::mt19937 rng(20240519);
    for (const char* name : {"anim.gif", "anim.webp", "anim.png", "pages.tif", "preview.tif"}) {
        const std::string seed = test::read_text(dir / name);
        ASSERT_FALSE(seed.empty()) << name;
        const fs::path target = dir / (std::string("mutant") + fs::path(name).extension().string());
        for (int round = 0; round < 150; ++round) {
            std::string bytes = seed;
            const std::size_t at = rng() % bytes.size();
            switch (round % 3) {
                case 0:
                    // The bound is drawn again at each check: k = 0 always passes and k = 4 never
                    // does, giving one to four changes. The XOR value is 1 to 255, so no single
                    // change leaves its byte as it was.
                    for (int k = 0; k < 1 + int(rng() % 4); ++k) bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
                    break;
                case 1: bytes.resize(at); break;
                // The copy goes in right before its source: with at = 10 and a length of 4, bytes
                // 10 to 13 appear twice in a row. Near the end substr gives fewer bytes.
                default: bytes.insert(at, bytes.substr(at, 1 + rng() % 64)); break;
            }
            test::write_text(target, bytes);
            if (auto loaded = load_oriented_picture(target)) {
                EXPECT_GE(loaded->frames, 1u) << name << " round " << round;
                EXPECT_GT(loaded->picture.width, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace zk
