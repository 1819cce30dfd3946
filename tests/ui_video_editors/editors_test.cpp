// The speed, split, resize video and mute models without a display: the
// speed snap, split points with their smallest gap, resize sizes, readiness
// and the edits they build.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/support/process.hpp"
#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/video/resize_mute_models.hpp"
#include "ui/editor/video/speed_model.hpp"
#include "ui/editor/video/split_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// A model of type M on a clip whose probe has answered with `facts`.
template <class M>
struct Loaded {
    test::FakeProbe probe;
    M model{std::move(probe.preview), "/clips/clip.mp4", ToolInventory{}};
    explicit Loaded(const MediaFacts& facts) {
        probe.answer(facts);
        EXPECT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    }
};

TEST(Speed, TheSliderSnapsToPresetsElseHundredths) {
    const std::pair<double, double> slides[] = {
        {0.0, 1.0}, {0.05, 1.0}, {-0.05, 1.0}, {0.3, 1.23}, {1.0, 2.0}, {1.55, 2.93}, {2.0, 4.0},
        {-2.0, 0.25}, {0.58, 1.5}, {-1.03, 0.5}, {0.07, 1.05},
        {0.06, 1.04}, {-0.06, 0.96},  // exactly the snap's reach from 1: not snapped
    };
    for (const auto& [x, factor] : slides) EXPECT_DOUBLE_EQ(speed_from_slider(x), factor) << x;
    const std::pair<double, const char*> texts[] = {{0.25, "0.25\u00d7"}, {1.5, "1.5\u00d7"}, {2.0, "2\u00d7"},
                                                    {1.23, "1.23\u00d7"}};
    for (const auto& [factor, text] : texts) EXPECT_EQ(speed_text(factor), text);
}

TEST(Speed, FactorRateReadinessAndTheEdit) {
    test::ModelContext mc;
    Loaded<SpeedModel> s(test::clip_facts(10.0));
    EXPECT_FALSE(s.model.ready());
    s.model.slide(0.3);
    EXPECT_DOUBLE_EQ(s.model.factor(), 1.23);
    EXPECT_DOUBLE_EQ(s.model.preview().rate, 1.23);
    for (double p : SPEED_PRESETS) EXPECT_FALSE(s.model.preset_selected(p));
    EXPECT_TRUE(s.model.ready());
    s.model.slide(0.04);
    EXPECT_FALSE(s.model.ready());  // snapped back to exactly 1
    s.model.choose(0.5);
    EXPECT_TRUE(s.model.preset_selected(0.5));
    s.model.set_keep_pitch(false);
    EXPECT_EQ(test::job_json(s.model.build_job(mc.context())),
              (json{{"edit", "video_speed"}, {"factor", 0.5}, {"keep_pitch", false}}));
    s.model.reset();
    EXPECT_EQ(s.model.factor(), 1.0);
    EXPECT_EQ(s.model.preview().rate, 1.0);
    EXPECT_TRUE(s.model.keep_pitch());
    s.model.autoapply_prepare();
    EXPECT_TRUE(s.model.ready());
    EXPECT_EQ(s.model.preview().rate, 1.0);  // the automatic apply leaves the preview alone
    EXPECT_EQ(test::job_json(s.model.build_job(mc.context())),
              (json{{"edit", "video_speed"}, {"factor", 2.0}, {"keep_pitch", true}}));

    MediaFacts audio_only = test::clip_facts(10.0);
    audio_only.has_video = false;
    Loaded<SpeedModel> no_video(audio_only);
    no_video.model.choose(2);
    EXPECT_FALSE(no_video.model.ready());
}

