// The crop editor's model without a display: intents and the `image_crop`
// edit each sequence builds, the preview's turn and mirrors, readiness.
#include <gtest/gtest.h>

#include <functional>

#include "codec/picture.hpp"
#include "tests/ui_picture_editors/editor_models.hpp"
#include "ui/editor/crop/crop_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

CropModel loaded_crop(std::uint32_t w, std::uint32_t h) {
    CropModel m(test::loaded_slot(w, h), "/photos/photo.jpg", {});
    m.poll(test::NO_REPAINT);
    return m;
}

json area(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

json crop_edit(json area, std::uint32_t turn = 0, bool flip_h = false, bool flip_v = false, json size = nullptr) {
    return {{"edit", "image_crop"}, {"area", area}, {"turn", turn}, {"flip_h", flip_h}, {"flip_v", flip_v},
            {"size", size}};
}

struct CropCase {
    const char* name;
    std::uint32_t width, height;
    std::function<void(CropModel&)> intents;
    json edit;
};

TEST(CropEditor, IntentsBuildTheirEdit) {
    const CropCase cases[] = {
        {"the whole picture", 4000, 3000, [](CropModel&) {}, crop_edit(area(0, 0, 4000, 3000))},
        {"16:9 on a portrait photo, centred", 3000, 4000,
         [](CropModel& m) { m.choose_aspect(CropRatio{16, 9}); }, crop_edit(area(0, 1156, 3000, 1688))},
        {"the portrait post, resized exactly", 3000, 4000, [](CropModel& m) { m.choose_preset(1); },
         crop_edit(area(0, 125, 3000, 3750), 0, false, false, {{"w", 1080}, {"h", 1350}})},
        {"turned right: the turned picture whole", 4000, 3000, [](CropModel& m) { m.rotate_right(); },
         crop_edit(area(0, 0, 3000, 4000), 90)},
        {"turned left, 4:3 in the turned space", 4000, 3000,
         [](CropModel& m) {
             m.rotate_left();
             m.choose_aspect(CropRatio{4, 3});
         },
         crop_edit(area(0, 875, 3000, 2250), 270)},
        {"turned and mirrored both ways", 4000, 3000,
         [](CropModel& m) {
             m.rotate_right();
             m.flip_horizontally();
             m.flip_vertically();
             m.choose_aspect(CropRatio{1, 1});
         },
         crop_edit(area(0, 500, 3000, 3000), 90, true, true)},
        {"four left turns come back", 4000, 3000,
         [](CropModel& m) {
             for (int i = 0; i < 4; ++i) m.rotate_left();
         },
         crop_edit(area(0, 0, 4000, 3000))},
        {"a mirror twice is no mirror", 800, 600,
         [](CropModel& m) {
             m.flip_horizontally();
             m.flip_horizontally();
         },
         crop_edit(area(0, 0, 800, 600))},
        {"a typed size past the picture keeps to it", 4000, 3000,
         [](CropModel& m) { m.typed_size(5000, 100, true); }, crop_edit(area(0, 0, 4000, 100))},
        {"a typed height past the picture keeps to it", 4000, 3000,
         [](CropModel& m) { m.typed_size(10, 9000, false); }, crop_edit(area(0, 0, 10, 3000))},
        {"1:1, width 500 at the old corner", 4000, 3000,
         [](CropModel& m) {
             m.choose_aspect(CropRatio{1, 1});
             m.typed_size(500, 3000, true);
         },
         crop_edit(area(500, 0, 500, 500))},
        {"1:1, width 500 near the far corner moves back inside", 4000, 3000,
         [](CropModel& m) {
             m.choose_aspect(CropRatio{1, 1});
             m.crop_rect() = {3800, 2800, 3900, 2900};
             m.typed_size(500, 100, true);
         },
         crop_edit(area(3500, 2500, 500, 500))},
        {"1:1, a width past the picture is scaled to fit", 4000, 3000,
         [](CropModel& m) {
             m.choose_aspect(CropRatio{1, 1});
             m.typed_size(9000, 3000, true);
         },
         crop_edit(area(500, 0, 3000, 3000))},
        {"16:9, a typed height gives the width", 4000, 3000,
         [](CropModel& m) {
             m.choose_aspect(CropRatio{16, 9});
             m.typed_size(4000, 900, false);
         },
         crop_edit(area(0, 375, 1600, 900))},
        {"custom 3:2 on a square picture", 1000, 1000, [](CropModel& m) { m.choose_aspect(CropCustom{}); },
         crop_edit(area(0, 167, 1000, 667))},
        {"custom 1:2 typed", 1000, 1000,
         [](CropModel& m) {
             m.choose_aspect(CropCustom{});
             m.set_custom_ratio(1, 2);
         },
         crop_edit(area(250, 0, 500, 1000))},
        {"Original keeps the picture's own shape", 4000, 3000,
         [](CropModel& m) { m.choose_aspect(CropOriginal{}); }, crop_edit(area(0, 0, 4000, 3000))},
        {"Free after a preset is the whole picture, no resize", 3000, 4000,
         [](CropModel& m) {
             m.choose_preset(4);
             m.choose_aspect(CropFree{});
         },
         crop_edit(area(0, 0, 3000, 4000))},
        {"reset after turning, mirroring and a preset", 4000, 3000,
         [](CropModel& m) {
             m.rotate_right();
             m.flip_vertically();
             m.choose_preset(3);
             m.reset();
         },
         crop_edit(area(0, 0, 4000, 3000))},
        {"the automatic apply's portrait post", 4000, 3000, [](CropModel& m) { m.autoapply_prepare(); },
         crop_edit(area(800, 0, 2400, 3000), 0, false, false, {{"w", 1080}, {"h", 1350}})},
        {"the automatic apply keeps a chosen platform", 4000, 3000,
         [](CropModel& m) {
             m.choose_preset(4);
             m.autoapply_prepare();
         },
         crop_edit(area(0, 375, 4000, 2250), 0, false, false, {{"w", 1280}, {"h", 720}})},
        {"a preset past the list is ignored", 4000, 3000,
         [](CropModel& m) {
             m.choose_preset(1);
             m.choose_preset(SOCIAL_PRESETS.size());
         },
         crop_edit(area(800, 0, 2400, 3000), 0, false, false, {{"w", 1080}, {"h", 1350}})},
    };
    const test::ModelContext context;
    for (const CropCase& c : cases) {
        CropModel m = loaded_crop(c.width, c.height);
        c.intents(m);
        EXPECT_EQ(test::job_json(m.build_job(context.context())), c.edit) << c.name;
    }
}

TEST(CropEditor, SixteenByNineOnAPortraitPhotoIsExact) {
    CropModel m = loaded_crop(3000, 4000);
    m.choose_aspect(CropRatio{16, 9});
    EXPECT_FLOAT_EQ(m.crop_rect().width(), 3000);
    EXPECT_FLOAT_EQ(m.crop_rect().height(), 1687.5f);
    EXPECT_FLOAT_EQ(m.crop_rect().top, 1156.25f);
    EXPECT_EQ(m.pixel_rect().h, 1688u);
}

TEST(CropEditor, ChipsAndPresetsSetThePlatform) {
    CropModel m = loaded_crop(3000, 4000);
    m.choose_preset(1);
    EXPECT_EQ(m.platform(), SocialPlatform::Instagram);
    EXPECT_EQ(m.aspect(), CropAspect(CropPreset{1}));
    m.choose_aspect(CropFree{});
    EXPECT_EQ(m.platform(), std::nullopt);
    EXPECT_EQ(m.crop_rect(), (CanvasRect{0, 0, 3000, 4000}));
    m.rotate_right();
    EXPECT_EQ(m.working_width(), 4000);
    EXPECT_EQ(m.working_height(), 3000);
    m.reset();
    EXPECT_EQ(m.turn(), 0);
    EXPECT_FALSE(m.flip_h() || m.flip_v());
    EXPECT_EQ(m.working_width(), 3000);
}

TEST(CropEditor, NothingIsReadyOrBuiltBeforeThePictureLoads) {
    test::PendingSlot pending = test::pending_slot();
    CropModel m(std::move(pending.slot), "/photos/photo.jpg", {});
    m.poll(test::NO_REPAINT);
    EXPECT_FALSE(m.ready());
    const test::ModelContext context;
    const BuiltJob job = m.build_job(context.context());
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), "");
    m.reset();
    m.rotate_right();
    EXPECT_EQ(m.working_width(), 0);

    pending.sender.send(PicturePreview{test::noise_picture(8, 6), 800, 600});
    m.poll(test::NO_REPAINT);
    EXPECT_TRUE(m.ready());
    // The turn made while loading holds: the working size comes turned.
    EXPECT_EQ(m.working_width(), 600);
    EXPECT_EQ(m.working_height(), 800);
}

