// The crop video editor's model without a display: the rectangle refitted
// for ratios, presets and turns, typed sizes, and the `video_crop` edit.
#include <gtest/gtest.h>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/crop_video/crop_video_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

struct RefitCase {
    const char* name;
    float width, height;
    std::function<void(CropVideoChoice&, float, float)> intents;
    CanvasRect rect;
};

TEST(CropVideoChoice, RefitsForRatiosPresetsAndTurns) {
    const RefitCase cases[] = {
        {"16:9 on 4:3: a full-width band centred", 640, 480,
         [](CropVideoChoice& c, float w, float h) { c.choose_ratio(CropRatioPair{16, 9}, w, h); },
         {0, 60, 640, 420}},
        {"Free after a ratio: the whole picture", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_ratio(CropRatioPair{1, 1}, w, h);
             c.choose_ratio(std::nullopt, w, h);
         },
         {0, 0, 640, 480}},
        {"the portrait post on 1920x1080", 1920, 1080,
         [](CropVideoChoice& c, float w, float h) { c.choose_preset(1, w, h); }, {528, 0, 1392, 1080}},
        {"a 1080x1920 preset turned once locks to 1920:1080", 1080, 1920,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_preset(3, w, h);
             c.rotate_right(w, h);
         },
         {0, 656.25f, 1080, 1263.75f}},
        {"the same preset unturned fills the turned clip", 1080, 1920,
         [](CropVideoChoice& c, float w, float h) { c.choose_preset(3, w, h); }, {0, 0, 1080, 1920}},
        {"a turn without a preset keeps the rectangle", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_ratio(CropRatioPair{1, 1}, w, h);
             c.rotate_left(w, h);
         },
         {80, 0, 560, 480}},
        {"a turn either way without a preset keeps a dragged rectangle", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.rect = CanvasRect{10, 20, 110, 120};
             c.rotate_left(w, h);
             c.rotate_right(w, h);
             c.rotate_right(w, h);
         },
         {10, 20, 110, 120}},
        {"the same preset turned right twice and back left: 1920:1080 again", 1080, 1920,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_preset(3, w, h);
             for (int i = 0; i < 2; ++i) c.rotate_right(w, h);
             c.rotate_left(w, h);
         },
         {0, 656.25f, 1080, 1263.75f}},
        {"a preset past the list is ignored", 1920, 1080,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_preset(1, w, h);
             c.choose_preset(SOCIAL_PRESETS.size(), w, h);
         },
         {528, 0, 1392, 1080}},
        {"a width past the picture under 1:1: the largest square", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_ratio(CropRatioPair{1, 1}, w, h);
             c.typed_size(1000, 480, true, w, h);
         },
         {80, 0, 560, 480}},
        {"a typed height under 16:9 sets the width", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.choose_ratio(CropRatioPair{16, 9}, w, h);
             c.typed_size(640, 90, false, w, h);
         },
         {0, 60, 160, 150}},
        {"free typed sizes keep to the picture, moved in", 640, 480,
         [](CropVideoChoice& c, float w, float h) {
             c.rect = CanvasRect{501, 401, 600, 450};
             c.typed_size(300, 900, true, w, h);
         },
         {340, 0, 640, 480}},
    };
    for (const RefitCase& c : cases) {
        CropVideoChoice choice;
        choice.refit(c.width, c.height);
        c.intents(choice, c.width, c.height);
        ASSERT_TRUE(choice.rect) << c.name;
        EXPECT_EQ(*choice.rect, c.rect) << c.name;
    }
}

TEST(CropVideoChoice, ChoicesClearEachOtherAndTurnsComeRound) {
    CropVideoChoice c;
    c.choose_ratio(CropRatioPair{4, 3}, 640, 480);
    c.choose_preset(0, 640, 480);
    EXPECT_EQ(c.lock(), 1.0f);  // the preset wins; no ratio shows selected
    c.choose_ratio(CropRatioPair{9, 16}, 640, 480);
    EXPECT_FALSE(c.preset);
    EXPECT_FLOAT_EQ(*c.lock(), 9.0f / 16);
    for (int i = 0; i < 4; ++i) c.rotate_right(640, 480);
    EXPECT_EQ(c.turn, 0);
    c.rotate_left(640, 480);
    EXPECT_EQ(c.turn, 3);
    // An odd width shows the even one, never below 2.
    c.rect = CanvasRect{0, 0, 301, 1};
    EXPECT_EQ(c.shown_size(640, 480), std::pair(300u, 2u));
    c.choose_preset(7, 640, 480);  // 851 x 315
    EXPECT_EQ(c.result_size(), std::pair(850u, 314u));
}

