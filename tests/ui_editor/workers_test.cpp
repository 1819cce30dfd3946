/*
 * Checks the background readers that feed the editors with pictures, clips, PDF pages, waveforms
 * and file facts, and the short texts made from them. A worker call returns a receiver, which
 * wait_answer polls until the value arrives; the read functions give the same kinds of answer
 * directly, without a channel. Most failures come back as error texts inside the answer, so the
 * tests compare those as closely as the good results. Inputs are made afresh in the test's folder,
 * and tests that cannot do without an outside tool are skipped when it is missing. The slot and
 * preview polls are driven by hand, the way an editor would call them once a frame.
 */
#include "ui/workers/workers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codec/codec.hpp"
#include "platform/process/process.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/framework/form_texts.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Polls up to 60000 times with a sleep of 1 ms, so it gives up after a minute at the earliest. It
// then records a failure and returns an empty T, because gtest's ASSERT macros cannot be used in a
// function that returns a value; T must therefore be default constructible.
template <class T>
T wait_answer(Receiver<T>& r) {
    std::optional<T> got;
    for (int i = 0; i < 60000; ++i) {
        if (r.try_receive(got) == Receive::Value) return std::move(*got);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no answer";
    return T{};
}

struct Workers : test::PdfTest {
    // Only FFmpeg is filled in. Tests that pass {} instead show what a worker does without any
    // tool.
    ToolInventory tools() const {
        ToolInventory t;
        t.ffmpeg = find_in_path("ffmpeg");
        return t;
    }
    fs::path png(const std::string& name, std::uint32_t w, std::uint32_t h) {
        const fs::path p = dir / name;
        EXPECT_TRUE(encode_image(test::noise_picture(w, h), p, ImageFormat::Png, 90));
        return p;
    }
    // One second of a moving pattern, 320 x 240 at 10 frames a second. The sizes, the duration and
    // the two differing frames checked below all rest on these numbers.
    fs::path clip() {
        const fs::path p = dir / "clip.mp4";
        auto r = test::run_merged({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10",
                                   "-t", "1", "-pix_fmt", "yuv420p", p.string()});
        EXPECT_EQ(r.code, 0) << r.out;
        return p;
    }
};

TEST_F(Workers, APictureKeepsItsSizeAndAFittedCopyOnly) {
    auto big = picture_worker(png("big.png", 3200, 1000), {});
    const PictureAnswer a = wait_answer(big);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->full_width, 3200u);
    EXPECT_EQ(a->full_height, 1000u);
    // The longer side is brought down to 1600 and the other follows: 3200 x 1000 halves to 1600 x
    // 500. The full size is reported apart from the preview, since edits count in full pixels.
    EXPECT_EQ(a->preview.width, 1600u);
    EXPECT_EQ(a->preview.height, 500u);
    EXPECT_EQ(a->preview.channels, 4);

    auto small = picture_worker(png("small.png", 100, 80), {});
    const PictureAnswer b = wait_answer(small);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->preview.width, 100u);  // never enlarged
    EXPECT_EQ(b->preview.height, 80u);
}

