// Colour texts, size arithmetic and picture loading, codecs first and
// FFmpeg for what they do not know.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "codec/codec.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// One table holds both accepted and refused texts. An entry without `want` must fail, and its
// error must quote the text exactly as it was given.
TEST(ParseColor, Texts) {
    const Rgba orange{0xff, 0x88, 0x00, 0xff};
    struct Case {
        std::string_view text;
        std::optional<Rgba> want;  // none: refused
    };
    // The entries pin the order of the rules: white space at both ends goes first, then the
    // leading `#` signs however many, and what is left must be six or eight ASCII hex digits. So
    // `# ff8800` fails on its inner space and `#ff8800f` on its seven digits. Six digits give an
    // alpha of 0xff; eight carry their own, as 80 gives 0x80.
    const Case cases[] = {
        {"ff8800", orange},
        {"#ff8800", orange},
        {"##FF8800", orange},
        {" #ff8800 ", orange},
        {"\t#Ff8800\n", orange},
        {"\xc2\xa0#ff8800", orange},  // a no-break space is white space too
        {"#ff880080", Rgba{0xff, 0x88, 0x00, 0x80}},
        {"00000000", Rgba{0, 0, 0, 0}},
        {"#f80", std::nullopt},
        {"#ff8800f", std::nullopt},
        {"#ff88000000", std::nullopt},
        {"#gg8800", std::nullopt},
        {"# ff8800", std::nullopt},
        {"ff#8800", std::nullopt},
        {"\xef\xbd\x86\xef\xbd\x86\x38\x38\x30\x30", std::nullopt},  // full-width letters
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_color(c.text, "color");
        if (c.want) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), field_error("color", fmt::format("`{}` is not a colour: write #rrggbb", c.text)));
        }
    }
    // The field's name comes from the caller, and the quoted text keeps its outer spaces although
    // parsing ignores them.
    EXPECT_EQ(parse_color(" #f80 ", "background").error().display(),
              "`background`: ` #f80 ` is not a colour: write #rrggbb");
}

TEST(SizeArithmetic, FitAndScale) {
    using U = std::optional<std::uint32_t>;
    // `width` and `height` are the wishes, either of which may be absent. Each one given must lie
    // in `lowest` to `highest`, while `largest` bounds the side that is worked out from the other.
    struct Fit {
        std::uint32_t W, H;
        U width, height;
        std::uint32_t lowest, highest, largest;
        std::variant<PixelSize, EditError> want;
    };
    // With both sides given the smaller scale wins: 4000x3000 into 800x800 takes 800/4000 = 0.2
    // and gives 800x600. With one side the other follows the ratio: 3x1000 at width 1 gives 333.3,
    // rounded to 333. A 1x2 picture at width 8192 lands exactly on 16384 and passes, but at 16384
    // it would need 32768 and is refused. When both wishes are out of range, as with 0 and 0, the
    // width is the one reported.
    const Fit fits[] = {
        {4000, 3000, 800, 800, 1, 16384, 16384, PixelSize{800, 600}},
        {4000, 3000, {}, 300, 1, 16384, 16384, PixelSize{400, 300}},
        {4000, 3000, 1000, {}, 1, 16384, 16384, PixelSize{1000, 750}},
        {3000, 4000, 800, 800, 1, 16384, 16384, PixelSize{600, 800}},
        {1920, 1080, 8, {}, 16, 8192, 8192, field_error("width", "8: use 16 to 8192 pixels")},
        {1920, 1080, 640, 9000, 16, 8192, 8192, field_error("height", "9000: use 16 to 8192 pixels")},
        {1920, 1080, 0, 0, 1, 16384, 16384, field_error("width", "0: use 1 to 16384 pixels")},
        {1920, 1080, {}, {}, 16, 8192, 8192, field_error("height", "give `width`, `height` or both")},
        {1, 2, 16384, {}, 1, 16384, 16384, field_error("height", "the result would pass 16384 pixels")},
        {1, 2, 8192, {}, 1, 16384, 16384, PixelSize{8192, 16384}},
        {3, 1000, 1, {}, 1, 16384, 16384, PixelSize{1, 333}},
    };
    for (const auto& f : fits) {
        // A result of the wrong kind is replaced by an empty size or error below, so a failing row
        // is reported and the loop goes on to the next one.
        auto r = fit_size(f.W, f.H, f.width, f.height, f.lowest, f.highest, f.largest);
        if (const auto* size = std::get_if<PixelSize>(&f.want))
            EXPECT_EQ(r ? *r : PixelSize{}, *size) << f.W << "x" << f.H << (r ? "" : " " + r.error().display());
        else
            EXPECT_EQ(r ? EditError{} : r.error(), std::get<EditError>(f.want)) << f.W << "x" << f.H;
    }

    struct Scale {
        std::uint32_t W, H;
        double scale;
        std::optional<PixelSize> want;  // none: refused
    };
    // Each side is scaled, rounded and kept at 1 or more: 1638 at 10 gives 16380 and fits, 2000
    // gives 20000 and does not, and 1 at 0.1 stays 1. The scales 1e300 and infinity need the limit
    // checked while the value is still a double, since converting one that large to a 32-bit
    // integer is undefined.
    const Scale scales[] = {
        {2000, 1000, 10, std::nullopt},
        {1638, 1000, 10, PixelSize{16380, 10000}},
        {1, 1, 0.1, PixelSize{1, 1}},
        {3, 5, 0.5, PixelSize{2, 3}},  // halves away from zero
        {8192, 100, 2, PixelSize{16384, 200}},
        {100, 100, 1e300, std::nullopt},
        {100, 100, HUGE_VAL, std::nullopt},
        {100, 100, 0.0, PixelSize{1, 1}},
    };
    for (const auto& s : scales) {
        auto r = scaled_size(s.W, s.H, s.scale, 16384);
        if (s.want) {
            EXPECT_EQ(r ? *r : PixelSize{}, *s.want) << s.W << "x" << s.H << " at " << s.scale;
        } else {
            ASSERT_FALSE(r) << s.W << "x" << s.H << " at " << s.scale;
            // The refusal is filed under `height` whichever side is too long: 2000x1000 at 10
            // passes the limit by its width alone.
            EXPECT_EQ(r.error(), field_error("height", "the result would pass 16384 pixels"));
        }
    }
}