// A preset index past the table or a ratio of nothing to nothing (from a
// stale record) locks nothing and names no result size.
TEST(CropVideoChoice, AnIndexPastThePresetsOrAZeroRatioLocksNothing) {
    CropVideoChoice c;
    c.preset = SOCIAL_PRESETS.size();
    EXPECT_FALSE(c.lock());
    EXPECT_FALSE(c.result_size());
    c.preset = SOCIAL_PRESETS.size() - 1;
    EXPECT_TRUE(c.lock());
    EXPECT_TRUE(c.result_size());
    c.preset.reset();
    c.ratio = CropRatioPair{4, 0};
    EXPECT_FALSE(c.lock());
    c.refit(640, 480);
    EXPECT_EQ(*c.rect, (CanvasRect{0, 0, 640, 480}));
}

class CropVideoModelTest : public ::testing::Test {
protected:
    test::FakeProbe probe;
    CropVideoModel model{std::move(probe.preview), "/clips/clip.mp4", ToolInventory{}};
    test::ModelContext ctx;
};

TEST_F(CropVideoModelTest, WholePictureOnceProbedThenTheEdit) {
    EXPECT_FALSE(model.ready());
    model.update();
    EXPECT_FALSE(model.choice().rect);
    // No rectangle yet, so no edit.
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())), (json{{"failed", ""}}));
    probe.answer(test::clip_facts(4.0, 25.0, 640, 480));
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.ready(); }));
    EXPECT_EQ(*model.choice().rect, (CanvasRect{0, 0, 640, 480}));

    model.choice().choose_ratio(CropRatioPair{16, 9}, 640, 480);
    model.choice().rotate_right(640, 480);
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())),
              (json{{"edit", "video_crop"},
                    {"area", {{"x", 0}, {"y", 60}, {"w", 640}, {"h", 360}}},
                    {"turn", 90},
                    {"size", nullptr}}));

    // The automatic apply: the portrait post, scaled to its exact size;
    // turned, the crop is the landscape 1350:1080.
    model.autoapply_prepare();
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())),
              (json{{"edit", "video_crop"},
                    {"area", {{"x", 20}, {"y", 0}, {"w", 600}, {"h", 480}}},
                    {"turn", 90},
                    {"size", {{"w", 1080}, {"h", 1350}}}}));
    // The preset holds with the turn: its ratio is inverted.
    EXPECT_FLOAT_EQ(*model.choice().lock(), 1350.0f / 1080);

    model.preview().seek_video(2.0);
    model.reset();
    EXPECT_EQ(model.preview().position(), 2.0);
    EXPECT_EQ(*model.choice().rect, (CanvasRect{0, 0, 640, 480}));
    EXPECT_EQ(model.choice().turn, 0);
    EXPECT_FALSE(model.choice().platform);
}

// The automatic apply's preset chosen while the probe still runs is laid
// out in the 16 x 9 stand-in: it is laid out again in the real picture when
// the probe answers, and no edit is made from the stand-in meanwhile.
TEST_F(CropVideoModelTest, APresetChosenBeforeTheProbeIsRefittedWhenItAnswers) {
    model.update();
    model.autoapply_prepare();
    ASSERT_TRUE(model.choice().rect);
    EXPECT_FALSE(model.ready());
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())), (json{{"failed", ""}}));
    probe.answer(test::clip_facts(4.0, 25.0, 1920, 1080));
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.ready(); }));
    // The largest 1080:1350 rectangle of the 1920 x 1080 picture, centred.
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())),
              (json{{"edit", "video_crop"},
                    {"area", {{"x", 528}, {"y", 0}, {"w", 864}, {"h", 1080}}},
                    {"turn", 0},
                    {"size", {{"w", 1080}, {"h", 1350}}}}));
    // A rectangle laid out in the real picture stays as it is.
    model.choice().rect = CanvasRect{10, 10, 100, 100};
    model.update();
    EXPECT_EQ(*model.choice().rect, (CanvasRect{10, 10, 100, 100}));
}

TEST_F(CropVideoModelTest, NoVideoStreamStaysUnready) {
    MediaFacts sound_only = test::clip_facts(3.0);
    sound_only.has_video = false;
    sound_only.size.reset();
    probe.answer(sound_only);
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    EXPECT_FALSE(model.ready());
    EXPECT_FALSE(model.choice().rect);
    // Reset and the automatic apply lay out a rectangle all the same; it
    // makes no edit ready without a picture to crop.
    model.reset();
    EXPECT_FALSE(model.ready());
    model.autoapply_prepare();
    EXPECT_FALSE(model.ready());
}

}  // namespace
}  // namespace zk
