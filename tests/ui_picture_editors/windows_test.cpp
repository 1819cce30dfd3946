// The four picture editors as real windows under Xvfb through `zentaruko
// edit`: the automatic apply on real files, sizes read back by ffprobe and
// covered areas probed pixel by pixel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <csignal>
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

// A held-button drag from xdotool draws the box in the real window. The
// toolkit reads the pointer from SDL's global position, which SDL refreshes
// on raw input only: xdotool's absolute moves are warps and make none, so
// the moves here are relative ones, which go through XTest as a device's do.
TEST_F(PictureEditorWindows, AnXdotoolDragOnTheRedactPictureBlursTheBoxItDraws) {
    // Red and blue squares: the blur mixes them, and the capture finds them.
    const Picture source = test::rgba_picture(800, 600, [](std::uint32_t x, std::uint32_t y) {
        return ((x / 10 + y / 10) % 2) ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                        : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    });
    const fs::path photo = picture("squares.png", source);
    const std::string title = "Redact Photo";
    const pid_t pid = session_->start({PROGRAM, "edit", "redact", photo.string()}, {}, dir / "out");
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s));
    std::this_thread::sleep_for(1500ms);  // the picture loads
    const std::string id = session_->window_id(title);
    const test::RunResult geometry = session_->tool({"xdotool", "getwindowgeometry", "--shell", id});
    const auto value = [&](const std::string& key) {
        const auto at = geometry.out.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::stoi(geometry.out.substr(at + key.size() + 2));
    };
    const int wx = value("X"), wy = value("Y");
    ASSERT_GE(wx, 0) << geometry.out;
    const fs::path capture = dir / "capture.png";
    session_->tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "620x760", "-i",
                    fmt::format("{}+{},{}", session_->display(), wx, wy), "-frames:v", "1", capture.string()});
    auto shot = test::Snapshot::read(capture);
    ASSERT_TRUE(shot);
    // The picture on screen: the box around the pure red and blue pixels.
    std::uint32_t left = shot->width(), top = shot->height(), right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < shot->height(); ++y)
        for (std::uint32_t x = 0; x < shot->width(); ++x) {
            const auto c = shot->at(x, y);
            if (!((c.r > 230 && c.g < 30 && c.b < 30) || (c.b > 230 && c.r < 30 && c.g < 30))) continue;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1),
            bottom = std::max(bottom, y + 1);
        }
    ASSERT_GT(right, left + 100) << "the picture is not on screen";
    const double scale = double(right - left) / 800;

    const int x0 = int(left) + 40, y0 = int(top) + 30;
    session_->tool({"xdotool", "mousemove", "--window", id, std::to_string(x0), std::to_string(y0)});
    std::this_thread::sleep_for(150ms);
    session_->tool({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    for (int i = 0; i < 8; ++i) {
        session_->tool({"xdotool", "mousemove_relative", "20", "15"});
        std::this_thread::sleep_for(100ms);
    }
    // Where the pointer ended, whatever the server's acceleration made of the moves.
    const test::RunResult location = session_->tool({"xdotool", "getmouselocation", "--shell"});
    const auto at = [&](const std::string& key) {
        return std::stoi(location.out.substr(location.out.find(key + "=") + key.size() + 1));
    };
    const int x1 = at("X") - wx, y1 = at("Y") - wy;
    session_->tool({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(500ms);
    session_->click_in(title, 540, 729);  // Apply
    const fs::path made = dir / "squares (redacted).png";
    const bool saved = test::eventually([&] { return fs::exists(made); }, 60s, 100ms);
    std::this_thread::sleep_for(300ms);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(saved) << test::read_text(dir / "out");
    auto decoded = decode_image_file(made);
    ASSERT_TRUE(decoded);
    const std::optional<Picture> out = to_rgba8(std::move(*decoded));
    ASSERT_EQ(out->width, 800u);
    // The changed pixels span the box the canvas maths gives for the drag.
    std::uint32_t bl = 800, bt = 600, br = 0, bb = 0;
    for (std::uint32_t y = 0; y < 600; ++y)
        for (std::uint32_t x = 0; x < 800; ++x)
            if (test::pixel(*out, x, y) != test::pixel(source, x, y))
                bl = std::min(bl, x), bt = std::min(bt, y), br = std::max(br, x + 1), bb = std::max(bb, y + 1);
    const auto px = [&](int screen, std::uint32_t origin) { return (screen - double(origin)) / scale; };
    EXPECT_NEAR(bl, px(x0, left), 3);
    EXPECT_NEAR(bt, px(y0, top), 3);
    EXPECT_NEAR(br, px(x1, left), 3);
    EXPECT_NEAR(bb, px(y1, top), 3);
    EXPECT_GT(br, bl + 100);
}

}  // namespace
}  // namespace zk
