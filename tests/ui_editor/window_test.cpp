// One real editor window under Xvfb through the test program's `edit`: the
// automatic apply with its report line and exit code, the documentation
// snapshot, the open-file dialog answered by a stand-in zenity, and the
// answers for ids without an editor.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "codec/codec.hpp"
#include "platform/text.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ZK_BINARY_DIR has to be a string literal from the build, as it is joined to the path at compile
// time.
const std::string PROGRAM = ZK_BINARY_DIR "/tests/ui_editor/zk_editor_test_program";

// One X session serves the whole suite, while the folder and photo are new for each test. What the
// program keeps in the session's state folder, its log and tools.cache, therefore outlives a test,
// and tests that read it must allow for earlier runs.
class EditorWindow : public ::testing::Test {
protected:
    // Without Xvfb the session stays null, which SetUp turns into a skip. An installed Xvfb that
    // fails to start is an error instead.
    static void SetUpTestSuite() {
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    // Ends the session with the suite instead of leaving it to the destruction of statics at exit.
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
        photo = dir / "photo.png";
        ASSERT_TRUE(encode_image(test::noise_picture(800, 600), photo, ImageFormat::Png, 90));
    }
    struct Run {
        int code;
        std::string out;
    };
    // Runs the program to its end, for at most 120 seconds, and returns its exit code with what it
    // printed. The counter gives each run its own output file, so a second run in a test does not
    // mix with the first.
    Run edit(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        const fs::path out = dir / ("out-" + std::to_string(++runs_));
        args.insert(args.begin(), PROGRAM);
        const int code = session_->run(args, std::move(env), 120s, out);
        return {code, test::read_text(out)};
    }
    // No report file reads as an empty text, which lets a test state that nothing was applied.
    std::string report() const { return fs::exists(dir / "report") ? test::read_text(dir / "report") : ""; }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"editor-window"};
    // Initialised from temp_, so it must stay declared after it: members are set up in the order
    // of declaration.
    fs::path dir = temp_.path();
    fs::path photo;
    int runs_ = 0;
};
std::unique_ptr<test::XSession> EditorWindow::session_;

TEST_F(EditorWindow, AutoapplySavesReportsOkAndTakesItsSnapshot) {
    const Run run = edit({"crop", photo.string()}, {{"ZENTARUKO_AUTOAPPLY", (dir / "report").string()},
                                                    {"ZENTARUKO_SNAPSHOT", (dir / "editor.png").string()}});
    EXPECT_EQ(run.code, 0) << run.out;
    // The result lands beside the source under a new name, and the report line must end with this
    // very path.
    const fs::path made = dir / "photo (resized).png";
    const std::string line = report();
    ASSERT_TRUE(line.starts_with("Crop Image\t")) << line;
    EXPECT_TRUE(line.ends_with("s\tOK " + made.string() + "\n")) << line;
    auto size = read_picture_size(made);
    ASSERT_TRUE(size);
    // The test editor's resize halves the width: 800 / 2 = 400.
    EXPECT_EQ(size->width, 400u);
    auto snapshot = test::Snapshot::read(dir / "editor.png");
    ASSERT_TRUE(snapshot);
    // The snapshot has the window's size, not the picture's.
    EXPECT_EQ(snapshot->width(), 620u);
    EXPECT_EQ(snapshot->height(), 760u);
}

// Closing the window ends the process there: nothing of the window, its
// renderer or the editor is taken down first (the editor here never lets go).
TEST_F(EditorWindow, ClosingTheWindowEndsTheProcessWithoutItsTeardown) {
    // start returns at once with the process id, unlike edit. The variable makes the editor's
    // destructor sleep for ever, so a clean exit is possible only if that destructor is not run.
    const pid_t pid = session_->start({PROGRAM, "crop", photo.string()}, {{"ZK_EDITOR_STUCK_DROP", "1"}});
    ASSERT_GT(pid, 0);
    // The window has to be up before the signal. Before SDL has its handler in place, SIGTERM
    // would end the process by signal and not as a quit.
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Crop Image") == 1; }, 60s));
    ::kill(pid, SIGTERM);  // the window's quit, as SDL hands it on
    // An exit code of 0 within 30 seconds is the proof; a process caught in the teardown would
    // still be there at the deadline.
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
    EXPECT_EQ(session_->windows_named("Crop Image"), 0);
}