TEST_F(Workers, ABigJpegIsDecodedReducedAndUpright) {
    const fs::path jpeg = dir / "big.jpg";
    ASSERT_TRUE(encode_image(test::noise_picture(4000, 3000, 3), jpeg, ImageFormat::Jpeg, 80));
    PictureAnswer a = read_picture_preview(jpeg, {});
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->full_width, 4000u);
    EXPECT_EQ(a->full_height, 3000u);
    // 4000 x 3000 shrinks by 0.4 to 1600 x 1200.
    EXPECT_EQ(a->preview.width, 1600u);
    EXPECT_EQ(a->preview.height, 1200u);
    // The checks above have already run by now; only the orientation part depends on exiftool.
    if (!find_in_path("exiftool")) GTEST_SKIP() << "no exiftool";
    // -n writes the bare number 6, which in EXIF means that the picture is shown after a quarter
    // turn.
    auto r = test::run_merged({"exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n", jpeg.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    a = read_picture_preview(jpeg, {});
    ASSERT_TRUE(a) << a.error();
    // Both the full size and the preview are given as seen after the turn, so width and height
    // change places.
    EXPECT_EQ(a->full_width, 3000u);  // a quarter turn
    EXPECT_EQ(a->full_height, 4000u);
    EXPECT_EQ(a->preview.width, 1200u);
    EXPECT_EQ(a->preview.height, 1600u);
}

// A JPEG cut at half its length opens with what it lost (the preview is
// decoded reduced, the note speaks of the full picture's rows); one cut
// before any picture data does not open, with FFmpeg at hand or not.
TEST_F(Workers, ADamagedJpegTellsWhatItLostAndOneWithoutPictureDataFails) {
    const fs::path whole = dir / "whole.jpg";
    ASSERT_TRUE(encode_image(test::noise_picture(3000, 2000, 3), whole, ImageFormat::Jpeg, 80));
    const std::string bytes = test::read_text(whole);
    const fs::path half = dir / "half.jpg", header = dir / "header.jpg";
    // The header and the first rows survive this cut, so the file still opens and only the lower
    // part is lost.
    test::write_text(half, bytes.substr(0, bytes.size() / 2));
    // FF DA is the JPEG marker that starts a scan; the compressed picture data follows its header.
    const std::size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // The two bytes after the marker give the header's length, high byte first and counting
    // themselves, and the 2 adds the marker: a length of 12 makes 14 bytes. The casts matter
    // because a plain char may be signed, and a byte above 127 would spoil the sum.
    const std::size_t scan_header = 2 + ((std::uint8_t(bytes[scan + 2]) << 8) | std::uint8_t(bytes[scan + 3]));
    test::write_text(header, bytes.substr(0, scan + scan_header));

    PictureAnswer a = read_picture_preview(half, tools());
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->full_width, 3000u);
    EXPECT_TRUE(a->damage.starts_with("the picture ends early: rows ")) << a->damage;
    // 2000 is the height of the full picture; the preview has fewer rows.
    EXPECT_TRUE(a->damage.ends_with("2000 are grey")) << a->damage;
    // Copied out before the answer is moved into the slot below.
    const std::string damage = a->damage;
    PictureSlot slot;
    slot.state = std::move(*a);
    EXPECT_EQ(picture_notice(slot), damage);
    const PictureAnswer w = read_picture_preview(whole, tools());
    ASSERT_TRUE(w);
    // An intact file has an empty damage text, not a missing one.
    EXPECT_EQ(w->damage, "");

    const PictureAnswer b = read_picture_preview(header, tools());
    ASSERT_FALSE(b);
    EXPECT_NE(b.error().find("no picture data"), std::string::npos) << b.error();
    // The slot is put into its failed state by hand, so the message is tested without a worker.
    slot.state = PictureSlot::Failed{b.error()};
    EXPECT_EQ(picture_message(slot, Language::English), "Can't open this file\n" + b.error());
}

