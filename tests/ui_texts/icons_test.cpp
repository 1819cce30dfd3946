// Icon glyphs: the code points, the names of the catalogue, and the font the
// build makes from the glyph map.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/texts/icons.hpp"

namespace {

constexpr std::array<std::uint16_t, 69> CODE_POINTS = {
    0xEA52, 0xF4FB, 0xEC90, 0xE6E9, 0xF1F1, 0xF0C7, 0xE51C, 0xE11D, 0xEF67, 0xE143, 0xE145, 0xE8D9, 0xE49A, 0xE5E9,
    0xE86D, 0xF113, 0xF109, 0xE897, 0xE3C2, 0xE617, 0xF0F7, 0xF107, 0xF121, 0xEC3E, 0xE4C0, 0xE90B, 0xF5CD, 0xE5D7,
    0xE8F1, 0xE91D, 0xE087, 0xE460, 0xF561, 0xE8DB, 0xEE8D, 0xED5B, 0xEED7, 0xECAC, 0xE00D, 0xE66D, 0xF42F, 0xE1AD,
    0xF133, 0xE494, 0xED67, 0xEA27, 0xF60F, 0xECDA, 0xE581, 0xE1A5, 0xE131, 0xEE11, 0xEFBD, 0xE883, 0xE9FF, 0xEF1F,
    0xE60D, 0xE233, 0xEA54, 0xEB4E, 0xE803, 0xE9C1, 0xEF8F, 0xE57B, 0xEAE9, 0xEFD7, 0xE6E9, 0xE5CE, 0xE5CF,
};

TEST(Icons, GlyphsSitAtTheirCodePoints) {
    for (std::size_t g = 0; g < CODE_POINTS.size(); ++g)
        EXPECT_EQ(zk::icon_char(static_cast<zk::IconGlyph>(g)), CODE_POINTS[g]) << g;
    EXPECT_EQ(zk::icon_char(zk::FALLBACK_GLYPH), zk::icon_char(3));
    EXPECT_EQ(zk::icon_char(200), zk::icon_char(zk::FALLBACK_GLYPH));
    EXPECT_EQ(zk::icon_utf8(13), "\xEE\x97\xA9");  // U+E5E9
}

TEST(Icons, NamesGiveTheirGlyphs) {
    const std::vector<std::pair<const char*, zk::IconGlyph>> names = {
        {"image", 0},        {"video", 1},        {"audio", 2},      {"document", 3},      {"table", 4},
        {"slides", 5},       {"subtitles", 6},    {"minimize", 7},   {"scaling", 8},       {"rotate", 9},
        {"rotate-left", 10}, {"flip", 11},        {"grayscale", 12}, {"crop", 13},         {"eraser", 14},
        {"volume-off", 15},  {"audio-lines", 16}, {"speed", 17},     {"camera", 18},       {"cut", 19},
        {"denoise", 20},     {"mono", 21},        {"split", 22},     {"merge", 23},        {"link", 24},
        {"folder-open", 25}, {"terminal", 26},    {"copy", 27},      {"folder-input", 28}, {"zip", 29},
        {"extract", 30},     {"annotate", 44},    {"blur", 57},      {"photo", 60},        {"collage", 61},
        {"background", 64},
    };
    for (const auto& [name, glyph] : names) EXPECT_EQ(zk::icon_by_name(name), glyph) << name;
    EXPECT_EQ(zk::ICON_NAMES.size(), names.size());
    for (const char* unknown : {"tgz", "Crop", "", "crop ", "zzz"}) EXPECT_EQ(zk::icon_by_name(unknown), 66) << unknown;
    for (const auto& action : zk::ACTION_CATALOGUE)
        EXPECT_NE(zk::icon_by_name(action.icon), zk::FALLBACK_GLYPH) << action.id << " " << action.icon;
}

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

TEST(IconFont, EveryGlyphHasAnOutlineAtItsCodePoint) {
    const auto data = zk::icon_font_data();
    FreeTypeFace ft;
    ASSERT_EQ(FT_Init_FreeType(&ft.library), 0);
    ASSERT_EQ(FT_New_Memory_Face(ft.library, data.data(), static_cast<FT_Long>(data.size()), 0, &ft.face), 0);
    EXPECT_EQ(ft.face->units_per_EM, 500);
    std::set<FT_UInt> glyphs;
    for (std::size_t g = 0; g < zk::ICON_GLYPH_COUNT; ++g) {
        const FT_UInt index = FT_Get_Char_Index(ft.face, zk::icon_char(static_cast<zk::IconGlyph>(g)));
        ASSERT_NE(index, 0u) << "glyph " << g;
        ASSERT_EQ(FT_Load_Glyph(ft.face, index, FT_LOAD_NO_SCALE), 0) << g;
        EXPECT_EQ(ft.face->glyph->format, FT_GLYPH_FORMAT_OUTLINE) << g;
        EXPECT_GT(ft.face->glyph->outline.n_points, 0) << g;
        EXPECT_EQ(ft.face->glyph->advance.x, 500) << g;
        glyphs.insert(index);
    }
    // 68 code points: the fallback shares the document's.
    EXPECT_EQ(glyphs.size(), 68u);
    FT_ULong charcode = 0;
    FT_UInt index = 0;
    int mapped = 0;
    for (charcode = FT_Get_First_Char(ft.face, &index); index != 0;
         charcode = FT_Get_Next_Char(ft.face, charcode, &index))
        ++mapped;
    EXPECT_EQ(mapped, 68);
}

TEST(IconFont, TheFontFileInTheBuildFolderIsTheOneBuiltIn) {
    const std::filesystem::path file = std::filesystem::path(ZK_BINARY_DIR) / "generated/fonts/zentaruko-icons.ttf";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto data = zk::icon_font_data();
    ASSERT_EQ(bytes.size(), data.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

}  // namespace
