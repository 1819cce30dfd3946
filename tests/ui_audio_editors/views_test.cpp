// The four audio windows' bodies in headless frames: the status box while
// a file loads or has no sound, the full panel once it has, and a click on
// the waveform moving the playhead there.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/headless_gui.hpp"
#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "ui/editor/audio/bitrate_editor.hpp"
#include "ui/editor/audio/bitrate_model.hpp"
#include "ui/editor/audio/channels_editor.hpp"
#include "ui/editor/audio/channels_model.hpp"
#include "ui/editor/audio/fade_editor.hpp"
#include "ui/editor/audio/fade_model.hpp"
#include "ui/editor/audio/normalize_editor.hpp"
#include "ui/editor/audio/normalize_model.hpp"
#include "ui/editor/framework/model_editor.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

struct Views : test::AudioEditorTest {
    test::HeadlessGui gui;
    Palette palette = palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {});
    Settings settings;
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }

    std::unique_ptr<Editor> open(std::string_view id, const fs::path& file) {
        const EditorRow& row = *find_editor_row(id);
        ImGui::GetIO().DisplaySize = ImVec2(row.size.width, row.size.height);
        EditorStart start{row, {file}, tools, settings, Language::English};
        if (id == "normalize") return make_normalize_editor(start);
        if (id == "channels") return make_channels_editor(start);
        if (id == "fade") return make_fade_editor(start);
        return make_bitrate_editor(start);
    }
    // Frames until `done` holds (a minute at most), then a few more.
    template <class Done>
    void frames_until(Editor& editor, Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until) {
            gui.frame([&] { editor.ui(context()); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 4; ++i) gui.frame([&] { editor.ui(context()); });
    }
    template <class Model>
    static Model& model_of(Editor& editor) {
        return const_cast<Model&>(dynamic_cast<ModelEditor<Model>&>(editor).model());
    }
    static AudioPreview& preview_of(std::string_view id, Editor& editor) {
        if (id == "normalize") return model_of<NormalizeModel>(editor).preview();
        if (id == "channels") return model_of<ChannelsModel>(editor).preview();
        if (id == "fade") return model_of<FadeModel>(editor).preview();
        return model_of<BitrateModel>(editor).preview();
    }
};

TEST_F(Views, EachWindowLoadsItsSoundAndIsReadyAsItsRulesSay) {
    const fs::path song = sound("song.mp3", test::sine_and_noise(5));
    struct Case {
        std::string_view id;
        bool ready;  // as it opens, once loaded
    };
    for (const Case c : {Case{"normalize", true}, Case{"channels", true}, Case{"fade", false}, Case{"bitrate", true}}) {
        auto editor = open(c.id, song);
        AudioPreview& preview = preview_of(c.id, *editor);
        // Normalize waits for its measurement as well.
        frames_until(*editor, [&] { return preview.status().status != AudioStatus::Loading && editor->ready() == c.ready; });
        EXPECT_EQ(preview.status().status, AudioStatus::None) << c.id;
        EXPECT_EQ(editor->ready(), c.ready) << c.id;
        EXPECT_FALSE(editor->scrolls());
    }
}

TEST_F(Views, AFileWithoutSoundShowsTheStatusInEveryWindow) {
    const fs::path video = sound("picture.mp4", "testsrc2=s=160x120:r=10:d=2", {"-c:v", "libx264", "-preset", "ultrafast"});
    // Normalize reads a video's sound and finds none; the others take sound
    // files alone and say so at once.
    for (std::string_view id : {"normalize", "channels", "fade", "bitrate"}) {
        auto editor = open(id, video);
        AudioPreview& preview = preview_of(id, *editor);
        frames_until(*editor, [&] { return preview.status().status != AudioStatus::Loading; });
        EXPECT_EQ(preview.status().status, id == "normalize" ? AudioStatus::NoSound : AudioStatus::CantOpen) << id;
        editor->autoapply_prepare();
        EXPECT_FALSE(editor->ready()) << id;
    }
}

TEST_F(Views, AClickOnTheFadeWaveformMovesThePlayheadThere) {
    auto editor = open("fade", sound("ten.wav", "sine=frequency=440:duration=10", {"-ac", "2"}));
    FadeModel& model = model_of<FadeModel>(*editor);
    frames_until(*editor, [&] { return model.preview().status().status == AudioStatus::None; });
    ASSERT_EQ(model.preview().status().status, AudioStatus::None);
    // The box spans the window's width less its padding; its track 10 px further in.
    const float width = ImGui::GetIO().DisplaySize.x;
    gui.click(ImVec2(width / 2, 150), [&] { editor->ui(context()); });
    EXPECT_NEAR(model.preview().position(), 5.0, 0.3);
}

}  // namespace
}  // namespace zk
