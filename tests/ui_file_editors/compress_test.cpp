// The compress editor's model and batch job: values to the edit, the
// megabyte default, rows and hints by file kind, progress over the files,
// failures gathered, a cancel kept a cancel, what a partial run offers.
#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Fills the file with n copies of 'x', so it has an exact size but no valid picture, video or PDF
// content. That is enough where a test needs sizes and never decodes the file. Opening it again
// for writing starts from empty, so n is the whole length.
void write_bytes(const fs::path& path, std::size_t n) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(n, 'x');
}

// An editor whose probe has answered.
CompressEditor editor_of(std::vector<fs::path> files) {
    CompressEditor e(std::move(files), ToolInventory{}, std::nullopt);
    // The constructor got no probe receiver, so nothing would ever fill probes. Making the
    // optional hold an empty answer puts the editor in the state it has after a probe came back.
    e.probes.emplace();
    return e;
}

TEST(CompressEditor, ValuesBecomeTheEdit) {
    CompressEditor e = editor_of({"a.png"});
    e.target_on = true;
    e.image_size = 1;
    Compress c = e.compress_params();
    // Nothing set target_value, so this is its starting value of 50, read as percent because the
    // unit has not been switched. An image_size of 1 is a choice meaning half size, not a limit of
    // one pixel, which is why half is set and max_side stays empty.
    EXPECT_EQ(c.target_percent, 50.0);
    EXPECT_FALSE(c.target_mb);
    EXPECT_TRUE(c.half);
    EXPECT_FALSE(c.max_side);

    // The same editor is changed instead of a new one, so this also shows that nothing lingers:
    // 1920 is taken as a side limit and must clear half, and switching the target off must empty
    // both target fields although target_value still holds a number.
    e.image_size = 1920;
    e.video_height = 720;
    e.strong = true;
    e.target_on = false;
    c = e.compress_params();
    EXPECT_FALSE(c.target_percent);
    EXPECT_FALSE(c.target_mb);
    EXPECT_FALSE(c.half);
    EXPECT_EQ(c.max_side, 1920u);
    EXPECT_EQ(c.video_height, 720u);
    EXPECT_TRUE(c.strong);

    e.target_on = true;
    // False selects megabytes. The two targets exclude each other, so the percent field has to
    // empty as the megabyte one fills. a.png is not expected to exist, so its size counts as 0 and
    // the target falls to the smallest default, 1.0.
    e.set_target_unit(false);
    c = e.compress_params();
    EXPECT_FALSE(c.target_percent);
    EXPECT_EQ(c.target_mb, 1.0);

    e.reset();
    // After a reset the target is off, so the built edit equals a default-made Compress. The unit
    // and the value do not show in that edit while the target is off, hence the two separate
    // checks below.
    EXPECT_EQ(e.compress_params(), Compress{});
    EXPECT_TRUE(e.target_in_percent);
    EXPECT_EQ(e.target_value, 50);
}

TEST(CompressEditor, TheMegabyteTargetStartsAtHalfTheLargestFile) {
    // Half of 7,300,000 bytes is 3.65 megabytes and becomes 4.0; half of 1,900,000 is 0.95 and
    // becomes 1.0. The second file in each list is smaller and has no say. An empty list gives
    // 1.0, so the target never starts at zero.
    const std::vector<std::uint64_t> big{7'300'000, 1'200'000}, small{1'900'000, 300}, none{};
    EXPECT_EQ(megabyte_target_default(big), 4.0);
    EXPECT_EQ(megabyte_target_default(small), 1.0);
    EXPECT_EQ(megabyte_target_default(none), 1.0);

    test::TempDir temp;
    const fs::path a = temp.path() / "a.mp4", b = temp.path() / "b.pdf";
    write_bytes(a, 7'300'000);
    write_bytes(b, 1'200'000);
    // gone.png is never written. Its size is recorded as 0 rather than left out, which keeps
    // file_sizes in step with the list of files, index by index.
    CompressEditor e = editor_of({a, b, temp.path() / "gone.png"});
    EXPECT_EQ(e.file_sizes, (std::vector<std::uint64_t>{7'300'000, 1'200'000, 0}));
    // Switching the unit does not convert the number. 33 percent is dropped for the megabyte
    // default of 4.0, and 12 megabytes is dropped for 50 percent on the way back, since a number
    // typed for one unit has no sense in the other.
    e.target_value = 33;
    e.set_target_unit(false);
    EXPECT_EQ(e.target_value, 4.0);
    e.target_value = 12;
    e.set_target_unit(true);
    EXPECT_EQ(e.target_value, 50.0);
}

