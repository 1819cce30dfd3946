// The collage editor's model: start values, the preview canvas, the saved
// edit in the chosen order, redrawing only after a change, and the name of
// the saved file.
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "tests/ui_marks_editors/fixtures.hpp"
#include "ui/editor/collage/collage_editor.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// The start value is not held to the limit: with 0 or 1 pictures the columns start at 2 while the
// limit is 1. From the table, up to four pictures start at 2 columns and five start at 3, and the
// limit is the number of pictures but at least 1.
TEST(CollageValuesTest, ColumnsStartAtTwoOrThreeAndNeverPassThePictures) {
    struct Case {
        std::size_t count;
        std::uint32_t columns, limit;
    } cases[] = {{0, 2, 1}, {1, 2, 1}, {2, 2, 2}, {4, 2, 4}, {5, 3, 5}, {9, 3, 9}};
    for (const Case& c : cases) {
        const CollageValues v = collage_start_values(c.count);
        EXPECT_EQ(v.columns, c.columns) << c.count;
        EXPECT_EQ(collage_column_limit(c.count), c.limit) << c.count;
        EXPECT_EQ(v.order.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(v.order[i], i);
    }
}

// Height follows from the ratio at a width of 720: 4:5 gives 720 * 5 / 4 = 900. Spacing and
// corners are given in pixels of the saved width, so they shrink by 720 / width: 120 at 1080 wide
// becomes 80.
TEST(CollageValuesTest, ThePreviewCanvasIs720WideWithScaledSpacing) {
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> ratio;
        std::uint32_t width, spacing, corners;
        std::uint32_t height, preview_spacing, preview_corners;
    } cases[] = {
        {{1, 1}, 2048, 16, 0, 720, 6, 0},      // 5.625 rounds to 6
        {{9, 16}, 1080, 120, 30, 1280, 80, 20},
        {{4, 5}, 4096, 120, 120, 900, 21, 21},  // 21.09
        {{3, 2}, 1600, 10, 5, 480, 5, 2},       // 4.5 rounds away to 5, 2.25 to 2
        {{16, 9}, 3000, 0, 0, 405, 0, 0},
    };
    for (const Case& c : cases) {
        CollageValues v = collage_start_values(3);
        v.ratio = c.ratio;
        v.width = c.width;
        v.spacing = c.spacing;
        v.corners = c.corners;
        v.layout = CollageStyle::Featured;
        // Three different channel values, so that a swapped channel would show.
        v.background = {0x11, 0x22, 0x33, 255};
        const CollageDesign design = collage_preview_design(v);
        EXPECT_EQ(design.width, 720u);
        EXPECT_EQ(design.height, c.height) << c.ratio.first << ":" << c.ratio.second;
        EXPECT_EQ(design.spacing, c.preview_spacing) << c.width;
        EXPECT_EQ(design.corners, c.preview_corners) << c.width;
        EXPECT_EQ(design.layout, CollageDesign::Layout::Featured);
        EXPECT_EQ(design.background, (RgbaColor{0x11, 0x22, 0x33, 255}));
    }
}

TEST(CollageValuesTest, TheEditCarriesEveryValue) {
    const std::pair<CollageStyle, const char*> layouts[] = {{CollageStyle::Grid, "grid"},
                                                            {CollageStyle::Row, "row"},
                                                            {CollageStyle::Column, "column"},
                                                            {CollageStyle::Featured, "featured"}};
    for (const auto& [style, word] : layouts) {
        // Five pictures start at 3 columns, which is where the 3 in the expected JSON comes from.
        CollageValues v = collage_start_values(5);
        v.layout = style;
        v.ratio = {4, 5};
        v.width = 1600;
        v.spacing = 40;
        v.corners = 12;
        v.whole = true;
        // 0x0C checks that a small channel keeps its leading zero in "#AB0CEF". The alpha has no
        // place in that text.
        v.background = {0xAB, 0x0C, 0xEF, 255};
        const ImageCollage e = image_collage_for(v);
        const nlohmann::json expected = {{"edit", "image_collage"}, {"layout", word},  {"columns", 3},
                                         {"ratio", "4:5"},          {"width", 1600},   {"whole", true},
                                         {"spacing", 40},           {"corners", 12},   {"background", "#AB0CEF"}};
        // The columns stay in the edit whatever the layout.
        auto read = edit_from_json(expected);
        ASSERT_TRUE(read) << read.error();
        // The expected edit is read from JSON, so this ties the words and field names of the saved
        // form to the values set above, not just one struct to another.
        EXPECT_EQ(Edit{e}, *read) << word;
    }
}

// Four PNG files of different widths, 120 to 180, written anew for each test. The base SetUp()
// runs first because it points the state directory into the temporary one.
struct Collage : test::EditorTest {
    std::vector<fs::path> inputs;
    void SetUp() override {
        test::EditorTest::SetUp();
        const char* names[] = {"a.png", "b.png", "c.png", "d.png"};
        for (unsigned i = 0; i < 4; ++i) {
            inputs.push_back(dir / names[i]);
            ASSERT_TRUE(encode_image(test::noise_picture(120 + 20 * i, 90, 4, i), inputs.back(), ImageFormat::Png, 90));
        }
    }
    // An editor whose loader already sent the small copies.
    CollageEditor loaded_editor() {
        // The answer is sent before the editor exists, so the first step() finds it waiting. The
        // sender ends with this function, and the answer already sent can still be received.
        auto [sender, receiver] = make_channel<CollageAnswer>();
        sender.send(read_collage_pictures(inputs, {}));
        return CollageEditor(inputs, std::move(receiver));
    }
};