TEST_F(EditorWindow, AJobThatFailsEndsWithOne) {
    // The picture is read, then the file goes before the automatic apply.
    const pid_t pid = session_->start({PROGRAM, "crop", photo.string()},
                                      {{"ZENTARUKO_AUTOAPPLY", (dir / "report").string()}});
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Crop Image") >= 1; }, 30s));
    // The window can show before its picture is read. This pause lets the reading finish, so that
    // the job, not the preview, is what meets the missing file.
    std::this_thread::sleep_for(1500ms);
    fs::remove(photo);
    int status = 0;
    // WNOHANG makes each try return at once, so eventually can keep its time limit. The try that
    // succeeds also reaps the child and fills in status.
    ASSERT_TRUE(test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(report().find("\tFAILED "), std::string::npos) << report();
}

TEST_F(EditorWindow, TheHelpCardOpensFromTheFirstFrame) {
    const Run run = edit({"crop", photo.string()}, {{"ZENTARUKO_SNAPSHOT_HELP", "1"},
                                                    {"ZENTARUKO_SNAPSHOT_THEME", "light"},
                                                    {"ZENTARUKO_SNAPSHOT", (dir / "help.png").string()}});
    // No automatic apply is asked for here, so the snapshot alone has to bring the process to its
    // end.
    EXPECT_EQ(run.code, 0) << run.out;
    auto snapshot = test::Snapshot::read(dir / "help.png");
    ASSERT_TRUE(snapshot);
    // The light card's backdrop darkens the window's light panel.
    const auto corner = snapshot->at(5, 5);
    EXPECT_LT(corner.r, 230);
}

TEST_F(EditorWindow, WithoutFilesTheDialogAnswers) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // The script writes down its arguments and then prints the photo's path, which is how zenity
    // hands back a chosen file.
    test::write_script(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + (dir / "zenity-args").string() +
                                           "'\nprintf '%s\\n' '" + photo.string() + "'\n");
    // The folder goes in front, so the script is found before an installed zenity, while other
    // tools stay reachable through the rest.
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    const Run run = edit({"crop"}, {{"PATH", path}, {"ZENTARUKO_AUTOAPPLY", (dir / "report").string()}});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(report().find("\tOK "), std::string::npos) << report();
    // The separator is a real newline, so it breaks the recorded line in two. Each ending is
    // listed in lower and upper case.
    EXPECT_EQ(test::read_text(dir / "zenity-args"),
              "--file-selection --title=Crop --separator=\n --file-filter=Crop | *.png *.PNG *.jpg *.JPG *.jpeg "
              "*.JPEG *.webp *.WEBP *.avif *.AVIF *.bmp *.BMP *.tif *.TIF *.tiff *.TIFF *.gif *.GIF *.ico *.ICO\n");

    test::write_script(bin / "zenity", "#!/bin/sh\nexit 1\n");  // cancelled
    // The first run's report has to go, or the empty check below would read the old one.
    fs::remove(dir / "report");
    const Run cancelled = edit({"crop"}, {{"PATH", path}, {"ZENTARUKO_AUTOAPPLY", (dir / "report").string()}});
    EXPECT_EQ(cancelled.code, 0) << cancelled.out;
    EXPECT_EQ(report(), "");
}

TEST_F(EditorWindow, WithoutFilesAndWithoutZenityItSaysWhatToInstall) {
    const fs::path bin = dir / "no-zenity";
    fs::create_directories(bin);
    // PATH holds just an empty folder, so no zenity can be found; PROGRAM contains slashes and
    // starts without a PATH search. LANGUAGE pins the text to English.
    const Run run = edit({"crop"}, {{"PATH", bin.string()}, {"LANGUAGE", "en"}});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "zentaruko: File dialogs need zenity. Install it with your package manager.\n");
}

