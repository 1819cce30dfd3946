// The visualizer editor's model: the small picture (its size, bar count and
// colour, made again only for a new shape or colour), the veil over what
// has not played, reset, and the settings as the edit object sent.
#include <gtest/gtest.h>

#include "tests/ui_audio_editors2/audio_support.hpp"
#include "ui/editor/audio/visualizer_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// The bars along the middle row (or `above` it): runs of pixels of the colour.
std::size_t bars_of(const Picture& p, Rgb color, std::uint32_t above = 0) {
    std::size_t runs = 0;
    bool inside = false;
    const std::uint8_t* row = p.row(p.height / 2 - above);
    for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::uint8_t* px = row + 4 * x;
        const bool lit = px[0] == color.r && px[1] == color.g && px[2] == color.b;
        runs += lit && !inside;
        inside = lit;
    }
    return runs;
}

class Visualizer : public test::TempDirTest {
protected:
    VisualizerModel loaded() {
        const auto file = test::ffmpeg_make(dir / "song.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"});
        VisualizerModel model(file, tools, &host);
        EXPECT_FALSE(model.ready());
        test::wait_for(model.preview());
        return model;
    }
    ToolInventory tools = test::ffmpeg_tools();
    test::FakeAudioHost host;
    test::ModelContext models;
};

TEST_F(Visualizer, ThePictureFollowsShapeAndColourOnly) {
    auto model = loaded();
    ASSERT_TRUE(model.ready());
    ASSERT_TRUE(model.picture_wanted());
    const Picture first = model.make_picture();
    EXPECT_EQ(first.width, 1280u);
    EXPECT_EQ(first.height, 720u);
    EXPECT_EQ(bars_of(first, {0xF9, 0x73, 0x16}), 120u);
    EXPECT_FALSE(model.picture_wanted());

    model.set_animated(false);
    model.set_shape(Shape::Landscape);
    model.set_color(VISUALIZER_ORANGE);
    EXPECT_FALSE(model.picture_wanted());

    model.set_shape(Shape::Square);
    ASSERT_TRUE(model.picture_wanted());
    const Picture square = model.make_picture();
    EXPECT_EQ(square.width, 720u);
    EXPECT_EQ(square.height, 720u);
    EXPECT_EQ(bars_of(square, {0xF9, 0x73, 0x16}), 67u);

    model.set_shape(Shape::Portrait);
    model.set_color(Color{0x3B, 0x82, 0xF6, 255});
    const Picture portrait = model.make_picture();
    EXPECT_EQ(portrait.width, 720u);
    EXPECT_EQ(portrait.height, 1280u);
    EXPECT_EQ(bars_of(portrait, {0x3B, 0x82, 0xF6}), 67u);
    // A see-through pick is made opaque with its hue.
    model.set_color(Color{0x40, 0x20, 0x10, 0x80});
    EXPECT_EQ(model.color(), (Color{0x7F, 0x3F, 0x1F, 255}));
    // A pick without any alpha has no hue to recover: its channels stand.
    model.set_color(Color{0x22, 0x44, 0x66, 0});
    EXPECT_EQ(model.color(), (Color{0x22, 0x44, 0x66, 255}));
}

TEST_F(Visualizer, TheVeilStartsAtThePlayheadOfAnAnimatedPicture) {
    auto model = loaded();
    EXPECT_EQ(model.veil_from(), std::nullopt);  // before the first play
    model.preview().toggle_play();
    ASSERT_EQ(model.preview().playback_mode(), 1u);
    EXPECT_EQ(model.veil_from(), 0.0);
    model.preview().seek_from_pointer(25, 0, 100);
    EXPECT_EQ(model.preview().playback_mode(), 0u);
    EXPECT_DOUBLE_EQ(*model.veil_from(), 0.25);
    model.preview().toggle_play();
    model.set_animated(false);  // a still image has no sound to play, nor a veil
    EXPECT_EQ(model.preview().playback_mode(), 0u);
    EXPECT_EQ(model.veil_from(), std::nullopt);
}