// A playback keeps the pace it started with: a new speed ends it where it
// is, the speed it already has leaves it running.
TEST(Speed, ANewSpeedEndsARunningPlayback) {
    ToolInventory tools;
    tools.ffmpeg = test::find_program("ffmpeg");
    ASSERT_TRUE(tools.ffmpeg) << "FFmpeg is needed";
    auto [sender, receiver] = make_channel<Answer<MediaFacts>>();
    sender.send(test::clip_facts(10.0));
    SpeedModel m{std::make_unique<VideoPreview>("/clips/clip.mp4", tools, nullptr, [] { return 0.0; },
                                                std::move(receiver)),
                 "/clips/clip.mp4", tools};
    ASSERT_TRUE(test::updated_until([&] { m.update(); }, [&] { return m.preview().probe_answered(); }));
    m.choose(2.0);
    m.preview().toggle_video_playback();
    ASSERT_TRUE(m.preview().playing());
    m.choose(2.0);
    EXPECT_TRUE(m.preview().playing());
    m.choose(0.5);
    EXPECT_FALSE(m.preview().playing());
    EXPECT_EQ(m.preview().rate, 0.5);
}

TEST(Split, TheSmallestGapIsTwoFrames) {
    Loaded<SplitModel> s(test::clip_facts(10.0));  // 25 frames a second
    EXPECT_DOUBLE_EQ(s.model.min_gap(), 0.08);
    struct Add {
        double t;
        bool added;
    };
    for (const Add a : {Add{0.05, false}, Add{10.0 - 0.07, false}, Add{0.08, false}, Add{5.0, true},
                        Add{5.05, false}, Add{4.95, false}, Add{5.1, true}, Add{2.0, true}, Add{10.0 - 0.09, true}})
        EXPECT_EQ(s.model.add_point(a.t), a.added) << a.t;
    EXPECT_EQ(s.model.points(), (std::vector<double>{2.0, 5.0, 5.1, 9.91}));

    Loaded<SplitModel> unknown_rate(test::clip_facts(10.0, std::nullopt));
    EXPECT_DOUBLE_EQ(unknown_rate.model.min_gap(), 0.08);
    Loaded<SplitModel> fast(test::clip_facts(10.0, 50.0));
    EXPECT_TRUE(fast.model.add_point(0.05));
    // At 32 frames a second the gap is 1/16 s, so the bounds are exact:
    // a point must lie more than the gap from the end and from every point.
    Loaded<SplitModel> exact(test::clip_facts(10.0, 32.0));
    for (const Add a : {Add{10.0 - 0.0625, false}, Add{5.0, true}, Add{5.0625, false}, Add{4.9375, false},
                        Add{5.125, true}})
        EXPECT_EQ(exact.model.add_point(a.t), a.added) << a.t;
}

TEST(Split, EqualClipsRightClicksClearResetAndTheEdit) {
    test::ModelContext mc;
    Loaded<SplitModel> s(test::clip_facts(60.0));
    EXPECT_FALSE(s.model.ready());
    s.model.add_point(7.0);
    s.model.set_equal_count(4);
    s.model.set_equal_clips();
    EXPECT_EQ(s.model.points(), (std::vector<double>{15.0, 30.0, 45.0}));
    s.model.set_equal_count(80);
    EXPECT_EQ(s.model.equal_count(), 50u);
    s.model.set_equal_count(0);
    EXPECT_EQ(s.model.equal_count(), 2u);

    // Span 0..600: a second is 10 px. Lines at 150, 300 and 450 px.
    s.model.add_point(31.0);  // at 310 px
    s.model.remove_near(440, 0, 600);  // 10 px away: kept
    EXPECT_EQ(s.model.points(), (std::vector<double>{15.0, 30.0, 31.0, 45.0}));
    s.model.remove_near(442, 0, 600);  // 8 px away: still within reach
    EXPECT_EQ(s.model.points(), (std::vector<double>{15.0, 30.0, 31.0}));
    s.model.remove_near(305, 0, 600);  // both lines within 8 px go
    EXPECT_EQ(s.model.points(), (std::vector<double>{15.0}));
    EXPECT_EQ(s.model.preview().position(), 0.0);  // a right click does not seek

    s.model.preview().seek_video(40.0);
    s.model.add_at_playhead();
    s.model.add_point(3.0);
    EXPECT_EQ(test::job_json(s.model.build_job(mc.context())),
              (json{{"edit", "video_split"}, {"at", {3.0, 15.0, 40.0}}, {"parts", nullptr}}));
    s.model.clear();
    EXPECT_FALSE(s.model.ready());
    s.model.autoapply_prepare();
    EXPECT_EQ(s.model.points(), (std::vector<double>{30.0}));
    s.model.set_equal_count(7);
    s.model.reset();
    EXPECT_TRUE(s.model.points().empty());
    EXPECT_EQ(s.model.equal_count(), 2u);
}

