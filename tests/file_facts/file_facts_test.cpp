// What inspect learns of each kind of file, with and without FFmpeg.
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "platform/process/process.hpp"
#include "ops/file_facts/file_facts.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Each test writes its files below `dir` and makes real ones with outside programs, so gs, qpdf
// and ffmpeg must be installed.
class FileFactsTest : public TempDirTest {
protected:
    // Returns void because ASSERT_EQ needs that. A failed tool ends this helper only; the calling
    // test carries on to its next check.
    void make(const std::vector<std::string>& argv) {
        auto r = run(argv, {ErrTo::Out});
        ASSERT_EQ(r.code, 0) << r.out;
    }

    // A function that returns a value can't use ASSERT, so a failed encode is reported by EXPECT
    // and gives an empty string.
    std::string small_jpeg() {
        Picture p = Picture::allocate(16, 8, 3);
        std::fill(p.pixels.data(), p.pixels.data() + p.pixels.size(), 128);
        auto bytes = encode_picture_bytes(p, ImageFormat::Jpeg, 90);
        EXPECT_TRUE(bytes);
        return bytes ? *bytes : std::string();
    }

    // Sets only the ffmpeg entry. Tests that pass `{}` instead stand for a machine where no tool
    // was found.
    static ToolInventory with_ffmpeg() {
        ToolInventory tools;
        tools.ffmpeg = find_in_path("ffmpeg");
        return tools;
    }
};

