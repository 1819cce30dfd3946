#include "ui/editor/framework/factory_table.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "tests/support/mutation.hpp"
#include "ui/editor/framework/open_dialog.hpp"

namespace zk {
namespace {

// id | title | apply | size | scrolls | takes, as the editors' table gives them.
std::string row_text(const EditorRow& r) {
    return fmt::format("{} | {} | {} | {}x{} | {} | {}", r.id, ui_text(Language::English, r.title),
                       ui_text(Language::English, r.apply), r.size.width, r.size.height, r.scrolls,
                       static_cast<int>(r.takes));
}

TEST(EditorTable, TheTwentyNineEditors) {
    const char* expected[] = {
        "crop | Crop Image | Apply | 620x760 | false | 0",
        "redact | Redact Photo | Save Redacted Copy | 620x760 | false | 0",
        "annotate | Annotate Photo | Save Annotated Copy | 620x760 | false | 0",
        "background | Add a Background | Save with Background | 620x760 | false | 0",
        "collage | Create a Collage | Create Collage | 620x760 | false | 1",
        "photo | Edit Photo | Save Edited Copy | 620x860 | false | 0",
        "resize | Resize Image | Apply | 620x760 | false | 0",
        "merge_pdf | Merge PDFs | Merge PDFs | 560x480 | true | 1",
        "organize_pdf | Organize PDF | Save Organized PDF | 700x760 | true | 0",
        "redact_pdf | Redact PDF | Save Redacted Copy | 620x760 | false | 0",
        "compress | Compress | Compress | 560x560 | false | 1",
        "metadata | Metadata | Save | 640x760 | true | 1",
        "trim_video | Trim Video | Apply | 620x760 | false | 0",
        "crop_video | Crop Video | Apply | 620x760 | false | 0",
        "speed | Change Video Speed | Apply | 620x760 | false | 0",
        "split | Split Video | Split Video | 620x760 | false | 0",
        "frames | Video Frames | Save Frames | 620x760 | false | 0",
        "redact_video | Redact Video | Save Redacted Copy | 620x820 | false | 0",
        "join | Join Videos | Join Videos | 560x520 | true | 1",
        "resize_video | Resize Video | Apply | 620x760 | false | 0",
        "mute | Remove Sound | Apply | 620x760 | false | 0",
        "subtitles | Burn In Subtitles | Apply | 620x760 | false | 2",
        "normalize | Normalize Volume | Normalize Audio | 600x720 | false | 0",
        "trim_audio | Trim Audio | Apply | 640x480 | false | 0",
        "bleep | Bleep Audio | Save Bleeped Copy | 640x560 | false | 0",
        "channels | Convert Audio Channels | Apply | 600x560 | false | 0",
        "visualizer | Audio Visualizer | Create Visualization | 620x720 | false | 0",
        "fade | Fade In and Out | Apply | 600x560 | false | 0",
        "bitrate | Change Bitrate | Apply | 600x500 | false | 0",
    };
    ASSERT_EQ(EDITOR_TABLE.size(), std::size(expected));
    for (std::size_t i = 0; i < EDITOR_TABLE.size(); ++i) {
        EXPECT_EQ(row_text(EDITOR_TABLE[i]), expected[i]);
        // Every editor has its catalogue row, and the other way round.
        EXPECT_TRUE(find_editor_action(EDITOR_TABLE[i].id)) << EDITOR_TABLE[i].id;
    }
    std::size_t editor_rows = 0;
    for (const auto& a : ACTION_CATALOGUE)
        if (a.open_editor()) {
            ++editor_rows;
            EXPECT_TRUE(find_editor_row(a.open_editor()->editor));
        }
    EXPECT_EQ(editor_rows, EDITOR_COUNT);
    EXPECT_FALSE(find_editor_row("Crop"));  // case matters
    EXPECT_FALSE(find_editor_action("Crop"));
}

TEST(OpenDialog, FiltersAndSelectionFollowTheCatalogueRow) {
    const auto crop = open_dialog_request(*find_editor_action("crop"), Language::English);
    EXPECT_EQ(crop.title, "Crop");  // the catalogue row's label
    EXPECT_FALSE(crop.multiple);
    EXPECT_EQ(crop.extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico"}));
    EXPECT_TRUE(open_dialog_request(*find_editor_action("merge_pdf"), Language::English).multiple);
    const auto compress = open_dialog_request(*find_editor_action("compress"), Language::English);
    EXPECT_TRUE(compress.multiple);
    ASSERT_EQ(compress.extensions.size(), 34u);
    EXPECT_EQ(compress.extensions[10], "mp4");
    EXPECT_EQ(compress.extensions[22], "mp3");
    EXPECT_EQ(compress.extensions[33], "pdf");

    const auto args = zenity_arguments(open_dialog_request(*find_editor_action("redact_pdf"), Language::English));
    EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--title=Redact", "--separator=\n",
                                              "--file-filter=Redact | *.pdf *.PDF"}));
    const OpenDialogRequest in_folder{"Subtitles", {"srt"}, false, "/home/u/My videos"};
    EXPECT_EQ(zenity_arguments(in_folder).back(), "--filename=/home/u/My videos/");
}

TEST(OpenDialog, TheAnswerIsOnePathALine) {
    using P = std::vector<std::filesystem::path>;
    EXPECT_EQ(dialog_paths("/a/b c.png\n/d|e.png\n"), (P{"/a/b c.png", "/d|e.png"}));
    EXPECT_EQ(dialog_paths("\n\n/x.pdf"), P{"/x.pdf"});
    EXPECT_EQ(dialog_paths(""), P{});
    // Mutated answers never yield an empty path.
    std::mt19937 rng(49);
    const std::string tokens[] = {"\n", "/", "|", "\r", std::string(1, '\0')};
    for (int i = 0; i < 3000; ++i)
        for (const auto& p : dialog_paths(test::mutate("/home/u/a.png\n/home/u/b.png\n", rng, tokens)))
            EXPECT_FALSE(p.empty());
}

TEST(FilesTaken, OneFileAllFilesOrTheVideoAndItsSubtitles) {
    using P = std::vector<std::filesystem::path>;
    EXPECT_EQ(files_taken(EditorTakes::FirstFile, {"a.png", "b.png"}), P{"a.png"});
    EXPECT_EQ(files_taken(EditorTakes::FirstFile, {}), P{""});
    EXPECT_EQ(files_taken(EditorTakes::AllFiles, {"a.pdf", "b.pdf"}), (P{"a.pdf", "b.pdf"}));
    EXPECT_EQ(files_taken(EditorTakes::VideoAndSubtitle, {"movie.srt", "movie.mp4"}), (P{"movie.mp4", "movie.srt"}));
    EXPECT_EQ(files_taken(EditorTakes::VideoAndSubtitle, {"movie.mp4", "talk.ASS"}), (P{"movie.mp4", "talk.ASS"}));
}

TEST(EditorMakers, OnlyTableIdsCanBeRegistered) {
    EXPECT_FALSE(register_editor("nope", {}));
    EXPECT_FALSE(editor_maker("fade"));
}

}  // namespace
}  // namespace zk