struct ResizeCase {
    std::uint32_t w, h;
    std::function<void(ResizeVideoModel&)> intents;
    std::uint32_t height;
    std::optional<Size> result;
    bool ready;
};

TEST(ResizeVideo, HeightsTheSizesTheyMakeAndReadiness) {
    using M = ResizeVideoModel;
    const ResizeCase cases[] = {
        {1920, 1080, [](M&) {}, 1080, Size{1920, 1080}, false},
        {1920, 1080, [](M& m) { m.choose_height(720); }, 720, Size{1280, 720}, true},
        {1366, 768, [](M& m) { m.choose_height(480); }, 480, Size{854, 480}, true},
        {720, 1280, [](M& m) { m.choose_height(360); }, 360, Size{204, 360}, true},
        {1920, 1080, [](M& m) { m.type_height(3); }, 16, Size{28, 16}, true},
        {1920, 1080, [](M& m) { m.type_height(9000); }, 8192, std::nullopt, false},  // 14564 wide
        {1920, 1080, [](M& m) { m.choose_height(2160); }, 2160, Size{3840, 2160}, true},
        {4000, 1000, [](M& m) { m.choose_height(2160); }, 2160, std::nullopt, false},
        {1920, 1080,
         [](M& m) {
             m.choose_height(480);
             m.reset();
         },
         1080, Size{1920, 1080}, false},
        {1921, 1081, [](M& m) { m.autoapply_prepare(); }, 540, Size{960, 540}, true},
    };
    for (const auto& c : cases) {
        Loaded<M> r(test::clip_facts(10.0, 25.0, c.w, c.h));
        c.intents(r.model);
        EXPECT_EQ(r.model.height(), c.height) << c.w << "x" << c.h;
        const auto size = r.model.result_size();
        EXPECT_EQ(size.has_value(), c.result.has_value()) << c.w << "x" << c.h << " " << c.height;
        if (size && c.result) EXPECT_EQ(*size, *c.result) << c.w << "x" << c.h << " " << c.height;
        EXPECT_EQ(r.model.ready(), c.ready) << c.w << "x" << c.h << " " << c.height;
    }
}

TEST(ResizeVideo, NoSizeNoHeightAndOnlyTheHeightIsSent) {
    test::ModelContext mc;
    MediaFacts sizeless = test::clip_facts(10.0);
    sizeless.size.reset();
    Loaded<ResizeVideoModel> r(sizeless);
    EXPECT_EQ(r.model.height(), 0u);
    EXPECT_FALSE(r.model.ready());
    EXPECT_EQ(r.model.result_size(), std::unexpected(std::string("the picture size is not known")));
    r.model.autoapply_prepare();
    EXPECT_EQ(r.model.height(), 120u);
    EXPECT_FALSE(r.model.ready());

    Loaded<ResizeVideoModel> full(test::clip_facts(10.0));
    full.model.choose_height(720);
    EXPECT_EQ(test::job_json(full.model.build_job(mc.context())),
              (json{{"edit", "video_resize"}, {"width", nullptr}, {"height", 720}}));
}

TEST(Mute, ReadyOnlyWithPictureAndSound) {
    test::ModelContext mc;
    Loaded<MuteModel> with_sound(test::clip_facts(10.0));
    EXPECT_TRUE(with_sound.model.ready());
    EXPECT_EQ(test::job_json(with_sound.model.build_job(mc.context())), (json{{"edit", "video_mute"}}));
    EXPECT_FALSE(Loaded<MuteModel>(test::clip_facts(10.0, 25.0, 640, 360, false)).model.ready());
    MediaFacts audio_only = test::clip_facts(10.0);
    audio_only.has_video = false;
    EXPECT_FALSE(Loaded<MuteModel>(audio_only).model.ready());
}

}  // namespace
}  // namespace zk
