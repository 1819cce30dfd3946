// Signs the interface font may lack (the arrow, the minus, the comparison
// sign of the editors' texts) are drawn from a common face instead of as
// the missing-glyph box, in headless frames on the system's fonts.
#include <gtest/gtest.h>

#include "headless.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

TEST(SymbolFonts, TheArrowMinusAndLessOrEqualAreDrawnInEveryTextFamily) {
    test::HeadlessGui gui;
    install_fonts(gui.gui(), CjkKind::Other);
    const std::string text = "-23.4 LUFS \u2192 \u221216 LUFS \u00B7 \u2264 -1.5 dBTP";
    auto draw = [&] {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        paint_centered_text(dl, 200, 100, text, {FontFamily::Proportional, 14}, WHITE);
        paint_centered_text(dl, 200, 140, text, {FontFamily::Bold, 14}, WHITE);
    };
    gui.settle(draw);
    if (fonts_are_builtin(gui.gui())) GTEST_SKIP() << "no interface font on this system";
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Bold}) {
        ImFont* font = font_for(gui.gui(), {family, 14});
        ASSERT_TRUE(font);
        for (char32_t c : {U'\u2192', U'\u2212', U'\u2264', U'A'})
            EXPECT_TRUE(font->FindGlyphNoFallback(static_cast<ImWchar>(c))) << std::hex << std::uint32_t(c);
    }
}

}  // namespace
}  // namespace zk
