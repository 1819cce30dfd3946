// The four picture editors as real windows under Xvfb through `zentaruko
// edit`: the automatic apply on real files, sizes read back by ffprobe and
// covered areas probed pixel by pixel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "codec/codec.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PROGRAM = ZK_BINARY_DIR "/bin/zentaruko";
class PictureEditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
    }
    fs::path picture(const std::string& name, const Picture& p) {
        const fs::path path = dir / name;
        EXPECT_TRUE(encode_image(p.clone(), path, ImageFormat::Png, 90));
        return path;
    }
    // The automatic apply: the report's status.
    std::string autoapply(const std::string& tool, const fs::path& file, const std::string& snapshot = "",
                          const std::string& theme = "dark") {
        const fs::path report = dir / ("report-" + std::to_string(++runs_));
        std::map<std::string, std::string> env{{"ZENTARUKO_AUTOAPPLY", report.string()}};
        if (!snapshot.empty()) {
            env["ZENTARUKO_SNAPSHOT"] = (dir / snapshot).string();
            env["ZENTARUKO_SNAPSHOT_THEME"] = theme;
        }
        const int code = session_->run({PROGRAM, "edit", tool, file.string()}, env, 120s, dir / "out");
        const std::string line = fs::exists(report) ? test::read_text(report) : "";
        EXPECT_EQ(code, 0) << line << test::read_text(dir / "out");
        const auto tab = line.rfind('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }
    // "W H" of a picture file as ffprobe reads it.
    std::string probed_size(const fs::path& file) {
        const test::RunResult r = test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=width,height", "-of", "csv=s=x:p=0", file.string()});
        return r.out.substr(0, r.out.find('\n'));
    }
    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"picture-editors"};
    fs::path dir = temp_.path();
    int runs_ = 0;
};
std::unique_ptr<test::XSession> PictureEditorWindows::session_;

TEST_F(PictureEditorWindows, CropSavesThePortraitPostExactly) {
    const fs::path photo = picture("photo.png", test::noise_picture(1200, 900));
    EXPECT_EQ(autoapply("crop", photo, "crop.png"), "OK " + (dir / "photo (cropped).png").string() + "\n");
    EXPECT_EQ(probed_size(dir / "photo (cropped).png"), "1080x1350");
    auto shot = test::Snapshot::read(dir / "crop.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 620u);
}

TEST_F(PictureEditorWindows, ResizeHalvesA1001PixelPicture) {
    const fs::path photo = picture("wide.png", test::noise_picture(1001, 300));
    EXPECT_EQ(autoapply("resize", photo, "resize.png", "light"), "OK " + (dir / "wide (resized).png").string() + "\n");
    EXPECT_EQ(probed_size(dir / "wide (resized).png"), "501x150");
}

TEST_F(PictureEditorWindows, RedactBlursItsThreeAreasOnly) {
    const Picture source = to_rgba8(test::noise_picture(800, 600, 3));
    const fs::path photo = picture("noise.png", source);
    EXPECT_EQ(autoapply("redact", photo, "redact.png"), "OK " + (dir / "noise (redacted).png").string() + "\n");
    auto decoded = decode_image_file(dir / "noise (redacted).png");
    ASSERT_TRUE(decoded);
    const std::optional<Picture> made = to_rgba8(std::move(*decoded));
    ASSERT_EQ(made->width, 800u);
    // Inside the first box (40, 48)-(184, 180) the noise is smoothed; far
    // from the boxes it is the source.
    std::size_t changed = 0, kept = 0;
    for (std::uint32_t y = 60; y < 170; y += 7)
        for (std::uint32_t x = 50; x < 170; x += 7) changed += test::pixel(*made, x, y) != test::pixel(source, x, y);
    for (std::uint32_t y = 450; y < 590; y += 7)
        for (std::uint32_t x = 10; x < 790; x += 7) kept += test::pixel(*made, x, y) == test::pixel(source, x, y);
    EXPECT_GT(changed, 200u);
    EXPECT_EQ(kept, std::size_t((590 - 450 + 6) / 7) * ((790 - 10 + 6) / 7));
}

TEST_F(PictureEditorWindows, PhotoSavesAnAdjustedCopyOfTheFullPicture) {
    const fs::path photo = picture("small.png", test::noise_picture(400, 300));
    EXPECT_EQ(autoapply("photo", photo, "photo.png"), "OK " + (dir / "small (edited).png").string() + "\n");
    EXPECT_EQ(probed_size(dir / "small (edited).png"), "400x300");
}

}  // namespace
}  // namespace zk
