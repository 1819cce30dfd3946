// The batch runner's parts that need no files: the progress lines and the
// working line, `--params` files, and a mutation driver for them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/batch/batch.hpp"
#include "cli/batch/progress_display.hpp"
#include "cli/edits/edit_options.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace zk;
namespace fs = std::filesystem;

// Numbers the jobs from 0 in the order given. A map iterates by key, so the names reach the
// working line in that same order and the expected text can be written down.
std::map<std::size_t, RunningJob> running(std::vector<std::pair<std::string, Progress>> jobs) {
    std::map<std::size_t, RunningJob> out;
    std::size_t i = 0;
    for (auto& [name, p] : jobs) out[i++] = {name, p};
    return out;
}

// Two running jobs are named and the rest are counted, so c.mp4 becomes `1 more` and its 99.6% is
// not shown. A busy job has no percentage to show; 0.124 gives 12%.
TEST(CliBatch, WorkingLine) {
    EXPECT_EQ(working_line(5, 20,
                           running({{"a.mp4", Progress::at(0.124f)}, {"b.mp4", Progress::busy()},
                                    {"c.mp4", Progress::at(0.996f)}})),
              "[5/20] working: a.mp4 12%, b.mp4, 1 more");
    // Progress outside 0 to 1 is clamped before it is shown: 1.7 gives 100% and -1.0 gives 0%.
    EXPECT_EQ(working_line(0, 2, running({{"a", Progress::at(1.7f)}, {"b", Progress::at(-1.0f)}})),
              "[0/2] working: a 100%, b 0%");
    const std::string long_name(100, 'n');
    const std::string cut = working_line(0, 1, running({{long_name, Progress::busy()}}));
    // The prefix `[0/1] working: ` takes 15 characters. With 61 letters and three dots the cut
    // line is 79 characters long, the longest this test lets through.
    EXPECT_EQ(cut, "[0/1] working: " + std::string(76 - 15, 'n') + "...");
    // Characters, not bytes: 64 two-byte letters make 79 and fit, 65 make 80.
    const auto letters = [](int n) {
        std::string s;
        // These two bytes are one letter in UTF-8. A limit counted in bytes would already cut 64
        // letters, which with the prefix are 143 bytes but 79 characters.
        for (int i = 0; i < n; ++i) s += "\xc3\xa9";
        return s;
    };
    EXPECT_FALSE(working_line(0, 1, running({{letters(64), Progress::busy()}})).ends_with("..."));
    EXPECT_EQ(working_line(0, 1, running({{letters(65), Progress::busy()}})),
              "[0/1] working: " + letters(61) + "...");
}

struct Screen {
    std::string text;
    // The sink holds a pointer to this Screen, so the Screen must outlive the display that writes
    // to it and must stay where it is. Tests clear `text` between steps to look at the next output
    // alone.
    ProgressDisplay::Sink sink() {
        return [this](std::string_view s) { text += s; };
    }
};

