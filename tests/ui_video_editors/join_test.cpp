// The join editor's model without a display: clips as their loaders
// answer, readiness, the order the buttons make and the `video_join` job.
#include <gtest/gtest.h>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/join/join_model.hpp"

namespace zk {
namespace {

struct Loaders {
    std::vector<Sender<JoinItemAnswer>> senders;
    std::vector<std::pair<std::filesystem::path, Receiver<JoinItemAnswer>>> receivers;
    explicit Loaders(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            auto [tx, rx] = make_channel<JoinItemAnswer>();
            senders.push_back(std::move(tx));
            receivers.emplace_back(std::filesystem::path("/clips") / name, std::move(rx));
        }
    }
};

std::vector<std::string> job_inputs(const BuiltJob& job) {
    std::vector<std::string> out;
    if (!job) return {"failed: " + job.error()};
    for (const auto& p : dynamic_cast<const EditJob&>(**job).inputs()) out.push_back(p.filename().string());
    return out;
}

TEST(JoinModel, ReadyOnceEveryClipHasAPicture) {
    Loaders l{"a.mp4", "b.mp4", "c.mp4"};
    JoinModel m(std::move(l.receivers), {});
    EXPECT_TRUE(m.poll());
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.clips()[0].card_message(Language::English), std::nullopt);  // loading: nothing in red
    l.senders[0].send({test::clip_facts(2.0), Picture::allocate(12, 8, 4)});
    l.senders[1].send({test::clip_facts(3.0), std::nullopt});  // no thumbnail: still usable
    EXPECT_TRUE(m.poll());
    EXPECT_FALSE(m.ready());
    l.senders[2].send({test::clip_facts(1.0), std::nullopt});
    EXPECT_FALSE(m.poll());
    EXPECT_TRUE(m.ready());
    EXPECT_TRUE(m.clips()[0].picture);
    EXPECT_FALSE(m.clips()[1].picture);
    for (const JoinClip& clip : m.clips()) EXPECT_EQ(clip.card_message(Language::English), std::nullopt);

    // "Move down" on the first, then "Move up" on the last.
    SwapRequest down;
    ASSERT_TRUE(request_move_down(down, 0, 3));
    m.apply(down);
    SwapRequest up;
    ASSERT_TRUE(request_move_up(up, 2));
    m.apply(up);
    test::ModelContext ctx;
    const BuiltJob job = m.build_job(ctx.context());
    EXPECT_EQ(job_inputs(job), (std::vector<std::string>{"b.mp4", "c.mp4", "a.mp4"}));
    EXPECT_EQ(test::job_json(job), (nlohmann::json{{"edit", "video_join"}}));
    // Whole records move: the first frame went with its clip.
    EXPECT_TRUE(m.clips()[2].picture);
    SwapRequest none;
    EXPECT_FALSE(request_move_up(none, 0));
    EXPECT_FALSE(request_move_down(none, 2, 3));
}

TEST(JoinModel, AClipThatFailsKeepsItsErrorAndApplyOff) {
    Loaders l{"good.mp4", "broken.mp4", "sound.m4a"};
    JoinModel m(std::move(l.receivers), {});
    l.senders[0].send({test::clip_facts(2.0), std::nullopt});
    l.senders[1].send({std::unexpected(std::string("Invalid data found when processing input")), std::nullopt});
    MediaFacts sound = test::clip_facts(2.0);
    sound.has_video = false;
    l.senders[2].send({sound, std::nullopt});
    EXPECT_FALSE(m.poll());
    ASSERT_TRUE(m.clips()[1].failure());
    EXPECT_EQ(*m.clips()[1].failure(), "Invalid data found when processing input");
    EXPECT_FALSE(m.clips()[2].failure());  // no picture: no message, but not ready
    EXPECT_FALSE(m.ready());

    // A loader gone without an answer counts as failed, never as a clip.
    Loaders gone{"x.mp4", "y.mp4"};
    JoinModel m2(std::move(gone.receivers), {});
    gone.senders[0].send({test::clip_facts(2.0), std::nullopt});
    gone.senders.pop_back();
    EXPECT_FALSE(m2.poll());
    EXPECT_FALSE(m2.ready());
    EXPECT_FALSE(m2.clips()[0].failure());
    EXPECT_TRUE(m2.clips()[1].failure());

    // Two clips are enough to join.
    Loaders two{"first.mp4", "second.mp4"};
    JoinModel pair(std::move(two.receivers), {});
    for (auto& sender : two.senders) sender.send({test::clip_facts(2.0), std::nullopt});
    EXPECT_FALSE(pair.poll());
    EXPECT_TRUE(pair.ready());

    Loaders one{"only.mp4"};
    JoinModel single(std::move(one.receivers), {});
    one.senders[0].send({test::clip_facts(2.0), std::nullopt});
    single.poll();
    EXPECT_FALSE(single.ready());
}

}  // namespace
}  // namespace zk