TEST(CompressEditor, RowsHintsAndWarningFollowTheFiles) {
    CompressEditor e = editor_of({"shot.png", "paper.pdf"});
    EXPECT_TRUE(e.has_kind(InputKind::Image));
    EXPECT_FALSE(e.has_kind(InputKind::Video));
    // The hint depends on the mix of kinds: a picture together with a PDF gets this key, while the
    // lone picture below gets 263. A change to how kinds are told apart shows up here first.
    EXPECT_EQ(e.target_hint_key(), 264);
    EXPECT_EQ(e.header_text(Language::English), "2 files");
    EXPECT_TRUE(e.tools_missing());  // no Ghostscript in an empty inventory

    // With one file the header is its name without the folder, instead of a count. The inventory
    // is just as empty as above, yet no tool is reported missing, because a PNG does not need one
    // and the PDF was what asked for Ghostscript.
    CompressEditor one = editor_of({"/x/shot.png"});
    EXPECT_EQ(one.target_hint_key(), 263);
    EXPECT_EQ(one.header_text(Language::English), "shot.png");
    EXPECT_FALSE(one.tools_missing());
}

TEST(CompressEditor, ReadyOnlyOnceTheProbeAnswered) {
    auto [sender, receiver] = make_channel<std::vector<std::optional<MediaFacts>>>();
    CompressEditor e({"a.png"}, ToolInventory{}, std::move(receiver));
    EXPECT_FALSE(e.ready());
    // poll_probe returns true while an answer is still awaited, so true means poll again and false
    // means there is nothing more to wait for. It does not say whether an answer came; ready()
    // tells that.
    EXPECT_TRUE(e.poll_probe());
    sender.send({std::nullopt});
    EXPECT_FALSE(e.poll_probe());
    EXPECT_TRUE(e.ready());

    auto [gone, waiting] = make_channel<std::vector<std::optional<MediaFacts>>>();
    CompressEditor abandoned({"a.png"}, ToolInventory{}, std::move(waiting));
    // The sender closes without sending. Polling must then stop, or the window would wait for
    // ever, but the editor stays not ready because no facts arrived. False from poll_probe
    // therefore covers both this case and the answered one above.
    gone.close();
    EXPECT_FALSE(abandoned.poll_probe());
    EXPECT_FALSE(abandoned.ready());
}

TEST(CompressEditor, EachFileGoesWhereItsOwnResultWould) {
    CompressEditor e = editor_of({"/one/a.png", "/two/b.mp3"});
    Settings settings;
    const Palette palette{};
    auto built = e.build_job(EditorContext{palette, settings});
    ASSERT_TRUE(built);
    // build_job hands back the general job type, so the cast is needed to look at the items. The
    // job is never run here, which is why the inputs need not exist. Each item pairs an input with
    // its own output folder, worked out from that input's path.
    auto* job = dynamic_cast<CompressBatchJob*>(built->get());
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items().size(), 2u);
    EXPECT_EQ(job->items()[0].second, output_dir_for(settings.output, "/one/a.png"));
    EXPECT_EQ(job->items()[1].second, output_dir_for(settings.output, "/two/b.mp3"));
}

// A stand-in for the edit runner: per input a result, a failure or a cancel.
struct FakeRun {
    // Keyed by the input path as text. The lookup uses at(), which throws for a path without an
    // answer, so a job that runs an unplanned file cannot pass unnoticed.
    std::map<std::string, EditResult<std::vector<fs::path>>> answers;
    std::vector<std::string> seen;
    // The returned function captures this, so the FakeRun has to outlive the job and stay where it
    // is. Each call notes the input and reports progress twice, busy and then half done, before
    // giving the prepared answer; the expected fractions in the progress test follow from those
    // two reports.
    RunEditFn fn() {
        return [this](const Edit&, std::span<const fs::path> inputs, const fs::path&, const EditEnv&,
                      const CancelFlag&, const ProgressFn& progress) -> EditResult<std::vector<fs::path>> {
            seen.push_back(inputs.front().string());
            progress(Progress::busy());
            progress(Progress::at(0.5f));
            return answers.at(inputs.front().string());
        };
    }
};

std::vector<std::pair<fs::path, fs::path>> items_of(std::vector<std::string> names) {
    std::vector<std::pair<fs::path, fs::path>> out;
    for (auto& n : names) out.emplace_back(n, "/out");
    return out;
}

