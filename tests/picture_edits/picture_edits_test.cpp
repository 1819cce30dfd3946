// The seven picture edits end to end through the edit runner, on pictures
// FFmpeg makes; results are read back by FFmpeg's own tools.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <future>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "core/engine/run_one.hpp"
#include "ops/picture_edits/picture_edits.hpp"
#include "ops/runner/run_edit.hpp"
#include "platform/fonts/fonts.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_tiff.hpp"
#include "platform/try.hpp"

namespace zk {

// GoogleTest finds this by argument-dependent lookup, which does not look inside an unnamed
// namespace, so it has to stand before the one below. Without it a failed comparison of errors
// would not print the kind and the text this way.
void PrintTo(const EditError& e, std::ostream* os) { *os << int(e.kind) << " " << e.display(); }

namespace {

namespace fs = std::filesystem;
using Rgb = std::array<int, 3>;

constexpr Rgb RED{255, 0, 0}, BLUE{0, 0, 255}, GREEN{0, 255, 0}, BLACK{0, 0, 0}, WHITE{255, 255, 255};

// 64 x 48 red with a 16 x 16 blue square in the top-left corner.
const std::string MARKED = "color=c=red:s=64x48,format=rgb24[a];color=c=blue:s=16x16,format=rgb24[b];"
                           "[a][b]overlay=0:0:format=rgb";

// The ASSERT leaves this helper alone, not the test that called it: after a failed FFmpeg run the
// test is marked as failed but goes on to its next line. With `-v error` the output printed on
// failure holds errors rather than the usual banner.
void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    auto r = test::run(args, test::RunOptions(test::ErrTo::Out));
    ASSERT_EQ(r.code, 0) << r.out;
}

// One picture of the lavfi graph in each file, its format taken from the
// name; one FFmpeg run writes them all.
void make_pictures(const std::vector<fs::path>& paths, const std::string& graph = MARKED) {
    // The graph is the single input. FFmpeg applies output options to the next file named, so the
    // loop repeats them before each path. `-update 1` makes the image writer take the name as one
    // file and not as a numbered pattern, and the `file:` prefix keeps a colon in a path from
    // being read as a protocol.
    std::vector<std::string> args = {"-f", "lavfi", "-i", graph};
    for (const fs::path& p : paths)
        for (const std::string& a : {std::string("-frames:v"), std::string("1"), std::string("-update"),
                                     std::string("1"), "file:" + p.string()})
            args.push_back(a);
    ffmpeg(args);
}

// Hands the path back so that a test can make a picture and name it in one statement.
fs::path make_picture(const fs::path& path, const std::string& graph = MARKED) {
    make_pictures({path}, graph);
    return path;
}

// The defaulted comparison covers codec, width and height together, so one EXPECT_EQ checks the
// stream's format and its size.
struct Probe {
    std::string codec;
    std::uint32_t width = 0, height = 0;
    bool operator==(const Probe&) const = default;
};
// Lets GoogleTest print a mismatch as, for example, `png 64x48`.
std::ostream& operator<<(std::ostream& os, const Probe& p) {
    return os << p.codec << " " << p.width << "x" << p.height;
}

// Reads one line such as `png,64,48`. The codec name is taken over only when all three fields were
// parsed, so a file ffprobe cannot read comes back with an empty codec and matches none of the
// expected streams.
Probe probe(const fs::path& path) {
    auto r = test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height", "-of", "csv=p=0", "file:" + path.string()});
    Probe p;
    char codec[64] = "";
    // The limit of 63 leaves room in the 64-byte buffer for the terminating zero.
    if (std::sscanf(r.out.c_str(), "%63[^,],%u,%u", codec, &p.width, &p.height) == 3) p.codec = codec;
    return p;
}

// What FFmpeg's own tools make of a file: its stream and its pixels.
struct Seen {
    Probe probe;
    std::string rgb;  // rows of 8-bit red, green, blue
    // Finds a pixel in the tightly packed rows: in a picture 64 wide, (3, 3) starts at byte (3 *
    // 64 + 3) * 3 = 585. A position outside the picture gives -1 in each channel, a value no
    // stored byte can have.
    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * probe.width + x) * 3;
        // The column needs its own test, because an x past the width would still land inside the
        // buffer, on the next row. A y past the last row is caught by the buffer's size.
        if (x >= probe.width || i + 3 > rgb.size()) return {-1, -1, -1};
        // Plain char may be signed, in which case a full channel of 255 would come out as -1
        // without the cast.
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

// Runs ffprobe on a second thread while this one decodes. The lambda holds `path` by reference,
// which is valid because `probed.get()` waits for it before the function returns.
Seen see(const fs::path& path) {
    auto probed = std::async(std::launch::async, [&] { return probe(path); });
    Seen s;
    // Raw video has no header and no row padding, so the output is width * height * 3 bytes, the
    // layout `Seen::at` counts on. Converting to rgb24 also drops any alpha, so transparency
    // cannot be checked through `Seen`.
    s.rgb = test::run({"ffmpeg", "-v", "error", "-i", "file:" + path.string(), "-frames:v", "1", "-f", "rawvideo",
                       "-pix_fmt", "rgb24", "-"})
                .out;
    s.probe = probed.get();
    return s;
}

// Each file seen at the same time: the readers spend their time starting.
std::vector<Seen> see_all(const std::vector<fs::path>& paths) {
    // The futures are collected in the order they were started, so `out[k]` belongs to `paths[k]`
    // whichever reader finishes first. The tests rely on this to match results with their cases by
    // index.
    std::vector<std::future<Seen>> pending;
    for (const fs::path& p : paths) pending.push_back(std::async(std::launch::async, [p] { return see(p); }));
    std::vector<Seen> out;
    for (auto& f : pending) out.push_back(f.get());
    return out;
}

// The tolerance applies to each channel separately and is inclusive: with 1, a wanted 54 accepts
// 53 to 55.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

// A directory iterator gives names in no fixed order; the set sorts them, so two listings can be
// compared as plain strings. Only names directly in the folder are listed, so a file changed in
// place does not show here.
std::string names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

class PictureEdits : public test::TempDirTest {
protected:
    // Runs one edit with the test's own folder as the place for results, next to the inputs, so
    // names from earlier runs affect later ones. An error goes back to the caller through TRY.
    // Unless a test passes fonts, the edit has none, which the font test depends on.
    EditResult<fs::path> run(const Edit& edit, const std::vector<fs::path>& inputs,
                             std::span<const FaceBytes> fonts = {}) {
        const EditEnv env{tools, fonts};
        auto made = TRY(run_edit(edit, inputs, dir, env, cancel, nullptr));
        EXPECT_EQ(made.size(), 1u);
        return made.front();
    }