class LoadPicture : public test::TempDirTest {
protected:
    // The tests that make or read a PCX run the real program at this path and fail where it is not
    // installed.
    static constexpr const char* FFMPEG = "/usr/bin/ffmpeg";

    // Tests that need FFmpeg absent or faked build their own inventory and leave this one alone.
    void SetUp() override { tools.ffmpeg = FFMPEG; }

    // A picture only FFmpeg reads, in a solid colour.
    fs::path make_pcx(const std::string& name, const std::string& size) {
        const fs::path path = dir / name;
        // `-update 1` has the image2 writer make one file under the given name instead of a
        // numbered series. FFmpeg's errors are joined to its output so that a failure below can
        // show them.
        auto r = test::run({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0xff0000:s=" + size, "-frames:v",
                            "1", "-c:v", "pcx", "-f", "image2", "-update", "1", "file:" + path.string()},
                           test::RunOptions(test::ErrTo::Out));
        // An ASSERT cannot stand here, because it returns nothing and this function returns a
        // path.
        EXPECT_EQ(r.code, 0) << r.out;
        return path;
    }

    ToolInventory tools;
    // Stays unset for the whole fixture; the cancel case raises a flag of its own.
    CancelFlag cancel{false};
};

TEST_F(LoadPicture, CodecFormatsFirst) {
    Picture p = Picture::allocate(5, 3, 3);
    // Counting bytes make a swapped channel, row or column show up in the comparison, and PNG is
    // lossless, so every byte must come back.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels.data()[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(encode_image(p.clone(), dir / "small.png", ImageFormat::Png, 90));
    // With no FFmpeg in the inventory, only the codecs can have read the file.
    ToolInventory none;
    auto loaded = load_picture(dir / "small.png", none, cancel);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->width, 5u);
    EXPECT_EQ(loaded->height, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded->pixels.data(), loaded->pixels.data() + loaded->pixels.size()),
              std::vector<std::uint8_t>(p.pixels.data(), p.pixels.data() + p.pixels.size()));
}

TEST_F(LoadPicture, FfmpegReadsWhatTheCodecsDoNot) {
    const fs::path pcx = make_pcx("red.pcx", "64x48");
    // Taken straight from the codec loader, this is the text the failures further down must
    // repeat.
    const std::string codec_error = load_oriented_picture(pcx).error().message();

    auto loaded = load_picture(pcx, tools, cancel);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->width, 64u);
    EXPECT_EQ(loaded->height, 48u);
    const Picture rgba = to_rgba8(std::move(*loaded));
    // The pixel at column 30, row 20, four bytes to a pixel. The tolerance of 3 leaves room for
    // rounding in colour conversion, but the alpha must be exact.
    const std::uint8_t* px = rgba.row(20) + 4 * 30;
    EXPECT_NEAR(px[0], 255, 3);
    EXPECT_NEAR(px[1], 0, 3);
    EXPECT_NEAR(px[2], 0, 3);
    EXPECT_EQ(px[3], 255);

    // Without FFmpeg, or when neither can read the file, the codecs' error.
    ToolInventory none;
    EXPECT_EQ(load_picture(pcx, none, cancel).error(), EditError::failed(codec_error));
    const fs::path junk = dir / "junk.png";
    test::write_text(junk, "not a picture at all");
    EXPECT_EQ(load_picture(junk, tools, cancel).error(),
              EditError::failed(load_oriented_picture(junk).error().message()));

    // FFmpeg's run obeys the cancel flag.
    CancelFlag stop{true};
    // A cancelled run must say so and not fall back to the codecs' error, as a failed one does.
    EXPECT_EQ(load_picture(pcx, tools, stop).error(), EditError::cancelled());
}

