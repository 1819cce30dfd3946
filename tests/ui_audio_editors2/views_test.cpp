// The bleep and trim audio windows' bodies in headless frames: pointer drags
// and clicks on the drawn track and waveform change the sections and the
// kept stretch as their models say.
#include <gtest/gtest.h>

#include "tests/support/headless_gui.hpp"
#include "tests/ui_audio_editors2/audio_support.hpp"
#include "ui/editor/audio/trim_audio_editor.hpp"
#include "ui/editor/audio/trim_audio_model.hpp"
#include "ui/editor/audio/visualizer_editor.hpp"
#include "ui/editor/bleep/bleep_editor.hpp"

namespace zk {
namespace {

struct Views : test::TempDirTest {
    test::HeadlessGui gui;
    Palette palette = palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {});
    Settings settings;
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }

    // A 10 s tone, its editor, and frames until `shown` says it is drawn.
    template <class Make, class Shown>
    std::unique_ptr<Editor> start(std::string_view id, Make make, Shown shown) {
        const auto file = test::ffmpeg_make(dir / "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=10"});
        EditorStart s{*find_editor_row(id), {file}, test::ffmpeg_tools(), settings, Language::English};
        auto editor = make(s, nullptr);
        for (int i = 0; i < 1000 && !shown(*editor); ++i) {
            gui.frame([&] { editor->ui(context()); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 4; ++i) gui.frame([&] { editor->ui(context()); });
        return editor;
    }
    void drag(Editor& editor, ImVec2 from, ImVec2 to) {
        auto draw = [&] { editor.ui(context()); };
        gui.pointer(from);
        gui.frame(draw);
        gui.pointer(from, true);
        gui.frame(draw);
        for (int i = 1; i <= 8; ++i)
            gui.pointer(ImVec2(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8), true), gui.frame(draw);
        gui.pointer(to, false);
        gui.frame(draw);
        gui.frame(draw);
    }
    void right_click(Editor& editor, ImVec2 at) {
        auto draw = [&] { editor.ui(context()); };
        gui.pointer(at);
        gui.frame(draw);
        ImGui::GetIO().MouseDown[1] = true;
        gui.frame(draw);
        ImGui::GetIO().MouseDown[1] = false;
        gui.frame(draw);
    }
};

TEST_F(Views, ADragOnTheBleepTrackAddsASectionAndARightClickRemovesIt) {
    auto editor = start("bleep", make_bleep_editor_on, [](const Editor& e) { return bleep_layout_of(e).has_value(); });
    const auto layout = bleep_layout_of(*editor);
    ASSERT_TRUE(layout);
    const MediaRect t = layout->track;
    const float y = (t.top + t.bottom) / 2, w = t.right - t.left;
    drag(*editor, ImVec2(t.left + w * 0.5f, y), ImVec2(t.left + w * 0.25f, y));
    const BleepModel& model = *bleep_model_of(*editor);
    ASSERT_EQ(model.sections().size(), 1u);
    EXPECT_NEAR(model.sections()[0].from, 2.5, 0.05);
    EXPECT_NEAR(model.sections()[0].to, 5.0, 0.05);
    EXPECT_EQ(model.selected(), 0u);
    EXPECT_TRUE(editor->ready());
    right_click(*editor, ImVec2(t.left + w * 0.4f, y));
    EXPECT_TRUE(model.sections().empty());
    EXPECT_FALSE(editor->ready());
}

// A section's block on the track and its band over the waveform span the
// same pixels: both map the time onto the same left and right.
TEST_F(Views, TheTrackMapsTimeOntoTheWaveformsSpan) {
    auto editor = start("bleep", make_bleep_editor_on, [](const Editor& e) { return bleep_layout_of(e).has_value(); });
    const auto layout = bleep_layout_of(*editor);
    ASSERT_TRUE(layout);
    EXPECT_FLOAT_EQ(layout->track.left, layout->waveform.left);
    EXPECT_FLOAT_EQ(layout->track.right, layout->waveform.right);
}

// An editor of sound alone refuses a video when its window opens, in the
// window's words, and never reads it: Apply stays off.
TEST_F(Views, AnEditorOfSoundAloneRefusesAVideoAtOnce) {
    const auto video = test::ffmpeg_make(dir / "clip.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=1", "-f",
                                                            "lavfi", "-i", "sine=duration=1", "-c:v", "libx264",
                                                            "-preset", "ultrafast", "-shortest"});
    using Make = std::unique_ptr<Editor> (*)(const EditorStart&, AudioOutputHost*);
    for (const auto& [id, make] : {std::pair<std::string_view, Make>{"trim_audio", make_trim_audio_editor_on},
                                   std::pair<std::string_view, Make>{"bleep", make_bleep_editor_on},
                                   std::pair<std::string_view, Make>{"visualizer", make_visualizer_editor_on}}) {
        EditorStart s{*find_editor_row(id), {video}, test::ffmpeg_tools(), settings, Language::German};
        auto editor = make(s, nullptr);
        gui.frame([&] { editor->ui(EditorContext{palette, settings, Language::German}); });
        const AudioPreview* preview = nullptr;
        if (const auto* b = bleep_model_of(*editor)) preview = &b->preview();
        if (preview) {
            EXPECT_EQ(preview->status().status, AudioStatus::CantOpen) << id;
            EXPECT_EQ(preview->status().detail, "Dieser Editor bearbeitet Tondateien, keine Videos.") << id;
        }
        EXPECT_FALSE(editor->ready()) << id;
    }
    TrimAudioModel trim(EditorStart{*find_editor_row("trim_audio"), {video}, test::ffmpeg_tools(), settings,
                                    Language::English},
                        nullptr);
    EXPECT_EQ(trim.preview().status().status, AudioStatus::CantOpen);
    EXPECT_EQ(trim.preview().status().detail, "This editor works on sound files, not on videos.");
    // The sound file beside it opens as before.
    const auto sound = test::ffmpeg_make(dir / "voice.m4a", {"-f", "lavfi", "-i", "sine=duration=1"});
    TrimAudioModel voice(EditorStart{*find_editor_row("trim_audio"), {sound}, test::ffmpeg_tools(), settings,
                                     Language::English},
                         nullptr);
    EXPECT_NE(voice.preview().status().status, AudioStatus::CantOpen);
}

TEST_F(Views, DraggingNearTheEndOfTheWaveformMovesTheTrimEnd) {
    auto editor = start("trim_audio", make_trim_audio_editor_on,
                        [](const Editor& e) { return trim_audio_waveform_of(e).has_value(); });
    const auto r = trim_audio_waveform_of(*editor);
    ASSERT_TRUE(r);
    const float y = (r->top + r->bottom) / 2, w = r->right - r->left;
    drag(*editor, ImVec2(r->right - 2, y), ImVec2(r->left + w * 0.6f, y));
    const TrimAudioModel& model = *trim_audio_model_of(*editor);
    EXPECT_DOUBLE_EQ(model.from(), 0.0);
    EXPECT_NEAR(model.effective_end(), 6.0, 0.05);
    EXPECT_EQ(model.grabbed(), std::nullopt);
    drag(*editor, ImVec2(r->left + 1, y), ImVec2(r->left + w * 0.2f, y));
    EXPECT_NEAR(model.from(), 2.0, 0.05);
}

}  // namespace
}  // namespace zk