    // A JPEG whose EXIF says "turn a quarter clockwise to show it".
    fs::path make_turned_jpeg(const fs::path& path) {
        // The plain JPEG is read into memory and removed at once, so only the turned one is left
        // in the folder.
        const fs::path plain = make_picture(dir / "plain-for-exif.jpg");
        const std::string jpeg = test::read_text(plain);
        fs::remove(plain);
        // The explicit length is needed because the literal contains zero bytes; built from the
        // bare pointer, the string would end at the first of them. The same goes for the six-byte
        // prefix below.
        std::string tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
        const std::string payload = std::string("Exif\0\0", 6) + tiff;
        // A JPEG segment's length counts its own two bytes but not the marker: the payload is 6 +
        // 26 = 32 bytes, so the length is 34. It is stored high byte first, here 0 and then 34.
        const std::size_t len = payload.size() + 2;
        std::string app1 = "\xFF\xE1";
        app1 += static_cast<char>(len >> 8);
        app1 += static_cast<char>(len & 0xFF);
        // The first two bytes of a JPEG are its start marker. The EXIF segment goes directly
        // behind it, ahead of the segments FFmpeg wrote, and the rest of the file follows
        // unchanged.
        test::write_text(path, jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2));
        return path;
    }

    ToolInventory tools;
    // Handed to each run; the tests never set it, so no edit here is cancelled.
    CancelFlag cancel{false};
};

// Each input is edited twice into the same folder: the first result stays there, so the second has
// to take the name with " 2". The pixels are checked only after the loop, when all first results
// can be read back in parallel.
TEST_F(PictureEdits, EveryFormatIsKeptAndNamedByItsLowerCaseExtension) {
    struct Case {
        std::string name;
        std::string codec;
        std::string result;  // the name of the second run has " 2" before the point
        // Picks the colour tolerance, 2 or 40. GIF counts as not lossless here because its colours
        // go through a palette.
        bool lossless;
    };
    const Case cases[] = {
        {"shot.png", "png", "shot (resized).png", true},    {"shot.jpg", "mjpeg", "shot (resized).jpg", false},
        {"shot.webp", "webp", "shot (resized).webp", true}, {"shot.tiff", "tiff", "shot (resized).tiff", true},
        {"shot.bmp", "bmp", "shot (resized).bmp", true},    {"shot.gif", "gif", "shot (resized).gif", false},
        {"Photo.JPEG", "mjpeg", "Photo (resized).jpeg", false},
    };
    std::vector<fs::path> inputs, results;
    for (const Case& c : cases) inputs.push_back(dir / c.name);
    make_pictures(inputs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir / c.name;
        // Kept to show after both runs that the edit left its input byte for byte as it was.
        const std::string before = test::read_text(input);
        auto made = run(ImageResize{.width = 32}, {input});
        ASSERT_TRUE(made) << made.error().display();
        EXPECT_EQ(made->filename(), c.result);
        results.push_back(*made);
        auto again = run(ImageResize{.width = 32}, {input});
        ASSERT_TRUE(again) << again.error().display();
        // Splits the expected name at its last point: `shot (resized).png` becomes `shot
        // (resized)` and `.png`, giving `shot (resized) 2.png`.
        const fs::path first(c.result);
        EXPECT_EQ(again->filename(), first.stem().string() + " 2" + first.extension().string());
        EXPECT_EQ(test::read_text(input), before);
    }
    // `results` has one entry per case in table order, since a failed run ends the test before
    // this point; so one index serves both.
    const std::vector<Seen> seen = see_all(results);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        // Only the width was asked for; the height follows the shape: 48 * 32 / 64 = 24.
        EXPECT_EQ(seen[k].probe, (Probe{cases[k].codec, 32, 24}));
        const int tolerance = cases[k].lossless ? 2 : 40;
        // Halving shrinks the blue square to 8 x 8, so (3, 3) lies well inside it and (24, 18)
        // well outside, both clear of the edge where resampling mixes the two colours.
        EXPECT_TRUE(near(seen[k].at(3, 3), BLUE, tolerance));
        EXPECT_TRUE(near(seen[k].at(24, 18), RED, tolerance));
    }
    // AVIF is read and written by our own codec too, so it keeps its format.
    const fs::path avif = dir / "shot.avif";
    // Made by its own command because it needs a named encoder and a still-picture flag, which
    // `make_pictures` does not pass. The yuv444p format keeps colour at full resolution.
    ffmpeg({"-f", "lavfi", "-i", MARKED, "-frames:v", "1", "-c:v", "libaom-av1", "-still-picture", "1", "-pix_fmt",
            "yuv444p", "file:" + avif.string()});
    // A crop at the origin does not scale, so the square keeps its 16 pixels and (3, 3) stays
    // blue. ffprobe names the codec inside the container, hence `av1` and not `avif` below.
    auto made = run(ImageCrop{.area = {0, 0, 32, 24}}, {avif});
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->filename(), "shot (cropped).avif");
    const Seen as_avif = see(*made);
    EXPECT_EQ(as_avif.probe, (Probe{"av1", 32, 24}));
    EXPECT_TRUE(near(as_avif.at(3, 3), BLUE, 40));
}

