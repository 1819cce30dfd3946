// Messages as a user sees them on real files: failures under -q, the
// command's own words, a path named once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A photo taken sideways: inspect gives the size the edits use, so its
// numbers crop the whole picture, and the stored size beside it.
TEST_F(CliMessages, InspectGivesTheSizeTheEditsUse) {
    make({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", (dir / "turned.jpg").string()});
    ASSERT_EQ(test::run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", (dir / "turned.jpg").string()})
                  .code,
              0);
    const auto text = cli({"inspect", "turned.jpg"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("turned.jpg: image, "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" bytes, 48x64 px (stored 64x48)\n"), std::string::npos) << text.out;
    const auto j = nlohmann::json::parse(cli({"inspect", "turned.jpg", "--json"}).out);
    const auto& file = j.at("files").at(0);
    EXPECT_EQ(file.at("size"), nlohmann::json::array({48, 64}));
    EXPECT_EQ(file.at("stored_width"), 64);
    EXPECT_EQ(file.at("stored_height"), 48);

    const auto crop = cli({"image", "crop", "turned.jpg", "--area", "0,0,48,64", "-q"});
    EXPECT_EQ(crop.code, 0) << crop.err;
    EXPECT_EQ(crop.out, "turned (cropped).jpg\n");
    const auto stored = cli({"image", "crop", "turned.jpg", "--area", "0,0,64,48", "-q"});
    EXPECT_EQ(stored.code, 1);
    EXPECT_NE(stored.err.find("48x64"), std::string::npos) << stored.err;

    // An upright picture has no stored size.
    make({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", (dir / "plain.jpg").string()});
    const auto plain = nlohmann::json::parse(cli({"inspect", "plain.jpg", "--json"}).out).at("files").at(0);
    EXPECT_EQ(plain.at("size"), nlohmann::json::array({64, 48}));
    EXPECT_FALSE(plain.contains("stored_width"));
}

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
        {{"audio", "fade", "clip.mp4", "--fade-in", "1"},
         "[1/1] clip.mp4: `audio fade` does not take mp4; it takes audio files\n" + summary},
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