// A sound that says no length (before its waveform is read): the veil of
// what plays covers the whole picture.
TEST_F(Visualizer, WithoutALengthTheVeilCoversAll) {
    const auto file = test::ffmpeg_make(dir / "song.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
    test::FedSound sound(std::nullopt);
    VisualizerModel model(file, tools, &host, sound.take());
    model.preview().poll_audio_preview();
    ASSERT_DOUBLE_EQ(model.duration(), 0.0);
    model.preview().toggle_play();
    ASSERT_EQ(model.preview().playback_mode(), 1u);
    EXPECT_EQ(model.veil_from(), 0.0);
}

TEST_F(Visualizer, SettingsBecomeTheEditAndResetRestoresThem) {
    auto model = loaded();
    EXPECT_EQ(test::job_json(model.build_job(models.context())),
              (json{{"edit", "audio_visualize"}, {"still", false}, {"shape", "landscape"}, {"color", "#F97316"}}));
    model.set_animated(false);
    model.set_shape(Shape::Portrait);
    model.set_color(Color{0xa8, 0x55, 0xf7, 255});
    EXPECT_EQ(test::job_json(model.build_job(models.context())),
              (json{{"edit", "audio_visualize"}, {"still", true}, {"shape", "portrait"}, {"color", "#A855F7"}}));
    model.make_picture();
    model.set_animated(true);
    model.preview().seek_from_pointer(50, 0, 100);
    model.preview().toggle_play();
    model.reset();
    EXPECT_EQ(model.shape(), Shape::Landscape);
    EXPECT_TRUE(model.animated());
    EXPECT_EQ(model.color(), VISUALIZER_ORANGE);
    EXPECT_TRUE(model.picture_wanted());
    EXPECT_EQ(model.preview().playback_mode(), 0u);
    EXPECT_DOUBLE_EQ(model.preview().position(), 0.0);
}

// The picture fills in with the waveform's parts, and Apply waits for the
// whole: the edit is made from all of it.
TEST_F(Visualizer, ThePictureFollowsThePartsButApplyWaitsForTheWhole) {
    test::FedSound sound;
    VisualizerModel model("long.mp3", tools, nullptr, sound.take());
    model.preview().poll_audio_preview();
    ASSERT_TRUE(model.has_sound());
    EXPECT_FALSE(model.ready());
    model.make_picture();
    EXPECT_FALSE(model.picture_wanted());

    sound.part(0, 200, 0.5f);  // the first half
    model.preview().poll_audio_preview();
    ASSERT_TRUE(model.preview().waveform_filling());
    EXPECT_FALSE(model.ready());
    ASSERT_TRUE(model.picture_wanted());
    const Picture half = model.make_picture();
    EXPECT_FALSE(model.picture_wanted());
    EXPECT_EQ(bars_of(half, {0xF9, 0x73, 0x16}), 120u);
    EXPECT_EQ(bars_of(half, {0xF9, 0x73, 0x16}, 200), 60u);  // half of them stand tall

    sound.part(200, 200, 0.5f);
    model.preview().poll_audio_preview();
    EXPECT_FALSE(model.ready());
    ASSERT_TRUE(model.picture_wanted());
    EXPECT_EQ(bars_of(model.make_picture(), {0xF9, 0x73, 0x16}, 200), 120u);

    sound.whole(400, 0.5f);
    model.preview().poll_audio_preview();
    EXPECT_TRUE(model.ready());
    EXPECT_TRUE(model.picture_wanted());
}

TEST_F(Visualizer, NotReadyWithoutSound) {
    const auto file = test::ffmpeg_make(dir / "picture.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v",
                                                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    VisualizerModel model(file, tools, nullptr);
    test::wait_for(model.preview());
    EXPECT_EQ(model.preview().status().status, AudioStatus::NoSound);
    EXPECT_FALSE(model.ready());
}

}  // namespace
}  // namespace zk
