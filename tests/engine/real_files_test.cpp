// The engine on the files people have: programs that exit 0 and write
// nothing, locked PDFs, odd-sized clips, damaged pictures, silent videos.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/engine/run_one.hpp"
#include "core/media/media_facts.hpp"
#include "core/tools/tools.hpp"
#include "tests/engine/engine_fixture.hpp"
#include "tests/support/documents.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using zk::test::TempDir;

class RealFiles : public test::EngineTest {
protected:
    // Nothing but the named files is in the folder.
    void expect_only(const std::vector<std::string>& names) {
        auto seen = test::folder_names(dir.path());
        std::vector<std::string> want = names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(seen, want);
    }
};

TEST_F(RealFiles, CleanExitWithoutOutputIsAFailure) {
    ASSERT_TRUE(probed_->ffmpeg) << "FFmpeg is needed";
    lavfi("sine=frequency=440:duration=0.2", "tone.wav");
    test::write_pdf(dir / "doc.pdf", {"Page one"});
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    struct Case {
        const char* script;
        const char* id;
        const char* input;
        std::string message;
    };
    const Case cases[] = {
        {"exit 0\n", "aud.mp3", "tone.wav", "FFmpeg failed: nothing was written"},
        {"exit 0\n", "tool.pdf_grayscale", "doc.pdf", "Ghostscript failed: nothing was written"},
        {"echo 'This file requires a password for access.' >&2\nexit 0\n", "pdf.txt", "doc.pdf",
         "Ghostscript failed: This file requires a password for access."},
        {"kill -KILL $$\n", "aud.mp3", "tone.wav", "FFmpeg failed: stopped by signal SIGKILL"},
        {"echo 'out of memory' >&2\nkill -SEGV $$\n", "tool.pdf_grayscale", "doc.pdf",
         "Ghostscript failed: stopped by signal SIGSEGV (out of memory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " with " + c.script);
        ToolInventory inv = media_tools();
        const fs::path fake = test::write_script(bin / "fake", c.script);
        inv.ffmpeg = fake;
        inv.ghostscript = fake;
        auto r = run(c.id, dir / c.input, inv);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, EngineErrorKind::ToolFailed);
        EXPECT_EQ(r.error().message(), c.message);
        expect_only({"bin", "doc.pdf", "tone.wav"});
    }
}

TEST_F(RealFiles, LockedPdfIsRefusedBeforeAnyProgram) {
    ASSERT_TRUE(probed_->ghostscript) << "Ghostscript is needed";
    test::write_pdf(dir / "plain.pdf", {"One", "Two", "Three"});
    const auto encrypt = [&](const std::string& user, const std::string& name) {
        auto r = test::run_program("qpdf", {"--encrypt", user, "owner-secret", "256", "--", (dir / "plain.pdf").string(),
                                            (dir / name).string()});
        ASSERT_EQ(r.code, 0) << r.err;
    };
    encrypt("user-secret", "locked.pdf");
    encrypt("", "owner.pdf");
    // A Ghostscript that leaves a mark shows whether it ran at all.
    ToolInventory marked = media_tools();
    marked.ghostscript = test::write_script(dir / "gs-mark", "touch '" + (dir / "ran").string() + "'\nexit 1\n");
    for (const char* id : {"tool.pdf_grayscale", "pdf.png", "pdf.jpg", "pdf.txt", "tool.split_pdf"}) {
        SCOPED_TRACE(id);
        auto r = run(id, dir / "locked.pdf", marked);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "Zentaruko failed: " + (dir / "locked.pdf").string() + ": the PDF is password-protected");
        EXPECT_FALSE(fs::exists(dir / "ran"));
    }
    // Only an owner password: the pages open and are converted.
    auto gray = run("tool.pdf_grayscale", dir / "owner.pdf", media_tools());
    ASSERT_TRUE(gray) << gray.error().message();
    EXPECT_EQ(test::pdf_pages(gray->front()), 3);
    EXPECT_NE(test::pdf_text(gray->front()).find("Three"), std::string::npos);
}

