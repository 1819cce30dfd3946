// The four picture editors as real windows under Xvfb through `zentaruko
// edit`: the automatic apply on real files (sizes read back by ffprobe,
// covered areas probed pixel by pixel), and pointer drags on the crop and
// redact canvases that give the rectangle the canvas maths gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "codec/codec.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/support/x_session.hpp"
#include "ui/editor/canvas/crop.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PROGRAM = ZK_BINARY_DIR "/bin/zentaruko";
constexpr std::array<std::uint8_t, 4> MAGENTA{255, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> GREY{128, 128, 128, 255};

Picture plain(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    return test::rgba_picture(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
};
// The pixels of the snapshot close to the colour, as a bounding box.
Box find_colour(const test::Snapshot& shot, std::array<std::uint8_t, 4> c) {
    Box b{INT32_MAX, INT32_MAX, -1, -1};
    for (std::uint32_t y = 0; y < shot.height(); ++y)
        for (std::uint32_t x = 0; x < shot.width(); ++x) {
            const auto p = shot.at(x, y);
            if (std::abs(p.r - c[0]) < 12 && std::abs(p.g - c[1]) < 12 && std::abs(p.b - c[2]) < 12) {
                b.left = std::min(b.left, int(x));
                b.top = std::min(b.top, int(y));
                b.right = std::max(b.right, int(x));
                b.bottom = std::max(b.bottom, int(y));
            }
        }
    return b;
}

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
        EXPECT_TRUE(encode_image(p, path, ImageFormat::Png, 90));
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
    // The window's first ready frame as a snapshot, without applying.
    std::optional<test::Snapshot> snapshot(const std::string& tool, const fs::path& file) {
        const fs::path shot = dir / (tool + "-layout.png");
        session_->run({PROGRAM, "edit", tool, file.string()},
                      {{"ZENTARUKO_SNAPSHOT", shot.string()}, {"ZENTARUKO_SNAPSHOT_THEME", "dark"}}, 120s);
        return test::Snapshot::read(shot);
    }
    // "W H" of a picture file as ffprobe reads it.
    std::string probed_size(const fs::path& file) {
        const test::RunResult r = test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=width,height", "-of", "csv=s=x:p=0", file.string()});
        return r.out.substr(0, r.out.find('\n'));
    }
    // Presses at `from` inside the window, moves in steps to `to`, releases.
    void drag(const std::string& title, int x0, int y0, int x1, int y1) {
        const std::string id = session_->window_id(title);
        auto move = [&](int x, int y) {
            session_->tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
            std::this_thread::sleep_for(60ms);
        };
        move(x0, y0);
        session_->tool({"xdotool", "mousedown", "1"});
        std::this_thread::sleep_for(100ms);
        for (int i = 1; i <= 10; ++i) move(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
        std::this_thread::sleep_for(100ms);
        session_->tool({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(200ms);
    }
    // Starts the editor, waits for its window, runs `act`, presses the
    // footer's apply button and waits for the file to be made.
    bool act_and_apply(const std::string& tool, const std::string& title, const fs::path& file,
                       const fs::path& made, const std::function<void()>& act) {
        const pid_t pid = session_->start({PROGRAM, "edit", tool, file.string()}, {}, dir / "out");
        const bool shown = test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s);
        if (shown) {
            std::this_thread::sleep_for(2s);
            act();
            session_->click_in(title, 620 - 40, 760 - 30);
        }
        const bool saved = shown && test::eventually([&] { return fs::exists(made); }, 60s);
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return saved;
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

TEST_F(PictureEditorWindows, ACropDragGivesTheCanvasRectangle) {
    const std::uint32_t W = 1200, H = 900;
    const fs::path photo = picture("magenta.png", plain(W, H, MAGENTA));
    auto layout = snapshot("crop", photo);
    ASSERT_TRUE(layout);
    const Box shown = find_colour(*layout, MAGENTA);
    ASSERT_GT(shown.right - shown.left, 100) << "the picture was not found in the window";
    const float scale = float(shown.right - shown.left + 1) / float(W);
    // The top-left handle, dragged in by (120, 90) points.
    const int dx = 120, dy = 90;
    const fs::path made = dir / "magenta (cropped).png";
    ASSERT_TRUE(act_and_apply("crop", "Crop Image", photo, made, [&] {
        drag("Crop Image", shown.left + 2, shown.top + 2, shown.left + 2 + dx, shown.top + 2 + dy);
    }));
    const CanvasRect want = drag_crop_rect({0, 0, float(W), float(H)}, EdgeSet{true, false, true, false},
                                           float(dx) / scale, float(dy) / scale, float(W), float(H), false, 1);
    const PixelRect px = pixel_crop_rect(want, float(W), float(H));
    auto size = read_picture_size(made);
    ASSERT_TRUE(size);
    EXPECT_NEAR(double(size->width), double(px.w), 3.0 / scale);
    EXPECT_NEAR(double(size->height), double(px.h), 3.0 / scale);
}

TEST_F(PictureEditorWindows, ARedactDragCoversItsBoxInTheCoverColour) {
    const std::uint32_t W = 1000, H = 800;
    const fs::path photo = picture("grey.png", plain(W, H, GREY));
    auto layout = snapshot("redact", photo);
    ASSERT_TRUE(layout);
    const Box shown = find_colour(*layout, GREY);
    ASSERT_GT(shown.right - shown.left, 100) << "the picture was not found in the window";
    const float scale = float(shown.right - shown.left + 1) / float(W);
    const int x0 = shown.left + 60, y0 = shown.top + 50, x1 = shown.left + 260, y1 = shown.top + 190;
    const fs::path made = dir / "grey (redacted).png";
    ASSERT_TRUE(act_and_apply("redact", "Redact Photo", photo, made, [&] { drag("Redact Photo", x0, y0, x1, y1); }));
    auto decoded = decode_image_file(made);
    ASSERT_TRUE(decoded);
    const std::optional<Picture> out = to_rgba8(std::move(*decoded));
    // The box in picture pixels, give or take the rounding of one point.
    const auto px = [&](int screen, int origin) { return std::lround((screen - origin) / scale); };
    const long left = px(x0, shown.left), top = px(y0, shown.top), right = px(x1, shown.left),
               bottom = px(y1, shown.top);
    const long margin = std::lround(2 / scale) + 1;
    std::size_t inside = 0, black = 0;
    for (long y = top + margin; y < bottom - margin; ++y)
        for (long x = left + margin; x < right - margin; ++x) {
            ++inside;
            black += test::pixel(*out, std::uint32_t(x), std::uint32_t(y)) == std::array<std::uint8_t, 4>{0, 0, 0, 255};
        }
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(black, inside);
    // Outside the box the picture is as it was.
    for (auto [x, y] : {std::pair{left - margin, top - margin}, std::pair{right + margin, bottom + margin},
                        std::pair{long(W) - 5, long(H) - 5}})
        EXPECT_EQ(test::pixel(*out, std::uint32_t(x), std::uint32_t(y)), GREY) << x << "," << y;
}

}  // namespace
}  // namespace zk
