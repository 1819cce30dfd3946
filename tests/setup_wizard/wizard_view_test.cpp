// The wizard's pages in headless frames: every page in every language fits
// its panel, the long labels fit their rows, and the buttons work.
#include "setup/wizard/wizard_window.hpp"

#include <gtest/gtest.h>

#include "tests/setup_wizard/fake_backend.hpp"
#include "tests/support/headless_gui.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

using test::FakeBackend;

constexpr const char* PAGES[] = {"language", "maintenance", "welcome", "agreement", "privacy",  "components",
                                 "ready",    "uninstall",   "progress", "finished", "removed", "error"};

struct View {
    test::HeadlessGui gui;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::unique_ptr<InstallerWindowApp> window;

    View() { ImGui::GetIO().DisplaySize = ImVec2(700, 560); }
    InstallerWindowApp& make() {
        InstallerApp app = new_installer_app(backend, Palette{});
        app.start_worker = [](std::function<void()> body) { body(); };
        window = std::make_unique<InstallerWindowApp>(gui.gui(), std::move(app), std::nullopt);
        return *window;
    }
    bool closed = false;
    // A frame of the window alone (the wizard fills the display itself).
    void frame() {
        ImGui::SetCurrentContext(gui.gui());
        ImGuiIO& io = ImGui::GetIO();
        bake_fonts(gui.gui());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        begin_kit_frame(gui.kit());
        closed = window->draw() || closed;
        ImGui::Render();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    void click(ImVec2 at) {
        gui.pointer(at);
        frame();
        gui.pointer(at, true);
        frame();
        gui.pointer(at, false);
        frame();
    }
};

// The bottom bar's buttons from the right: Cancel, the primary, Back.
ImVec2 bar_button(int from_right) {
    return ImVec2(700 - 24 - 48 - from_right * (96 + 8), 560 - 29);
}

TEST(WizardView, EveryPageFitsInEveryLanguage) {
    View v;
    v.backend->make_installed();
    v.backend->status.ffmpeg = FfmpegState::FoundOnThisPc;
    v.backend->status.ffmpeg_found_at = "/usr/bin/ffmpeg";
    v.backend->folder = "/home/someone with a long name/.local/lib/zentaruko";
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        for (const char* page : PAGES) {
            SCOPED_TRACE(std::string(page) + " " + std::string(language_code(static_cast<Language>(l))));
            InstallerWindowApp& w = v.make();
            prepare_snapshot_page(w.app(), page);
            w.app().language = static_cast<Language>(l);
            v.settle();
            EXPECT_TRUE(w.page_fitted());
        }
    }
}

// The labels that share a row with something else, measured in the fonts
// the window draws with.
TEST(WizardView, LongLabelsFitTheirRows) {
    View v;
    v.make();
    v.settle();
    ImGuiContext* gui = v.gui.gui();
    const float card_inner = 700 - STEPS_PANEL_WIDTH - 2 * 28 - 2 * 16;
    const float steps_room = STEPS_PANEL_WIDTH - 2 * 22 - 22 - 8;
    const float bar_room = 700 - STEPS_PANEL_WIDTH - 2 * 24;
    const FontId row_font{FontFamily::Proportional, 14};
    // Drawn in one line, made smaller where a translation is long, but
    // never below 10 points.
    const auto expect_fits = [&](std::string_view text, FontId font, float room, float least = 10) {
        const FontId drawn = fitting_font(text, font, room, least);
        EXPECT_GE(drawn.size, least) << text;
        EXPECT_LE(measure_text(gui, text, drawn, 0).width, room) << text;
    };
    // Measured inside frames, with the sizes baked by the frames before.
    const auto measure = [&] {
        for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
            const Language l = static_cast<Language>(i);
            SCOPED_TRACE(language_code(l));
            for (WizardText t : {WizardText::OptionFfmpeg, WizardText::OptionAutostart, WizardText::OptionContextMenu,
                                 WizardText::OptionDesktopShortcut, WizardText::OptionMcp, WizardText::OptionSkills})
                expect_fits(wizard_text(l, t), row_font, card_inner - 46 - 12);
            for (WizardText t : {WizardText::StepWelcome, WizardText::StepLicense, WizardText::StepPrivacy,
                                 WizardText::StepOptions, WizardText::StepInstall})
                expect_fits(wizard_text(l, t), {FontFamily::Bold, 13.5f}, steps_room, STEP_NAME_LEAST);
            const FontId summary_font{FontFamily::Proportional, 13};
            for (WizardText t : {WizardText::SummaryAutostart, WizardText::SummaryContextMenu,
                                 WizardText::OptionDesktopShortcut, WizardText::OptionMcp, WizardText::OptionSkills}) {
                const float both = measure_text(gui, wizard_text(l, t), summary_font, 0).width +
                                   measure_text(gui, wizard_text(l, WizardText::Yes), summary_font, 0).width + 16;
                EXPECT_LE(both, card_inner) << wizard_text(l, t);
            }
            const float both = measure_text(gui, "FFmpeg", summary_font, 0).width +
                               measure_text(gui, wizard_text(l, WizardText::AlreadyOnThisComputer), summary_font, 0).width;
            EXPECT_LE(both + 16, card_inner);
            float buttons = 0;
            for (WizardText t : {WizardText::Back, WizardText::Install, WizardText::Cancel})
                buttons += std::max(96.0f, measure_text(gui, wizard_text(l, t), row_font, 0).width + 24) + 8;
            EXPECT_LE(buttons, bar_room);
        }
    };
    v.gui.settle([] {});
    v.gui.frame(measure);
}

