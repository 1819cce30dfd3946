// The background editor's model: fractions into pixels at several sizes,
// the saved edit, the one-at-a-time preview worker and the picture choice.
#include <gtest/gtest.h>

#include <thread>

#include "codec/codec.hpp"
#include "tests/ui_marks_editors/fixtures.hpp"
#include "ui/editor/background/background_editor.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BackgroundPixels, FractionsOfTheLongerSideRoundHalfAway) {
    struct Case {
        float fraction;
        std::uint32_t side, pixels;
    } cases[] = {
        {0.08f, 1000, 80}, {0.08f, 720, 58},  {0.02f, 720, 14}, {0.0125f, 1000, 13},  // 12.5 rounds up
        {0.4f, 4000, 1600}, {0.15f, 333, 50}, {0.0f, 5000, 0},  {-0.1f, 1000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fraction_pixels(c.fraction, c.side), c.pixels) << c.fraction << " " << c.side;
}

TEST(BackgroundPixels, ThePreviewSpecShrinksWithTheWorkingCopy) {
    BackgroundValues v;
    v.padding = 0.1f;
    v.corners = 0.05f;
    v.shadow = 0.02f;
    v.ratio = std::pair{9u, 16u};
    // The same values are used at both sizes, so the preview keeps the proportions of the saved
    // picture: 0.1 is 300 of 3000 and 72 of 720. The ratio is not a length and isn't scaled.
    const FrameDesign full = frame_spec_for(v, 3000, nullptr);
    const FrameDesign preview = frame_spec_for(v, 720, nullptr);
    EXPECT_EQ(full.padding, 300u);
    EXPECT_EQ(preview.padding, 72u);
    EXPECT_EQ(full.corners, 150u);
    EXPECT_EQ(preview.corners, 36u);
    EXPECT_EQ(preview.shadow, 14u);
    ASSERT_TRUE(preview.has_ratio);
    EXPECT_FLOAT_EQ(preview.ratio, 9.0f / 16.0f);
    // The image fill without a picture is white.
    v.fill = BackgroundFill::Image;
    const FrameDesign white = frame_spec_for(v, 720, nullptr);
    const auto* color = std::get_if<FrameBackground::Color>(&white.background.fill);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->color, (RgbaColor{255, 255, 255, 255}));
}

TEST(BackgroundEdit, TheSavedFieldsFollowTheFill) {
    BackgroundValues v;
    v.gradient = 3;
    ImageFrame e = image_frame_for(v, std::nullopt);
    // The editor counts gradients from 0 and the saved edit from 1, so index 3 is saved as 4.
    EXPECT_EQ(e.gradient, 4u);
    EXPECT_FALSE(e.color);
    EXPECT_FALSE(e.image);
    EXPECT_FALSE(e.ratio);  // "Auto"
    // Lengths are saved as percentages: the default padding of 0.08 becomes 8.
    EXPECT_FLOAT_EQ(e.padding, 8);
    EXPECT_FLOAT_EQ(e.blur, 3);

    v.fill = BackgroundFill::Color;
    v.color = {0x3E, 0x63, 0xD6, 255};
    v.ratio = std::pair{9u, 16u};
    // A picture path is passed in although the fill is a colour. The fill decides which field is
    // written, so the path must not reach the edit.
    e = image_frame_for(v, fs::path("/p/back.png"));
    EXPECT_EQ(e.color, "#3E63D6");
    EXPECT_FALSE(e.gradient);
    EXPECT_FALSE(e.image);
    EXPECT_EQ(e.ratio, "9:16");

    v.fill = BackgroundFill::Image;
    e = image_frame_for(v, std::nullopt);
    // An image fill without a picture is saved as white, the same as the preview shows.
    EXPECT_EQ(e.color, "#ffffff");
    e = image_frame_for(v, fs::path("/p/back.png"));
    EXPECT_EQ(e.image, fs::path("/p/back.png"));
    EXPECT_FALSE(e.color);

    // A custom colour and then a gradient saves only the gradient.
    v.fill = BackgroundFill::Color;
    v.fill = BackgroundFill::Gradient;
    v.gradient = 0;
    e = image_frame_for(v, std::nullopt);
    EXPECT_EQ(e.gradient, 1u);
    EXPECT_FALSE(e.color);
}

// Three stops are spread evenly at 0, 0.5 and 1, so 0.25 lies halfway between the first two and
// gives (100, 50, 0). Positions outside 0 to 1 take the nearest end colour.
TEST(BackgroundEdit, GradientSwatchesInterpolateBetweenStops) {
    const std::vector<RgbaColor> stops{{0, 0, 0, 255}, {200, 100, 0, 255}, {200, 200, 200, 255}};
    EXPECT_EQ(gradient_color_at(stops, -1), (Color{0, 0, 0, 255}));
    EXPECT_EQ(gradient_color_at(stops, 0.25f), (Color{100, 50, 0, 255}));
    EXPECT_EQ(gradient_color_at(stops, 0.75f), (Color{200, 150, 100, 255}));
    EXPECT_EQ(gradient_color_at(stops, 2), (Color{200, 200, 200, 255}));
}

struct Background : test::EditorTest {
    // Frames until no worker runs and nothing changed; at most `limit`.
    static std::optional<Picture> settle(BackgroundEditor& editor) {
        std::optional<Picture> last;
        // At least 1 ms passes per round, so a worker that hangs ends the wait after some seconds
        // instead of blocking the test run.
        for (int i = 0; i < 5000; ++i) {
            // The step comes before the check because one step can both collect a finished preview
            // and start the next worker. Stopping on a check made first could miss the last
            // result.
            if (auto p = editor.step({})) last = std::move(p);
            // A frame that leaves no worker running had nothing left to draw.
            if (!editor.preview_running()) return last;
            std::this_thread::sleep_for(1ms);
        }
        return last;
    }
};

