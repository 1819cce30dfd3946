#include "ui/wheel/label_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/text.hpp"

namespace zk {
namespace {

// Every character advances 0.6 of the font size.
class FixedAdvance : public TextMeasure {
public:
    float text_width(std::string_view text, const LabelFont& font) const override {
        return static_cast<float>(decode_utf8(text).size()) * font.size * 0.6F;
    }
};

TEST(WheelLabel, Fitting) {
    const FixedAdvance measure;
    struct Case {
        std::string text;
        LabelWidths widths;
        std::vector<std::string> lines;
        float size;
    };
    const Case cases[] = {
        {"CROP", {100, 100}, {"CROP"}, 10.5F},
        {"CROP", {24, 24}, {"CROP"}, 10},                      // 4 · 6 = 24 at size 10
        {"OPEN TERMINAL", {40, 60}, {"OPEN", "TERMINAL"}, 10.5F},
        {"OPEN TERMINAL", {40, 45}, {"OPEN", "TERMINAL"}, 9},  // 8 · 5.4 = 43.2
        {"ABC D EF", {20, 60}, {"ABC", "D EF"}, 10.5F},        // a tie takes the first space
        {"ABCDEFGHIJ", {45, 45}, {"ABCDEFGHIJ"}, 8},           // fits at 8 with 4 to spare
        {"KOMPRIMIEREN", {30, 42}, {"KOMPRI-", "MIEREN"}, 10},
        {"SOUS-TITRES", {30, 50}, {"SOUS-", "TITRES"}, 10.5F},
        {"EIN-/AUSBLENDEN", {30, 60}, {"EIN-/AUS-", "BLENDEN"}, 10.5F},
        {"ZUSAMMENFÜGEN", {30, 50}, {"ZUSAMME-", "NFÜGEN"}, 10},
        {"ПРЕОБРАЗОВАТЬ", {30, 50}, {"ПРЕОБРА-", "ЗОВАТЬ"}, 10},
        {"画像を切り抜く", {20, 50}, {"画像を切", "り抜く"}, 10.5F},
        {"ABC1234", {20, 50}, {"ABC1", "234"}, 10.5F},
        {"画", {0, 0}, {"画"}, 8},
        {"VISUALIZER", {0, 0}, {"VISU-", "ALIZER"}, 8},  // a tie takes fewer syllables; nothing fits: 8
    };
    for (const Case& c : cases) {
        const FittedLabel fitted = fit_label(c.text, c.widths, measure, 1, 1);
        EXPECT_EQ(fitted.lines, c.lines) << c.text;
        EXPECT_EQ(fitted.size, c.size) << c.text;
    }
}

TEST(WheelLabel, SizesAreWholePixels) {
    EXPECT_EQ(pixel_font_size(10.5F, 1, 1), 11);
    EXPECT_EQ(pixel_font_size(10.5F, 0.85F, 1), 9);   // 8.925 → 9
    EXPECT_EQ(pixel_font_size(10.5F, 0.85F, 2), 9);   // 17.85 → 18 pixels
    EXPECT_EQ(pixel_font_size(17, 1, 1.25F), 16.8F);  // 21.25 → 21 pixels
    EXPECT_EQ(pixel_font_size(0.1F, 1, 1), 1);
    // Measuring goes through the rounded size: 10.5 at scale 0.85 measures as 9.
    const FixedAdvance measure;
    EXPECT_EQ(fit_label("ABCD", {21.6F, 21.6F}, measure, 0.85F, 1).size, 10.5F);
}

TEST(WheelLabel, SyllableTable) {
    const auto table = syllable_table();
    ASSERT_EQ(table.size(), 91U);
    EXPECT_EQ(table.front(), "BE·AR·BEI·TEN");
    EXPECT_EQ(table.back(), "SAY·FA·LA·RA");
    for (const auto entry : table) {
        EXPECT_NE(entry.find("\u00B7"), std::string_view::npos) << entry;
        EXPECT_EQ(upper_text(entry, false), entry) << entry;
    }
}

TEST(WheelLabel, UpperCase) {
    EXPECT_EQ(upper_text("zip", false), "ZIP");
    EXPECT_EQ(upper_text("zip", true), "Z\u0130P");
    EXPECT_EQ(upper_text("Birleştir", true), "B\u0130RLEŞT\u0130R");
    EXPECT_EQ(upper_text("ışık", true), "IŞIK");  // the dotless i keeps no dot
    EXPECT_EQ(upper_text("straße", false), "STRASSE");
    EXPECT_EQ(upper_text("обрезать", false), "ОБРЕЗАТЬ");
    EXPECT_TRUE(hyphen_letter(U'Ü'));
    EXPECT_TRUE(hyphen_letter(U'Я'));
    EXPECT_FALSE(hyphen_letter(U'©'));
    EXPECT_FALSE(hyphen_letter(U'画'));
    EXPECT_FALSE(hyphen_letter(U'7'));
}

TEST(WheelLabel, WidthsFromTheOutline) {
    const WheelFrame frame{{300, 300}, 1};
    const LabelWidths ring = label_widths(frame, 0, 1, build_sector_mesh(frame, 0, 1, 0));
    EXPECT_FLOAT_EQ(ring.one_line, 158.4F);
    EXPECT_FLOAT_EQ(ring.two_lines, 158.4F);
    // Right half: the straight side at x + 4.5 and the outer arc of radius 180
    // around the label point 132 to the right of the centre.
    const LabelWidths half = label_widths(frame, 0, 2, build_sector_mesh(frame, 0, 2, 0));
    const auto arc = [](double dy) { return std::sqrt(180.0 * 180 - dy * dy) - 132; };
    EXPECT_NEAR(half.one_line, 2 * std::min(arc(11), arc(21)) - 10, 0.05);
    EXPECT_NEAR(half.two_lines, 2 * arc(27) - 10, 0.05);
    // Twelve sectors are narrow near their inner end.
    const LabelWidths narrow = label_widths(frame, 3, 12, build_sector_mesh(frame, 3, 12, 0));
    EXPECT_GT(narrow.one_line, 20);
    EXPECT_LT(narrow.one_line, half.one_line);
}

}  // namespace
}  // namespace zk