TEST(WizardView, ButtonsLeadThroughTheInstall) {
    View v;
    InstallerWindowApp& w = v.make();
    v.settle();
    v.click(bar_button(1));
    EXPECT_EQ(w.app().page, WizardPage::Welcome);
    v.click(bar_button(2));
    EXPECT_EQ(w.app().page, WizardPage::Language) << "Back";
    v.click(bar_button(1));
    v.click(bar_button(1));
    ASSERT_EQ(w.app().page, WizardPage::Agreement);
    v.click(bar_button(1));
    EXPECT_EQ(w.app().page, WizardPage::Agreement) << "Next waits for the box";
    w.app().accepted = true;
    v.click(bar_button(1));
    v.click(bar_button(1));
    ASSERT_EQ(w.app().page, WizardPage::Components);
    v.click(bar_button(1));
    ASSERT_EQ(w.app().page, WizardPage::Ready);
    v.click(bar_button(1));
    v.settle();
    ASSERT_EQ(w.app().page, WizardPage::Finished);
    ASSERT_EQ(v.backend->installs.size(), 1u);
    EXPECT_FALSE(v.closed);
    v.click(bar_button(0));
    EXPECT_TRUE(v.closed);
    EXPECT_EQ(v.backend->starts.size(), 1u);
}

TEST(WizardView, BrowseTakesThePickedFolderAndCancelKeepsTheText) {
    View v;
    InstallerWindowApp& w = v.make();
    w.app().page = WizardPage::Components;
    std::optional<std::filesystem::path> answer = "/home/u/Apps";
    std::optional<std::filesystem::path> asked_in;
    w.folder_picker = [&](const std::optional<std::filesystem::path>& start) {
        asked_in = start;
        return answer;
    };
    v.settle();
    // "Browse…" ends the last row of the page at its right margin: found
    // from the bottom up, above the button bar.
    const ImVec2 browse(700 - 28 - 70, 0);
    float y = 0;
    for (int i = 560 - 58 - 28; i > 0 && !asked_in; i -= 4) {
        y = float(i);
        v.click(ImVec2(browse.x, y));
    }
    ASSERT_TRUE(asked_in) << "no Browse button found";
    EXPECT_EQ(*asked_in, "/home/u/.local/lib");
    EXPECT_EQ(w.app().choices.folder, "/home/u/Apps/Zentaruko");
    answer.reset();
    v.click(ImVec2(browse.x, y));
    EXPECT_EQ(w.app().choices.folder, "/home/u/Apps/Zentaruko");
    v.settle();
    EXPECT_EQ(w.app().status_folder, "/home/u/Apps/Zentaruko");
}

TEST(WizardView, ClosingDuringProgressIsRefused) {
    View v;
    InstallerWindowApp& w = v.make();
    w.app().page = WizardPage::Progress;
    EXPECT_FALSE(w.close_requested());
    w.app().page = WizardPage::Welcome;
    EXPECT_TRUE(w.close_requested());
}

// The frame that takes the outcome moves to the next page after its button
// bar was drawn: it asks for the frame that draws that page.
TEST(WizardView, OutcomeAsksForTheNextFrame) {
    View v;
    InstallerWindowApp& w = v.make();
    w.app().page = WizardPage::Progress;
    v.frame();
    EXPECT_FALSE(v.gui.kit().repaint_now);
    {
        std::lock_guard guard(w.app().progress->lock);
        w.app().progress->outcome = InstallDone{};
    }
    v.frame();
    EXPECT_EQ(w.app().page, WizardPage::Finished);
    EXPECT_TRUE(v.gui.kit().repaint_now);
}

}  // namespace
}  // namespace zk