TEST_F(Background, ABurstOfChangesEndsOnTheLastValuesWithOneWorkerAtATime) {
    BackgroundEditor editor(dir / "photo.png", test::loaded_slot(2000, 1000));
    EXPECT_FALSE(editor.step({}));  // the first frame starts the first preview
    ASSERT_TRUE(editor.preview_running());
    ASSERT_TRUE(editor.working_copy());
    // The working copy is scaled so that its longer side is 720: 2000 x 1000 becomes 720 x 360.
    EXPECT_EQ(editor.working_copy()->width, 720u);
    EXPECT_EQ(editor.working_copy()->height, 360u);
    // A slider dragged quickly while that worker runs: at most one more worker.
    for (int i = 1; i <= 20; ++i) {
        editor.edit_values().padding = 0.01f * float(i);
        // Pictures returned here can be dropped. The last values are set just before the final
        // step, so their preview can't have started earlier and is left for settle to collect.
        editor.step({});
    }
    auto last = settle(editor);
    ASSERT_TRUE(last);
    // One worker for the first frame and at most one for each of the 20 changes. The exact number
    // depends on how fast the workers finish.
    EXPECT_LE(editor.previews_started(), 21u);
    const std::uint32_t started = editor.previews_started();
    // The preview on screen is the frame of the final values.
    auto expected = draw_frame(*editor.working_copy(), frame_spec_for(editor.values(), 720, nullptr));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(test::same_pixels(*last, *expected));
    // The last padding is 0.2, and 0.2 x 720 = 144 is added on both sides.
    EXPECT_EQ(last->width, 720u + 2 * 144u);
    // No change, no worker.
    for (int i = 0; i < 5; ++i) editor.step({});
    EXPECT_EQ(editor.previews_started(), started);
}

TEST_F(Background, TheBurstCostsOneExtraPreview) {
    BackgroundEditor editor(dir / "photo.png", test::loaded_slot(800, 600));
    editor.step({});
    ASSERT_TRUE(editor.preview_running());
    // While the first worker runs, nothing but the dirty flag changes.
    for (int i = 1; i <= 10; ++i) editor.edit_values().shadow = 0.005f * float(i);
    EXPECT_EQ(editor.previews_started(), 1u);
    settle(editor);
    // The ten changes share one flag, so they cost a single preview, drawn with the last values.
    EXPECT_EQ(editor.previews_started(), 2u);
}

TEST_F(Background, PixelReadoutsFollowTheFullPicture) {
    BackgroundEditor unloaded(dir / "photo.png", PictureSlot{});
    // Before a picture is loaded, 1000 stands in for the longer side, so the readouts still have a
    // number to show.
    EXPECT_EQ(unloaded.longer_side(), 1000u);
    BackgroundEditor editor(dir / "photo.png", test::loaded_slot(3000, 1200));
    EXPECT_EQ(editor.longer_side(), 3000u);
    // Measured on the full picture, not the 720 working copy: 0.08 x 3000 = 240, the padding the
    // saved file will get.
    EXPECT_EQ(fraction_pixels(editor.values().padding, editor.longer_side()), 240u);
}

TEST_F(Background, AChosenPictureBecomesTheFillAndResetDropsIt) {
    const fs::path back = dir / "back.png";
    ASSERT_TRUE(encode_image(test::noise_picture(100, 50), back, ImageFormat::Png, 90));
    test::write_text(dir / "broken.png", "not a picture");
    BackgroundEditor editor(dir / "photo.png", test::loaded_slot(400, 300));

    // A picture that can't be read or doesn't exist must leave the fill as it was, or the editor
    // would switch to an image fill without an image.
    EXPECT_FALSE(editor.use_background_picture(dir / "broken.png"));
    EXPECT_FALSE(editor.use_background_picture(dir / "missing.png"));
    EXPECT_EQ(editor.values().fill, BackgroundFill::Gradient);
    EXPECT_FALSE(editor.has_background_picture());

    ASSERT_TRUE(editor.use_background_picture(back));
    EXPECT_EQ(editor.values().fill, BackgroundFill::Image);
    ASSERT_TRUE(editor.has_background_picture());
    auto job = editor.build_job(context());
    ASSERT_TRUE(job) << job.error();
    const auto& frame = std::get<ImageFrame>(dynamic_cast<EditJob&>(**job).edit());
    EXPECT_EQ(frame.image, back);

    editor.edit_values().padding = 0.3f;
    // Reset goes back to the first gradient and the default padding, and also lets go of the
    // chosen picture, so it can't come back with a later image fill.
    editor.reset();
    EXPECT_EQ(editor.values().fill, BackgroundFill::Gradient);
    EXPECT_EQ(editor.values().gradient, 0u);
    EXPECT_FLOAT_EQ(editor.values().padding, 0.08f);
    EXPECT_FALSE(editor.has_background_picture());
}

TEST_F(Background, AFailedPictureLeavesItNotReady) {
    BackgroundEditor editor(dir / "photo.png", test::failed_slot("bad header"));
    EXPECT_FALSE(editor.step({}));
    EXPECT_FALSE(editor.ready());
    EXPECT_FALSE(editor.preview_running());
    EXPECT_EQ(picture_message(editor.picture(), Language::English), "Can't open this file\nbad header");
    auto job = editor.build_job(context());
    ASSERT_FALSE(job);
    // The job is refused with an empty text; the reason for the user comes from the picture
    // message above.
    EXPECT_EQ(job.error(), "");
}

}  // namespace
}  // namespace zk