TEST_F(PictureEdits, AnExifTurnedPhotoIsEditedUpright) {
    const fs::path input = make_turned_jpeg(dir / "phone.jpg");
    const std::string before = test::read_text(input);
    // Stored 64 x 48 with the square top left; upright it is 48 x 64 with the
    // square top right.
    auto made = run(ImageResize{.width = 24}, {input});
    ASSERT_TRUE(made) << made.error().display();
    const Seen seen = see(*made);
    // Upright 48 x 64 brought to width 24 gives height 64 * 24 / 48 = 32. The square's columns 32
    // to 47 become 16 to 23, so (20, 3) is blue and (3, 3) red. If the EXIF turn were ignored, the
    // result would be 24 x 18 with the blue on the left.
    EXPECT_EQ(seen.probe, (Probe{"mjpeg", 24, 32}));
    EXPECT_TRUE(near(seen.at(20, 3), BLUE, 40));
    EXPECT_TRUE(near(seen.at(3, 3), RED, 40));
    EXPECT_EQ(test::read_text(input), before);
}

// All cases write into one folder and most start from the same photo, so the numbers in the
// expected names count the results before them. Moving, adding or removing a case changes the
// names that later cases of the same kind must expect.
TEST_F(PictureEdits, EachEditsResult) {
    const fs::path photo = make_picture(dir / "photo.png");
    const fs::path other = make_picture(dir / "other.jpg", "color=c=0x00ff00:s=40x40");
    const std::string before = test::read_text(photo);
    struct Probe1 {
        std::uint32_t x, y;
        Rgb want;
    };
    struct Case {
        const char* label;
        Edit edit;
        std::vector<fs::path> inputs;
        std::string name;
        Probe size;
        std::vector<Probe1> pixels;
        // Small enough to catch a wrong colour in PNG results. Cases with a JPEG among their
        // inputs or as their result raise it to 40, and the grey case lowers it to 1.
        int tolerance = 2;
    };
    // Pixels are picked so that a plausible mistake shows. In the first case the turned square
    // covers columns 32 to 47; cropped from 24 it covers 8 to 23, so (10, 12) is blue, while the
    // whole picture shrunk to 24 x 32 would have red there. The mirrored square, columns 48 to 63,
    // lands in columns 22.5 to 30 of the 30-wide result. The filled area of 100 x 100 reaches past
    // the picture and is cut at its border. Outline points are fractions of their box: (24, 14) is
    // (0.1, 0.13), inside the triangle.
    const std::vector<Case> cases = {
        // Turned a quarter clockwise (48 x 64) the square is top right; the
        // right half of its top part is kept, not the whole picture shrunk.
        {"crop after a turn", ImageCrop{.area = {24, 0, 24, 32}, .turn = 90}, {photo}, "photo (cropped).png",
         {"png", 24, 32}, {{20, 3, BLUE}, {10, 12, BLUE}, {3, 3, RED}, {20, 25, RED}}},
        {"crop mirrored, then resized exactly", ImageCrop{.area = {0, 0, 64, 48}, .flip_h = true, .size = Size{30, 60}},
         {photo}, "photo (cropped) 2.png", {"png", 30, 60}, {{26, 5, BLUE}, {3, 5, RED}}},
        // Luma of pure red and of pure blue.
        {"adjust to grey", ImageAdjust{.saturation = -100}, {photo}, "photo (edited).png", {"png", 64, 48},
         {{40, 30, {54, 54, 54}}, {3, 3, {18, 18, 18}}}, 1},
        // Padding 10 % of the longer side 64 is 6 pixels each way.
        {"frame on a colour", ImageFrame{.color = "#00ff00", .padding = 10, .corners = 0, .shadow = 0}, {photo},
         "photo (background).png", {"png", 76, 60}, {{1, 1, GREEN}, {74, 58, GREEN}, {8, 8, BLUE}, {46, 36, RED}}},
        {"frame on a picture", ImageFrame{.image = other, .blur = 0, .padding = 10, .corners = 0, .shadow = 0}, {photo},
         "photo (background) 2.png", {"png", 76, 60}, {{1, 1, GREEN}, {8, 8, BLUE}}, 40},
        {"frame in a shape", ImageFrame{.padding = 10, .ratio = "1:1"}, {photo}, "photo (background) 3.png",
         {"png", 76, 76}, {{38, 38, RED}}},
        {"collage", ImageCollage{.width = 256}, {photo, other}, "photo (collage).jpg", {"mjpeg", 256, 256},
         {{4, 4, WHITE}, {64, 128, RED}, {192, 128, GREEN}}, 40},
        {"redact with a fill", ImageRedact{.areas = {{.x = 40, .y = 30, .w = 100, .h = 100}}}, {photo},
         "photo (redacted).png", {"png", 64, 48}, {{50, 40, BLACK}, {63, 47, BLACK}, {30, 20, RED}, {3, 3, BLUE}}},
        // A blur of one flat colour stays that colour.
        {"redact with a blur",
         ImageRedact{.areas = {{.x = 30, .y = 20, .w = 20, .h = 20}}, .blur = true, .color = "no"},
         {photo}, "photo (redacted) 2.png", {"png", 64, 48}, {{40, 30, RED}}},
        {"annotate", ImageAnnotate{.marks = {Mark{mark::Rectangle{{{10, 10}}, {{50, 40}}}, "#00ff00", 4}}}, {photo},
         "photo (annotated).png", {"png", 64, 48}, {{30, 10, GREEN}, {30, 25, RED}}},
        {"resize by percent", ImageResize{.percent = 50}, {photo}, "photo (resized).png", {"png", 32, 24},
         {{3, 3, BLUE}, {24, 18, RED}}},
        {"crop to one pixel", ImageCrop{.area = {4, 4, 8, 8}, .size = Size{1, 1}}, {photo}, "photo (cropped) 3.png",
         {"png", 1, 1}, {{0, 0, BLUE}}},
        // 101 % makes the width 65 and leaves the height at 48.
        {"resize the width alone", ImageResize{.percent = 101}, {photo}, "photo (resized) 2.png", {"png", 65, 48},
         {{3, 3, BLUE}, {40, 30, RED}}},
        // The upper-left half of the box: its lower-right corner stays.
        {"redact a three-point outline",
         ImageRedact{.areas = {{.x = 20, .y = 10, .w = 40, .h = 30, .outline = Outline::Free,
                                .points = {{0, 0}, {1, 0}, {0, 1}}}}},
         {photo}, "photo (redacted) 3.png", {"png", 64, 48}, {{24, 14, BLACK}, {55, 35, RED}, {10, 20, RED}}},
        // The whole width is not the whole picture: the top strip is cut out,
        // not the picture squeezed into its height.
        {"crop the top strip", ImageCrop{.area = {0, 0, 64, 20}}, {photo}, "photo (cropped) 4.png", {"png", 64, 20},
         {{3, 12, BLUE}, {60, 15, RED}}},
        // The whole height likewise: squeezed, the square would end at x 6.
        {"crop the left strip", ImageCrop{.area = {0, 0, 24, 48}}, {photo}, "photo (cropped) 5.png", {"png", 24, 48},
         {{12, 3, BLUE}, {20, 30, RED}}},
    };
    std::vector<fs::path> results;
    for (const Case& c : cases) {
        auto made = run(c.edit, c.inputs);
        // Stops the whole test, not just this case: with a result missing, later names would be
        // numbered differently and `results` would no longer line up with `cases`.
        ASSERT_TRUE(made) << c.label << ": " << made.error().display();
        EXPECT_EQ(made->filename(), c.name) << c.label;
        results.push_back(*made);
    }
    // Reading waits until all edits are done, so that the slow tool starts overlap.
    const std::vector<Seen> seen_all = see_all(results);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Seen& seen = seen_all[k];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(seen.probe, c.size);
        for (const auto& p : c.pixels) {
            const Rgb got = seen.at(p.x, p.y);
            EXPECT_TRUE(near(got, p.want, c.tolerance))
                << p.x << "," << p.y << ": " << got[0] << " " << got[1] << " " << got[2];
        }
    }
    // One check after the loop covers all the edits above that took this photo as input.
    EXPECT_EQ(test::read_text(photo), before);
    // A collage takes its name from the first picture but is a .jpg even when that one is a PNG;
    // run again, it gets the next free number.
    auto again = run(ImageCollage{.width = 256}, {photo, other});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "photo (collage) 2.jpg");

    // What a cut picture lost stays with the edit's result.
    const std::string whole = test::read_text(make_picture(dir / "whole.jpg", "testsrc2=size=320x240"));
    // Half the bytes leave a JPEG whose header and upper rows can still be decoded, so the edit is
    // expected to succeed and leave a note rather than fail.
    const fs::path cut = test::write_text(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    auto resized = run(ImageResize{.width = 160}, {cut});
    ASSERT_TRUE(resized) << resized.error().display();
    // The notes are looked up by the path of the finished result, which is how they reach a caller
    // that only gets that path back.
    const auto notes = take_job_notes(*resized);
    ASSERT_EQ(notes.size(), 1u);
    // Only the start is compared, because which rows are lost depends on how the encoder laid out
    // the data before the cut.
    EXPECT_TRUE(notes[0].starts_with("the picture ends early: rows ")) << notes[0];
}

