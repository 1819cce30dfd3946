// The redact editor's model without a display: areas, style and colour and
// the `image_redact` edit they build, the opaque cover, the blur's note in
// every language, the preview's boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "codec/codec.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/ui_picture_editors/editor_models.hpp"
#include "ui/editor/redact/redact_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// The slot already holds its picture, but the model takes it in only when polled, so the poll has
// to come before a test asks for readiness or a job.
RedactModel loaded_redact(std::uint32_t w, std::uint32_t h) {
    RedactModel m(test::loaded_slot(w, h), "/photos/photo.png", {});
    m.poll(test::NO_REPAINT);
    return m;
}

// Areas and outlines are two lists matched by index, so both get one entry before areas_changed()
// tells the model. A push to one list alone would pair later boxes with the wrong outline.
void add(RedactModel& m, CanvasRect box, AreaOutline outline = {}) {
    // The local list is not written back: its members refer to the model's own lists, which is
    // also why tests can set the selection through area_list().
    AreaList list = m.area_list();
    list.areas.push_back(box);
    list.outlines.push_back(std::move(outline));
    m.areas_changed();
}

// An area as the edit stores it: origin and size in whole picture pixels, where CanvasRect has
// four edges. The box (600, 400, 1200, 1000) thus becomes x 600, y 400, w 600, h 600. Points stay
// empty except for a freehand outline.
json shaped(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const char* outline = "rect",
            json points = json::array()) {
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"outline", outline}, {"points", points}};
}

// The defaults describe an untouched model, Solid in opaque black. The colour is written as
// lowercase #rrggbbaa.
json redact_edit(json areas, bool blur = false, const char* color = "#000000ff") {
    return {{"edit", "image_redact"}, {"areas", areas}, {"blur", blur}, {"color", color}};
}

struct RedactCase {
    const char* name;
    std::function<void(RedactModel&)> intents;
    json edit;
};

TEST(RedactEditor, IntentsBuildTheirEdit) {
    const RedactCase cases[] = {
        {"one box with the default colour", [](RedactModel& m) { add(m, {600, 400, 1200, 1000}); },
         redact_edit(json::array({shaped(600, 400, 600, 600)}))},
        {"boxes rounded half away, never empty or before the edge",
         [](RedactModel& m) {
             // Left 10.5 rounds up to 11 and top 20.49 down to 20. The sides, 0.5 wide and 0.01
             // high, come out as one pixel each.
             add(m, {10.5f, 20.49f, 11.0f, 20.5f});
             // The origin is raised to 0 but the size still comes from the drawn edges: 7 - (-3)
             // and 9 - (-1) give 10 x 10, so the area ends at 10 and not at 7 and 9.
             add(m, {-3, -1, 7, 9}, {OutlineKind::Ellipse, {}});
         },
         redact_edit(json::array({shaped(11, 20, 1, 1), shaped(0, 0, 10, 10, "ellipse")}))},
        {"a freehand outline keeps its points",
         [](RedactModel& m) { add(m, {100, 100, 300, 200}, {OutlineKind::Free, {{0, 0}, {1, 0}, {0.5f, 1}}}); },
         redact_edit(json::array({shaped(100, 100, 200, 100, "free", {{0.0, 0.0}, {1.0, 0.0}, {0.5, 1.0}})}))},
        {"blurred areas",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             // True is Blur and false is Solid. The edit carries the colour under Blur too, here
             // the default black.
             m.choose_style(true);
         },
         redact_edit(json::array({shaped(0, 0, 50, 50)}), true)},
        {"a swatch colour", 
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             m.choose_color({0xef, 0x44, 0x44, 255});
         },
         redact_edit(json::array({shaped(0, 0, 50, 50)}), false, "#ef4444ff")},
        {"a translucent colour is made opaque",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             // The picker's colour is premultiplied, so each channel is divided by the alpha: 0x40
             // * 255 / 128 = 127.5 gives 0x80, and 0x20 gives 63.75, so 0x40.
             m.choose_color({0x40, 0x00, 0x20, 128});
         },
         redact_edit(json::array({shaped(0, 0, 50, 50)}), false, "#800040ff")},
        {"a colour without any alpha is black",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             // With alpha 0 there is nothing to divide by and no hue to recover, so the result is
             // the default opaque black.
             m.choose_color({0, 0, 0, 0});
         },
         redact_edit(json::array({shaped(0, 0, 50, 50)}))},
        {"back to Solid keeps the colour",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             m.choose_color({0xff, 0xff, 0xff, 255});
             // Style and colour are separate state: passing through Blur must not reset the white
             // picked before it.
             m.choose_style(true);
             m.choose_style(false);
         },
         redact_edit(json::array({shaped(0, 0, 50, 50)}), false, "#ffffffff")},
        {"Remove takes the selected area",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             add(m, {60, 60, 70, 70});
             m.area_list().selection = 0;
             m.remove_selected();
         },
         redact_edit(json::array({shaped(60, 60, 10, 10)}))},
        {"Remove takes the selected area's outline with it",
         [](RedactModel& m) {
             add(m, {0, 0, 50, 50});
             // The two outlines differ on purpose: if only the box were erased, the remaining area
             // would take over the first one's rectangle.
             add(m, {60, 60, 70, 70}, {OutlineKind::Ellipse, {}});
             m.area_list().selection = 0;
             m.remove_selected();
         },
         redact_edit(json::array({shaped(60, 60, 10, 10, "ellipse")}))},
    };
    const test::ModelContext context;
    for (const RedactCase& c : cases) {
        // A fresh model for each case keeps areas, style and colour from leaking into the next
        // one.
        RedactModel m = loaded_redact(6000, 4000);
        c.intents(m);
        EXPECT_EQ(test::job_json(m.build_job(context.context())), c.edit) << c.name;
    }
}

