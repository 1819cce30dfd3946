// The edit runner's checks, in their order, on temporary files: each
// refusal names the first failing check and writes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "ops/runner/run_edit.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

class RunEdit : public test::TempDirTest {
protected:
    void SetUp() override {
        fs::create_directories(out);
        for (const char* name : {"a.pdf", "b.pdf", "clip.mp4", "photo.png", "song.mp3", "notes"})
            test::write_text(dir / name, "x");
        fs::create_directories(dir / "folder.pdf");
        with_tools.ffmpeg = dir / "ffmpeg";
        with_tools.ghostscript = dir / "gs";
    }

    std::vector<fs::path> files(std::initializer_list<const char*> names) const {
        std::vector<fs::path> out_files;
        for (const char* n : names) out_files.push_back(dir / n);
        return out_files;
    }

    const fs::path out = dir / "out";
    ToolInventory no_tools;
    ToolInventory with_tools;
};

TEST_F(RunEdit, RefusalsInCheckOrder) {
    struct Case {
        Edit edit;
        std::vector<fs::path> inputs;
        bool tools;
        bool cancelled;
        EditError want;
    };
    const std::string d = dir.string() + "/";
    const Case cases[] = {
        {VideoTrim{}, {}, true, false, EditError::message("`video trim` needs a file")},
        {PdfMerge{}, files({"a.pdf"}), true, false, EditError::message("`pdf merge` needs two or more files")},
        {VideoTrim{}, files({"clip.mp4", "clip.mp4"}), true, false,
         EditError::message("`video trim` takes one file at a time")},
        {PdfPages{}, files({"gone.pdf"}), true, false, EditError::message(d + "gone.pdf: no such file")},
        {PdfPages{}, files({"folder.pdf"}), true, false, EditError::message(d + "folder.pdf: no such file")},
        {VideoTrim{}, files({"photo.png"}), true, false, EditError::message("`video trim` does not take png; it takes video files")},
        {StripMetadata{}, files({"notes"}), true, false, EditError::message(
                                                           "`strip` does not take " + d + "notes; it takes image, video, audio, pdf files")},
        // The first failing file decides, with both tests made per file.
        {PdfMerge{}, files({"a.pdf", "photo.png", "gone.pdf"}), true, false,
         EditError::message("`pdf merge` does not take png; it takes pdf files")},
        {PdfMerge{}, files({"a.pdf", "gone.pdf", "photo.png"}), true, false,
         EditError::message(d + "gone.pdf: no such file")},
        {PdfMerge{}, files({"gone.png"}), true, false, EditError::message("`pdf merge` needs two or more files")},
        // The tool before the cancel flag.
        {VideoTrim{}, files({"clip.mp4"}), false, true, EditError::missing_tool("FFmpeg")},
        {AudioFade{}, files({"song.mp3"}), false, false, EditError::missing_tool("FFmpeg")},
        {PdfRedact{}, files({"a.pdf"}), false, false, EditError::missing_tool("Ghostscript")},
        {VideoTrim{}, files({"clip.mp4"}), true, true, EditError::cancelled()},
        {Compress{}, files({"clip.mp4"}), false, true, EditError::cancelled()},
        {ImageResize{}, files({"photo.png"}), false, true, EditError::cancelled()},
    };
    for (const auto& c : cases) {
        std::vector<Progress> reports;
        CancelFlag cancel{c.cancelled};
        const EditEnv env{c.tools ? with_tools : no_tools};
        auto r = run_edit(c.edit, c.inputs, out, env, cancel, [&](const Progress& p) { reports.push_back(p); });
        ASSERT_FALSE(r) << edit_name(c.edit);
        EXPECT_EQ(r.error(), c.want) << r.error().display();
        EXPECT_TRUE(reports.empty()) << edit_name(c.edit);
        EXPECT_TRUE(fs::is_empty(out)) << edit_name(c.edit);
    }
}

TEST_F(RunEdit, BusyComesFirstOnceTheChecksPass) {
    std::vector<Progress> reports;
    CancelFlag cancel{false};
    auto r = run_edit(StripMetadata{}, files({"photo.png"}), out, EditEnv{no_tools}, cancel,
                      [&](const Progress& p) { reports.push_back(p); });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), Progress::busy());
    if (r) {
        EXPECT_EQ(reports.back(), Progress::at(1.0f));
        EXPECT_EQ(r->size(), 1u);
    } else {
        EXPECT_EQ(reports.size(), 1u);
    }
}

// A video whose data is cut off (its boxes say more than the file holds) is
// told as damaged, not in FFmpeg's words.
TEST_F(RunEdit, ACutOffVideoIsToldAsDamaged) {
    using namespace std::string_literals;
    test::write_text(dir / "cut.mp4", "\0\0\0\x14" "ftypisom\0\0\0\0isom" "\0\0\x10\0" "mdat0123456789"s);
    test::write_script(*with_tools.ffmpeg, "#!/bin/sh\necho 'stream 0, offset 0x2e5c5: partial file' >&2\nexit 1\n");
    CancelFlag cancel{false};
    auto r = run_edit(VideoTrim{0, 1, true, true}, files({"cut.mp4"}), out, EditEnv{with_tools}, cancel, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EditError::failed("the file is damaged or incomplete: its data ends early"));
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace zk
