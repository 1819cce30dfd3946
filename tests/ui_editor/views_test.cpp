// The editor window's views in headless frames: the form widgets' sizes
// and clicks, the window's fit, help link, body scrolling and footer.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tests/support/headless_gui.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/ui_editor/test_editor.hpp"
#include "ui/editor/window/editor_app.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/editor/window/intro_card.hpp"
#include "ui/editor/intro/intro_pictures.hpp"

namespace zk {
namespace {

using test::centre;

// The "#FFB400" is the accent colour as text; the empty second argument leaves the rest to
// palette_for's defaults.
Palette dark() { return palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {}); }

// gtest builds a new fixture for each test, so widths kept by the kit and open popups do not pass
// from one test to the next through gui.
struct Views : ::testing::Test {
    test::HeadlessGui gui;
    Palette palette = dark();
};

// The steps build on each other in one gui: the short label has to come before the wide one,
// because the column does not shrink back. Sixty W's are far wider than the upper bound, so the
// width stops at 220.
TEST_F(Views, TheLabelColumnFollowsItsWidestLabelWithinItsBounds) {
    float width = 0;
    gui.settle([&] { width = label_column_width(); });
    EXPECT_EQ(width, 110);
    gui.settle([&] { width = widen_label_column("Size"); });
    EXPECT_EQ(width, 110);  // short labels leave the least width
    const std::string wide(60, 'W');
    gui.settle([&] { width = widen_label_column(wide); });
    EXPECT_EQ(width, 220);
    gui.frame([&] { width = widen_label_column("Size"); });
    EXPECT_EQ(width, 220);  // it only grows
}

// The child is 150 wide and the label column takes at least 110, which would leave the control 40.
// The floor of 100 wins over that remainder.
TEST_F(Views, AFormRowControlKeepsAHundredPointsInANarrowUi) {
    float control = 0;
    auto draw = [&] {
        ImGui::BeginChild("narrow", ImVec2(150, 100));
        form_row(
            [&](float w) {
                control = w;
                return Response{};
            },
            "42");
        ImGui::EndChild();
    };
    gui.settle(draw);
    EXPECT_EQ(control, 100);
}

// A 100 x 50 picture in a 600 wide child with 300 passed as the limit has room for about 6 times
// its size (600 / 100, 300 / 50). The cap brings this down to 4, hence 400 x 200.
TEST_F(Views, APreviewIsNeverDrawnLargerThanFourTimes) {
    auto texture = load_texture("photo", test::noise_picture(100, 50));
    PreviewPlacement p;
    gui.settle([&] {
        ImGui::BeginChild("box", ImVec2(600, 400));
        p = show_preview_image(*texture, 100, 50, 300, palette.surface);
        ImGui::EndChild();
    });
    EXPECT_EQ(p.scale, 4);
    EXPECT_EQ(p.max.x - p.min.x, 400);
    EXPECT_EQ(p.max.y - p.min.y, 200);
    // Replacing the picture keeps the handle.
    std::optional<TextureHandle> slot = texture;
    set_texture_image(slot, "photo", test::noise_picture(30, 20));
    EXPECT_EQ(slot->get(), texture.get());
    // Read through the first handle, not the slot: everyone who holds the older handle sees the
    // new picture, because the texture is changed in place.
    EXPECT_EQ(texture->width(), 30u);
}

TEST_F(Views, ChipsTakeTheirValueAndSwatchesReportEveryClick) {
    int bound = 1600;
    Response chip;
    bool changed = false;
    auto chips = [&] {
        changed = false;
        chip = choice_chip(bound, 1600, "1600 px", palette);
        changed = chip.changed;
    };
    gui.settle(chips);
    gui.click(centre(chip.min, chip.max), chips);
    EXPECT_FALSE(changed);  // the selected chip again
    int other_value = 1600;
    Response other;
    auto other_chip = [&] {
        other = choice_chip(other_value, 1080, "1080 px", palette);
        // The flag is gathered with "or" over the frames. A change is reported in the frame of the
        // click, and a later frame without one must not wipe it out.
        changed = changed || other.changed;
    };
    gui.settle(other_chip);
    gui.click(centre(other.min, other.max), other_chip);
    EXPECT_EQ(other_value, 1080);
    EXPECT_TRUE(changed);

    const Color colours[] = {Color{255, 0, 0, 255}, Color{0, 0, 255, 255}};
    Color colour = colours[0];
    bool swatch_changed = false;
    ImVec2 first{};
    auto swatches = [&] {
        // The cursor before the row is drawn is the first swatch's top left corner, so adding 18
        // each way puts the click inside that swatch.
        first = ImGui::GetCursorScreenPos();
        // option_row stands left of the "or" so that it runs in each frame. The other way round,
        // the row would no longer be drawn once a change was seen.
        swatch_changed = option_row(colour, colours, palette.accent) || swatch_changed;
    };
    gui.settle(swatches);
    gui.click(ImVec2(first.x + 18, first.y + 18), swatches);
    EXPECT_TRUE(swatch_changed);  // the selected swatch: the click counts
    EXPECT_EQ(colour, colours[0]);
}

TEST_F(Views, MessagePanelsFillTheirBox) {
    Response r;
    gui.settle([&] { r = message_panel(palette.text_weak, palette.surface, "Can't open this file\nbroken", 200); });
    // The height is exact because it is the number passed in. The width follows the space at hand,
    // so the next line checks only a lower bound.
    EXPECT_EQ(r.max.y - r.min.y, 200);
    EXPECT_GT(r.max.x - r.min.x, 700);
}

TEST(Footer, ProgressTexts) {
    // 42.6 is rounded, not cut: cutting would give 42%. Busy progress has no fraction to show and
    // so gives no text at all.
    EXPECT_EQ(progress_percent(Progress::at(0.426f)), "43%");
    EXPECT_EQ(progress_percent(Progress::busy()), std::nullopt);
    EXPECT_FALSE(busy_segment(0.0));                      // the segment starts empty
    EXPECT_TRUE(busy_segment(0.5));
}

// A window stand-in that records what the app asks of it.
struct FakeWindow final : WindowFrame {
    void close() override { closed = true; }
    // Dropped on purpose: frames() decides when the next frame runs.
    void repaint_after(std::uint32_t) override {}
    std::optional<WindowSize> monitor_size() const override { return monitor; }
    std::optional<WindowSize> inner_size() const override { return inner; }
    void set_inner_size(WindowSize s) override { new_size = s; }
    void set_position(WindowPosition p) override { new_position = p; }
    void set_always_on_top(bool on) override { on_top = on; }
    // Empty stands for a size the window system has not told yet; a test fills these in to let the
    // fit go ahead.
    std::optional<WindowSize> monitor, inner;
    // These stay empty until the app asks for a change, so a test can tell "not asked" from any
    // real value.
    std::optional<WindowSize> new_size;
    std::optional<WindowPosition> new_position;
    bool on_top = false, closed = false;
};

// The app keeps using the clock it was given, since moving clock.t later changes what it does. It
// is declared last so that it is destroyed first, while the clock, the window and the gui still
// exist.
struct AppViews : Views {
    test::FakeClock clock;
    // Shared with the FakeEditor that the app owns, so a test can still set its answers and read
    // its counters after handing the editor over.
    std::shared_ptr<test::FakeEditorState> state = std::make_shared<test::FakeEditorState>();
    std::shared_ptr<int> code = std::make_shared<int>(-1);
    FakeWindow window;
    std::unique_ptr<EditorApp> app;
    // The tool id and palette overwrite whatever start holds; its other fields, such as help_open,
    // pass through. The display has the size FakeEditor asks for.
    void make(EditorAppStart start = {}) {
        start.tool_id = "crop";
        start.palette = palette;
        ImGui::GetIO().DisplaySize = ImVec2(620, 760);
        app = std::make_unique<EditorApp>(gui.gui(), std::make_unique<test::FakeEditor>(state), std::move(start),
                                          clock, std::nullopt, code);
    }
    // Runs whole ImGui frames by hand, because the app draws through its own frame call, which
    // takes the window.
    void frames(int n = 4) {
        for (int i = 0; i < n; ++i) {
            ImGui::SetCurrentContext(gui.gui());
            bake_fonts(gui.gui());
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            // Called for its side effect: it builds the font atlas, without which NewFrame
            // asserts. The pixels are not used, as nothing is rendered to a screen.
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            begin_kit_frame(gui.kit());
            app->frame(window);
            ImGui::Render();
        }
    }
};

TEST_F(AppViews, TheWindowIsFittedOnceTheMonitorIsKnown) {
    make();
    frames(2);
    EXPECT_FALSE(window.new_size);  // nothing known yet
    window.monitor = WindowSize{1280, 720};
    window.inner = WindowSize{620, 760};
    frames(1);
    // 760 does not fit on a 720 high monitor, so the height is cut to 610 while the width stays.
    // The x of 330 centres the window: (1280 - 620) / 2.
    EXPECT_EQ(window.new_size, (WindowSize{620, 610}));
    EXPECT_EQ(window.new_position, (WindowPosition{330, 25}));
    EXPECT_TRUE(window.on_top);
    // Time passes only through this field, so the end of the on-top phase is reached without
    // sleeping.
    clock.t += 2;
    frames(1);
    EXPECT_FALSE(window.on_top);
}

TEST_F(AppViews, TheBodyScrollsUnlessTheEditorBringsItsOwn) {
    auto body_flags = [] {
        // ImGui names a child window after its parent, a slash, its own name and an id, so
        // "/body_" finds the body whatever the parent is called.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("/body_") != std::string_view::npos) return w->Flags;
        // -1 has every bit set, so if no body was drawn the first check, which wants the scrollbar
        // bit clear, fails.
        return ImGuiWindowFlags(-1);
    };
    make();
    frames();
    EXPECT_FALSE(body_flags() & ImGuiWindowFlags_NoScrollbar);
    EXPECT_GT(state->uis, 0);
    state->scrolls = true;
    frames();
    EXPECT_TRUE(body_flags() & ImGuiWindowFlags_NoScrollbar);
}

TEST_F(AppViews, HelpOpensFromTheStartAndEscapeClosesIt) {
    EditorAppStart start;
    start.help_open = true;
    make(start);
    frames(1);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = 27;  // what a back end maps
    // ImGui works out key presses in NewFrame, so the key is held for one frame and let go for the
    // next.
    io.KeysDown[27] = true;
    frames(1);
    io.KeysDown[27] = false;
    frames(1);
    EXPECT_FALSE(app->model().help_open());
    EXPECT_FALSE(window.closed);  // the card closes, not the window
}

TEST(IntroCard, PicturesForTwentyTwoToolsOnlyAndGeneralSteps) {
    EXPECT_EQ(intro_picture_tools().size(), 22u);
    for (std::string_view tool : intro_picture_tools()) {
        EXPECT_FALSE(intro_picture_jpeg(tool, true).empty()) << tool;
        // Different addresses show that the dark and the light picture are two separate sets of
        // bytes.
        EXPECT_NE(intro_picture_jpeg(tool, true).data(), intro_picture_jpeg(tool, false).data()) << tool;
    }
    // A tool may lack a picture and still have steps: "mute" gives empty bytes here, at least two
    // steps below and a null texture at the end.
    EXPECT_TRUE(intro_picture_jpeg("mute", false).empty());
    EXPECT_EQ(intro_steps(Language::English, "mute").size() >= 2, true);
    IntroPictures pictures;
    Texture* crop_dark = pictures.picture("crop", true);
    ASSERT_TRUE(crop_dark);
    EXPECT_EQ(crop_dark->name(), "editor-crop-true");
    EXPECT_EQ(pictures.picture("crop", true), crop_dark);  // decoded once
    EXPECT_EQ(pictures.picture("crop", false)->name(), "editor-crop-false");
    EXPECT_EQ(pictures.picture("mute", false), nullptr);
}

}  // namespace
}  // namespace zk