TEST(CropEditor, APictureThatFailsIsNeverReady) {
    auto [sender, receiver] = make_channel<PictureAnswer>();
    sender.send(std::unexpected(std::string("not a picture")));
    CropModel m(PictureSlot::waiting_for(std::move(receiver)), "/photos/photo.jpg", {});
    m.poll(test::NO_REPAINT);
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(picture_message(m.picture(), Language::English), "Can't open this file\nnot a picture");
}

// The preview turns and mirrors as the edit does: turn, then left-right,
// then top-bottom.
TEST(CropEditor, ThePreviewIsTurnedAndMirroredAsTheEdit) {
    const Picture source = test::noise_picture(3, 2);
    CropModel m(test::loaded_slot(source.clone(), 3, 2), "/photos/photo.jpg", {});
    m.poll(test::NO_REPAINT);
    EXPECT_TRUE(test::same_pixels(m.turned_preview(), source));
    m.rotate_right();
    const Picture turned = m.turned_preview();
    ASSERT_EQ(turned.width, 2u);
    ASSERT_EQ(turned.height, 3u);
    EXPECT_TRUE(test::same_pixels(turned, rotate_clockwise(source)));
    EXPECT_TRUE(m.preview_stale);
    m.flip_horizontally();
    const Picture mirrored = m.turned_preview();
    // After a right turn, the top-left pixel is the source's bottom-left;
    // mirrored, the top-right one is.
    EXPECT_EQ(test::pixel(mirrored, 1, 0), test::pixel(source, 0, 1));
    EXPECT_EQ(test::pixel(mirrored, 0, 0), test::pixel(source, 0, 0));
}

}  // namespace
}  // namespace zk