TEST_F(FileFactsTest, TurnedPdfPageIsShownWithItsSidesSwapped) {
    const fs::path flat = dir / "flat.pdf", doc = dir / "doc.pdf";
    make({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", flat.string(), "-c",
          "<< /PageSize [200 100] >> setpagedevice showpage showpage"});
    // Turns page 2 only. Its page box stays 200 by 100 and just the rotation entry changes, so the
    // expected {100, 200} appears only if the reader applies that entry.
    make({"qpdf", flat.string(), "--rotate=+90:2", doc.string()});
    auto facts = read_file_facts(doc, {});
    ASSERT_TRUE(facts) << facts.error().display();
    EXPECT_EQ(facts->kind, "pdf");
    EXPECT_EQ(facts->bytes, fs::file_size(doc));
    EXPECT_EQ(facts->pages, 2u);
    EXPECT_EQ(facts->page_sizes, (std::vector<std::pair<float, float>>{{200, 100}, {100, 200}}));
    EXPECT_FALSE(facts->size);
    EXPECT_FALSE(facts->duration);
    // Ghostscript names itself in the document information.
    ASSERT_FALSE(facts->fields.empty());
    EXPECT_EQ(facts->fields.front().name.substr(0, 5), "file/");

    // The signature is right but there are no objects or pages behind it; this must be an error,
    // not a document of zero pages.
    write_text(dir / "broken.pdf", "%PDF-1.4 nothing more");
    auto broken = read_file_facts(dir / "broken.pdf", {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, EditError::Kind::Failed);
}

TEST_F(FileFactsTest, PictureSizeComesFromTheHeaderOrStaysAbsent) {
    Picture p = Picture::allocate(20, 10, 3);
    std::fill(p.pixels.data(), p.pixels.data() + p.pixels.size(), 7);
    const std::string png = *encode_picture_bytes(p, ImageFormat::Png, 90);
    std::string bad_crc = png;
    // PNG keeps the width big-endian in bytes 16 to 19, so a reader that skipped the checksum
    // would report 276 instead of 20.
    bad_crc[18] ^= 0x01;  // a width byte: the header chunk's checksum no longer fits
    // A 24-megapixel JPEG whose header is all there is: it ends after the
    // frame header, so no decoder could give its size.
    std::string big = small_jpeg();
    const std::size_t sof = big.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the two marker bytes come two of length and one of precision, then height and width,
    // high byte first: 4000 is 0F A0, 6000 is 17 70.
    big[sof + 5] = static_cast<char>(4000 >> 8), big[sof + 6] = static_cast<char>(4000 & 0xFF);
    big[sof + 7] = static_cast<char>(6000 >> 8), big[sof + 8] = static_cast<char>(6000 & 0xFF);
    // The stored length counts its own two bytes but not the marker, hence `sof + 2`. With three
    // components it is 17, so the file ends at `sof + 19`. The uint8_t casts keep bytes above 127
    // from turning negative.
    big.resize(sof + 2 + ((std::size_t(std::uint8_t(big[sof + 2])) << 8) | std::uint8_t(big[sof + 3])));
    // Matched with `want` by index. The 20-byte cut keeps the width but loses the height, which
    // starts at byte 20.
    const std::pair<std::string, std::string> cases[] = {
        {"ok.png", png}, {"bad-crc.png", bad_crc}, {"cut.png", png.substr(0, 20)}, {"text.png", "hello"},
        {"big.jpg", big},
    };
    const std::optional<Size> want[] = {Size{20, 10}, std::nullopt, std::nullopt, std::nullopt, Size{6000, 4000}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const fs::path path = write_text(dir / cases[i].first, cases[i].second);
        auto facts = read_file_facts(path, {});
        ASSERT_TRUE(facts) << cases[i].first << ": " << facts.error().display();
        EXPECT_EQ(facts->kind, "image");
        EXPECT_EQ(facts->bytes, cases[i].second.size());
        EXPECT_EQ(facts->size, want[i]) << cases[i].first;
        EXPECT_TRUE(facts->page_sizes.empty());
    }
    // Shows that the 6000 by 4000 above can't have come from decoding.
    EXPECT_FALSE(decode_image_file(dir / "big.jpg"));
}

TEST_F(FileFactsTest, VideoFactsNeedFfmpegAndItsAbsenceIsNoError) {
    const fs::path clip = dir / "clip.mp4";
    make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:duration=1:rate=10", "-f", "lavfi",
          "-i", "sine=duration=1", "-metadata", "title=Holiday", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
          clip.string()});
    auto bare = read_file_facts(clip, {});
    ASSERT_TRUE(bare) << bare.error().display();
    // The whole struct is compared, so a size, duration or field filled in without FFmpeg fails
    // too.
    FileFacts want_bare;
    want_bare.kind = "video";
    want_bare.bytes = fs::file_size(clip);
    EXPECT_EQ(*bare, want_bare);

    auto full = read_file_facts(clip, with_ffmpeg());
    ASSERT_TRUE(full) << full.error().display();
    EXPECT_EQ(full->size, (Size{160, 120}));
    EXPECT_EQ(full->has_audio, true);
    ASSERT_TRUE(full->duration);
    // AAC is coded in blocks of 1024 samples, so the clip need not last exactly one second.
    EXPECT_NEAR(*full->duration, 1.0, 0.1);
    EXPECT_NE(std::find(full->fields.begin(), full->fields.end(), FactField{"file/title", "Holiday", true}),
              full->fields.end());

    // FFmpeg present but the file not a video: that is an error.
    write_text(dir / "fake.mp4", "not a video");
    auto fake = read_file_facts(dir / "fake.mp4", with_ffmpeg());
    ASSERT_FALSE(fake);
    EXPECT_EQ(fake.error().kind, EditError::Kind::Failed);
}

TEST_F(FileFactsTest, OtherKindsGiveKindAndSizeAndMissingFilesFail) {
    write_text(dir / "notes.txt", "twelve bytes");
    auto notes = read_file_facts(dir / "notes.txt", {});
    ASSERT_TRUE(notes);
    FileFacts want;
    want.kind = "document";
    want.bytes = 12;
    EXPECT_EQ(*notes, want);

    auto gone = read_file_facts(dir / "gone.jpg", {});
    ASSERT_FALSE(gone);
    // The whole error is compared, wording included; the text is the system's own for a missing
    // file.
    EXPECT_EQ(gone.error(), EditError::failed("No such file or directory"));
}

}  // namespace
}  // namespace zk::test