TEST_F(Workers, AClipOpensThroughItsFirstFrameAndAnUnreadableFileSaysTheCodecsError) {
    if (!find_in_path("ffmpeg")) GTEST_SKIP() << "no FFmpeg";
    auto from_clip = picture_worker(clip(), tools());
    const PictureAnswer a = wait_answer(from_clip);
    ASSERT_TRUE(a) << a.error();
    // The clip's own width: a video is accepted as a picture by way of its first frame.
    EXPECT_EQ(a->full_width, 320u);

    const fs::path junk = dir / "junk.png";
    test::write_text(junk, "not a picture at all");
    PictureSlot slot = PictureSlot::waiting_for(picture_worker(junk, tools()));
    // True however fast the worker is, because the slot takes its answer only when poll_picture is
    // called.
    EXPECT_EQ(picture_message(slot, Language::English), "Loading…");
    int repaints = 0;
    while (!std::holds_alternative<PictureSlot::Failed>(slot.state)) {
        poll_picture(slot, [&](std::uint32_t ms) { repaints += ms == 50; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Once an answer is in, the slot lets go of its receiver and there is nothing left to poll.
    EXPECT_FALSE(slot.receiver);
    const auto message = picture_message(slot, Language::English);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Can't open this file\n")) << *message;
    // FFmpeg is at hand here, yet the text shown must be the picture codec's own.
    EXPECT_EQ(message->find("FFmpeg"), std::string::npos) << *message;

    auto probe = media_probe_worker(dir / "clip.mp4", tools());
    const MediaAnswer facts = wait_answer(probe);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_TRUE(facts->has_video);
    ASSERT_TRUE(facts->duration);
    EXPECT_NEAR(*facts->duration, 1.0, 0.1);

    // One entry for each file, in the order given, so a file that fails does not take the others
    // with it.
    auto probes = compress_probe_worker({dir / "clip.mp4", dir / "big.png"}, tools());
    const auto entries = wait_answer(probes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0]);
    EXPECT_FALSE(entries[1]);
}

TEST_F(Workers, CollageStopsAtTheFirstUnreadableFile) {
    const fs::path a = png("a.png", 1200, 600), b = dir / "b.png", c = png("c.png", 50, 50);
    test::write_text(b, "broken");
    // One bad file fails the whole collage, unlike the page counts below, and the error starts
    // with that file's path so the user can tell which it was.
    const CollageAnswer bad = read_collage_pictures({a, b, c}, {});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with(b.string() + ": ")) << bad.error();
    const CollageAnswer good = read_collage_pictures({a, c}, {});
    ASSERT_TRUE(good);
    // Collage pictures are held to 600 on the longer side: 1200 x 600 halves to 600 x 300, and the
    // 50 wide one is left as it is.
    EXPECT_EQ((*good)[0].width, 600u);
    EXPECT_EQ((*good)[0].height, 300u);
    EXPECT_EQ((*good)[1].width, 50u);
}

TEST_F(Workers, APipeADeviceOrAFolderIsNotARegularFile) {
    // Opening a pipe for reading blocks until someone writes, and /dev/zero never ends. The kind
    // of file has to be checked before it is opened, or the worker would hang and wait_answer
    // would run out of time.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    const auto said = [](const fs::path& p) { return "`" + p.string() + "` is not a regular file"; };
    for (const fs::path& p : {dir / "pipe.pdf", dir / "folder.png", fs::path("/dev/zero")}) {
        SCOPED_TRACE(p);
        auto picture = picture_worker(p, tools());
        EXPECT_EQ(wait_answer(picture).error(), said(p));
        auto pages = page_sizes_worker(p);
        EXPECT_EQ(wait_answer(pages).error(), said(p));
        auto counts = page_counts_worker({p});
        // The counts come as a list with one result for each file, so the refusal sits in the
        // entry and not around the list.
        EXPECT_EQ(wait_answer(counts).at(0).error(), said(p));
        auto listing = metadata_worker(p, tools());
        EXPECT_EQ(wait_answer(listing).error(), said(p));
        auto facts = media_probe_worker(p, tools());
        EXPECT_EQ(wait_answer(facts).error(), said(p));
        EXPECT_EQ(read_collage_pictures({p}, {}).error(), said(p));
    }
    // A file that is not there keeps its own text.
    auto gone = picture_worker(dir / "gone.png", {});
    // The path comes first here and without quotes: a missing file must not be reported as one of
    // the wrong kind.
    EXPECT_EQ(wait_answer(gone).error(), (dir / "gone.png").string() + ": no such file");
}

TEST_F(Workers, PdfPagesAndCountsPerFile) {
    if (!find_in_path("gs")) GTEST_SKIP() << "no Ghostscript";
    const fs::path one = gs_pdf("one.pdf", {{612, 792}, {842, 595}});
    const fs::path broken = dir / "broken.pdf";
    test::write_text(broken, "%PDF-1.4 nothing else");
    auto sizes = page_sizes_worker(one);
    const PageSizesAnswer got = wait_answer(sizes);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 2u);
    // The second page is the landscape one, so this also shows that pages keep their order and
    // their own sizes.
    EXPECT_EQ((*got)[1].width, 842.0f);

    // The damaged file stands between two good ones to show that counting goes on after it, and a
    // file listed twice is counted twice.
    auto counts = page_counts_worker({one, broken, one});
    const auto c = wait_answer(counts);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], PageCount(2));
    ASSERT_FALSE(c[1]);
    // The cause beside the file's name: no tool, no path, no parser's words.
    EXPECT_EQ(c[1].error(), "not a PDF this build can read (the file is damaged)");
    EXPECT_EQ(c[2], PageCount(2));
}