TEST_F(RealFiles, PdfWithoutPagesSaysSo) {
    ASSERT_TRUE(probed_->ghostscript) << "Ghostscript is needed";
    const fs::path empty = dir / "empty.pdf";
    test::write_text(empty, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                            "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                            "trailer<</Root 1 0 R>>\n%%EOF\n");
    for (const char* id : {"tool.split_pdf", "pdf.png", "tool.pdf_grayscale"}) {
        SCOPED_TRACE(id);
        auto r = run(id, empty, media_tools());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Zentaruko failed: " + empty.string() + ": the PDF has no pages");
        expect_only({"empty.pdf"});
    }
}

TEST_F(RealFiles, GhostscriptTakesAnyFileName) {
    ASSERT_TRUE(probed_->ghostscript) << "Ghostscript is needed";
    // Names Ghostscript reads as a pipe, a handle or a device, in the file
    // name and in the folder; each went to "Unrecoverable error".
    const char* names[] = {"%pipe%echo hi", "|touch gs-ran", "%handle%1", "%stdout", "a%d%s"};
    test::write_pdf(dir / "plain.pdf", {"First words", "Second words"});
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path folder = dir / (std::string(name) + " folder");
        fs::create_directory(folder);
        const fs::path input = folder / (std::string(name) + ".pdf");
        fs::copy_file(dir / "plain.pdf", input);
        auto gray = run("tool.pdf_grayscale", input, media_tools(), folder);
        ASSERT_TRUE(gray) << gray.error().message();
        EXPECT_EQ(gray->front(), folder / (std::string(name) + " (grayscale).pdf"));
        EXPECT_EQ(test::pdf_pages(gray->front()), 2);
        auto text = run("pdf.txt", input, media_tools(), folder);
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_NE(test::read_text(text->front()).find("Second words"), std::string::npos);
        auto pictures = run("pdf.png", input, media_tools(), folder);
        ASSERT_TRUE(pictures) << pictures.error().message();
        EXPECT_EQ(test::folder_names(pictures->front()),
                  (std::vector<std::string>{std::string(name) + "-001.png", std::string(name) + "-002.png"}));
        auto names_there = test::folder_names(folder);
        for (const auto& n : names_there) EXPECT_FALSE(n.starts_with(".zentaruko-")) << n;
        EXPECT_EQ(names_there.size(), 4u);
    }
    EXPECT_FALSE(fs::exists(dir / "gs-ran"));
    EXPECT_FALSE(fs::exists("gs-ran"));
}

TEST_F(RealFiles, OddSizedVideoIsMadeEven) {
    ASSERT_TRUE(probed_->ffmpeg) << "FFmpeg is needed";
    lavfi("testsrc=size=321x241:duration=0.2:rate=10", "odd.mkv", {"-pix_fmt", "yuv444p", "-c:v", "ffv1"});
    ASSERT_EQ(test::stream_field(dir / "odd.mkv", "width", "v:0"), "321");
    for (const char* id : {"vid.mp4", "vid.mov", "vid.wmv"}) {
        SCOPED_TRACE(id);
        if (!action_applies(test::act(id), Ring::Convert, std::array{dir / "odd.mkv"}, *probed_)) continue;
        auto r = run(id, dir / "odd.mkv", media_tools());
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(test::stream_field(r->front(), "width", "v:0"), "320");
        EXPECT_EQ(test::stream_field(r->front(), "height", "v:0"), "240");
    }
}

TEST_F(RealFiles, FailuresSayWhatIsWrongWithTheFile) {
    ASSERT_TRUE(probed_->ffmpeg) << "FFmpeg is needed";
    lavfi("testsrc=size=32x24", "whole.png", {"-frames:v", "1"});
    const std::string png = test::read_text(dir / "whole.png");
    test::write_text(dir / "cut.png", png.substr(0, png.size() / 2));
    fs::remove(dir / "whole.png");
    lavfi("testsrc=size=32x24:duration=0.3:rate=10", "silent.mkv", {"-c:v", "ffv1"});

    for (const char* id : {"img.webp", "img.avif"}) {
        SCOPED_TRACE(id);
        if (!action_applies(test::act(id), Ring::Convert, std::array{dir / "cut.png"}, *probed_)) continue;
        auto r = run(id, dir / "cut.png", media_tools());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with("Zentaruko failed: not an image this build can read (PNG: "))
            << r.error().message();
    }
    auto mp3 = run("vid.mp3", dir / "silent.mkv", media_tools());
    ASSERT_FALSE(mp3);
    EXPECT_EQ(mp3.error().message(), "FFmpeg failed: the file has no sound");

    const fs::path missing = dir / "no such folder";
    auto out = run("vid.mp4", dir / "silent.mkv", media_tools(), missing);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), missing.string() + ": no such folder");
    expect_only({"cut.png", "silent.mkv"});
}

