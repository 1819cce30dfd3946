// The frames editor's model without a display: marks in time order, one a
// moment, their thumbnails, readiness and the `video_frames` edit.
#include <gtest/gtest.h>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/frames/frames_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// Thumbnail workers the test answers: one sender per started mark.
struct FakeThumbnails {
    std::shared_ptr<std::vector<std::pair<double, Sender<std::optional<Picture>>>>> started =
        std::make_shared<std::vector<std::pair<double, Sender<std::optional<Picture>>>>>();
    ThumbnailStart start() const {
        return [started = started](double t) {
            auto [tx, rx] = make_channel<std::optional<Picture>>();
            started->emplace_back(t, std::move(tx));
            return std::move(rx);
        };
    }
};

class FramesModelTest : public ::testing::Test {
protected:
    void answered(Answer<MediaFacts> facts) {
        probe.answer(std::move(facts));
        ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    }
    test::FakeProbe probe;
    FakeThumbnails thumbnails;
    FramesModel model{std::move(probe.preview), "/clips/clip.mp4", ToolInventory{}, thumbnails.start()};
    test::ModelContext ctx;
};

TEST_F(FramesModelTest, MarksStayInOrderOneAMoment) {
    answered(test::clip_facts(10.0, 25.0, 320, 240));
    model.preview().seek_video(4.0);
    model.add_mark_at_playhead();
    model.add_mark_at_playhead();  // the same moment: nothing new
    EXPECT_EQ(model.marks().marks.size(), 1u);
    model.preview().step_video_frames(1);
    model.add_mark_at_playhead();
    model.preview().seek_video(1.0);
    model.add_mark_at_playhead();
    const std::vector<double> times = model.marks().times();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 1.0);
    EXPECT_EQ(times[1], 4.0);
    EXPECT_NEAR(times[2], 4.04, 1e-9);
    // At the very end the last frame stands in.
    model.preview().seek_video(99.0);
    model.add_mark_at_playhead();
    EXPECT_NEAR(model.marks().times().back(), 9.96, 1e-9);
    EXPECT_EQ(thumbnails.started->size(), 4u);
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())),
              (json{{"edit", "video_frames"}, {"at", model.marks().times()}, {"every", nullptr}}));

    // Thumbnails come on their own; a failed one leaves the mark counted.
    (*thumbnails.started)[0].second.send(Picture::allocate(16, 9, 4));
    (*thumbnails.started)[1].second.send(std::nullopt);
    EXPECT_TRUE(model.marks().poll());
    const auto& marks = model.marks().marks;
    EXPECT_TRUE(marks[1].picture);  // 4 s was the first one started
    EXPECT_TRUE(marks[2].thumbnail_failed);
    thumbnails.started->clear();  // the other workers go without an answer
    EXPECT_FALSE(model.marks().poll());
    EXPECT_EQ(marks.size(), 4u);
    EXPECT_TRUE(model.ready());
    model.marks().remove(marks.size());  // a row gone meanwhile: nothing to remove
    EXPECT_EQ(marks.size(), 4u);

    while (!model.marks().marks.empty()) model.marks().remove(0);
    EXPECT_FALSE(model.ready());
    model.add_mark_at_playhead();
    model.reset();
    EXPECT_TRUE(model.marks().marks.empty());
}

// Moments a microsecond apart or closer are one mark.
TEST_F(FramesModelTest, AMicrosecondApartIsTheSameMoment) {
    answered(test::clip_facts(10.0, 25.0, 320, 240));
    model.preview().seek_video(0.0);
    model.add_mark_at_playhead();
    model.preview().seek_video(1e-6);
    model.add_mark_at_playhead();
    EXPECT_EQ(model.marks().times(), (std::vector<double>{0.0}));
    model.preview().seek_video(2e-6);
    model.add_mark_at_playhead();
    EXPECT_EQ(model.marks().times(), (std::vector<double>{0.0, 2e-6}));
}

// While a thumbnail is on its way the window is asked back within 50 ms,
// and no longer once it has come.
TEST_F(FramesModelTest, AThumbnailOnItsWayAsksForFrames) {
    answered(test::clip_facts(10.0, 25.0, 320, 240));
    std::optional<double> repaint;
    ASSERT_TRUE(test::updated_until([&] { repaint = model.update(); }, [&] { return !repaint; }));
    model.add_mark_at_playhead();
    repaint = model.update();
    ASSERT_TRUE(repaint);
    EXPECT_LE(*repaint, 0.05);
    ASSERT_EQ(thumbnails.started->size(), 1u);
    (*thumbnails.started)[0].second.send(Picture::allocate(16, 9, 4));
    EXPECT_EQ(model.update(), std::nullopt);
    EXPECT_TRUE(model.marks().marks[0].picture);
}

TEST_F(FramesModelTest, TheAutomaticApplyMarksTheMiddle) {
    model.autoapply_prepare();  // before the probe: nothing
    EXPECT_TRUE(model.marks().marks.empty());
    answered(test::clip_facts(6.0));
    model.autoapply_prepare();
    model.autoapply_prepare();
    EXPECT_EQ(model.marks().times(), (std::vector<double>{3.0}));
    EXPECT_EQ(model.preview().position(), 3.0);
}

TEST_F(FramesModelTest, AClipThatFailedToOpenIsNotReady) {
    model.add_mark_at_playhead();  // kept from before the probe's answer
    answered(std::unexpected(std::string("moov atom not found")));
    EXPECT_EQ(model.marks().marks.size(), 1u);
    EXPECT_FALSE(model.ready());
}

}  // namespace
}  // namespace zk
