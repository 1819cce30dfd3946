// The three editors' real windows under Xvfb through `zentaruko edit`: the
// automatic apply on real files, checked with ffprobe and pixel probes, the
// snapshots, and "Use an image" / "Add an image" answered by a stand-in
// zenity.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "codec/codec.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A full path, so that the changed PATH some tests hand over decides which zenity runs but not
// which editor.
const std::string PROGRAM = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko").string();

// One flat colour, so that a probe of a single pixel tells whether something was drawn there.
Picture plain(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    return test::rgba_picture(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

// "W,H" of the first picture stream, as ffprobe reads the file.
std::string probed_size(const fs::path& file) {
    // With csv=p=0 ffprobe leaves out the section name, so a picture of 400 x 300 prints as
    // "400,300".
    const test::RunResult r = test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", file.string()},
                                        test::RunOptions(test::ErrTo::Null));
    // Without a line break find() gives npos and the whole output is returned; a failed probe thus
    // compares as an empty or odd text and fails the test.
    return r.out.substr(0, r.out.find('\n'));
}

// One X session serves the whole suite, while each test has its own directory for inputs, results
// and logs. Tests either let the program apply by itself through autoapply() and edit(), or click
// through a running window with press_and_save() and press().
class MarksEditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Left null when Xvfb is not installed, which SetUp() takes as the sign to skip. An
        // installed Xvfb that does not start is a failure instead.
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    // Ends the session with the suite; a static would otherwise hold it until the program exits.
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
    }
    std::map<std::string, std::string> autoapply(const std::string& snapshot) const {
        // Both paths lie in this test's directory: report() reads the first one back, and the
        // snapshot is checked by the test that named it.
        return {{"ZENTARUKO_AUTOAPPLY", (dir / "report").string()},
                {"ZENTARUKO_SNAPSHOT", (dir / snapshot).string()}};
    }
    int edit(std::vector<std::string> args, std::map<std::string, std::string> env) {
        // Callers pass just the editor's name and its files; the program and its subcommand go in
        // front.
        args.insert(args.begin(), {PROGRAM, "edit"});
        return session_->run(args, std::move(env), 120s, dir / "out");
    }
    // A missing report reads as empty text, so the checks on it fail with a plain message.
    std::string report() const { return fs::exists(dir / "report") ? test::read_text(dir / "report") : ""; }
    // A zenity that records its arguments and answers with `answer`.
    std::string zenity_answering(const fs::path& answer) {
        // The directory goes in front of the old PATH, so the script is found before a real zenity
        // while ffmpeg and the other tools stay reachable.
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        // The script writes its arguments, joined by spaces and ended by a line break, to
        // zenity-args, then prints the answer on standard output, where zenity puts a chosen path.
        // A second call would overwrite the record of the first.
        test::write_script(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + (dir / "zenity-args").string() +
                                               "'\nprintf '%s\\n' '" + answer.string() + "'\n");
        return bin.string() + ":" + std::getenv("PATH");
    }
    // Runs the editor until `made` appears, pressing at the window points
    // given and then Apply, and ends it.
    bool press_and_save(const std::vector<std::string>& args, const std::string& title, const std::string& path,
                        const std::function<void()>& actions, const fs::path& made) {
        std::vector<std::string> argv{PROGRAM, "edit"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = session_->start(argv, {{"PATH", path}}, dir / "out");
        // If the window does not show within 30 s, the clicks and the wait for the file are
        // skipped, but the program is still ended and reaped below.
        const bool shown = test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s);
        if (shown) {
            std::this_thread::sleep_for(1500ms);  // the picture loads
            actions();
            // Apply sits at the right of the footer.
            press(title, 540, 729);
        }
        const bool saved = shown && test::eventually([&] { return fs::exists(made); }, 60s, 100ms);
        // The file's name existing does not say that the program is done with it, so it gets a
        // little longer before it is told to end.
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // The child has been waited for by now, so the caller reads a file that the program no
        // longer writes.
        return saved;
    }

    // Points of the window, as its 620 x 760 layout puts them.
    void press(const std::string& title, int x, int y) {
        session_->click_in(title, x, y);
        // Gives the window time to draw frames and act on the click before the next one or a
        // capture.
        std::this_thread::sleep_for(700ms);
    }
    void drag(const std::string& title, int x0, int y0, int x1, int y1) {
        const std::string id = session_->window_id(title);
        const auto to = [&](int x, int y) {
            session_->tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
            std::this_thread::sleep_for(120ms);
        };
        to(x0, y0);
        session_->tool({"xdotool", "mousedown", "1"});
        std::this_thread::sleep_for(120ms);
        for (int i = 1; i <= 8; ++i) to(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        session_->tool({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(300ms);
    }

    static std::unique_ptr<test::XSession> session_;
    // Must stay declared before dir, which is initialised from its path.
    test::TempDir temp_{"picture-editors"};
    fs::path dir = temp_.path();
};
std::unique_ptr<test::XSession> MarksEditorWindows::session_;

TEST_F(MarksEditorWindows, AnnotateSavesTheArrowWhereTheModelPutIt) {
    const fs::path shot = dir / "shot.png";
    ASSERT_TRUE(encode_image(plain(400, 300, {128, 128, 128, 255}), shot, ImageFormat::Png, 90));
    // The exit status is checked first, with the program's own output as the message, because the
    // checks that follow mean little if the run failed.
    EXPECT_EQ(edit({"annotate", shot.string()}, autoapply("annotate.png")), 0) << test::read_text(dir / "out");
    const fs::path made = dir / "shot (annotated).png";
    // The report is one line of fields parted by tabs: the editor's title comes first and "OK"
    // with the saved path last.
    EXPECT_TRUE(report().starts_with("Annotate Photo\t")) << report();
    EXPECT_TRUE(report().ends_with("\tOK " + made.string() + "\n")) << report();
    EXPECT_EQ(probed_size(made), "400,300");
    auto out = decode_image_file(made);
    ASSERT_TRUE(out);
    // The arrow runs from (10, 10) to (60, 40) in red; the rest is untouched.
    const auto mid = test::pixel(*out, 35, 25);
    // (35, 25) is the middle of the line from (10, 10) to (60, 40). The bounds are loose, the two
    // untouched points below are compared exactly, as PNG keeps pixels unchanged.
    EXPECT_GT(mid[0], 200);
    EXPECT_LT(mid[1], 100);
    EXPECT_EQ(test::pixel(*out, 300, 200), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    EXPECT_EQ(test::pixel(*out, 35, 60), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    auto snapshot = test::Snapshot::read(dir / "annotate.png");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->width(), 620u);
}

// The same 32 pixels go on all four sides, taken from the width: 400 + 64 = 464 and 300 + 64 =
// 364. A share of each side's own length would give 24 at the top.
TEST_F(MarksEditorWindows, BackgroundPadsThePictureByEightPercent) {
    const fs::path photo = dir / "photo.png";
    ASSERT_TRUE(encode_image(plain(400, 300, {0, 0, 255, 255}), photo, ImageFormat::Png, 90));
    EXPECT_EQ(edit({"background", photo.string()}, autoapply("background.png")), 0) << test::read_text(dir / "out");
    const fs::path made = dir / "photo (background).png";
    EXPECT_TRUE(report().ends_with("\tOK " + made.string() + "\n")) << report();
    // 8 % of 400 on each side.
    EXPECT_EQ(probed_size(made), "464,364");
    auto out = decode_image_file(made);
    ASSERT_TRUE(out);
    // Low red and green are required too, so that a bluish or pink part of the gradient does not
    // pass for the photo.
    const auto blue = [&](std::uint32_t x, std::uint32_t y) {
        const auto p = test::pixel(*out, x, y);
        return p[2] > 200 && p[0] < 60 && p[1] < 60;
    };
    // Scans row 182, the middle of 364, from the left until the photo begins. The bound on the
    // width ends the loop if no blue is found.
    std::uint32_t left = 0;
    while (left < out->width && !blue(left, 182)) ++left;
    // Here right is one past the last blue column, so a photo ending at column 431 gives 432 and a
    // margin of 464 - 432 = 32.
    std::uint32_t right = out->width;
    while (right > 0 && !blue(right - 1, 182)) --right;
    EXPECT_EQ(left, 32u);
    EXPECT_EQ(out->width - right, 32u);
    // The same along column 232, the middle of 464.
    std::uint32_t top = 0;
    while (top < out->height && !blue(232, top)) ++top;
    EXPECT_EQ(top, 32u);
    // Gradient 1 starts pink in the top-left corner.
    const auto corner = test::pixel(*out, 0, 0);
    EXPECT_GT(corner[0], 200);
    EXPECT_LT(corner[2], 220);
}

TEST_F(MarksEditorWindows, CollageSavesOneJpegNamedAfterTheFirstPicture) {
    const fs::path a = dir / "a.png", b = dir / "b.jpg";
    // One wide and one tall picture, in two formats, so the result's square shape and JPEG type
    // cannot come from the inputs.
    ASSERT_TRUE(encode_image(plain(300, 200, {200, 30, 30, 255}), a, ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(plain(200, 300, {30, 30, 200, 255}), b, ImageFormat::Jpeg, 90));
    EXPECT_EQ(edit({"collage", a.string(), b.string()}, autoapply("collage.png")), 0) << test::read_text(dir / "out");
    const fs::path made = dir / "a (collage).jpg";
    EXPECT_TRUE(report().starts_with("Create a Collage\t")) << report();
    EXPECT_TRUE(report().ends_with("\tOK " + made.string() + "\n")) << report();
    // The untouched start values: ratio 1:1 at a width of 2048.
    EXPECT_EQ(probed_size(made), "2048,2048");
    auto out = decode_image_file(made);
    ASSERT_TRUE(out);
    // Two cells side by side on white: red on the left, blue on the right.
    const auto l = test::pixel(*out, 512, 1024), r = test::pixel(*out, 1536, 1024), edge = test::pixel(*out, 4, 4);
    // The probes sit at a quarter and three quarters of the width, half way down. JPEG does not
    // keep exact colours, hence bounds instead of equal values.
    EXPECT_GT(l[0], 150);
    EXPECT_LT(l[2], 90);
    EXPECT_GT(r[2], 150);
    EXPECT_LT(r[0], 90);
    // Green alone tells white from the cells here, since both pictures have a green of 30.
    EXPECT_GT(edge[1], 240);
}

const char* IMAGES_FILTER =
    "--file-filter=Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.webp *.WEBP *.bmp *.BMP *.gif *.GIF *.tif "
    "*.TIF *.tiff *.TIFF\n";

TEST_F(MarksEditorWindows, UseAnImagePutsTheChosenPictureBehind) {
    const fs::path photo = dir / "photo.png", back = dir / "back.png";
    ASSERT_TRUE(encode_image(plain(400, 300, {0, 0, 255, 255}), photo, ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(plain(300, 300, {20, 220, 20, 255}), back, ImageFormat::Png, 90));
    const fs::path made = dir / "photo (background).png";
    ASSERT_TRUE(press_and_save({"background", photo.string()}, "Add a Background", zenity_answering(back),
                               [&] { press("Add a Background", 481, 470); }, made))
        << test::read_text(dir / "out");
    const std::string args = test::read_text(dir / "zenity-args");
    EXPECT_TRUE(args.starts_with("--file-selection --title=Images ")) << args;
    EXPECT_TRUE(args.ends_with(IMAGES_FILTER)) << args;
    auto out = decode_image_file(made);
    ASSERT_TRUE(out);
    // The size is the same as with the gradient: the picture behind is fitted to the canvas and
    // does not change the padding.
    EXPECT_EQ(out->width, 464u);
    // The green picture fills the corners; the photo stays in the middle.
    const auto corner = test::pixel(*out, 3, 3), middle = test::pixel(*out, 232, 182);
    // (3, 3) lies well inside the 32 pixel margin, and (232, 182) is the centre of the 464 x 364
    // result.
    EXPECT_GT(corner[1], 180);
    EXPECT_LT(corner[0], 60);
    EXPECT_GT(middle[2], 200);
}

// The pointer cannot be dragged in these windows from xdotool (the toolkit
// reads the held pointer from raw events that warps do not make), so the
// placing drag is covered by the headless view test; here the dialog's
// answer selects the tool.
TEST_F(MarksEditorWindows, AddAnImageTakesTheDialogsPicture) {
    const fs::path shot = dir / "shot.png", logo = dir / "logo.png";
    ASSERT_TRUE(encode_image(plain(800, 600, {128, 128, 128, 255}), shot, ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(plain(100, 50, {20, 220, 20, 255}), logo, ImageFormat::Png, 90));
    const std::string title = "Annotate Photo";
    // Starts without automatic apply, as the test needs a window that stays open. The theme is
    // fixed to dark because the colour bounds at the end depend on it.
    const pid_t pid = session_->start({PROGRAM, "edit", "annotate", shot.string()},
                                      {{"PATH", zenity_answering(logo)}, {"ZENTARUKO_SNAPSHOT_THEME", "dark"}},
                                      dir / "out");
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s));
    std::this_thread::sleep_for(1500ms);
    // Reads one pixel of the tool's button off the screen, by finding the window's place and
    // grabbing that part of the display.
    const auto tool_button = [&] {
        const test::RunResult geometry =
            session_->tool({"xdotool", "getwindowgeometry", "--shell", session_->window_id(title)});
        // xdotool prints lines such as "X=12". For the key "X" the text starts two characters
        // after the match and runs to the line break, which gives "12"; a key that is not there
        // counts as "0".
        const auto value = [&](const std::string& key) {
            const auto at = geometry.out.find(key + "=");
            return at == std::string::npos ? std::string("0") : geometry.out.substr(at + key.size() + 1,
                                                                  geometry.out.find('\n', at) - at - key.size() - 1);
        };
        const fs::path capture = dir / "capture.png";
        // Without this, a grab that fails would leave the earlier capture to be read as the new
        // one.
        fs::remove(capture);
        session_->tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "620x760", "-i",
                        session_->display() + "+" + value("X") + "," + value("Y"), "-frames:v", "1",
                        capture.string()});
        auto shot = test::Snapshot::read(capture);
        // An unreadable capture gives zeros, which the check for a bright button after the press
        // does not accept.
        return shot ? shot->at(520, 566) : test::Snapshot::Rgba{0, 0, 0, 0};
    };
    // Must be taken before the press, as the test compares the same point in both states. The
    // press then waits long enough for the dialog's answer to arrive.
    const auto before = tool_button();
    press(title, 534, 575);
    const auto after = tool_button();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(test::read_text(dir / "zenity-args").ends_with(IMAGES_FILTER));
    // The tool's button lights up in the accent colour.
    EXPECT_LT(before.r, 120) << int(before.r);
    EXPECT_GT(after.r, 200) << int(after.r) << "," << int(after.g) << "," << int(after.b);
    EXPECT_LT(after.b, 120);
}

}  // namespace
}  // namespace zk