TEST_F(Workers, ClipThumbnailsKeepTheirSideLimitsAndAFailedGrabSendsNothing) {
    if (!find_in_path("ffmpeg")) GTEST_SKIP() << "no FFmpeg";
    const fs::path wide = clip();
    const fs::path tall = dir / "tall.mp4";
    const fs::path sound = dir / "sound.m4a";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=240x480:rate=10", "-t", "1", "-pix_fmt",
              "yuv420p", tall.string()},
             {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2",
              sound.string()}}) {
        auto r = test::run_merged(args);
        ASSERT_EQ(r.code, 0) << r.out;
    }
    const fs::path junk = dir / "junk.mp4";
    test::write_text(junk, "not a clip");

    // Each row: the file, the join row's thumbnail size (0 x 0 for none),
    // the frames editor's thumbnail size.
    struct Row {
        fs::path file;
        std::uint32_t join_w, join_h, frame_w, frame_h;
    };
    // The longer side is held to 120 for the join row and 160 for the frames editor. 320 x 240
    // gives 120 x 90 and 160 x 120; 240 x 480 gives 60 x 120 and 80 x 160. The sound has no
    // picture, and its zeros switch the checks below to "no thumbnail".
    for (const Row& row : {Row{wide, 120, 90, 160, 120}, Row{tall, 60, 120, 80, 160}, Row{sound, 0, 0, 0, 0}}) {
        SCOPED_TRACE(row.file.filename().string());
        auto join = join_item_worker(row.file, tools());
        const JoinItemAnswer item = wait_answer(join);
        // A sound without video still has facts: only the thumbnail is absent.
        ASSERT_TRUE(item.facts) << item.facts.error();
        EXPECT_EQ(item.facts->has_video, row.join_w > 0);
        EXPECT_EQ(item.thumbnail.has_value(), row.join_w > 0);
        if (item.thumbnail) {
            EXPECT_EQ(item.thumbnail->width, row.join_w);
            EXPECT_EQ(item.thumbnail->height, row.join_h);
        }
        auto frame = frame_thumbnail_worker(row.file, 0.5, tools());
        // For the sound an answer still arrives, but an empty one, so whoever waits for it is not
        // left waiting.
        const std::optional<Picture> picture = wait_answer(frame);
        EXPECT_EQ(picture.has_value(), row.frame_w > 0);
        if (picture) {
            EXPECT_EQ(picture->width, row.frame_w);
            EXPECT_EQ(picture->height, row.frame_h);
        }
    }

    // The asked time is the frame sent: two times of the moving test
    // pattern give two different pictures.
    const auto early = read_frame_thumbnail(wide, 0.1, tools());
    const auto late = read_frame_thumbnail(wide, 0.8, tools());
    ASSERT_TRUE(early && late);
    EXPECT_FALSE(test::same_pixels(*early, *late));

    // A file the probe refuses gives only its error text, and no grab runs.
    auto bad = join_item_worker(junk, tools());
    const JoinItemAnswer refused = wait_answer(bad);
    ASSERT_FALSE(refused.facts);
    EXPECT_FALSE(refused.facts.error().empty());
    EXPECT_FALSE(refused.thumbnail);
    EXPECT_FALSE(read_frame_thumbnail(junk, 0.0, tools()));
    // A good clip, but no FFmpeg to read it with: the result is empty as well.
    EXPECT_FALSE(read_frame_thumbnail(wide, 0.0, ToolInventory{}));
}

