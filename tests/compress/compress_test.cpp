/*
 * Checks compression of pictures, videos, sound and PDFs on two levels. The plain tests call the
 * planning functions directly and compare option records, argument lists, bitrates and picture
 * sizes with fixed values, so they start no program and read no media. The fixture tests build
 * real inputs in a temporary directory, mostly with FFmpeg, send them through compress_media, and
 * then look at the name, size and content of what was placed there. Inputs and results share that
 * directory, so a test that compresses one file twice depends on the order of its calls for the
 * numbered names. Many of them end by checking that no working files remain.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/compress/compress.hpp"
#include "ops/compress_options/compress_options.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_tiff.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

// Holds what the end-to-end tests share: the tool inventory, makers for inputs, and a short way to
// call compress_media. GoogleTest builds a new object for each test, so a test may replace a tool
// path in the inventory without affecting the next one.
class CompressTest : public zk::test::TempDirTest {
protected:
    void SetUp() override {
        inventory.ffmpeg = "/usr/bin/ffmpeg";
        inventory.ghostscript = "/usr/bin/gs";
        // Encoder choice follows this list. With libx264 present, the video test does not fall
        // back to the mpeg4 or h264_mf arguments that the plan test checks with other inventories.
        inventory.capabilities = {"libx264", "aac", "mpeg4"};
    }

    // Runs a program; true when it exited with 0.
    static bool run(const std::vector<std::string>& args) {
        return zk::test::run(args, {zk::test::ErrTo::Inherit, false}).code == 0;
    }

    // A noisy picture made by FFmpeg, as photos are hard to compress.
    fs::path photo(const std::string& name, const std::string& size) {
        // The extension of the name decides the format FFmpeg writes, so the same call makes a PNG
        // or a JPEG.
        const fs::path p = dir / name;
        // testsrc2 alone is flat colour that packs very well; the added noise keeps files large
        // enough for a percentage target to mean something. Only the first frame is written, so
        // the result is a single picture.
        std::vector<std::string> args = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         fmt::format("testsrc2=size={}:duration=1,noise=alls=30:allf=u", size),
                                         "-frames:v", "1"};
        // 1 is the high-quality end of FFmpeg's JPEG scale. The input must leave room for a
        // smaller JPEG at half its size, which one already squeezed hard would not.
        if (p.extension() == ".jpg") args.insert(args.end(), {"-q:v", "1"});
        args.push_back(p.string());
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns a path. After a failure the path still goes back, and the caller
        // meets the absent file next.
        EXPECT_TRUE(run(args)) << name;
        return p;
    }

    // Lists entries directly in the test directory whose names begin with ".zentaruko"; rfind with
    // position 0 is a starts-with test. Subdirectories are not searched. Callers expect an empty
    // list after success, failure and cancellation alike.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".zentaruko", 0) == 0) out.push_back(e.path());
        return out;
    }

    // Uses the test directory as the output directory too, so results land beside their inputs and
    // a second run on one input meets the first result's name. The cancel flag here stays false
    // and progress is dropped; tests about cancelling call compress_media themselves. The input
    // must exist, since file_size throws otherwise.
    EngineResult<fs::path> compress(const fs::path& input, const CompressOptions& o,
                                    std::optional<MediaFacts> facts = std::nullopt) {
        std::atomic<bool> cancel{false};
        return compress_media(inventory, input, dir, fs::file_size(input), facts, o, cancel, [](const Progress&) {});
    }

    ToolInventory inventory;
};

// Makes a record with a percentage target and leaves the other fields at their defaults, so no
// resizing is asked for.
CompressOptions percent(double p, bool strong = false) {
    CompressOptions o;
    o.target_kind = TargetKind::Percent;
    o.target_value = p;
    o.strong = strong;
    return o;
}

// True when the strings of run stand in args next to each other and in the same order. Looking for
// {"-b:v", "80000"} therefore ties the value to its option, which two separate searches would not.
bool contains_run(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

}  // namespace

TEST(CompressOptionsCheck, EveryFieldMessage) {
    using O = std::optional<double>;
    using U = std::optional<std::uint32_t>;
    // One row of the table: the request's fields as a user could give them, and the exact message
    // expected. An unset optional means the field was not given, which differs from giving 0.
    struct Case {
        O percent, mb;
        U side;
        bool half;
        U height;
        std::string error;  // empty: passes
    };
    // Rows with two faults fix the order of the checks: 120 percent together with 2 MB reports the
    // clash and not the range, and a side and a height of 15 report the side. The limits 5, 95 and
    // 16 themselves pass. Very small and very large numbers must be printed in full, without an
    // exponent, and infinity is refused although it is more than 0.
    const std::vector<Case> cases = {
        {{}, {}, {}, false, {}, ""},
        {5, {}, {}, false, {}, ""},
        {95, {}, {}, false, {}, ""},
        {4.9, {}, {}, false, {}, "`target_percent`: 4.9: use 5 to 95"},
        {120, {}, {}, false, {}, "`target_percent`: 120: use 5 to 95"},
        {50, 2, {}, false, {}, "`target_mb`: give `target_percent` or `target_mb`, not both"},
        {120, 2, {}, false, {}, "`target_mb`: give `target_percent` or `target_mb`, not both"},
        {{}, 0, {}, false, {}, "`target_mb`: 0: must be more than 0"},
        {{}, -1.5, {}, false, {}, "`target_mb`: -1.5: must be more than 0"},
        {{}, -1e-7, {}, false, {}, "`target_mb`: -0.0000001: must be more than 0"},
        {1e20, {}, {}, false, {}, "`target_percent`: 100000000000000000000: use 5 to 95"},
        {{}, 0.001, {}, false, {}, ""},
        {{}, HUGE_VAL, {}, false, {}, "`target_mb`: inf: must be more than 0"},
        {40, {}, {}, false, {}, ""},
        {{}, {}, 16, false, {}, ""},
        {{}, {}, 15, false, {}, "`max_side`: 15: use 16 pixels or more"},
        {{}, {}, 1024, true, {}, "`half`: give `max_side` or `half`, not both"},
        {{}, {}, {}, true, {}, ""},
        {{}, {}, {}, false, 15, "`video_height`: 15: use 16 pixels or more"},
        {{}, {}, 15, false, 15, "`max_side`: 15: use 16 pixels or more"},
    };
    for (const auto& c : cases) {
        // Compress is filled by position, and its first member is the strong switch, kept off
        // here. Reordering its members would silently shift the values of these rows.
        auto r = compress_options(Compress{false, c.percent, c.mb, c.side, c.half, c.height});
        if (c.error.empty())
            EXPECT_TRUE(r) << r.error().display();
        else
            EXPECT_EQ(r ? std::string("passed") : r.error().display(), c.error);
    }
}

TEST(CompressOptionsCheck, RecordFromFields) {
    auto plain = compress_options(Compress{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, CompressOptions{});
    // Half is stored as picture_size 1, a value that max_side cannot produce because it starts at
    // 16. The odd height 721 becomes 720, as yuv420p video needs even sides.
    auto full = compress_options(Compress{true, 40, {}, {}, true, 721});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->target_kind, TargetKind::Percent);
    EXPECT_EQ(full->target_value, 40);
    EXPECT_EQ(full->picture_size, 1u);
    EXPECT_EQ(full->video_height, 720u);
    EXPECT_TRUE(full->strong);
    // 17 is rounded down to 16, which is still within the allowed range. A megabyte is 1,000,000
    // bytes here, so 2.5 gives 2,500,000 whatever the input size, while a percentage is taken of
    // the input and cut down: half of 1001 is 500. Without a target there is no byte limit at all.
    auto mb = compress_options(Compress{false, {}, 2.5, 1600, false, 17});
    ASSERT_TRUE(mb);
    EXPECT_EQ(mb->target_kind, TargetKind::Megabytes);
    EXPECT_EQ(mb->picture_size, 1600u);
    EXPECT_EQ(mb->video_height, 16u);
    EXPECT_EQ(target_bytes(*mb, 123), 2'500'000u);
    EXPECT_EQ(target_bytes(percent(50), 1001), 500u);
    EXPECT_EQ(target_bytes(CompressOptions{}, 1000), std::nullopt);
}

// Follows the video arguments from a byte target to a bitrate, then through the cases where no
// bitrate can be worked out, sound or scaling is left out, or another encoder has to be used.
TEST(CompressPlans, VideoArguments) {
    ToolInventory inv;
    inv.capabilities = {"libx264"};
    MediaFacts facts;
    facts.duration = 60;
    facts.has_audio = true;
    facts.has_video = true;
    facts.size = {{1920, 1080}};
    CompressOptions o;
    o.target_kind = TargetKind::Megabytes;
    o.target_value = 10;
    // 10 MB is 80,000,000 bits, or 1,333,333 bits a second over 60 seconds. The expected 1,151,999
    // lies below that less the 128,000 for sound, leaving a margin: it matches 96 % of the budget,
    // 1,280,000, less 128,000, cut down by one. The peak rate is one and a half times the video
    // rate and the buffer twice.
    auto args = video_compress_args(inv, facts, o, target_bytes(o, 0));
    EXPECT_TRUE(contains_run(args, {"-c:v", "libx264", "-preset", "medium", "-b:v", "1151999", "-maxrate", "1727998",
                                    "-bufsize", "2303998"}));
    EXPECT_TRUE(contains_run(args, {"-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128000",
                                    "{out}"}));
    EXPECT_EQ(args.front(), "-i");

    // 0.05 MB over 10 seconds is 40,000 bits a second, less than the sound alone takes. The rate
    // must stop at the floor of 80,000 and not go negative, so such a file can end up over its
    // target.
    MediaFacts short_clip = facts;
    short_clip.duration = 10;
    o.target_value = 0.05;
    EXPECT_TRUE(contains_run(video_compress_args(inv, short_clip, o, target_bytes(o, 0)), {"-b:v", "80000"}));

    // A byte target cannot become a rate without a duration, so the plan falls back to constant
    // quality even though a target is set.
    MediaFacts no_duration = facts;
    no_duration.duration.reset();
    EXPECT_TRUE(contains_run(video_compress_args(inv, no_duration, o, target_bytes(o, 0)),
                             {"-c:v", "libx264", "-crf", "26", "-preset", "medium"}));

    // Sound arguments are left out only when the facts say there is no sound. With no facts at all
    // they stay in, so that a soundtrack is not lost because the file could not be probed.
    MediaFacts silent = facts;
    silent.has_audio = false;
    auto quiet = video_compress_args(inv, silent, CompressOptions{}, std::nullopt);
    EXPECT_EQ(std::find(quiet.begin(), quiet.end(), "-c:a"), quiet.end());
    EXPECT_TRUE(contains_run(video_compress_args(inv, std::nullopt, CompressOptions{}, std::nullopt), {"-c:a", "aac"}));

    // The height is an upper limit: 1080 lines are scaled to 720, but a clip of 480 lines gets no
    // scale filter and is not enlarged. The -2 lets FFmpeg work out a matching even width.
    CompressOptions tall;
    tall.video_height = 720;
    EXPECT_TRUE(contains_run(video_compress_args(inv, facts, tall, std::nullopt), {"-vf", "scale=-2:720"}));
    MediaFacts small = facts;
    small.size = {{854, 480}};
    auto kept = video_compress_args(inv, small, tall, std::nullopt);
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "-vf"), kept.end());

    // The encoder follows the inventory, and each has its own way to state quality. An inventory
    // with no capabilities still yields a plan, using mpeg4.
    CompressOptions strong;
    strong.strong = true;
    ToolInventory mf;
    mf.capabilities = {"h264_mf"};
    EXPECT_TRUE(contains_run(video_compress_args(mf, facts, strong, std::nullopt),
                             {"-c:v", "h264_mf", "-rate_control", "quality", "-quality", "40"}));
    EXPECT_TRUE(contains_run(video_compress_args(ToolInventory{}, facts, strong, std::nullopt),
                             {"-c:v", "mpeg4", "-q:v", "9"}));
    // The target in o is still the 0.05 MB set above. Over 60 seconds that is about 6,667 bits a
    // second, so the same floor of 80,000 applies to this encoder.
    EXPECT_TRUE(contains_run(video_compress_args(mf, facts, o, target_bytes(o, 0)),
                             {"-c:v", "h264_mf", "-rate_control", "cbr", "-b:v", "80000"}));
}

TEST(CompressPlans, AudioAndPdfSteps) {
    MediaFacts facts;
    facts.duration = 100;
    facts.has_audio = true;
    // The plan goes by the extension alone: WAV turns into m4a, .oga is written as ogg, and the
    // upper-case .MP3 is recognised too. In this argument list index 4 is the encoder and index 6
    // the bitrate, which the checks below rely on.
    auto wav = audio_compress_plan("/x/song.wav", facts, CompressOptions{}, std::nullopt);
    EXPECT_EQ(wav.ext, "m4a");
    EXPECT_EQ(wav.args, (std::vector<std::string>{"-i", "{in}", "-vn", "-c:a", "aac", "-b:a", "128000", "{out}"}));
    EXPECT_EQ(audio_compress_plan("/x/a.oga", facts, CompressOptions{}, std::nullopt).ext, "ogg");
    EXPECT_EQ(audio_compress_plan("/x/a.MP3", facts, CompressOptions{}, std::nullopt).args[4], "libmp3lame");
    CompressOptions strong;
    strong.strong = true;
    EXPECT_EQ(audio_compress_plan("/x/a.opus", std::nullopt, strong, std::nullopt).args[6], "80000");
    // Both ends of the range: 1000 bytes over 100 seconds is 80 bits a second and is raised to
    // 24,000; 100,000,000 bytes would allow 8,000,000 and is held at 320,000.
    EXPECT_EQ(audio_compress_plan("/x/a.flac", facts, percent(5), 1000).args[6], "24000");
    EXPECT_EQ(audio_compress_plan("/x/a.flac", facts, percent(50), 100'000'000).args[6], "320000");

    using S = std::vector<PdfStep>;
    // With a target the steps run from mild to harsh, so the first that fits also loses the least.
    // Strong drops the two mildest. Without a target there is nothing to compare a result with, so
    // a single step is enough.
    EXPECT_EQ(pdf_steps(percent(50)), (S{{"/printer", 300}, {"/ebook", 150}, {"/screen", 96}, {"/screen", 72}, {"/screen", 50}}));
    EXPECT_EQ(pdf_steps(percent(50, true)), (S{{"/screen", 96}, {"/screen", 72}, {"/screen", 50}}));
    EXPECT_EQ(pdf_steps(CompressOptions{}), (S{{"/ebook", 150}}));
    EXPECT_EQ(pdf_steps(strong), (S{{"/screen", 96}}));
    EXPECT_EQ(pdf_step_args({"/ebook", 150}),
              (std::vector<std::string>{"-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook", "-dCompatibilityLevel=1.6",
                                        "-dDownsampleColorImages=true", "-dColorImageResolution=150",
                                        "-dDownsampleGrayImages=true", "-dGrayImageResolution=150",
                                        "-dDownsampleMonoImages=true", "-dMonoImageResolution=150", "-o", "{out}",
                                        "{in}"}));
}

TEST(CompressPlans, PictureSizes) {
    std::uint32_t w = 0, h = 0;
    // 1 means half, with an odd side rounded up: 1001 gives 501. Other values limit the longer
    // side and keep the proportions, and a picture already within the limit is left as it is.
    compress_picture_size(1001, 1000, 1, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(501u, 500u));
    compress_picture_size(1200, 900, 1600, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(1200u, 900u));
    compress_picture_size(4000, 3000, 1600, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(1600u, 1200u));
}

// Works out the best quality independently, by encoding the same picture at each one, and compares
// sizes with the file that compress made. Both a PNG and a JPEG input must come out as .jpg.
TEST_F(CompressTest, PhotoReachesHalfItsSizeAtTheHighestQualityThatFits) {
    for (const char* name : {"still.png", "photo.jpg"}) {
        const fs::path input = photo(name, "800x600");
        const std::uint64_t size = fs::file_size(input);
        auto out = compress(input, percent(50));
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->filename(), fs::path(name).stem().string() + " (compressed).jpg");
        const std::uint64_t got = fs::file_size(*out);
        EXPECT_LE(got, size / 2) << name;
        // One step up in quality would not fit any more.
        auto loaded = load_oriented_picture(input);
        ASSERT_TRUE(loaded);
        int best = 0;
        // Going upwards and overwriting best leaves the highest quality that fits, even if the
        // sizes do not grow evenly with quality. The range 20 to 95 has to match the one the
        // compressor searches, or the two sizes could differ.
        for (int q = 20; q <= 95; ++q) {
            auto bytes = encode_picture_bytes(loaded->picture, ImageFormat::Jpeg, static_cast<std::uint8_t>(q));
            ASSERT_TRUE(bytes);
            if (bytes->size() <= size / 2) best = q;
        }
        // Makes sure that some quality fits at full size. Otherwise the picture would also have
        // been shrunk, and comparing it with a full-size encoding would mean nothing.
        ASSERT_GT(best, 0) << name;
        auto expected = encode_picture_bytes(loaded->picture, ImageFormat::Jpeg, static_cast<std::uint8_t>(best));
        EXPECT_EQ(got, expected->size()) << name << " best quality " << best;
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompressTest, NoQualityFitsSoThePictureShrinksAndStaysOverTarget) {
    const fs::path input = photo("tiny-target.png", "400x300");
    CompressOptions o;
    o.target_kind = TargetKind::Megabytes;
    o.target_value = 0.0001;  // 100 bytes: nothing fits
    auto out = compress(input, o);
    ASSERT_TRUE(out) << out.error().message();
    const std::uint64_t target = *target_bytes(o, 0);
    EXPECT_GT(fs::file_size(*out), target);  // the edit reports this as over target
    // Shrunk by a fifth per side until the shorter side is below 32.
    std::uint32_t w = 400, h = 300;
    // Repeats the expected shrinking with the same helper, so rounding agrees: 400x300 becomes
    // 320x240, then 256x192. Here the limit of 8 rounds ends it, as the shorter side is then about
    // 50 and still above 32.
    for (int i = 0; i < 8 && std::min(w, h) >= 32; ++i) fit_within(w, h, w * 4 / 5, h * 4 / 5, w, h);
    auto loaded = load_oriented_picture(*out);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->picture.width, w);
    EXPECT_EQ(loaded->picture.height, h);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompressTest, EncodeAndMeasureReportsTheFileSize) {
    Picture p = Picture::allocate(30, 20, 3);
    std::memset(p.pixels.data(), 90, p.pixels.size());
    auto size = encode_and_measure(p, dir / "m.jpg", ImageFormat::Jpeg, 70);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(*size, fs::file_size(dir / "m.jpg"));
    EXPECT_EQ(p.width, 30u);  // the caller's picture is left as it was
    // The parent directory is not created on demand; the system's own error text has to reach the
    // caller.
    auto failed = encode_and_measure(p, dir / "missing" / "m.jpg", ImageFormat::Jpeg, 70);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Zentaruko failed: No such file or directory");
}

TEST_F(CompressTest, TransparentPictureStaysPng) {
    Picture p = Picture::allocate(40, 30, 4);
    // The fill sets the alpha bytes as well, so the whole picture is partly see-through at 200.
    // The next line gives the pixel in row 3, column 7 another alpha; the + 3 picks the fourth of
    // its four bytes.
    std::memset(p.pixels.data(), 200, p.pixels.size());
    p.row(3)[7 * 4 + 3] = 128;
    ASSERT_TRUE(encode_image(std::move(p), dir / "clear.png", ImageFormat::Png, 90));
    CompressOptions strong;
    strong.strong = true;
    auto out = compress(dir / "clear.png", strong);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->filename(), "clear (compressed).png");
    // The first result is still there, so the second run must take a numbered name and not
    // overwrite it.
    auto again = compress(dir / "clear.png", strong);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "clear (compressed) 2.png");
}

TEST_F(CompressTest, BrokenPictureIsAToolFailureAndLeavesNothing) {
    std::ofstream(dir / "broken.png") << "no picture here";
    auto out = compress(dir / "broken.png", percent(50));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, EngineErrorKind::ToolFailed);
    // Only the start of the message is fixed, since the text in the brackets comes from whichever
    // reader refused the file.
    EXPECT_EQ(out.error().message().rfind("Zentaruko failed: not an image this build can read (", 0), 0u)
        << out.error().message();
    EXPECT_FALSE(fs::exists(dir / "broken (compressed).jpg"));
    EXPECT_TRUE(leftovers().empty());
}

// Frames and pages as an outside reader counts them: ffprobe for GIF,
// libtiff for TIFF; our own reader for animated WebP, which this FFmpeg
// cannot read.
std::uint32_t frames_of(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".gif") {
        const auto r = zk::test::run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
        // An empty answer counts as 0 frames, so a failed probe shows up as a wrong count and not
        // as an exception from stoul. The newline after the number is ignored by stoul.
        return static_cast<std::uint32_t>(std::stoul(r.out.empty() ? "0" : r.out));
    }
    if (ext == ".tiff" || ext == ".tif") {
        TIFF* t = TIFFOpen(file.c_str(), "r");
        if (!t) return 0;
        // Each page of a TIFF is a directory of its own, so their number is the page count.
        const auto n = TIFFNumberOfDirectories(t);
        TIFFClose(t);
        return n;
    }
    auto loaded = load_oriented_picture(file);
    return loaded ? loaded->frames : 0;
}

// Compress keeps every frame and page: an animated GIF stays animated (GIF
// or WebP, whichever is smaller), an animated WebP stays one, a TIFF keeps
// its pages; an animated PNG is refused as the picture edits refuse it.
TEST_F(CompressTest, FramesAndPagesAreKept) {
    // Smooth colours, as in a clip: a GIF holds them badly.
    ASSERT_TRUE(run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "gradients=s=160x120:rate=10:duration=2:speed=0.05", (dir / "anim.gif").string()}));
    ASSERT_TRUE(run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=160x120:rate=10:duration=2", "-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0",
                     "-f", "webp", (dir / "moving.webp").string()}));
    ASSERT_TRUE(run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=64x48:rate=5:duration=1", "-f", "apng", (dir / "anim.png").string()}));
    zk::test::write_tiff_pages(dir / "pages.tiff", 3, false);
    // Confirms the inputs first: 10 frames a second for 2 seconds make 20. If FFmpeg wrote a still
    // picture here, the later checks would blame compression for it.
    ASSERT_EQ(frames_of(dir / "anim.gif"), 20u);
    ASSERT_EQ(frames_of(dir / "moving.webp"), 20u);
    ASSERT_EQ(frames_of(dir / "pages.tiff"), 3u);

    auto gif = compress(dir / "anim.gif", {});
    ASSERT_TRUE(gif) << gif.error().message();
    EXPECT_EQ(gif->filename(), "anim (compressed).webp");
    EXPECT_EQ(frames_of(*gif), 20u) << *gif;
    EXPECT_LT(fs::file_size(*gif), fs::file_size(dir / "anim.gif"));

    // Resizing has to apply to the whole animation: the width halves from 160 to 80 while all 20
    // frames stay.
    CompressOptions half;
    half.picture_size = 1;
    auto webp = compress(dir / "moving.webp", half);
    ASSERT_TRUE(webp) << webp.error().message();
    EXPECT_EQ(webp->filename(), "moving (compressed).webp");
    EXPECT_EQ(frames_of(*webp), 20u);
    EXPECT_LT(fs::file_size(*webp), fs::file_size(dir / "moving.webp"));
    auto small = load_oriented_picture(*webp);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->picture.width, 80u);

    auto tiff = compress(dir / "pages.tiff", {});
    ASSERT_TRUE(tiff) << tiff.error().message();
    EXPECT_EQ(tiff->filename(), "pages (compressed).tiff");
    EXPECT_EQ(frames_of(*tiff), 3u);
    auto first = load_oriented_picture(*tiff);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->picture.width, 8u);

    // A refusal must come before anything is placed. The 5 in the message is the one second at 5
    // frames a second made above.
    auto png = compress(dir / "anim.png", {});
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().message(), "Zentaruko failed: " + (dir / "anim.png").string() +
                                         ": the file holds 5 frames of an animation; this edit makes one picture and "
                                         "would keep only the first");
    EXPECT_FALSE(fs::exists(dir / "anim (compressed).jpg"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompressTest, VideoReachesHalfItsSize) {
    const fs::path input = dir / "clip.mp4";
    ASSERT_TRUE(run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=640x360:rate=25:duration=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                     "-c:v", "libx264", "-b:v", "3M", "-c:a", "aac", "-b:a", "192k", "-shortest", input.string()}));
    // The facts are written by hand to match the clip generated above. The duration matters most:
    // without it the plan uses constant quality, and nothing would steer the result towards half
    // the size.
    MediaFacts facts;
    facts.duration = 4.0;
    facts.has_audio = true;
    facts.has_video = true;
    facts.size = {{640, 360}};
    const std::uint64_t size = fs::file_size(input);
    auto out = compress(input, percent(50), facts);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->filename(), "clip (compressed).mp4");
    EXPECT_LE(fs::file_size(*out), size / 2);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompressTest, CancelledRunsLeaveNothingBehind) {
    const fs::path picture = photo("cancel.png", "320x240");
    ASSERT_TRUE(convert_picture(picture, dir / "cancel.pdf", {0, ImageFormat::Pdf, 90}));
    // The flag is set before the call, so this covers a cancel that is already pending when work
    // starts. It must be reported as Cancelled and not as a failure of the tool.
    std::atomic<bool> cancel{true};
    auto out = compress_media(inventory, dir / "cancel.pdf", dir, fs::file_size(dir / "cancel.pdf"), std::nullopt,
                              percent(50), cancel, [](const Progress&) {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, EngineErrorKind::Cancelled) << out.error().message();
    EXPECT_FALSE(fs::exists(dir / "cancel (compressed).pdf"));
    EXPECT_TRUE(leftovers().empty());
}

// Ghostscript runs once in the typical case: the first step is chosen from
// the pictures' weight, and a later one runs only when the one before
// missed and it is expected to shrink more. A stand-in that copies its
// input (so every step misses) tells which steps ran.
TEST_F(CompressTest, PdfStepsRunFromThePicturesWeight) {
    const fs::path picture = photo("page.png", "1200x900");
    ASSERT_TRUE(convert_picture(picture, dir / "doc.pdf", {0, ImageFormat::Pdf, 90}));
    const PdfPictureShare share = measure_pdf_pictures(dir / "doc.pdf");
    ASSERT_EQ(share.pictures.size(), 1u);
    EXPECT_EQ(share.pictures[0].pixels, 1200.0 * 900.0);
    // The picture makes up over nine tenths of the file, so an estimate based on picture weight is
    // close to one for the whole PDF. The orders expected below depend on this.
    EXPECT_GT(share.pictures[0].bytes, share.file_bytes * 9 / 10);
    // The numbers in each Order are positions in this list of five, from 300 dpi at 0 down to 50
    // dpi at 4.
    const std::vector<PdfStep> steps = pdf_steps(percent(10));
    using Order = std::vector<std::size_t>;
    const std::uint64_t size = share.file_bytes;
    // 95 %: the first step; 10 %: the second, then only the last downsamples
    // further; 1 byte: none is expected to fit, so the smallest alone.
    EXPECT_EQ(pdf_step_order(steps, share, size * 95 / 100), (Order{0, 1, 4}));
    EXPECT_EQ(pdf_step_order(steps, share, size / 10), (Order{1, 4}));
    EXPECT_EQ(pdf_step_order(steps, share, 1), (Order{4}));
    // No pictures: nothing a later step could shrink. A file the library
    // cannot open, though Ghostscript may: every step in turn.
    EXPECT_EQ(pdf_step_order(steps, PdfPictureShare{size, {}}, size / 2), (Order{0}));
    // It has a PDF header but no document behind it, so measuring fails. With no weights to judge
    // by, no step may be skipped, even for a target of 1 byte.
    test::write_text(dir / "broken.pdf", "%PDF-1.4\nnot a document");
    EXPECT_FALSE(measure_pdf_pictures(dir / "broken.pdf").measured);
    EXPECT_EQ(pdf_step_order(steps, measure_pdf_pictures(dir / "broken.pdf"), 1), (Order{0, 1, 2, 3, 4}));

    const fs::path log = dir / "runs";
    // The script notes the preset and the colour resolution, then shifts through its arguments to
    // take the path after -o and stop at the last one, the input. This relies on pdf_step_args
    // putting the input last. The log is appended to, so it shows each run in order.
    const fs::path fake = test::write_executable(
        dir / "fake-gs", "#!/bin/sh\nout=\nfor a in \"$@\"; do case $a in -dPDFSETTINGS=*) s=$a;; -dColorImageResolution=*) r=$a;; esac; done\n"
                         "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                         "echo \"$s $r\" >> " + log.string() + "\ncp \"$1\" \"$out\"\n");
    inventory.ghostscript = fake;
    auto made = compress(dir / "doc.pdf", percent(10));
    ASSERT_TRUE(made) << made.error().message();
    // These are steps 1 and 4, the order worked out above for a tenth of the size. The copy misses
    // the target, so the second run does take place.
    EXPECT_EQ(test::read_text(log), "-dPDFSETTINGS=/ebook -dColorImageResolution=150\n"
                                    "-dPDFSETTINGS=/screen -dColorImageResolution=50\n");
    EXPECT_EQ(fs::file_size(*made), size) << "the smallest of the runs is kept";
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompressTest, PdfKeepsTheFirstStepThatFitsElseTheSmallest) {
    // A one-page picture PDF of noise: large, and Ghostscript can shrink it.
    const fs::path picture = photo("page.png", "1200x900");
    ASSERT_TRUE(convert_picture(picture, dir / "doc.pdf", {0, ImageFormat::Pdf, 90}));
    const std::uint64_t size = fs::file_size(dir / "doc.pdf");
    auto fits = compress(dir / "doc.pdf", percent(95));
    ASSERT_TRUE(fits) << fits.error().message();
    EXPECT_EQ(fits->filename(), "doc (compressed).pdf");
    EXPECT_LE(fs::file_size(*fits), size * 95 / 100);

    // Here the first step would miss 10 %, the second fits and the last is
    // smaller still: the pictures' weight leads to the second at once.
    auto first_fit = compress(dir / "doc.pdf", percent(10));
    ASSERT_TRUE(first_fit) << first_fit.error().message();
    EXPECT_LE(fs::file_size(*first_fit), size / 10);
    EXPECT_GT(fs::file_size(*first_fit), size * 3 / 100);
    // Frees the name "doc (compressed) 2.pdf". The cancelled run below is checked by that name
    // being absent, and the last run is then expected to take it.
    ASSERT_TRUE(fs::remove(*first_fit));
    // A cancel at the run's end still counts: nothing is placed.
    std::atomic<bool> cancel{false};
    auto stopped = compress_media(inventory, dir / "doc.pdf", dir, size, std::nullopt, percent(10), cancel,
                                  [&](const Progress& p) {
                                      // Progress that is only busy has no real fraction, so it is
                                      // passed over. The flag is set when a run reports itself
                                      // complete, the latest moment at which a cancel can arrive
                                      // from this callback.
                                      if (!p.is_busy() && p.fraction >= 1.0f) cancel = true;
                                  });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, EngineErrorKind::Cancelled) << stopped.error().message();
    EXPECT_FALSE(fs::exists(dir / "doc (compressed) 2.pdf"));

    CompressOptions tiny;
    tiny.target_kind = TargetKind::Megabytes;
    // This is 1 byte, which no PDF can reach. The call must still succeed and hand back the
    // smallest result, smaller than the one made for 95 %.
    tiny.target_value = 0.000001;
    auto smallest = compress(dir / "doc.pdf", tiny);
    ASSERT_TRUE(smallest) << smallest.error().message();
    EXPECT_EQ(smallest->filename(), "doc (compressed) 2.pdf");
    EXPECT_LT(fs::file_size(*smallest), fs::file_size(*fits));
    EXPECT_TRUE(leftovers().empty());
}