TEST_F(RealFiles, AvifKeepsTransparency) {
    // Left half clear, right half opaque red.
    lavfi("color=c=red:size=32x24,format=rgba,geq=r='r(X,Y)':a='if(lt(X,16),0,255)'", "clear.png",
          {"-frames:v", "1"});
    auto r = run("img.avif", dir / "clear.png", media_tools());
    ASSERT_TRUE(r) << r.error().message();
    // Read back through libavif, which reads the alpha plane.
    auto back = load_oriented_picture(r->front());
    ASSERT_TRUE(back) << back.error().message();
    const Picture& p = back->picture;
    ASSERT_EQ(p.width, 32u);
    ASSERT_EQ(p.height, 24u);
    ASSERT_EQ(p.channels, 4);
    ASSERT_EQ(p.type, SampleType::U8);
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return p.pixels.data()[(y * p.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(2, 2), 0);
    EXPECT_EQ(alpha(30, 20), 255);
    EXPECT_GT(p.pixels.data()[(2 * p.width + 30) * 4], 200);  // red stays red
}

TEST_F(RealFiles, StreamCopyIntoMatroskaKeepsATurnedClipUpright) {
    ASSERT_TRUE(probed_->ffmpeg) << "FFmpeg is needed";
    if (!has_capability(probed_->capabilities, "libx264")) GTEST_SKIP() << "no libx264";
    lavfi("testsrc=size=64x48:duration=0.3:rate=10", "flat.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // A phone's quarter turn: the track header's matrix set to 90 degrees.
    std::string mp4 = test::read_text(dir / "flat.mp4");
    const auto tkhd = mp4.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    const std::int32_t matrix[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            mp4[tkhd + 44 + i * 4 + b] = static_cast<char>((static_cast<std::uint32_t>(matrix[i]) >> (24 - 8 * b)) & 0xff);
    test::write_text(dir / "phone.mp4", mp4);
    auto facts = media_stream_info(*probed_, dir / "phone.mp4");
    ASSERT_TRUE(facts);
    ASSERT_NE(facts->rotation, 0u);

    auto r = run("vid.mkv", dir / "phone.mp4", media_tools());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(test::stream_field(r->front(), "width", "v:0"), "48");
    EXPECT_EQ(test::stream_field(r->front(), "height", "v:0"), "64");
    // An unturned clip is still copied as it is.
    auto plain = run("vid.mkv", dir / "flat.mp4", media_tools());
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(test::stream_field(plain->front(), "width", "v:0"), "64");
}

TEST_F(RealFiles, DenoiseKeepsTheSoundCodecOfTheContainer) {
    ASSERT_TRUE(probed_->ffmpeg) << "FFmpeg is needed";
    struct Case {
        const char* name;
        const char* encoder;
        const char* codec;
    };
    const Case cases[] = {
        {"tone.ogg", "libvorbis", "vorbis"}, {"tone.oga", "libvorbis", "vorbis"}, {"tone.opus", "libopus", "opus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!has_capability(probed_->capabilities, c.encoder)) continue;
        lavfi("sine=frequency=440:duration=0.5", c.name, {"-c:a", c.encoder, "-f", "ogg"});
        auto r = run("tool.denoise", dir / c.name, media_tools());
        ASSERT_TRUE(r) << r.error().message();
        auto probe = test::run_program("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                   "default=noprint_wrappers=1:nokey=1", r->front().string()});
        EXPECT_EQ(probe.out, std::string(c.codec) + "\n");
    }
}

}  // namespace