TEST(CompressBatchJob, ProgressRunsOverTheFiles) {
    FakeRun fake;
    fake.answers.emplace("a", std::vector<fs::path>{"a (compressed)"});
    fake.answers.emplace("b", std::vector<fs::path>{"b (compressed)"});
    CompressBatchJob job(items_of({"a", "b"}), ToolInventory{}, Edit{Compress{}}, fake.fn());
    std::vector<float> fractions;
    const CancelFlag cancel{false};
    auto made = job.run(cancel, [&](const Progress& p) {
        // A busy report from one file must not reach the caller, since the batch as a whole knows
        // how far it is. This assertion leaves the lambda, not the test, so a busy report is left
        // out of fractions as well.
        ASSERT_FALSE(p.is_busy());
        fractions.push_back(p.fraction);
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, fs::path("a (compressed)"));
    // With two files each one spans 0.5. File a gives 0.0 at its start, 0.0 for the busy report
    // and 0.5 / 2 = 0.25; file b gives 0.5, 0.5 and (1 + 0.5) / 2 = 0.75. The job itself sends no
    // closing 1.0.
    EXPECT_EQ(fractions, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.5f, 0.5f, 0.75f}));
}

TEST(CompressBatchJob, FailuresAreGatheredAndWhatWasMadeIsOffered) {
    FakeRun fake;
    fake.answers.emplace("a", std::vector<fs::path>{"a (compressed)"});
    // The failure sits in the middle on purpose: c has to run after it, which the seen list
    // confirms, and the message has to count a and c as saved, 2 of 3.
    fake.answers.emplace("b", std::unexpected(EditError::failed("damaged")));
    fake.answers.emplace("c", std::vector<fs::path>{"c (compressed)"});
    CompressBatchJob job(items_of({"a", "b", "c"}), ToolInventory{}, Edit{Compress{}}, fake.fn());
    const CancelFlag cancel{false};
    // The caller passes an empty progress callback, yet FakeRun calls the one it receives without
    // checking. The job therefore has to hand each edit something callable even when nobody
    // listens.
    auto made = job.run(cancel, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(made.error().tool, "Zentaruko");
    EXPECT_EQ(made.error().text, "saved 2 of 3; 1 of 3 could not be compressed: b: damaged");
    EXPECT_EQ(fake.seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(job.made_before_failure(), fs::path("a (compressed)"));

    FakeRun none;
    none.answers.emplace("a", std::unexpected(EditError::missing_tool("FFmpeg")));
    // b succeeds but makes no file. It counts neither as failed nor as saved, so the message says
    // 1 of 2 failed, has no "saved" part, and there is nothing to offer from before the failure.
    none.answers.emplace("b", std::vector<fs::path>{});
    CompressBatchJob nothing(items_of({"a", "b"}), ToolInventory{}, Edit{Compress{}}, none.fn());
    made = nothing.run(cancel, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "1 of 2 could not be compressed: a: this needs FFmpeg, which was not found");
    EXPECT_FALSE(nothing.made_before_failure());
}

TEST(CompressBatchJob, OneFileFailsWithTheEditsOwnMessage) {
    FakeRun fake;
    fake.answers.emplace("a", std::unexpected(EditError::missing_tool("Ghostscript")));
    CompressBatchJob job(items_of({"a"}), ToolInventory{}, Edit{Compress{}}, fake.fn());
    const CancelFlag cancel{false};
    auto made = job.run(cancel, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EngineErrorKind::ToolFailed);
    // With a single item the counts and the file name are left out, and the edit's own words stand
    // alone. Compare the batch above, where the same kind of error is led by "1 of 2 could not be
    // compressed: a:".
    EXPECT_EQ(made.error().text, "this needs Ghostscript, which was not found");
}

TEST(CompressBatchJob, ACancelEndsCancelledWithOneFileOrMany) {
    // The flag is set before either job starts, and still the batch below is expected to have made
    // a's file. So the job goes by the cancelled error an edit returns, and what was finished
    // before it stays on offer.
    const CancelFlag set{true};
    FakeRun one;
    one.answers.emplace("a", std::unexpected(EditError::cancelled()));
    CompressBatchJob single(items_of({"a"}), ToolInventory{}, Edit{Compress{}}, one.fn());
    auto made = single.run(set, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(job_failure_text(made.error()), "cancelled");

    FakeRun many;
    many.answers.emplace("a", std::vector<fs::path>{"a (compressed)"});
    many.answers.emplace("b", std::unexpected(EditError::cancelled()));
    CompressBatchJob batch(items_of({"a", "b"}), ToolInventory{}, Edit{Compress{}}, many.fn());
    made = batch.run(set, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(batch.made_before_failure(), fs::path("a (compressed)"));
}

TEST(CompressBatchJob, RealRunsOnAPhotoAClipAndAPdf) {
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    tools.ghostscript = find_in_path("gs");
    if (!tools.ffmpeg || !tools.ghostscript) GTEST_SKIP() << "FFmpeg or Ghostscript is not installed";
    test::TempDir temp;
    const fs::path photo = temp.path() / "photo.png", pdf = temp.path() / "paper.pdf";
    ASSERT_TRUE(encode_image(test::noise_picture(640, 480), photo, ImageFormat::Png, 90));
    test::write_pdf(pdf, {"Hello", "World"});
    auto clip = test::make_test_clip(temp.path() / "clip.mp4", "320x240", "25", 1.0);
    ASSERT_TRUE(clip);
    // One file of each kind goes through one batch, so the result shows that the edit is picked
    // per file. The tools found above must be in the inventory, or the clip and the PDF would
    // fail.
    CompressEditor e({photo, *clip, pdf}, tools, std::nullopt);
    e.probes.emplace();
    Settings settings;
    const Palette palette{};
    auto built = e.build_job(EditorContext{palette, settings});
    ASSERT_TRUE(built);
    std::vector<float> fractions;
    const CancelFlag cancel{false};
    auto made = (*built)->run(cancel, [&](const Progress& p) { fractions.push_back(p.fraction); });
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->parent_path(), temp.path());
    // The extension is left open, with just the dot checked, because compressing a PNG may write
    // another picture format. The clip and the PDF below must keep theirs. The answer is the first
    // file's result, so photo has to come first in the list.
    EXPECT_TRUE(made->filename().string().starts_with("photo (compressed)."));
    EXPECT_TRUE(fs::exists(temp.path() / "clip (compressed).mp4"));
    EXPECT_TRUE(fs::exists(temp.path() / "paper (compressed).pdf"));
    EXPECT_EQ(test::pdf_pages(temp.path() / "paper (compressed).pdf"), 2);
    ASSERT_FALSE(fractions.empty());
    // Equal neighbours are allowed, as the end of one file and the start of the next give the same
    // fraction. What must not happen is a step back when a new file begins.
    EXPECT_TRUE(std::ranges::is_sorted(fractions));
    EXPECT_LE(fractions.back(), 1.0f);
}

// A copy larger than its original is kept, and the result line says so per file.
TEST(CompressBatchJob, ACopyLargerThanItsOriginalIsSaidPerFile) {
    test::TempDir temp("compress-larger");
    const fs::path a = temp / "a.png", b = temp / "b.png";
    // Both copies will be 20 bytes. Against 10 bytes a's copy is larger and earns a note; against
    // 30 bytes b's copy is smaller and earns none, so exactly one line is expected.
    write_bytes(a, 10);
    write_bytes(b, 30);
    RunEditFn grow = [&](const Edit&, std::span<const fs::path> inputs, const fs::path&, const EditEnv&,
                         const CancelFlag&, const ProgressFn&) -> EditResult<std::vector<fs::path>> {
        const fs::path made = temp / (inputs.front().stem().string() + " (compressed).jpg");
        write_bytes(made, 20);
        return std::vector<fs::path>{made};
    };
    CompressBatchJob job({{a, temp.path()}, {b, temp.path()}}, ToolInventory{}, Edit{Compress{}}, grow);
    const CancelFlag cancel{false};
    // Growing is not a failure: the run succeeds and the larger copy stays on disk. The note names
    // the file that was made, with its .jpg ending, not the .png it came from.
    ASSERT_TRUE(job.run(cancel, {}));
    EXPECT_EQ(job.notes(), (std::vector<std::string>{
                               "a (compressed).jpg is 20 bytes, larger than the 10 bytes original; the file was kept"}));
}

TEST(CompressBatchJob, TheWindowHearsWhatAFailedBatchMade) {
    FakeRun fake;
    fake.answers.emplace("a", std::vector<fs::path>{"a (compressed)"});
    fake.answers.emplace("b", std::unexpected(EditError::failed("damaged")));
    auto [sender, receiver] = make_channel<EditorJobMessage>();
    // The worker takes over the job and the sender. The loop below reads without waiting, so it
    // relies on the messages being queued by the time this call returns.
    editor_job_worker(std::make_unique<CompressBatchJob>(items_of({"a", "b"}), ToolInventory{}, Edit{Compress{}},
                                                         fake.fn()),
                      std::move(sender), std::make_shared<CancelFlag>(false), {});
    std::optional<EditorJobMessage> message, last;
    while (receiver.try_receive(message) == Receive::Value) last = std::move(message);
    ASSERT_TRUE(last && std::holds_alternative<JobFinished>(*last));
    // For a failed run result holds the message as a string, while made carries the first file
    // that was finished. The two travel side by side, so the window can show the error and still
    // offer a's copy.
    const auto& finished = std::get<JobFinished>(*last);
    EXPECT_EQ(std::get<std::string>(finished.result), "saved 1 of 2; 1 of 2 could not be compressed: b: damaged");
    EXPECT_EQ(finished.made, fs::path("a (compressed)"));
}

}  // namespace
}  // namespace zk