// The lines of the shared log from line `from` on that hold one of the labels, in order.
std::vector<std::string> timing_labels(const fs::path& log, std::size_t from, const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    const std::string text = test::read_text(log);
    const auto lines = split_at(text, '\n');
    // Starting at `from` leaves out lines that earlier runs wrote to the same log. A label seen
    // twice is returned twice, so the comparisons also catch repeats.
    for (std::size_t i = from; i < lines.size(); ++i)
        for (const std::string& label : labels)
            if (lines[i].ends_with(" ms: " + label)) out.push_back(label);
    return out;
}

TEST_F(EditorWindow, WithoutACapabilityCacheTheWindowAndPictureComeBeforeFfmpegIsAsked) {
    // A stand-in FFmpeg that notes every listing asked of it.
    const fs::path bin = dir / "ffmpeg-bin";
    fs::create_directories(bin);
    const fs::path asked = dir / "asked";
    // $2 is the listing's name in the program's call. Appending it, not overwriting, makes any
    // repeated question show up as an extra line.
    test::write_script(bin / "ffmpeg", "#!/bin/sh\necho \"$2\" >> '" + asked.string() +
                                           "'\necho ' ------'\necho ' VE.... libx264 H.264'\n");
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    const fs::path log = session_->state_folder() / "zentaruko.log";
    // An earlier test may have left a cache in the shared state folder, and with it the first run
    // here would behave like a later one.
    fs::remove(session_->state_folder() / "tools.cache");
    const std::vector<std::string> labels = {"window shown", "picture shown", "converters detected"};
    const std::map<std::string, std::string> env = {{"PATH", path},
                                                    {"ZENTARUKO_AUTOAPPLY", (dir / "report").string()}};

    // The 1 taken off is for the empty part after the log's last newline.
    const auto line_count = [&] { return fs::exists(log) ? split_at(test::read_text(log), '\n').size() - 1 : 0; };
    const std::size_t before = line_count();
    const Run first = edit({"crop", photo.string()}, env);
    EXPECT_EQ(first.code, 0) << first.out;
    EXPECT_NE(report().find("\tOK "), std::string::npos) << report();
    // Compared with the list itself, so the three labels must appear once each and in this order:
    // detection comes last.
    EXPECT_EQ(timing_labels(log, before, labels), labels);
    EXPECT_EQ(test::read_text(asked), "-encoders\n-filters\n-muxers\n");
    EXPECT_TRUE(fs::exists(session_->state_folder() / "tools.cache"));

    // A later start reads the cache before the window: FFmpeg is not asked again.
    fs::remove(dir / "report");
    const std::size_t middle = line_count();
    const Run later = edit({"crop", photo.string()}, env);
    EXPECT_EQ(later.code, 0) << later.out;
    EXPECT_NE(report().find("\tOK "), std::string::npos) << report();
    EXPECT_EQ(timing_labels(log, middle, labels),
              (std::vector<std::string>{"converters detected", "window shown", "picture shown"}));
    // Still the three lines of the first run: the second one added none.
    EXPECT_EQ(test::read_text(asked), "-encoders\n-filters\n-muxers\n");
}

TEST_F(EditorWindow, IdsWithoutAnEditorExitWithTwo) {
    // "Crop" is refused although "crop" opens an editor, so case counts. The code 2 keeps an
    // unknown id apart from the 1 of a failed job.
    for (const char* id : {"Crop", "nope", "fade"}) {
        const Run run = edit({id, photo.string()});
        EXPECT_EQ(run.code, 2) << id;
        EXPECT_EQ(run.out, fmt::format("zentaruko: no editor called `{}`\n", id));
    }
}

}  // namespace
}  // namespace zk