TEST(CliBatch, ProgressLinesOnATerminalAndElsewhere) {
    using Clock = ProgressDisplay::Clock;
    // Redraw times are passed in as offsets from this one instant, so the 200 ms spacing is tested
    // without waiting.
    const auto t0 = Clock::now();
    const JobResult made = fs::path("./out/a.webp");
    const JobResult failed = std::unexpected(JobFailure{"cannot read it", FailureKind::Failed});

    Screen term;
    // The arguments are quiet, terminal, the number of jobs and the sink.
    ProgressDisplay d(false, true, 2, term.sink());
    d.job_started(0, "photos/a-long-name.jpg");
    d.job_started(1, "b.jpg");
    d.maybe_redraw(t0);
    // The first redraw draws at once. The line starts with a carriage return and has no newline,
    // so the next drawing can overwrite it; folders are left out of the names here.
    EXPECT_EQ(term.text, "\r[0/2] working: a-long-name.jpg, b.jpg");
    d.job_progress(1, Progress::at(0.5f));
    d.maybe_redraw(t0 + std::chrono::milliseconds(100));
    // The 50% of job 1 is remembered but not drawn, since 100 ms have passed since the last
    // drawing.
    EXPECT_EQ(term.text, "\r[0/2] working: a-long-name.jpg, b.jpg") << "redrawn before 200 ms";
    d.job_finished(0, "photos/a-long-name.jpg", made);
    // The working line on screen is 37 characters after its carriage return: 15 of prefix, 15 of
    // the first name, 2 of separator and 5 of `b.jpg`. That many spaces wipe it before the
    // finished line is written.
    const std::string cleared = "\r" + std::string(37, ' ') + "\r";
    EXPECT_EQ(term.text, "\r[0/2] working: a-long-name.jpg, b.jpg" + cleared +
                             "[1/2] photos/a-long-name.jpg -> out/a.webp\n");
    term.text.clear();
    d.maybe_redraw(t0 + std::chrono::milliseconds(110));  // at once after a finished line
    // The 50% reported before the finished line turns up now, which shows that a skipped redraw
    // loses no state.
    EXPECT_EQ(term.text, "\r[1/2] working: b.jpg 50%");
    d.job_finished(1, "b.jpg", failed);
    d.print_above_progress("Made 1 file; 1 could not be made.");
    // The 24 blanks cover `[1/2] working: b.jpg 50%`. The closing message needs no blanks of its
    // own because no working line is left on screen by then.
    EXPECT_EQ(term.text, "\r[1/2] working: b.jpg 50%\r" + std::string(24, ' ') +
                             "\r[2/2] b.jpg: cannot read it\nMade 1 file; 1 could not be made.\n");

    // A shorter line after a longer one blanks the rest.
    Screen shrink;
    ProgressDisplay s(false, true, 3, shrink.sink());
    s.job_started(0, "long-name.jpg");
    s.job_started(1, "x.jpg");
    s.maybe_redraw(t0);
    s.job_started(2, "y.jpg");
    shrink.text.clear();
    s.job_progress(0, Progress::at(0.5f));
    s.maybe_redraw(t0 + std::chrono::milliseconds(250));
    // After 250 ms the line may be redrawn. The third job makes it longer than the one before, so
    // no blanks follow it.
    EXPECT_EQ(shrink.text, "\r[0/3] working: long-name.jpg 50%, x.jpg, 1 more");
    s.job_finished(0, "long-name.jpg", made);
    // Drops the first finished line and the wiping before it. The next finish then finds no
    // working line on screen and writes its own line with no carriage return in front.
    shrink.text.clear();
    s.job_finished(1, "x.jpg", made);
    s.maybe_redraw(t0 + std::chrono::milliseconds(260));
    EXPECT_EQ(shrink.text, "[2/3] x.jpg -> out/a.webp\n\r[2/3] working: y.jpg");

    // Not a terminal: the finished lines only, no carriage returns.
    Screen file;
    // Without a terminal `maybe_redraw` writes nothing, and `print_job_line` gives a result
    // without the `[1/1]` counter.
    ProgressDisplay f(false, false, 1, file.sink());
    f.job_started(0, "a.jpg");
    f.maybe_redraw(t0);
    f.job_finished(0, "a.jpg", made);
    f.print_job_line("a.jpg", failed);
    EXPECT_EQ(file.text, "[1/1] a.jpg -> out/a.webp\na.jpg: cannot read it\n");

    // Quiet: nothing at all.
    Screen quiet;
    ProgressDisplay q(true, true, 1, quiet.sink());
    q.job_started(0, "a.jpg");
    q.maybe_redraw(t0);
    q.job_finished(0, "a.jpg", made);
    q.print_above_progress("Made 1 file.");
    EXPECT_EQ(quiet.text, "");
}

class ParamsFiles : public test::TempDirTest {};