TEST_F(LoadPicture, NamesAreFilesNeverPatternsDevicesOrAddresses) {
    // FFmpeg would read "frame%03d.pcx" as frame001.pcx, a different picture.
    fs::rename(make_pcx("a.pcx", "64x48"), dir / "frame%03d.pcx");
    // The two sizes tell which file was read: 64 wide is the literal name, 10 wide would be the
    // pattern's first match.
    make_pcx("frame001.pcx", "10x10");
    auto literal = load_picture(dir / "frame%03d.pcx", tools, cancel);
    ASSERT_TRUE(literal) << literal.error().display();
    EXPECT_EQ(literal->width, 64u);

    // Opening a FIFO for reading blocks until a writer comes, so this case would hang if the
    // loader opened the path before checking what it is.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    // A pipe, a folder, a missing file, a device and two FFmpeg-style addresses all get the same
    // answer. The `concat:` one points at a picture that does exist, so only its form as an
    // address can be the reason.
    for (const fs::path& p : {dir / "pipe.png", dir / "folder.png", dir / "gone.png", fs::path("/dev/zero"),
                              fs::path("http://127.0.0.1:9/a.png"), fs::path("concat:" + (dir / "frame001.pcx").string())})
        EXPECT_EQ(load_picture(p, tools, cancel).error(), EditError::message(p.string() + ": no such file")) << p;
}

TEST_F(LoadPicture, FfmpegGetsTheFileAsAnAbsoluteFileAddress) {
    const fs::path args_file = dir / "args.txt";
    ToolInventory fake;
    fake.ffmpeg = test::write_executable(dir / "ffmpeg", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file.string() + "'\n");
    fs::create_directories(dir / "sub");
    test::write_text(dir / "-x.pcx", "junk");
    // A name starting with a dash would read as an option if passed bare, and the `sub/..` detour
    // must be gone from the address FFmpeg receives.
    const fs::path input = dir / "sub" / ".." / "-x.pcx";
    // The fake writes no picture: the codecs' error stands.
    EXPECT_EQ(load_picture(input, fake, cancel).error(),
              EditError::failed(load_oriented_picture(input).error().message()));
    // The scale filter takes the smaller of 32768 and the picture's own side, so it shrinks large
    // pictures in proportion and never enlarges small ones. The single frame goes out as a BMP on
    // standard output.
    const std::string want = "-v\nerror\n-ss\n0.000\n-protocol_whitelist\nfile,pipe\n-i\nfile:" +
                             (dir / "-x.pcx").string() +
                             "\n-an\n-sn\n-frames:v\n1\n-vf\nscale='min(32768,iw)':'min(32768,ih)':force_original_"
                             "aspect_ratio=decrease:flags=bilinear\n-f\nimage2pipe\n-c:v\nbmp\n-\n";
    EXPECT_EQ(test::read_text(args_file), want);
}

TEST_F(LoadPicture, ManyAsRgbaUntilTheFirstFailure) {
    const fs::path pcx = make_pcx("red.pcx", "8x6");
    // One channel on purpose: the check for four channels below then proves that codec pictures
    // are converted as well.
    ASSERT_TRUE(encode_image(Picture::allocate(4, 4, 1), dir / "grey.png", ImageFormat::Png, 90));
    const std::vector<fs::path> both = {pcx, dir / "grey.png"};
    auto loaded = load_pictures(both, tools, cancel);
    ASSERT_TRUE(loaded) << loaded.error().display();
    ASSERT_EQ(loaded->size(), 2u);
    for (const Picture& p : *loaded) {
        EXPECT_EQ(p.channels, 4);
        EXPECT_EQ(p.type, SampleType::U8);
    }
    // The widths 8 and 4 show that the results keep the order of the paths.
    EXPECT_EQ((*loaded)[0].width, 8u);
    EXPECT_EQ((*loaded)[1].width, 4u);
    // The missing file stands between two readable ones: its error is the whole answer, and the
    // picture before it is not returned.
    const std::vector<fs::path> broken = {dir / "grey.png", dir / "gone.png", pcx};
    EXPECT_EQ(load_pictures(broken, tools, cancel).error(),
              EditError::message((dir / "gone.png").string() + ": no such file"));
}

}  // namespace
}  // namespace zk