// Moves six positions by simple coordinate steps and compares them with what the edit made, for
// all 4 * 2 * 2 = 16 combinations. A picture of 3 x 2 is not square, so swapped sides cannot go
// unnoticed.
TEST_F(PictureEdits, TurnsAndMirrorsInEveryCombination) {
    // Every pixel its own colour; the reference turns and mirrors positions.
    Picture p = Picture::allocate(3, 2, 3);
    // Sets only the first byte of each three-byte pixel, the one compared below: 10, 50, 90, 130,
    // 170 and 210, all different and within a byte.
    for (std::uint32_t i = 0; i < 6; ++i) p.pixels.data()[3 * i] = static_cast<std::uint8_t>(40 * i + 10);
    const fs::path input = dir / "six.png";
    ASSERT_TRUE(encode_image(p.clone(), input, ImageFormat::Png, 90));
    for (std::uint32_t turn : {0u, 90u, 180u, 270u})
        for (bool h : {false, true})
            for (bool v : {false, true}) {
                SCOPED_TRACE(fmt::format("turn {} h {} v {}", turn, h, v));
                // Where each source pixel lands, one step at a time.
                std::uint32_t w = 3, hh = 2;
                std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
                // Entry i starts as the position of source pixel i, counted row by row: pixel 4 is
                // at (1, 1).
                for (std::uint32_t i = 0; i < 6; ++i) at.emplace_back(i % 3, i / 3);
                for (std::uint32_t q = 0; q < turn / 90; ++q) {
                    // A quarter clockwise sends (x, y) to (height - 1 - y, x), with the height
                    // before the turn: in the 3 x 2 picture (0, 0) goes to (1, 0), the top right.
                    // The pair is built from the old values before either is assigned. The sides
                    // are swapped only after all points have moved.
                    for (auto& [x, y] : at) std::tie(x, y) = std::pair{hh - 1 - y, x};
                    std::swap(w, hh);
                }
                // The mirrors come after the turn and use the turned sides, the order the edit has
                // to follow. With a turn of 90, doing them first would give another picture: the
                // top-left pixel ends at (0, 0) this way and at (1, 2) the other way.
                if (h)
                    for (auto& [x, y] : at) x = w - 1 - x;
                if (v)
                    for (auto& [x, y] : at) y = hh - 1 - y;
                // The area is the whole turned picture, so nothing is cut and all six pixels can
                // be checked.
                auto made = run(ImageCrop{.area = {0, 0, w, hh}, .turn = turn, .flip_h = h, .flip_v = v}, {input});
                ASSERT_TRUE(made) << made.error().display();
                auto out = load_oriented_picture(*made);
                ASSERT_TRUE(out);
                ASSERT_EQ(out->picture.width, w);
                // PNG loses nothing, so the values must match exactly. The step between pixels is
                // asked from the loaded picture, as it need not have the three bytes a pixel of
                // the source.
                for (std::uint32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(out->picture.row(at[i].second)[out->picture.pixel_bytes() * at[i].first],
                              40 * i + 10);
                // Frees the name, so that sixteen results do not pile up in the folder.
                fs::remove(*made);
            }
}

// Many cases break two or more rules at once; the expected error is the one whose check comes
// first, so the table pins the order of the checks as well as their wording. The folder listing
// after each case shows that no result or partial file was left.
TEST_F(PictureEdits, RefusalsInCheckOrderWriteNothing) {
    const fs::path photo = make_picture(dir / "photo.png");
    const fs::path jpeg = make_picture(dir / "second.jpg");
    const fs::path icon = dir / "icon.ico";
    // At 200 pixels a side the icon itself is within the ICO limit of 256, so only the edit's
    // result can pass it: 20 % padding adds 40 on each side and gives 280.
    Picture icon_picture = Picture::allocate(200, 200, 4);
    std::memset(icon_picture.pixels.data(), 0x80, icon_picture.pixels.size());
    ASSERT_TRUE(encode_image(std::move(icon_picture), icon, ImageFormat::Ico, 90));
    // A picture by its name only. Cases that use it and still expect an error about a field show
    // that the field is checked before the picture is read.
    const fs::path broken = test::write_text(dir / "broken.png", "not a picture");
    const std::string d = dir.string() + "/";
    // Told as what the file is, not in the reader's words.
    const std::string broken_text = "not an image this build can read (the content is not a .png file)";
    auto fe = [](const char* field, std::string text) { return field_error(field, std::move(text)); };
    // The photo is 64 x 48, so after a quarter turn the limits are 48 x 64; an area of 64 x 48
    // that fitted before no longer does.
    const std::string fits = "must fit in the 48x64 picture (after the turn)";
    const std::string percent50 = "use 0 to 50 (percent of the longer side)";
    // Valid in itself, but it needs a font and these runs have none. Paired with a mark of a bad
    // colour, it shows that the marks are checked before a font is looked for.
    const Mark text{mark::Text{{{1, 1}}, "hi", 12}, "#ff0000", 6};
    // Wrong in three ways: missing file, bad colour and zero width. The error about the file must
    // win.
    const Mark placed_gone{mark::Picture{{{0, 0}}, {{9, 9}}, dir / "gone.png"}, "bad", 0};
    struct Case {
        const char* label;
        Edit edit;
        std::vector<fs::path> inputs;
        EditError want;
    };
    // Long thin pictures past what the operations take.
    const fs::path wide = dir / "wide.png", wider = dir / "wider.png";
    // Each is one pixel past a limit: 16385 against 16384 for a canvas side, 32768 against 32767
    // for drawing. A height of 1 keeps them tiny in memory.
    ASSERT_TRUE(encode_image(Picture::allocate(16385, 1, 1), wide, ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(Picture::allocate(32768, 1, 1), wider, ImageFormat::Png, 90));
    // 64 x 48 widened to 16384 gives a height of 12288. That is within the general limit of 16384,
    // so only the WebP limit of 16383 can refuse it.
    const fs::path webp = make_picture(dir / "small.webp");
    // Sizes in the messages can be worked out: the ratio 1000:1 on a height of 58 gives 58 * 1000
    // = 58000, and 1:100000 on a width of 2048 gives 204800000, which is past the largest side but
    // still has to be printed without wrapping. Several fields are given bad values on purpose in
    // one edit; correcting the second one would weaken the check of the order.
    const std::vector<Case> cases = {
        {"crop: turn before area", ImageCrop{.turn = 45}, {photo}, fe("turn", "45: use 0, 90, 180 or 270")},
        {"crop: area after the turn", ImageCrop{.area = {0, 0, 64, 48}, .turn = 90, .size = Size{0, 0}}, {photo},
         fe("area", fits)},
        {"crop: no area", ImageCrop{.turn = 270}, {photo}, fe("area", fits)},
        {"crop: size", ImageCrop{.area = {0, 0, 48, 64}, .turn = 90, .size = Size{16385, 5}}, {photo},
         fe("size", "use 1 to 16384 pixels each way")},
        {"adjust: the first slider in order", ImageAdjust{.exposure = 5, .brightness = 150}, {photo},
         fe("exposure", "5: use -3 to 3")},
        {"adjust: dehaze before the one-sided", ImageAdjust{.grain = 150, .dehaze = 150}, {photo},
         fe("dehaze", "150: use -100 to 100")},
        {"adjust: before the picture is read", ImageAdjust{.hue = 180.5}, {broken},
         fe("hue", "180.5: use -180 to 180")},
        {"adjust: one-sided", ImageAdjust{.sharpness = -1}, {photo}, fe("sharpness", "-1: use 0 to 100")},
        {"adjust: the picture", ImageAdjust{}, {broken}, EditError::failed(broken_text)},
        {"frame: blur first", ImageFrame{.gradient = 10, .blur = 60, .padding = 70}, {photo},
         fe("blur", "60: " + percent50)},
        {"frame: padding", ImageFrame{.padding = 50.5}, {photo}, fe("padding", "50.5: " + percent50)},
        {"frame: one background", ImageFrame{.gradient = 10, .color = "#000000"}, {photo},
         fe("gradient", "give one of `gradient`, `color` or `image`")},
        {"frame: colour and picture", ImageFrame{.color = "x", .image = dir / "gone.png"}, {photo},
         fe("gradient", "give one of `gradient`, `color` or `image`")},
        {"frame: gradient range", ImageFrame{.gradient = 10, .ratio = "4x5"}, {photo},
         fe("gradient", "10: use 1 to 9")},
        {"frame: colour text", ImageFrame{.color = "white", .ratio = "4x5"}, {photo},
         fe("color", "`white` is not a colour: write #rrggbb")},
        {"frame: background picture", ImageFrame{.image = dir / "gone.png", .ratio = "4x5"}, {photo},
         EditError::message(d + "gone.png: no such file")},
        {"frame: ratio", ImageFrame{.ratio = "4x5"}, {photo},
         fe("ratio", "`4x5` is not a shape: write width:height, e.g. 4:5")},
        {"frame: a canvas past the bounds", ImageFrame{.ratio = "1000:1"}, {photo},
         fe("ratio", "gives a 58000x58 canvas; the most is 16384 pixels a side and 268435456 in all")},
        {"frame: a photo past the bounds", ImageFrame{.padding = 0}, {wide},
         EditError::failed("the photo gives a 16385x1 canvas; the most is 16384 pixels a side and 268435456 in all")},
        {"collage: ratio first", ImageCollage{.ratio = "4:0", .width = 100}, {photo, jpeg},
         fe("ratio", "`4:0` is not a shape: write width:height, e.g. 4:5")},
        {"collage: width, before any picture", ImageCollage{.width = 100}, {photo, broken},
         fe("width", "100: use 256 to 8192 pixels")},
        {"collage: columns", ImageCollage{.columns = 0, .background = "bad"}, {photo, jpeg},
         fe("columns", "0: use 1 to 10")},
        {"collage: background", ImageCollage{.background = "white"}, {photo, jpeg},
         fe("background", "`white` is not a colour: write #rrggbb")},
        {"collage: a canvas past the bounds", ImageCollage{.ratio = "1:100000"}, {photo, jpeg},
         fe("ratio", "gives a 2048x204800000 canvas; the most is 16384 pixels a side and 268435456 in all")},
        {"collage: the pictures in order", ImageCollage{}, {photo, broken}, EditError::failed(broken_text)},
        {"redact: areas first", ImageRedact{.color = "bad"}, {photo}, fe("areas", "give at least one area")},
        {"redact: colour before the picture", ImageRedact{.areas = {{}}, .color = "bad"}, {broken},
         fe("color", "`bad` is not a colour: write #rrggbb")},
        {"redact: a box with no size",
         ImageRedact{.areas = {{.x = 1, .y = 1, .w = 5, .h = 5}, {.x = 64, .w = 0, .h = 1}}},
         {photo}, fe("areas", "each area needs a width and a height")},
        {"redact: a box outside", ImageRedact{.areas = {{.x = 64, .w = 5, .h = 5}}}, {photo},
         fe("areas", "each area must start in the 64x48 picture")},
        {"redact: a box below", ImageRedact{.areas = {{.y = 48, .w = 5, .h = 5}}}, {photo},
         fe("areas", "each area must start in the 64x48 picture")},
        {"redact: a free outline",
         ImageRedact{.areas = {{.w = 5, .h = 5, .outline = Outline::Free, .points = {{0, 0}, {1, 1}}}}},
         {photo}, fe("areas", "a free outline needs 3 points or more")},
        {"annotate: marks first", ImageAnnotate{}, {photo}, fe("marks", "give at least one mark")},
        {"annotate: a placed picture before its other fields", ImageAnnotate{.marks = {placed_gone}}, {photo},
         EditError::message(d + "gone.png: no such file")},
        {"annotate: width", ImageAnnotate{.marks = {Mark{mark::Arrow{}, "bad", 500.5f}}}, {photo},
         fe("width", "500.5: use more than 0, up to 500 pixels")},
        {"annotate: colour", ImageAnnotate{.marks = {Mark{mark::Arrow{}, "#12345", 1}}}, {photo},
         fe("color", "`#12345` is not a colour: write #rrggbb")},
        {"annotate: marks before the font", ImageAnnotate{.marks = {text, Mark{mark::Arrow{}, "#000", 1}}}, {photo},
         fe("color", "`#000` is not a colour: write #rrggbb")},
        {"annotate: a placed picture past the drawing bounds",
         ImageAnnotate{.marks = {Mark{mark::Picture{{{0, 0}}, {{9, 9}}, wider}}}}, {photo},
         fe("marks", "a placed picture is 32768 x 1 pixels; placed pictures can have up to 32767 pixels a side")},
        {"annotate: a picture past the drawing bounds", ImageAnnotate{.marks = {Mark{mark::Arrow{}}}}, {wider},
         EditError::failed("the picture is 32768 x 1 pixels; marks can be drawn on pictures of up to 32767 pixels a "
                           "side")},
        {"resize: percent with a width", ImageResize{.width = 10, .percent = 50}, {photo},
         fe("percent", "give `percent`, or `width` and `height`")},
        {"resize: percent", ImageResize{.percent = 0.5}, {photo}, fe("percent", "0.5: use 1 to 1000")},
        {"resize: width", ImageResize{.width = 0, .height = 0}, {photo}, fe("width", "0: use 1 to 16384 pixels")},
        {"resize: nothing asked", ImageResize{}, {photo}, fe("height", "give `width`, `height` or both")},
        {"resize: past the largest side", ImageResize{.height = 16384}, {photo},
         fe("height", "the result would pass 16384 pixels")},
        // An icon holds 256 pixels a side: refused before the work.
        {"resize: larger than an icon holds", ImageResize{.width = 512}, {icon},
         EditError::message("the result would be 512x512 pixels, and an ICO picture holds at most 256 pixels a side")},
        {"resize: larger than a WebP holds", ImageResize{.width = 16384}, {webp},
         EditError::message("the result would be 16384x12288 pixels, and a WebP picture holds at most 16383 pixels a "
                            "side")},
        {"frame: larger than an icon holds", ImageFrame{.padding = 20}, {icon},
         EditError::message("the result would be 280x280 pixels, and an ICO picture holds at most 256 pixels a side")},
    };
    // Taken after all inputs exist, so any further name must come from an edit.
    const std::string listing = names_in(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto made = run(c.edit, c.inputs);
        // Prints the path of the result if an edit that should be refused went through.
        ASSERT_FALSE(made) << *made;
        EXPECT_EQ(made.error(), c.want) << made.error().display();
        EXPECT_EQ(names_in(dir), listing);
    }
}

TEST_F(PictureEdits, AnnotateWithoutAnyFont) {
    const fs::path photo = make_picture(dir / "photo.png");
    const std::string listing = names_in(dir);
    // Needs no font and comes first in each list below, so the refusal must hold even when part of
    // the marks could be drawn.
    const Mark arrow{mark::Arrow{{{5, 5}}, {{50, 40}}}, "#00ff00", 3};
    // The three kinds of mark that draw text: plain text, a callout and a number.
    for (const Mark& text : {Mark{mark::Text{{{1, 1}}, "hi", 12}}, Mark{mark::Callout{{{1, 1}}, {{30, 30}}, "hi", 12}},
                             Mark{mark::Number{{{20, 20}}, 7, 12}}}) {
        auto made = run(ImageAnnotate{.marks = {arrow, text}}, {photo});
        EXPECT_EQ(made.error(),
                  EditError::failed("no font for the text was found on this computer (install a sans-serif font)"));
        EXPECT_EQ(names_in(dir), listing);
    }
    // Marks without text need no font; text is drawn with the system's.
    auto arrows = run(ImageAnnotate{.marks = {arrow}}, {photo});
    ASSERT_TRUE(arrows) << arrows.error().display();
    // Comes from the computer running the test, which therefore needs a sans-serif font installed.
    const std::vector<FaceBytes> fonts = text_mark_fonts();
    ASSERT_FALSE(fonts.empty());
    auto text = run(ImageAnnotate{.marks = {Mark{mark::Text{{{20, 10}}, "8", 30}, "#ffffff", 6}}}, {photo}, fonts);
    ASSERT_TRUE(text) << text.error().display();
    const Seen seen = see(*text);
    int white = 0;
    // Red and blue each have channels at 0, far more than 60 from white, so only the glyph is
    // counted. The glyph's exact shape depends on the installed font, so the test asks for more
    // than 20 such pixels and not for certain positions.
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) white += near(seen.at(x, y), WHITE, 60);
    EXPECT_GT(white, 20);
}

TEST_F(PictureEdits, AnimationsAndPageFilesAreNotCutToOnePicture) {
    const std::string clip = "testsrc2=s=32x24:r=5";
    // Three frames in each animation, enough for the count in the refusal to differ from the two
    // pages of the TIFF.
    ffmpeg({"-f", "lavfi", "-i", clip, "-frames:v", "3", "file:" + (dir / "anim.gif").string()});
    ffmpeg({"-f", "lavfi", "-i", clip, "-frames:v", "3", "-c:v", "libwebp_anim", "-loop", "0",
            "file:" + (dir / "anim.webp").string()});
    // The format is named because the .png ending would otherwise choose FFmpeg's still-picture
    // writer.
    ffmpeg({"-f", "lavfi", "-i", clip, "-frames:v", "3", "-f", "apng", "-plays", "0",
            "file:" + (dir / "anim.png").string()});
    test::write_tiff_pages(dir / "pages.tif", 2, false);
    const std::string listing = names_in(dir);
    const auto refusal = [&](const char* name, const char* what) {
        return EditError::failed(fmt::format("{}: the file holds {}; this edit makes one picture and would keep only "
                                             "the first",
                                             (dir / name).string(), what));
    };
    // FFmpeg's WebP animations may hold fewer frames than it was given.
    const std::string webp = test::read_text(dir / "anim.webp");
    // Each frame of an animated WebP sits in a chunk tagged `ANMF`, so counting the tags in the
    // file gives the number the refusal must state.
    std::size_t webp_frames = 0;
    for (auto at = webp.find("ANMF"); at != std::string::npos; at = webp.find("ANMF", at + 4)) ++webp_frames;
    // With fewer than two frames the file would not be an animation, and the refusal below would
    // have nothing to refuse.
    ASSERT_GE(webp_frames, 2u);
    // Has to outlive `cases`, which keeps only a pointer to its characters.
    const std::string webp_what = fmt::format("{} frames of an animation", webp_frames);
    const std::pair<const char*, const char*> cases[] = {
        {"anim.gif", "3 frames of an animation"},
        {"anim.webp", webp_what.c_str()},
        {"anim.png", "3 frames of an animation"},
        {"pages.tif", "2 pages"},
    };
    for (const auto& [name, what] : cases) {
        SCOPED_TRACE(name);
        // The six edits that turn one picture into one picture, each with settings valid for these
        // small files, so that the refusal can only be about the frames or pages.
        for (const Edit& edit : {Edit{ImageResize{.percent = 50}}, Edit{ImageAdjust{.exposure = 1}},
                                 Edit{ImageCrop{.area = {0, 0, 4, 4}}}, Edit{ImageFrame{}},
                                 Edit{ImageRedact{.areas = {{.w = 2, .h = 2}}}},
                                 Edit{ImageAnnotate{.marks = {Mark{mark::Arrow{}}}}}})
            EXPECT_EQ(run(edit, {dir / name}).error(), refusal(name, what)) << edit_name(edit);
        EXPECT_EQ(names_in(dir), listing);
    }
    // A reduced copy is no page; a collage is one picture anyway.
    test::write_tiff_pages(dir / "preview.tif", 2, true);
    // The second image is marked as a reduced copy here, so the file counts as one picture and the
    // resize goes through.
    auto one = run(ImageResize{.percent = 50}, {dir / "preview.tif"});
    ASSERT_TRUE(one) << one.error().display();
    EXPECT_EQ(see(*one).probe, (Probe{"tiff", 4, 4}));
    auto collage = run(ImageCollage{.width = 256}, {dir / "anim.gif", dir / "pages.tif"});
    ASSERT_TRUE(collage) << collage.error().display();
}

TEST_F(PictureEdits, ASeeThroughCollageBackgroundKeepsThePictures) {
    const fs::path a = make_picture(dir / "a.png", "color=c=0x00ff00:s=40x40");
    const fs::path b = make_picture(dir / "b.png", "color=c=0x0000ff:s=40x40");
    // The last two digits are the alpha, here zero. The result is a JPEG, which has no
    // transparency, so the gaps must come out in the plain red while the pictures cover their
    // cells unharmed.
    auto made = run(ImageCollage{.width = 256, .background = "#ff000000"}, {a, b});
    ASSERT_TRUE(made) << made.error().display();
    const Seen seen = see(*made);
    EXPECT_EQ(seen.probe, (Probe{"mjpeg", 256, 256}));
    EXPECT_TRUE(near(seen.at(4, 4), RED, 40));
    EXPECT_TRUE(near(seen.at(64, 128), GREEN, 40));
    EXPECT_TRUE(near(seen.at(192, 128), BLUE, 40));
}

// The adjust edit's saved pixels, pinned within one level per channel: its
// pixel loops may be reworked for speed but not change what a photo becomes.
// The reference holds one result per slider set, one under the other.
TEST_F(PictureEdits, AdjustKeepsItsPinnedResults) {
    // Smooth colour ramps with some noise, a white patch and see-through corners.
    Picture fixture = Picture::allocate(80, 53, 4);
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on each run
    // and platform, which the stored reference requires.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < fixture.height; ++y)
        for (std::uint32_t x = 0; x < fixture.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top five bits give 0 to 31, so the noise runs from -16 to 15. The low bits of
            // such a generator repeat after few steps and would draw visible patterns.
            const int noise = int(seed >> 27) - 16;
            const bool white = x >= 50 && x < 70 && y >= 8 && y < 24;
            const int ramp[3] = {int(x * 3), int(y * 4 + 20), int(255 - x * 2 - y)};
            std::uint8_t* p = fixture.row(y) + 4 * x;
            // The clamp has to come before the cast: a ramp of 255 with noise 15 makes 270, which
            // would wrap to 14 instead of staying at 255. The same noise goes to all three
            // channels.
            for (int c = 0; c < 3; ++c) p[c] = white ? 250 : std::uint8_t(std::clamp(ramp[c] + noise, 0, 255));
            // A partly transparent patch of 4 x 4 pixels, so that the comparison covers pixels
            // whose alpha is not full.
            p[3] = (x < 4 && y < 4) ? 90 : 255;
        }
    const fs::path photo = dir / "pinned.png";
    ASSERT_TRUE(encode_image(fixture.clone(), photo, ImageFormat::Png, 90));
    // The position in this list is the position in the reference picture: set k is compared with
    // the rows from k * 53. Reordering, adding or changing a set needs a new reference. The second
    // set has grain, so the grain too must come out the same on each run.
    const ImageAdjust sets[] = {
        {.exposure = 0.4f, .brightness = 20, .contrast = 25, .highlights = -40, .shadows = 35, .whites = 10,
         .blacks = -15, .gamma = -10, .temperature = 30, .tint = -20, .saturation = 20, .vibrance = 30, .hue = 15},
        {.exposure = 0.3f, .contrast = 20, .highlights = -30, .shadows = 25, .saturation = 15, .clarity = 30,
         .sharpness = 40, .noise_reduction = 20, .grain = 10, .dehaze = 10},
        {.exposure = -0.5f, .brightness = -30, .gamma = 25, .saturation = -40, .clarity = -50, .sharpness = 100,
         .noise_reduction = 100, .dehaze = -60},
    };
    const std::optional<Picture> pinned =
        decode_image_file(fs::path(ZK_SOURCE_DIR) / "tests" / "picture_edits" / "adjusted.png");
    ASSERT_TRUE(pinned);
    ASSERT_EQ(pinned->width, fixture.width);
    // Three results of 53 rows each make 159.
    ASSERT_EQ(pinned->height, fixture.height * std::size(sets));
    for (std::size_t k = 0; k < std::size(sets); ++k) {
        auto made = run(sets[k], {photo});
        ASSERT_TRUE(made) << made.error().display();
        const std::optional<Picture> got = decode_image_file(*made);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->width, fixture.width);
        ASSERT_EQ(got->height, fixture.height);
        int worst = 0;
        // The inner loop counts bytes, not pixels, so alpha is compared as well. It counts on four
        // bytes a pixel in both the result and the reference.
        for (std::uint32_t y = 0; y < fixture.height; ++y)
            for (std::uint32_t x = 0; x < 4 * fixture.width; ++x)
                worst = std::max(worst, std::abs(int(got->row(y)[x]) - int(pinned->row(y + k * fixture.height)[x])));
        // Leaves room for rounding when the loops are rewritten; the largest difference of any
        // byte decides, so one bad pixel fails the set.
        EXPECT_LE(worst, 1) << "slider set " << k;
    }
}