TEST_F(ParamsFiles, ReadAsTheChosenEditsParameters) {
    // The edit chosen on the command line. A file's parameters are read into this kind of record,
    // and an `edit` key naming another kind is refused.
    const Edit trim = VideoTrim{};
    struct Row {
        std::string content;
        std::string want;  // empty: read
    };
    // `null` and an `edit` that is not a string are accepted, while a list or a bare string is
    // refused. The wanted messages leave out the file's path, which the loop puts in front.
    const Row rows[] = {
        {R"({"from": 5, "to": 9.5})", ""},
        {R"({"edit": "video_trim", "from": 5})", ""},
        {"null", ""},
        {R"({"edit": 7, "from": 1})", ""},
        {R"({"edit": "pdf_pages", "pages": "1"})", "these are parameters for `pdf_pages`, not `video_trim`"},
        {R"({"from": "5"})", "from: invalid type: string \"5\", expected f64"},
        {R"({"start": 5})", "start: unknown field `start`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {"[1, 2]", "invalid type: sequence, expected an object of parameters"},
        {R"("text")", "invalid type: string \"text\", expected an object of parameters"},
        {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
              "expected string literal"},
        {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
             "expected '[', '{', or a literal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        const fs::path file = test::write_text(dir / "p.json", row.content);
        const auto edit = edit_from_params_file(file, trim);
        if (row.want.empty()) {
            ASSERT_TRUE(edit) << edit.error().message;
            EXPECT_TRUE(std::holds_alternative<VideoTrim>(*edit));
        } else {
            ASSERT_FALSE(edit);
            EXPECT_EQ(edit.error().message, file.string() + ": " + row.want);
            EXPECT_EQ(edit.error().code, 2);
        }
    }
    // The table checks the kind of record alone; this checks that a value from the file arrives in
    // it.
    const auto five = edit_from_params_file(test::write_text(dir / "five.json", R"({"from": 5})"), trim);
    ASSERT_TRUE(five);
    EXPECT_EQ(std::get<VideoTrim>(*five).from, 5.0);
    const auto missing = edit_from_params_file(dir / "none.json", trim);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, (dir / "none.json").string() + ": No such file or directory");
}

// Flipped, cut and repeated bytes of valid parameter files: each is read or
// refused with a usage error naming the file.
TEST_F(ParamsFiles, MutatedFiles) {
    const std::pair<Edit, std::string> samples[] = {
        {VideoTrim{}, R"({"edit": "video_trim", "from": 5, "to": 9.5, "exact": false})"},
        {ImageRedact{}, R"({"areas": [{"x": 1, "y": 2, "w": 3, "h": 4, "outline": "free", "points": [[0, 0], [1, 0.5]]}]})"},
        {MetadataChange{}, R"({"remove": ["exif/Model"], "set": {"file/Title": "Holiday"}, "remove_all": true})"},
        {PdfRedact{}, R"({"areas": [{"x": 72, "y": 72, "w": 200, "h": 50, "pages": "2-4"}], "dpi": 300})"},
        {ImageAnnotate{}, R"({"marks": [{"shape": "arrow", "from": [1, 2], "to": [30, 40]}]})"},
    };
    // A constant seed gives the same 2500 files in each run, so a failing round can be repeated.
    std::mt19937 rng(24);
    const fs::path file = dir / "p.json";
    for (int round = 0; round < 2500; ++round) {
        const auto& [edit, text] = samples[rng() % std::size(samples)];
        std::string t = text;
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
            switch (rng() % 3) {
                case 0:
                    // An earlier cut can leave the text empty, and a remainder by zero would be
                    // undefined.
                    if (!t.empty()) t[rng() % t.size()] = static_cast<char>(rng() % 256);
                    break;
                // The `+ 1` lets the new length run from 0 to the present size, so this step
                // shortens the text or leaves it alone.
                case 1: t.resize(rng() % (t.size() + 1)); break;
                default: {
                    // `at` may equal the size, where `substr` gives an empty string instead of
                    // throwing. Otherwise up to 7 bytes are doubled in place.
                    const std::size_t at = rng() % (t.size() + 1);
                    t.insert(at, t.substr(at, rng() % 8));
                }
            }
        }
        test::write_text(file, t);
        const auto r = edit_from_params_file(file, edit);
        if (r) {
            // A changed file can still be valid, but it must not turn the chosen edit into another
            // one.
            EXPECT_EQ(edit_name(*r), edit_name(edit));
            continue;
        }
        EXPECT_EQ(r.error().kind, "usage");
        EXPECT_EQ(r.error().code, 2);
        EXPECT_TRUE(r.error().message.starts_with(file.string() + ": ")) << r.error().message;
    }
}

}  // namespace
