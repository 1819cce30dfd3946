// The font file reads of the window fonts: the centring offset from head,
// hhea and OS/2, and the cmap lookup, on small fonts made here and on the
// system's Noto faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fonts/fonts.hpp"
#include "ui/kit/font_tables.hpp"

namespace zk {
namespace {

void put16(std::string& s, std::size_t at, int v) {
    if (s.size() < at + 2) s.resize(at + 2, '\0');
    s[at] = char((v >> 8) & 0xFF), s[at + 1] = char(v & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, int(v >> 16));
    put16(s, at + 2, int(v & 0xFFFF));
}

// An sfnt file of the given tables, starting at `base` (a collection puts
// its header first).
std::string sfnt(const std::map<std::string, std::string>& tables, std::size_t base = 0) {
    std::string out(base, '\0');
    put32(out, base, 0x00010000);
    put16(out, base + 4, int(tables.size()));
    std::size_t data = base + 12 + 16 * tables.size();
    std::size_t i = 0;
    for (const auto& [tag, bytes] : tables) {
        const std::size_t rec = base + 12 + 16 * i++;
        out.resize(std::max(out.size(), rec + 16), '\0');
        out.replace(rec, 4, tag);
        put32(out, rec + 8, std::uint32_t(data));
        put32(out, rec + 12, std::uint32_t(bytes.size()));
        out.resize(data, '\0');
        out += bytes;
        data = out.size();
    }
    return out;
}

struct Metrics {
    int upem = 1000, asc = 1069, desc = -293, gap = 0;
    int os2_version = 4, typo = 0, typo_asc = 800, typo_desc = -200, typo_gap = 100;
    int x_height = 536, cap_height = 714;
};

std::string metrics_font(const Metrics& m) {
    std::string head(54, '\0'), hhea(36, '\0'), os2(96, '\0');
    put16(head, 18, m.upem);
    put16(hhea, 4, m.asc), put16(hhea, 6, m.desc), put16(hhea, 8, m.gap);
    put16(os2, 0, m.os2_version);
    put16(os2, 62, m.typo ? 1 << 7 : 0);
    put16(os2, 68, m.typo_asc), put16(os2, 70, m.typo_desc), put16(os2, 72, m.typo_gap);
    put16(os2, 86, m.x_height), put16(os2, 88, m.cap_height);
    return sfnt({{"head", head}, {"hhea", hhea}, {"OS/2", os2}});
}

TEST(CentringOffset, FromTheFontsMetrics) {
    struct Case {
        const char* what;
        Metrics m;
        float want;
    } cases[] = {
        {"line metrics", {}, -0.0755f},
        {"typographic metrics when bit 7 is set", {.typo = 1}, 0.0625f},
        {"a negative line gap counts as 0", {.gap = -50}, -0.0755f},
        {"limited to -0.12", {.asc = 2000, .desc = 0}, -0.12f},
        {"limited to 0.12", {.asc = 100, .desc = -900}, 0.12f},
        {"OS/2 of version 1", {.os2_version = 1}, 0},
        {"no x-height", {.x_height = 0}, 0},
        {"no cap height", {.cap_height = -5}, 0},
        {"no units per em", {.upem = 0}, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(font_centring_offset(metrics_font(c.m)), c.want, 1e-5) << c.what;

    EXPECT_EQ(font_centring_offset(""), 0);
    EXPECT_EQ(font_centring_offset(metrics_font({}).substr(0, 60)), 0);  // tables cut off
    // a collection is read through its first face, at the header's offset
    std::string collection(16, '\0');
    collection.replace(0, 4, "ttcf");
    put32(collection, 8, 1);
    put32(collection, 12, 16);
    std::string head(54, '\0'), hhea(36, '\0'), os2(96, '\0');
    put16(head, 18, 1000);
    put16(os2, 0, 4), put16(os2, 62, 1 << 7), put16(os2, 68, 800), put16(os2, 70, -200), put16(os2, 72, 100);
    put16(os2, 86, 536), put16(os2, 88, 714);
    std::string inner = sfnt({{"head", head}, {"hhea", hhea}, {"OS/2", os2}}, 16);
    inner.replace(0, 16, collection);
    EXPECT_NEAR(font_centring_offset(inner), 0.0625f, 1e-5);
}

std::string cmap_font(int format) {
    std::string sub;
    if (format == 4) {
        // segments: A-Z mapped by delta to 1.., U+4E00-U+4E01 through the glyph array, then the end segment
        const int seg = 3;
        put16(sub, 0, 4), put16(sub, 6, seg * 2);
        const std::size_t ends = 14, starts = ends + seg * 2 + 2, deltas = starts + seg * 2, ranges = deltas + seg * 2;
        put16(sub, ends, 'Z'), put16(sub, ends + 2, 0x4E01), put16(sub, ends + 4, 0xFFFF);
        put16(sub, starts, 'A'), put16(sub, starts + 2, 0x4E00), put16(sub, starts + 4, 0xFFFF);
        put16(sub, deltas, 1 - 'A'), put16(sub, deltas + 2, 0), put16(sub, deltas + 4, 1);
        put16(sub, ranges, 0), put16(sub, ranges + 2, 4), put16(sub, ranges + 4, 0);
        // glyph array right after the range offsets: U+4E00 -> 40, U+4E01 -> 0 (none)
        put16(sub, ranges + 6, 40), put16(sub, ranges + 8, 0);
    } else {
        put16(sub, 0, 12), put32(sub, 12, 2);
        put32(sub, 16, 'A'), put32(sub, 20, 'Z'), put32(sub, 24, 1);
        put32(sub, 28, 0x20000), put32(sub, 32, 0x20010), put32(sub, 36, 500);
    }
    std::string cmap(12, '\0');
    put16(cmap, 2, 1), put16(cmap, 4, 3), put16(cmap, 6, format == 4 ? 1 : 10), put32(cmap, 8, 12);
    return sfnt({{"cmap", cmap + sub}});
}

TEST(CmapLookup, FormatsFourAndTwelve) {
    const std::string f4 = cmap_font(4), f12 = cmap_font(12);
    struct Case {
        char32_t c;
        bool in4, in12;
    } cases[] = {
        {'A', true, true}, {'Z', true, true}, {'a', false, false}, {0x4E00, true, false},
        {0x4E01, false, false}, {0x20005, false, true}, {0x20011, false, false}, {0x40, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(face_has_glyph(f4, 0, c.c), c.in4) << std::hex << std::uint32_t(c.c);
        EXPECT_EQ(face_has_glyph(f12, 0, c.c), c.in12) << std::hex << std::uint32_t(c.c);
    }
    EXPECT_FALSE(face_has_glyph(f4, 1, 'A'));  // no second face in a single font
    EXPECT_FALSE(face_has_glyph(f4.substr(0, 40), 0, 'A'));
}

TEST(CmapLookup, TheSystemsCjkCollectionFaceByFace) {
    const auto& faces = cjk_fallback_fonts(false);
    if (faces.empty()) GTEST_SKIP() << "no CJK font on this system";
    for (const FontFile& face : faces) {
        FontBytes bytes = load_font_file_cached(face.path);
        ASSERT_TRUE(bytes) << face.path;
        EXPECT_TRUE(face_has_glyph(*bytes, face.face_index, U'変')) << face.path << "#" << face.face_index;
        EXPECT_TRUE(face_has_glyph(*bytes, face.face_index, U'あ')) << face.path << "#" << face.face_index;
        EXPECT_FALSE(face_has_glyph(*bytes, face.face_index, 0x1F600));
    }
    FontBytes first = load_font_file_cached(faces.front().path);
    EXPECT_FALSE(face_has_glyph(*first, 999, U'変'));
}

TEST(FallbackRanges, OnlyChineseAndJapaneseCharacters) {
    for (char32_t c : {U'。', U'あ', U'ア', U'ㇰ', U'㈱', U'㐀', U'一', U'鿿', U'豈', U'︰', U'Ａ', char32_t(0x20000)})
        EXPECT_TRUE(is_cjk_fallback_char(c)) << std::hex << std::uint32_t(c);
    for (char32_t c : {U'é', U'A', char32_t(0x1F600), U'한', U'Ж', char32_t(0x2FFF), char32_t(0x40000)})
        EXPECT_FALSE(is_cjk_fallback_char(c)) << std::hex << std::uint32_t(c);
}

TEST(WeightAxis, ReadFromFvar) {
    std::string fvar(16 + 20, '\0');
    put16(fvar, 4, 16), put16(fvar, 8, 1), put16(fvar, 10, 20);
    fvar.replace(16, 4, "wght");
    EXPECT_TRUE(face_has_weight_axis(sfnt({{"fvar", fvar}}), 0));
    fvar.replace(16, 4, "wdth");
    EXPECT_FALSE(face_has_weight_axis(sfnt({{"fvar", fvar}}), 0));
    EXPECT_FALSE(face_has_weight_axis(metrics_font({}), 0));
}

}  // namespace
}  // namespace zk
