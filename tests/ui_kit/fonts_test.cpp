// The window fonts: base definitions with and without the interface font,
// the CJK fonts per language and the fallback for CJK characters, in
// headless frames on the system's fonts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "headless.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/kit/font_tables.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

using Names = std::vector<std::string>;

const Names& family(ImGuiContext* gui, FontFamily f) { return font_definitions(gui)->family(f); }

bool has_cjk_font() { return !cjk_fallback_fonts(false).empty(); }

TEST(BaseFonts, InterfaceFontFirstAndBoldFamily) {
    const auto pair = ui_font_pair();
    if (!pair) GTEST_SKIP() << "no interface font on this system";
    const FontDefinitions defs = base_font_definitions({}, pair);
    EXPECT_EQ(defs.family(FontFamily::Proportional).front(), "ui");
    EXPECT_EQ(defs.family(FontFamily::Bold), (Names{"ui-bold", "ui"}));
    ASSERT_TRUE(defs.find("ui"));
    EXPECT_EQ(defs.find("ui")->y_offset_factor, font_centring_offset(*pair->regular));
    EXPECT_NE(defs.find("ui")->y_offset_factor, 0);
    EXPECT_EQ(defs.family(FontFamily::Monospace).back(), "default");
}

// A program that ends at once (a silent install) ends while the interface
// font is still being looked up on its own thread: that thread must never
// meet the process's objects already torn down (the sanitizers' report of
// it goes to the standard error, while the exit status can stay 0).
TEST(BaseFonts, AProgramEndingWhileTheFontIsReadEndsCleanly) {
    for (int round = 0; round < 5; ++round) {
        const test::TempDir dir;
        const std::filesystem::path errors = dir / "stderr";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(errors.c_str(), "w", stderr)) std::_Exit(3);
            start_ui_font_read();
            std::exit(0);
        }
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 6000 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) ::kill(child, SIGKILL), ::waitpid(child, &status, 0);
        EXPECT_EQ(test::read_text(errors), "") << "round " << round;
        ASSERT_EQ(done, child) << "round " << round << ": the program did not end";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
    }
}

TEST(BaseFonts, WithoutTheInterfaceFontBoldIsTheProportionalFamily) {
    const FontDefinitions defs = base_font_definitions({}, std::nullopt);
    EXPECT_EQ(defs.find("ui"), nullptr);
    EXPECT_EQ(defs.family(FontFamily::Bold), defs.family(FontFamily::Proportional));
    EXPECT_EQ(defs.family(FontFamily::Proportional), (Names{"default"}));
    EXPECT_TRUE(defs.family(FontFamily::Icons).empty());
}

TEST(BaseFonts, ABoldThatIsTheRegularFaceIsDrawnHeavierOnlyWithAWeightAxis) {
    const auto pair = ui_font_pair();
    if (!pair) GTEST_SKIP() << "no interface font on this system";
    const FontDefinitions same = base_font_definitions({}, UiFontBytes{pair->regular, pair->regular});
    ASSERT_TRUE(same.find("ui-bold"));
    EXPECT_EQ(same.find("ui-bold")->bytes, pair->regular);
    EXPECT_EQ(same.find("ui-bold")->weight.has_value(), face_has_weight_axis(*pair->regular, 0));
}