TEST(ReadRatio, Texts) {
    // Space around either number and a single plus sign are accepted; a space inside a number, a
    // second plus, a minus, a decimal point or a zero is not. 4294967295 is the largest 32-bit
    // value, and 4294967296 must be refused rather than wrap to 0.
    const std::pair<std::string_view, std::optional<Ratio>> cases[] = {
        {"4:5", Ratio{4, 5}},         {" 16 : 9 ", Ratio{16, 9}},     {"+3:+2", Ratio{3, 2}},
        {"\t1:1\n", Ratio{1, 1}},     {"4294967295:1", Ratio{4294967295u, 1}},
        {"4:0", std::nullopt},        {"0:4", std::nullopt},          {"4/5", std::nullopt},
        {"4:5:6", std::nullopt},      {"-4:5", std::nullopt},         {"", std::nullopt},
        {":", std::nullopt},          {"4x5", std::nullopt},          {"4294967296:1", std::nullopt},
        {"4 4:5", std::nullopt},      {"++4:5", std::nullopt},        {"4.0:5", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        auto r = read_ratio(text);
        if (want) {
            EXPECT_EQ(r ? *r : Ratio{}, *want) << text;
        } else {
            // The message quotes the text exactly as it was given, so an empty text shows as an
            // empty pair of backquotes.
            EXPECT_EQ(r ? EditError{} : r.error(),
                      field_error("ratio", fmt::format("`{}` is not a shape: write width:height, e.g. 4:5", text)))
                << text;
        }
    }
}

}  // namespace
}  // namespace zk