TEST(RedactEditor, TheAutomaticApplyAddsThreeBlurredAreas) {
    RedactModel m = loaded_redact(6000, 4000);
    m.autoapply_prepare();
    const test::ModelContext context;
    json edit = test::job_json(m.build_job(context.context()));
    ASSERT_EQ(edit["areas"].size(), 3u);
    // The star's points are computed with sines, so they are taken out and checked with a
    // tolerance, while the rest of the edit is compared exactly.
    json star = edit["areas"][2]["points"];
    edit["areas"][2]["points"] = json::array();
    // The boxes are fixed fractions of the picture. The first starts at 5% and 8% and spans 18% by
    // 22%: 300, 320, 1080 and 880 on 6000 x 4000.
    EXPECT_EQ(edit, redact_edit(json::array({shaped(300, 320, 1080, 880), shaped(2520, 480, 1020, 1680, "ellipse"),
                                             shaped(4440, 400, 960, 1040, "free")}),
                                true));
    // Five tips alternate with five inner corners, 36 degrees apart, as fractions of the area's
    // box.
    ASSERT_EQ(star.size(), 10u);
    EXPECT_EQ(star[0], json::array({0.5, 0.0}));  // the top tip
    // Point 5 is half a turn from the top, an inner corner straight below the centre: 0.5 + 0.22 =
    // 0.72.
    EXPECT_NEAR(star[5][0].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(star[5][1].get<double>(), 0.72, 1e-6);
    // Point 2 is the next tip, 72 degrees round at radius 0.5, so x is about 0.976.
    EXPECT_NEAR(star[2][0].get<double>(), 0.5 + 0.5 * std::sin(72 * 3.14159265358979 / 180), 1e-6);
    // Areas already there are kept as they are.
    const std::vector<CanvasRect> before = m.areas();
    m.autoapply_prepare();
    EXPECT_EQ(m.areas(), before);
}

TEST(RedactEditor, ReadinessAndItsMessages) {
    const test::ModelContext context;
    RedactModel m = loaded_redact(800, 600);
    EXPECT_FALSE(m.ready());
    // A job that cannot be built comes back as an error text, which job_json shows under "failed".
    EXPECT_EQ(test::job_json(m.build_job(context.context())), (json{{"failed", "Add at least one area first"}}));
    add(m, {1, 1, 20, 20}, {OutlineKind::Ellipse, {}});
    m.choose_style(true);
    EXPECT_TRUE(m.ready());
    m.reset();
    EXPECT_FALSE(m.ready());
    EXPECT_FALSE(m.blur());
    EXPECT_EQ(m.color(), BLACK);
    EXPECT_EQ(m.shape(), NewAreaKind::Rectangle);

    test::PendingSlot pending = test::pending_slot();
    // An area is not enough while the picture is still on its way: the model stays unready and the
    // failure has an empty message, unlike the one for missing areas.
    RedactModel waiting(std::move(pending.slot), "/photos/photo.png", {});
    add(waiting, {1, 1, 20, 20});
    EXPECT_FALSE(waiting.ready());
    EXPECT_EQ(test::job_json(waiting.build_job(context.context())), (json{{"failed", ""}}));
    // Without a picture the automatic apply's areas stand on 400 x 300.
    RedactModel empty(test::pending_slot().slot, "/photos/photo.png", {});
    empty.autoapply_prepare();
    // The same fractions as on a real picture: 5% of 400 is 20, and the bottom edge at 8% + 22% of
    // 300 is 90.
    EXPECT_FLOAT_EQ(empty.areas().front().left, 20);
    EXPECT_FLOAT_EQ(empty.areas().front().bottom, 90);
}

TEST(RedactEditor, RemoveNeedsAValidSelection) {
    RedactModel m = loaded_redact(800, 600);
    EXPECT_FALSE(m.can_remove());
    add(m, {1, 1, 20, 20});
    // Index 3 is past the single area. remove_selected() has to check this itself, since it can be
    // called without asking can_remove() first.
    m.area_list().selection = 3;
    EXPECT_FALSE(m.can_remove());
    m.remove_selected();
    EXPECT_EQ(m.areas().size(), 1u);
    m.area_list().selection = 0;
    EXPECT_TRUE(m.can_remove());
}

// A translucent cover would leave the content readable: every colour the
// picker hands over is made opaque, its hue kept.
TEST(RedactEditor, TheCoverIsAlwaysOpaque) {
    struct Case {
        Color given, kept;
    };
    // Given colours are premultiplied, kept ones are not. In the last row even alpha 254 shifts a
    // channel: 0xef * 255 / 254 = 239.9 rounds to 0xf0, while 0x44 stays.
    const Case cases[] = {
        {{0, 0, 0, 255}, {0, 0, 0, 255}},       {{0x80, 0x40, 0x00, 128}, {0xff, 0x80, 0x00, 255}},
        {{0x10, 0x10, 0x10, 16}, {0xff, 0xff, 0xff, 255}}, {{0, 0, 0, 0}, {0, 0, 0, 255}},
        {{0xef, 0x44, 0x44, 254}, {0xf0, 0x44, 0x44, 255}},
    };
    for (const Case& c : cases) {
        RedactModel m = loaded_redact(100, 100);
        m.choose_color(c.given);
        EXPECT_EQ(m.color(), c.kept);
        // The box covers the whole picture, so the probed pixel lies under the cover whatever size
        // the preview has.
        add(m, {0, 0, 100, 100});
        const Picture preview = m.preview_picture();
        EXPECT_EQ(test::pixel(preview, 5, 5), (std::array<std::uint8_t, 4>{c.kept.r, c.kept.g, c.kept.b, 255}));
    }
}

// The saved file, through the edit runner: every pixel of the box is the
// cover colour, opaque, even when a translucent one was picked.
TEST(RedactEditor, TheSavedAreaIsTheCoverColourInEveryPixel) {
    test::TempDir temp("redact-save");
    const std::filesystem::path file = temp.path() / "grey.png";
    const Picture grey =
        test::rgba_picture(300, 200, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{128, 128, 128, 255}; });
    // The job works from the file on disk, so the picture must really be there. PNG is lossless,
    // which allows the exact pixel comparison below.
    ASSERT_TRUE(encode_image(grey.clone(), file, ImageFormat::Png, 90));
    RedactModel m(test::loaded_slot(grey.clone(), 300, 200), file, {});
    m.poll(test::NO_REPAINT);
    // Fractional edges land on 40 and 91, so the saved area is 100 x 61 pixels.
    add(m, {40.4f, 30, 140, 90.6f});
    m.choose_color({0x77, 0x11, 0x11, 0x77});  // premultiplied: #ff2424 at alpha 0x77
    const test::ModelContext context;
    BuiltJob job = m.build_job(context.context());
    ASSERT_TRUE(job) << job.error();
    CancelFlag cancel{false};
    auto made = (*job)->run(cancel, [](const Progress&) {});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->filename(), "grey (redacted).png");
    auto decoded = decode_image_file(*made);
    ASSERT_TRUE(decoded);
    const Picture out = to_rgba8(std::move(*decoded));
    std::size_t covered = 0;
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 300; ++x) {
            // Right and bottom are exclusive: columns 40 to 139 and rows 30 to 90 are covered.
            const bool inside = x >= 40 && x < 140 && y >= 30 && y < 91;
            const auto want = inside ? std::array<std::uint8_t, 4>{0xff, 0x24, 0x24, 255}
                                     : std::array<std::uint8_t, 4>{128, 128, 128, 255};
            covered += inside;
            ASSERT_EQ(test::pixel(out, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(covered, 100u * 61u);
}

// Blur softens, it does not hide text: the Style row says so while Blur is
// chosen, in every language, through the text table.
TEST(RedactEditor, TheBlurSaysItDoesNotHideText) {
    RedactModel m = loaded_redact(100, 100);
    EXPECT_EQ(m.style_note(), std::nullopt);
    m.choose_style(true);
    // An ASSERT, because the lines below dereference the note.
    ASSERT_EQ(m.style_note(), BLUR_KEEPS_TEXT_KEY);
    EXPECT_EQ(ui_text(Language::English, *m.style_note()),
              "Blur does not hide text: use Solid to cover words and numbers.");
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const Language language = Language(l);
        const std::string_view note = ui_text(language, *m.style_note());
        EXPECT_FALSE(note.empty());
        // Each language names its own Solid choice.
        EXPECT_NE(note.find(ui_text(language, 41)), std::string_view::npos) << language_code(language);
        // A text equal to the English one would mean the language has no translation of its own.
        if (language != Language::English) EXPECT_NE(note, ui_text(Language::English, *m.style_note()));
    }
    m.choose_style(false);
    EXPECT_EQ(m.style_note(), std::nullopt);
}

// 6000 x 4000 with a 1600-wide preview copy: (600, 400)-(1200, 1000) covers
// the box (160, 107) 160 x 160 of the copy.
TEST(RedactEditor, ThePreviewCoversTheScaledBox) {
    // The copy's height is 4000 * 1600 / 6000 = 1066.7, rounded to 1067.
    const Picture copy =
        test::rgba_picture(1600, 1067, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{200, 200, 200, 255}; });
    RedactModel m(test::loaded_slot(copy.clone(), 6000, 4000), "/photos/photo.png", {});
    m.poll(test::NO_REPAINT);
    add(m, {600, 400, 1200, 1000});
    const Picture preview = m.preview_picture();
    ASSERT_EQ(preview.width, 1600u);
    auto covered = [&](std::uint32_t x, std::uint32_t y) { return test::pixel(preview, x, y)[0] == 0; };
    EXPECT_TRUE(covered(160, 107) && covered(319, 266));
    // One pixel beyond each side must be untouched: left, top, right and bottom in turn.
    EXPECT_FALSE(covered(159, 107) || covered(160, 106) || covered(320, 266) || covered(319, 267));
    // The shape does not change existing areas or the preview.
    m.preview_stale = false;
    m.choose_shape(NewAreaKind::Ellipse);
    EXPECT_FALSE(m.preview_stale);
    EXPECT_EQ(m.outlines().front().kind, OutlineKind::Rect);
    m.choose_style(true);
    EXPECT_TRUE(m.preview_stale);
    const Picture blurred = m.preview_picture();
    // Blurring an even grey gives the same grey, so this pixel, inside the box, shows that the
    // black cover is gone.
    EXPECT_EQ(test::pixel(blurred, 200, 200), (std::array<std::uint8_t, 4>{200, 200, 200, 255}));
}

}  // namespace
}  // namespace zk