TEST(CjkFonts, LanguagesPutTheirFontFirstAndOthersAtTheEnd) {
    if (!has_cjk_font()) GTEST_SKIP() << "no CJK font on this system";
    test::HeadlessGui gui;
    install_fonts(gui.gui(), CjkKind::Other);
    EXPECT_EQ(std::count(family(gui.gui(), FontFamily::Proportional).begin(),
                         family(gui.gui(), FontFamily::Proportional).end(), "cjk-ja"),
              0);

    install_fonts(gui.gui(), CjkKind::Japanese);
    EXPECT_EQ(family(gui.gui(), FontFamily::Proportional).front(), "cjk-ja");
    // Bold Japanese in the script's own bold face, or the regular one made
    // bold where the family has none.
    EXPECT_EQ(family(gui.gui(), FontFamily::Bold).front(), "cjk-ja-bold");
    const FontData* bold = font_definitions(gui.gui())->find("cjk-ja-bold");
    ASSERT_TRUE(bold);
    if (const auto face = cjk_bold_face(cjk_fallback_fonts(false).front())) {
        EXPECT_EQ(bold->bytes, load_font_file_cached(face->path));
        EXPECT_EQ(bold->face_index, face->face_index);
        EXPECT_NE(*face, cjk_fallback_fonts(false).front());
    } else {
        EXPECT_EQ(bold->weight, 700.0f);
    }
    EXPECT_EQ(family(gui.gui(), FontFamily::Monospace).back(), "cjk-ja");
    EXPECT_TRUE(fonts_need_baking(gui.gui()));
    gui.frame([] {});
    // nothing changed: no new atlas
    install_fonts(gui.gui(), CjkKind::Japanese);
    EXPECT_FALSE(fonts_need_baking(gui.gui()));

    install_fonts(gui.gui(), CjkKind::Chinese);
    EXPECT_EQ(family(gui.gui(), FontFamily::Proportional).front(), "cjk-zh");
    EXPECT_EQ(family(gui.gui(), FontFamily::Bold).front(), "cjk-zh-bold");
    // back to English: the CJK fonts stay, at the end of the family
    install_fonts(gui.gui(), CjkKind::Other);
    const Names& prop = family(gui.gui(), FontFamily::Proportional);
    EXPECT_EQ(prop.front(), "ui");
    EXPECT_EQ(prop.back(), "cjk-ja");
    EXPECT_EQ(family(gui.gui(), FontFamily::Bold).front(), "ui-bold");
    EXPECT_NE(std::find(prop.begin(), prop.end(), "cjk-zh"), prop.end());
    const FontData* zh = font_definitions(gui.gui())->find("cjk-zh");
    ASSERT_TRUE(zh);
    EXPECT_TRUE(face_has_glyph(*zh->bytes, zh->face_index, U'这'));
}

TEST(CjkFonts, TheFallbackServesKanjiInAnEnglishWindow) {
    if (!has_cjk_font()) GTEST_SKIP() << "no CJK font on this system";
    // a new window's fonts: no CJK font added yet
    test::HeadlessGui gui;
    for (const char* text : {"é", "A", "\xF0\x9F\x98\x80", "한국어", ""})
        EXPECT_FALSE(cjk_glyph_fallback(text, FontFamily::Proportional)) << text;
    const auto font = cjk_glyph_fallback("変換", FontFamily::Icons);
    ASSERT_TRUE(font);
    const FontFile first = cjk_fallback_fonts(false).front();
    EXPECT_EQ(font->data.name, "cjk:" + first.path.string() + "#" + std::to_string(first.face_index));
    EXPECT_EQ(font->data.face_index, first.face_index);
    EXPECT_EQ(font->extra_family, FontFamily::Icons);
    EXPECT_EQ(cjk_glyph_fallback("変", FontFamily::Bold)->extra_family, std::nullopt);

    // the text drawn brings the font and its glyphs into the window's atlas
    install_fonts(gui.gui(), CjkKind::Other);
    auto draw = [] { row_label("Saved: 変換.png", Palette{}); };
    gui.settle(draw);
    ASSERT_EQ(gui.kit().fonts.fallbacks.size(), 1u);
    EXPECT_EQ(gui.kit().fonts.fallbacks[0].data.name.rfind("cjk:", 0), 0u);
    ImFont* font14 = font_for(gui.gui(), {FontFamily::Proportional, 14});
    ASSERT_TRUE(font14);
    EXPECT_TRUE(font14->FindGlyphNoFallback(U'変'));
    EXPECT_TRUE(font14->FindGlyphNoFallback(U'A'));
    EXPECT_FALSE(fonts_are_builtin(gui.gui()));
}

TEST(FontAtlas, BakesOnlyTheSizesInUse) {
    test::HeadlessGui gui;
    gui.settle([] {
        paint_centered_text(*ImGui::GetWindowDrawList(), 10, 10, "x", {FontFamily::Bold, 21}, WHITE);
    });
    // the body text, the widgets' own sizes, and the one drawn: no more
    const std::vector<FontId> sizes = gui.kit().fonts.sizes;
    EXPECT_EQ(sizes.size(), 7u);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), FontId{FontFamily::Bold, 21}), sizes.end());
    ImFont* bold = font_for(gui.gui(), {FontFamily::Bold, 21});
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->FontSize, 21);
    EXPECT_FALSE(fonts_need_baking(gui.gui()));
}

}  // namespace
}  // namespace zk