TEST_F(Workers, TheWaveformOfASoundOrTheErrorText) {
    if (!find_in_path("ffmpeg")) GTEST_SKIP() << "no FFmpeg";
    const fs::path sound = dir / "sound.wav";
    auto r = test::run_merged({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                               "-ac", "2", sound.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    auto wave = waveform_worker(sound, tools());
    // The worker's answer is a variant. std::get throws if it holds another alternative, which
    // fails the test.
    const WaveformAnswer peaks = std::get<WaveformAnswer>(wait_answer(wave));
    ASSERT_TRUE(peaks) << peaks.error();
    ASSERT_EQ(peaks->channels.size(), 2u);
    // 1 second / 10 ms = 100 pairs for each channel; the two channels come from -ac 2 above.
    EXPECT_EQ(peaks->channels[0].size(), 100u);  // one pair per 10 ms

    test::write_text(dir / "junk.wav", "not a sound");
    auto junk = waveform_worker(dir / "junk.wav", tools());
    const WaveformAnswer failed = std::get<WaveformAnswer>(wait_answer(junk));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    auto none = waveform_worker(sound, ToolInventory{});
    const WaveformAnswer no_tool = std::get<WaveformAnswer>(wait_answer(none));
    ASSERT_FALSE(no_tool);
    // With no tool at all the text has to name FFmpeg, so that the user learns what is missing.
    EXPECT_NE(no_tool.error().find("FFmpeg"), std::string::npos) << no_tool.error();
}

TEST(PreviewRun, APictureOnceAndAClosedChannelDropsTheReceiver) {
    auto [sender, receiver] = make_channel<Picture>();
    PreviewRun run{std::move(receiver)};
    int repaints = 0;
    // Nothing has been sent yet: the poll comes back empty and asks for one repaint, so that a
    // later frame looks again.
    EXPECT_FALSE(poll_preview(run, [&](std::uint32_t) { ++repaints; }));
    EXPECT_EQ(repaints, 1);
    sender.send(test::noise_picture(3, 2));
    auto got = poll_preview(run, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 3u);
    sender.close();
    EXPECT_FALSE(poll_preview(run, {}));
    // A run that still waits and one that is over both return no picture. The dropped receiver is
    // what tells them apart.
    EXPECT_FALSE(run.receiver);
}

TEST(FormTexts, FileSizesAndValues) {
    // Anything this small shows as 1 KB, even an empty file.
    EXPECT_EQ(format_file_size(0), "1 KB");
    EXPECT_EQ(format_file_size(500), "1 KB");
    EXPECT_EQ(format_file_size(1500), "1.5 KB");
    // Units step by 1000, not 1024: 12345 / 1000 = 12.345. KB keeps up to three decimals without
    // trailing zeros, while MB and GB below show one.
    EXPECT_EQ(format_file_size(12'345), "12.345 KB");
    // The last value before the step to MB; it is not rounded up to 1000 KB.
    EXPECT_EQ(format_file_size(999'999), "999.999 KB");
    EXPECT_EQ(format_file_size(1'000'000), "1.0 MB");
    EXPECT_EQ(format_file_size(1'500'000'000), "1.5 GB");
    // The value is set into the text of key 24 at the place the language's wording gives it.
    EXPECT_EQ(text_with_value(Language::English, 24, "a.png"), "Saved as a.png");
}

}  // namespace
}  // namespace zk
