// Messages as a user sees them on real files: failures under -q, the
// command's own words, a path named once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const std::string CLI = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli").string();

class CliMessages : public test::TempDirTest {
protected:
    void make(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(test::run(argv).code, 0);
    }
    test::StreamsResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), CLI);
        test::StreamsOptions o;
        o.cwd = dir;
        o.env = {{"HOME", (dir / "home").string()}, {"XDG_STATE_HOME", (dir / "state").string()}};
        return test::run_streams(args, o);
    }
};

TEST_F(CliMessages, QuietStillTellsTheFailures) {
    make({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", (dir / "a.png").string()});
    test::write_text(dir / "notes.txt", "a note\n");
    const auto r = cli({"convert", "a.png", "notes.txt", "--to", "jpg", "-q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "a.jpg\n");
    // The jobs run side by side, so either may finish first.
    EXPECT_TRUE(r.err.starts_with("[1/2] notes.txt: document files cannot be converted to jpg") ||
                r.err.starts_with("[2/2] notes.txt: document files cannot be converted to jpg"))
        << r.err;
    EXPECT_EQ(r.err.find("a.png"), std::string::npos) << "no success line: " << r.err;
    EXPECT_EQ(r.err.find("Made"), std::string::npos) << "no summary: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    const auto fine = cli({"convert", "a.png", "--to", "webp", "-q"});
    EXPECT_EQ(fine.code, 0);
    EXPECT_EQ(fine.err, "");
}

TEST_F(CliMessages, FailuresInTheCommandsWordsWithThePathOnce) {
    make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i", "sine", "-t", "1", "-pix_fmt",
          "yuv420p", (dir / "clip.mp4").string()});
    fs::create_directory(dir / "img");
    make({"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=5", "-t", "1", (dir / "img" / "anim.gif").string()});
    const std::string summary = "Made 0 files; 1 could not be made.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"audio", "normalize", "clip.mp4"},
         "[1/1] clip.mp4: `audio normalize` does not take mp4; it takes audio files\n" + summary},
        {{"audio", "trim", "clip.mp4", "--from", "0.5"},
         "[1/1] clip.mp4: `audio trim` does not take mp4; it takes audio files\n" + summary},
        {{"image", "crop", "img/anim.gif", "--area", "0,0,10,10"},
         "[1/1] img/anim.gif: the file holds 5 frames of an animation; this edit makes one picture and would keep "
         "only the first\n" + summary},
    };
    for (const auto& row : rows) {
        const auto r = cli(row.args);
        EXPECT_EQ(r.code, 1) << row.args[1];
        EXPECT_EQ(r.err, row.err) << row.args[1];
    }
}

}  // namespace