// Four changes lead to four drawings: the pictures' arrival, the ratio, the swap and the reset.
// The steps in between must return nothing.
TEST_F(Collage, ThePreviewIsDrawnOnlyAfterAChange) {
    CollageEditor editor = loaded_editor();
    auto first = editor.step({});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 720u);
    EXPECT_EQ(first->height, 720u);
    EXPECT_FALSE(editor.step({}));
    EXPECT_FALSE(editor.step({}));
    EXPECT_EQ(editor.previews_drawn(), 1u);

    // The value is written straight through the reference, with no call that announces a change,
    // and step() still has to notice it.
    editor.edit_values().ratio = {9, 16};
    auto story = editor.step({});
    ASSERT_TRUE(story);
    EXPECT_EQ(story->height, 1280u);
    EXPECT_FALSE(editor.step({}));
    editor.swap_places(0, 1);
    EXPECT_TRUE(editor.step({}));
    editor.swap_places(3, 4);  // out of range: nothing to redraw
    EXPECT_FALSE(editor.step({}));
    // Both the ratio and the order differ from the start here, so the reset is a real change and
    // costs the fourth drawing.
    editor.reset();
    EXPECT_TRUE(editor.step({}));
    EXPECT_EQ(editor.previews_drawn(), 4u);
    EXPECT_EQ(editor.values(), collage_start_values(4));
}

TEST_F(Collage, LoadingAndFailureKeepItNotReady) {
    auto [sender, receiver] = make_channel<CollageAnswer>();
    CollageEditor editor(inputs, std::move(receiver));
    int repaints = 0;
    // While loading, step() draws nothing but asks once to be called again in 50 ms. The sum
    // counts just the requests with that delay.
    EXPECT_FALSE(editor.step([&](std::uint32_t ms) { repaints += ms == 50; }));
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(editor.ready());
    auto job = editor.build_job(context());
    ASSERT_FALSE(job);
    // Still loading is no error to show, so the job is refused with an empty message.
    EXPECT_EQ(job.error(), "");
    sender.send(std::unexpected(std::string("a.png: not a picture")));
    // A failure yields no preview either; this step moves the state from loading to failed and
    // keeps the loader's message.
    EXPECT_FALSE(editor.step({}));
    ASSERT_TRUE(std::holds_alternative<CollageEditor::Failed>(editor.pictures()));
    EXPECT_EQ(std::get<CollageEditor::Failed>(editor.pictures()).message, "a.png: not a picture");
    EXPECT_FALSE(editor.ready());

    // A loader that goes without an answer leaves it loading.
    auto [gone, closed] = make_channel<CollageAnswer>();
    CollageEditor waiting(inputs, std::move(closed));
    gone.close();
    EXPECT_FALSE(waiting.step({}));
    EXPECT_TRUE(std::holds_alternative<CollageEditor::Loading>(waiting.pictures()));
}

TEST_F(Collage, TheOrderNamesTheSavedFile) {
    CollageEditor editor = loaded_editor();
    // The pictures must be taken in first, since an editor that is not ready refuses to build a
    // job.
    editor.step({});
    // "▲" on the last row, three times: d comes first.
    for (std::size_t i = 3; i > 0; --i) editor.swap_places(i, i - 1);
    const std::vector<fs::path> order{inputs[3], inputs[0], inputs[1], inputs[2]};
    EXPECT_EQ(editor.ordered_paths(), order);
    // The ratio is still 1:1, so a width of 1080 makes the 1080 x 1080 file checked at the end.
    editor.edit_values().width = 1080;
    editor.edit_values().layout = CollageStyle::Row;
    auto job = editor.build_job(context());
    ASSERT_TRUE(job) << job.error();
    // A cast to a reference throws if the job is of another type, so the test cannot go on with a
    // wrong one.
    auto& edit_job = dynamic_cast<EditJob&>(**job);
    EXPECT_EQ(edit_job.inputs(), order);
    const auto& edit = std::get<ImageCollage>(edit_job.edit());
    // Four pictures start at 2 columns, and the number stays in the edit although a row has no use
    // for it.
    EXPECT_EQ(edit.columns, 2u);
    EXPECT_EQ(edit.layout, CollageLayout::Row);
    const CancelFlag cancel{false};
    auto made = edit_job.run(cancel, [](const Progress&) {});
    ASSERT_TRUE(made) << made.error().message();
    // The name comes from the first picture in the chosen order, d, and not from the first input.
    // The result is a JPEG although the inputs are PNG files.
    EXPECT_EQ(made->filename(), "d (collage).jpg");
    auto size = read_picture_size(*made);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1080u);
    EXPECT_EQ(size->height, 1080u);
}

}  // namespace
}  // namespace zk
