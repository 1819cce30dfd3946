// The trim editor's model without a display: handle drags and their
// clamps, typed times, readiness, reset and the `video_trim` edit.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/video/trim_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// The span runs from x 10 to 410: 40 px a second on a 10 s clip.
constexpr float L = 10, R = 410;

struct Trim {
    test::FakeProbe probe;
    TrimVideoModel model{std::move(probe.preview), "/clips/clip.mp4", {}};

    explicit Trim(std::optional<MediaFacts> facts = test::clip_facts(10.0)) {
        if (!facts) return;
        probe.answer(*facts);
        EXPECT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    }
    // A drag pressed at x0 and moved to x1, one pointer frame each.
    void drag(float x0, float x1) {
        CanvasPointer p;
        p.press_origin = Vec2{x0, 30};
        p.position = Vec2{x0 + (x1 > x0 ? 4.0f : -4.0f), 30};
        p.drag_started = p.dragging = true;
        model.pointer(p, L, R);
        p.drag_started = false;
        p.position = Vec2{x1, 30};
        model.pointer(p, L, R);
        p.dragging = false;
        p.drag_stopped = true;
        model.pointer(p, L, R);
    }
    void click(float x) {
        CanvasPointer p;
        p.clicked = true;
        p.position = Vec2{x, 30};
        model.pointer(p, L, R);
    }
};

json trim_edit(double from, double to, bool exact = true, bool keep_audio = true) {
    return {{"edit", "video_trim"}, {"from", from}, {"to", to}, {"exact", exact}, {"keep_audio", keep_audio}};
}

struct TrimCase {
    const char* name;
    std::function<void(Trim&)> intents;
    double from, end, playhead;
};

TEST(TrimVideo, DragsAndTypedTimes) {
    const TrimCase cases[] = {
        {"nothing done: the whole clip", [](Trim&) {}, 0, 10, 0},
        {"the end handle dragged to 6 s", [](Trim& t) { t.drag(R, L + 240); }, 0, 6, 6},
        {"the start handle dragged to 2 s", [](Trim& t) { t.drag(L, L + 80); }, 2, 10, 2},
        {"the start dragged past the end stops a frame before it",
         [](Trim& t) {
             t.drag(R, L + 200);
             t.drag(L, R);
         },
         4.96, 5, 4.96},
        {"the end dragged before the start stops a frame after it",
         [](Trim& t) {
             t.drag(L, L + 120);
             t.drag(R, L);
         },
         3, 3.04, 3.04},
        {"a drag far from both handles only seeks", [](Trim& t) { t.drag(L + 160, L + 200); }, 0, 10, 5},
        {"a click seeks", [](Trim& t) { t.click(L + 40); }, 0, 10, 1},
        {"a click in the left margin seeks to the start", [](Trim& t) { t.click(2); }, 0, 10, 0},
        {"the end dragged beyond the strip is the clip's end", [](Trim& t) { t.drag(R, R + 300); }, 0, 10, 10},
        {"a typed start", [](Trim& t) { t.model.type_start(2.5); }, 2.5, 10, 2.5},
        {"a typed end", [](Trim& t) { t.model.type_end(7.25); }, 0, 7.25, 7.25},
        {"a typed start after the end",
         [](Trim& t) {
             t.model.type_end(4);
             t.model.type_start(9);
         },
         3.96, 4, 3.96},
        {"a typed end before the start",
         [](Trim& t) {
             t.model.type_start(5);
             t.model.type_end(1);
         },
         5, 5.04, 5.04},
        {"reset",
         [](Trim& t) {
             t.model.type_start(2);
             t.model.type_end(3);
             t.model.set_exact(false);
             t.model.set_keep_audio(false);
             t.model.reset();
         },
         0, 10, 0},
    };
    for (const auto& c : cases) {
        Trim t;
        c.intents(t);
        EXPECT_NEAR(t.model.from(), c.from, 1e-9) << c.name;
        EXPECT_NEAR(t.model.effective_end(), c.end, 1e-9) << c.name;
        EXPECT_NEAR(t.model.preview().position(), c.playhead, 1e-9) << c.name;
        EXPECT_FALSE(t.model.grabbed()) << c.name;
        EXPECT_TRUE(t.model.exact() && t.model.keep_audio()) << c.name;
        EXPECT_TRUE(t.model.ready()) << c.name;
    }
}

TEST(TrimVideo, HandlesCloseTogetherGoToTheNearerOneAndTheStartOnATie) {
    Trim t;
    t.model.type_start(5.0);
    t.model.type_end(5.5);  // the handles sit at x 210 and 230
    struct Grab {
        float press;
        std::optional<RangeHandle> handle;
    };
    for (const Grab g : {Grab{214, RangeHandle::Start}, Grab{227, RangeHandle::End}, Grab{220, RangeHandle::Start},
                         Grab{300, std::nullopt}}) {
        CanvasPointer p;
        p.press_origin = Vec2{g.press, 30};
        p.position = p.press_origin;
        p.drag_started = p.dragging = true;
        t.model.pointer(p, L, R);
        EXPECT_EQ(t.model.grabbed(), g.handle) << g.press;
        p.dragging = false, p.drag_started = false, p.drag_stopped = true;
        t.model.pointer(p, L, R);
    }
}

TEST(TrimVideo, AStepOfFourHundredthsWithoutARateAndNoApplyBeforeTheProbeOrWithoutVideo) {
    Trim t(test::clip_facts(10.0, std::nullopt));
    t.model.type_end(3.0);
    t.model.type_start(8.0);
    EXPECT_NEAR(t.model.from(), 2.96, 1e-9);

    Trim waiting(std::nullopt);
    EXPECT_FALSE(waiting.model.ready());
    EXPECT_EQ(waiting.model.effective_end(), 0.0);

    MediaFacts sound_only = test::clip_facts(10.0);
    sound_only.has_video = false;
    EXPECT_FALSE(Trim(sound_only).model.ready());
    // Without a known length the stretch is empty: nothing to keep.
    MediaFacts untimed = test::clip_facts(10.0);
    untimed.duration.reset();
    EXPECT_FALSE(Trim(untimed).model.ready());
    Trim failed(std::nullopt);
    failed.probe.answer(std::unexpected(std::string("moov atom not found")));
    ASSERT_TRUE(test::updated_until([&] { failed.model.update(); },
                                    [&] { return failed.model.preview().probe_answered(); }));
    EXPECT_FALSE(failed.model.ready());
}

TEST(TrimVideo, TheEditCarriesTheStretchTheCutAndTheSound) {
    test::ModelContext mc;
    Trim t;
    EXPECT_EQ(test::job_json(t.model.build_job(mc.context())), trim_edit(0, 10));
    t.model.type_start(1.5);
    t.model.type_end(4.0);
    t.model.set_exact(false);
    EXPECT_EQ(test::job_json(t.model.build_job(mc.context())), trim_edit(1.5, 4, false));
    // A clip without sound keeps the stored choice: the job maps sound only
    // when there is some.
    Trim silent(test::clip_facts(10.0, 25.0, 640, 360, false));
    EXPECT_FALSE(silent.model.has_sound());
    EXPECT_EQ(test::job_json(silent.model.build_job(mc.context())), trim_edit(0, 10));
}

}  // namespace
}  // namespace zk
