// The resize editor's model without a display: scale chips, typed widths
// and heights and the `image_resize` edit they build, readiness.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui_picture_editors/editor_models.hpp"
#include "ui/editor/resize/resize_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// The poll hands the loaded picture to the model, which then starts at the picture's own width.
ResizeModel loaded_resize(std::uint32_t w, std::uint32_t h) {
    ResizeModel m(test::loaded_slot(w, h), "/photos/photo.png", {});
    m.poll(test::NO_REPAINT);
    return m;
}

// Chips, typed widths and typed heights all end up as a width. Height and percent stay null, so
// the edit never holds two competing sizes.
json resize_edit(std::uint32_t width) {
    return {{"edit", "image_resize"}, {"width", width}, {"height", nullptr}, {"percent", nullptr}};
}

struct ResizeCase {
    const char* name;
    std::uint32_t width, height;
    std::function<void(ResizeModel&)> intents;
    json edit;
    // False when the target equals the picture's own width, since there is nothing to resize.
    bool ready;
};

TEST(ResizeEditor, IntentsBuildTheirEdit) {
    // Halves round up and the result is held to 1..16384: 1001 at 50% is 500.5, so 501; 1 at 25%
    // is 0.25, raised to 1; 9000 at 200% is 18000, cut to 16384. A typed height is turned into a
    // width first: 1000 * 3000 / 2000 = 1500.
    const ResizeCase cases[] = {
        {"the first frame: the picture's own width", 3000, 2000, [](ResizeModel&) {}, resize_edit(3000), false},
        {"25%", 3000, 2000, [](ResizeModel& m) { m.choose_scale(25); }, resize_edit(750), true},
        {"50% of 1001 rounds up", 1001, 700, [](ResizeModel& m) { m.choose_scale(50); }, resize_edit(501), true},
        {"25% of 10 rounds up", 10, 10, [](ResizeModel& m) { m.choose_scale(25); }, resize_edit(3), true},
        {"25% of one pixel is one", 1, 40, [](ResizeModel& m) { m.choose_scale(25); }, resize_edit(1), false},
        {"200% past the largest side", 9000, 100, [](ResizeModel& m) { m.choose_scale(200); }, resize_edit(16384),
         true},
        {"100% is the picture again", 3000, 2000,
         [](ResizeModel& m) {
             m.choose_scale(50);
             // Scales are taken from the picture, not from the current target: after 50% this
             // gives 3000, not 1500.
             m.choose_scale(100);
         },
         resize_edit(3000), false},
        {"a typed height gives the width", 3000, 2000, [](ResizeModel& m) { m.typed_height(1000); },
         resize_edit(1500), true},
        {"a typed width", 3000, 2000, [](ResizeModel& m) { m.typed_width(1234); }, resize_edit(1234), true},
        {"widths keep to 1..16384", 3000, 2000, [](ResizeModel& m) { m.typed_width(0); }, resize_edit(1), true},
        {"a typed height past the largest side", 3000, 2000, [](ResizeModel& m) { m.typed_height(20000); },
         resize_edit(16384), true},
        {"reset", 3000, 2000,
         [](ResizeModel& m) {
             m.choose_scale(25);
             m.reset();
         },
         resize_edit(3000), false},
        {"the automatic apply: half, rounded up", 1001, 500, [](ResizeModel& m) { m.autoapply_prepare(); },
         resize_edit(501), true},
    };
    const test::ModelContext context;
    for (const ResizeCase& c : cases) {
        ResizeModel m = loaded_resize(c.width, c.height);
        c.intents(m);
        EXPECT_EQ(test::job_json(m.build_job(context.context())), c.edit) << c.name;
        EXPECT_EQ(m.ready(), c.ready) << c.name;
    }
}

TEST(ResizeEditor, TheHeightFollowsTheWidth) {
    ResizeModel m = loaded_resize(3000, 2000);
    m.choose_scale(25);
    // 750 * 2000 / 3000 = 500.
    EXPECT_EQ(m.shown_height(), 500u);
    EXPECT_EQ(m.scale_width(25), m.target_width());
    m.typed_width(1);
    // A width of 1 gives a height of 0.67, shown as 1.
    EXPECT_EQ(m.shown_height(), 1u);
}

TEST(ResizeEditor, BeforeThePictureLoads) {
    // The sender is kept so that the picture can arrive later in the test.
    test::PendingSlot pending = test::pending_slot();
    ResizeModel m(std::move(pending.slot), "/photos/photo.png", {});
    m.poll(test::NO_REPAINT);
    EXPECT_FALSE(m.ready());
    m.reset();
    // Zero stands for a width not known yet, and reset has no picture to take one from.
    EXPECT_EQ(m.target_width(), 0u);
    m.autoapply_prepare();
    // With no picture to halve, the width is still raised to the minimum of 1.
    EXPECT_EQ(m.target_width(), 1u);
    // The preview copy is 8 x 6, but the picture's full size is 800 x 600.
    pending.sender.send(PicturePreview{test::noise_picture(8, 6), 800, 600});
    m.poll(test::NO_REPAINT);
    // The width the automatic apply set before the picture came is kept.
    EXPECT_EQ(m.target_width(), 1u);
    // Ready, because the kept width of 1 differs from the picture's 800.
    EXPECT_TRUE(m.ready());
}

}  // namespace
}  // namespace zk
