/*
 * Checks which font files are chosen for the interface, for text marks and for CJK fallback, that
 * loaded bytes are shared, and that the program's logo scales correctly. The font tests open the
 * chosen file and face index with FreeType and compare the family name, so they need Noto Sans CJK
 * and DejaVu Sans installed. Sharing is tested by comparing addresses, not contents. The logo
 * tests work out the expected pixels themselves and hold them against the filter's output.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fonts/fonts.hpp"
#include "platform/fonts/logo.hpp"

namespace {

// The family name FreeType reads from the face, independent of fontconfig.
std::string family_of(const zk::FontFile& f) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return {};
    FT_Face face = nullptr;
    std::string name;
    // FreeType returns 0 on success. On failure the name stays empty, which then fails the
    // caller's comparison.
    if (!FT_New_Face(lib, f.path.c_str(), static_cast<FT_Long>(f.face_index), &face)) {
        // A face may have no family name, and a std::string can't be assigned a null pointer. The
        // copy is made before the face that owns the text is released.
        name = face->family_name ? face->family_name : "";
        FT_Done_Face(face);
    }
    // Goes last, because closing the library also frees the faces that belong to it.
    FT_Done_FreeType(lib);
    return name;
}

TEST(Fonts, CjkFacesCarryTheirCollectionIndex) {
    const auto& japanese = zk::cjk_fallback_fonts(false);
    const auto& chinese = zk::cjk_fallback_fonts(true);
    ASSERT_FALSE(japanese.empty());
    ASSERT_FALSE(chinese.empty());
    EXPECT_EQ(family_of(japanese.front()), "Noto Sans CJK JP");
    EXPECT_EQ(family_of(chinese.front()), "Noto Sans CJK SC");
    // Both live in one collection; only the index tells them apart.
    EXPECT_EQ(japanese.front().path, chinese.front().path);
    EXPECT_NE(japanese.front().face_index, chinese.front().face_index);
    // Once-only: the same list object every time.
    EXPECT_EQ(&zk::cjk_fallback_fonts(true), &chinese);
}

TEST(Fonts, UiPairPrefersTheFirstFamilyWithARegularFace) {
    // Fontconfig normally answers an unknown name with a substitute; here the unknown first name
    // must be passed over so that the second one wins.
    auto pair = zk::ui_font_pair_from({"No Such Family Here", "DejaVu Sans", "Noto Sans"});
    ASSERT_TRUE(pair);
    EXPECT_EQ(family_of(pair->regular), "DejaVu Sans");
    ASSERT_TRUE(pair->bold);
    EXPECT_NE(pair->bold->path, pair->regular.path);
    EXPECT_FALSE(zk::ui_font_pair_from({"No Such Family Here"}));
    EXPECT_TRUE(zk::ui_font_files());
}

TEST(Fonts, TextMarkFontsAreBoldUiThenBothCjkOrders) {
    auto marks = zk::text_mark_fonts();
    ASSERT_EQ(marks.size(), 3u);
    auto pair = zk::ui_font_files();
    ASSERT_TRUE(pair && pair->bold);
    // Compares pointers: the mark has to hold the cached buffer itself, not an equal copy.
    EXPECT_EQ(marks[0].bytes, zk::load_font_file_cached(pair->bold->path));
    auto jp = zk::load_cjk_fallback_font(false);
    auto sc = zk::load_cjk_fallback_font(true);
    ASSERT_TRUE(jp && sc);
    EXPECT_EQ(marks[1].face_index, jp->first.face_index);
    EXPECT_EQ(marks[2].face_index, sc->first.face_index);
    EXPECT_EQ(marks[1].bytes.get(), marks[2].bytes.get());  // one collection, read once
}

TEST(FontCache, SameFileTwoThreadsSameBytesAndMissingFileNotCached) {
    auto pair = zk::ui_font_files();
    ASSERT_TRUE(pair);
    zk::FontBytes a, b;
    // Both threads may find the file not yet loaded, and still must end with one buffer. Each
    // writes its own variable, which is read only after the joins.
    std::thread ta([&] { a = zk::load_font_file_cached(pair->regular.path); });
    std::thread tb([&] { b = zk::load_font_file_cached(pair->regular.path); });
    ta.join();
    tb.join();
    // Without this, two failed loads would compare equal as null.
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(zk::load_font_file_cached(pair->regular.path).get(), a.get());
    EXPECT_EQ(zk::load_font_file_cached("/nonexistent/font.ttf"), nullptr);
}

TEST(Logo, DecodesAndScales) {
    const auto& logo = zk::program_logo();
    ASSERT_EQ(logo.width, 256u);
    ASSERT_EQ(logo.height, 256u);
    auto png = zk::logo_png();
    // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and name, 8 of width and
    // height, 1 of bit depth come before it.
    EXPECT_EQ(png[25], 6);  // RGBA

    // At its own size the filter gives the logo back (colours of fully
    // transparent pixels read as 0).
    auto same = zk::logo_icon_rgba(256);
    ASSERT_EQ(same.size(), logo.rgba.size());
    for (std::size_t i = 0; i < same.size(); i += 4) {
        if (logo.rgba[i + 3] == 0) {
            ASSERT_EQ(same[i] | same[i + 1] | same[i + 2] | same[i + 3], 0) << i;
        } else {
            ASSERT_EQ(0, std::memcmp(&same[i], &logo.rgba[i], 4)) << i;
        }
    }

    // 32 px: each pixel is the alpha-weighted mean of one 8x8 box.
    auto small = zk::logo_icon_rgba(32);
    ASSERT_EQ(small.size(), 32u * 32u * 4u);
    // Pairs of row and column in the small icon; the last one is the top left corner.
    for (auto [r, k] : {std::pair{16u, 3u}, {5u, 20u}, {0u, 0u}}) {
        double a = 0, s[3] = {0, 0, 0};
        for (unsigned y = r * 8; y < r * 8 + 8; ++y)
            for (unsigned x = k * 8; x < k * 8 + 8; ++x) {
                const auto* p = &logo.rgba[(y * 256 + x) * 4];
                a += p[3];
                for (int i = 0; i < 3; ++i) s[i] += static_cast<double>(p[i]) * p[3];
            }
        const auto* d = &small[(r * 32 + k) * 4];
        // Alpha is averaged over all 64 pixels, but colour is divided by the summed alpha, so
        // transparent pixels don't darken it. With 32 opaque pixels of value 200 and 32
        // transparent ones, alpha is 127.5, rounded to 128, and the colour stays 200.
        EXPECT_EQ(d[3], static_cast<int>(std::round(a / 64)));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i], a > 0 ? static_cast<int>(std::round(s[i] / a)) : 0);
    }
    // The corner box is fully transparent.
    EXPECT_EQ(small[0] | small[1] | small[2] | small[3], 0);
}

TEST(Logo, UpscaleOfATinySquare) {
    // Row by row: opaque red, transparent blue, opaque green, half-transparent grey. At size 4
    // each covers a 2x2 block, so output column 2 reads source column 2 * 2 / 4 = 1.
    zk::Logo two{2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 10, 10, 10, 128}};
    auto big = zk::box_filter_rgba(two, 4);
    ASSERT_EQ(big.size(), 64u);
    EXPECT_EQ(big[0], 255);
    EXPECT_EQ(big[3], 255);
    // Column 2 of row 0 maps to the transparent source pixel.
    EXPECT_EQ(big[2 * 4 + 0] | big[2 * 4 + 3], 0);
    EXPECT_TRUE(zk::box_filter_rgba(two, 0).empty());
}

}  // namespace
