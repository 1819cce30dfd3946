/*
 * Draws marks on small generated pictures and judges the result by its pixels, with no stored
 * reference images. The main test takes a table of marks and probes, draws each row at scale 1 and
 * 2, and passes input and output to a checker that looks at small rectangles given in scale 1
 * coordinates. Other tests compare whole buffers byte for byte, between a reused and a fresh frame
 * or between threads, and cover text measuring, size limits and the conversion to premultiplied
 * pixels and back. Text tests depend on fonts installed on the machine, and several stop early if
 * the two expected faces are not found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/marks/marks.hpp"
#include "imaging/marks/vector.hpp"

namespace {

using zk::MarkDrawing;
using Color = MarkDrawing::Color;

constexpr Color RED{255, 0, 0, 255};
constexpr Color BLUE{0, 0, 255, 255};
constexpr Color GREEN{0, 255, 0, 255};
constexpr Color BLACK{0, 0, 0, 255};
constexpr Color WHITE{255, 255, 255, 255};
constexpr Color LIGHT{255, 230, 0, 255};  // a fill that takes near-black text
constexpr Color DARK{30, 60, 160, 255};   // a fill that takes white text
// The near-black that text takes on a light fill; the callout probes expect this and not pure
// black.
constexpr Color INK{20, 20, 20, 255};
// All four channels are zero: a fully transparent pixel comes back from drawing without the colour
// it had underneath.
constexpr Color CLEAR{0, 0, 0, 0};

// The probe faces: DejaVu Sans Bold (it has the full block U+2588, whose
// box the probes rely on), then the Japanese-first CJK face.
const std::vector<zk::FaceBytes>& probe_fonts() {
    static const std::vector<zk::FaceBytes> fonts = [] {
        std::vector<zk::FaceBytes> out;
        auto pair = zk::ui_font_pair_from({"DejaVu Sans"});
        // A face that is not found is left out instead of failing here, so the list can be shorter
        // than two. Tests that index it or count on both faces assert the size first.
        if (pair && pair->bold) out.push_back({zk::load_font_file_cached(pair->bold->path), pair->bold->face_index});
        if (auto cjk = zk::load_cjk_fallback_font(false)) out.push_back({cjk->second, cjk->first.face_index});
        return out;
    }();
    return fonts;
}

// The fills differ in what they can reveal: White shows any stray ink, Stripes has a colour edge
// at x = 90 that tells which part of the picture a magnifier shows, and Transparent tests the
// alpha channel.
enum class Fill { White, Stripes, Transparent };

// 200 x 120 at scale 1; at scale k every pixel of it becomes k x k.
zk::Picture base_picture(Fill fill, int k) {
    zk::Picture p = zk::Picture::allocate(200 * k, 120 * k, 4);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Integer division maps a pixel back to scale 1. At k = 2, x = 179 gives 89 and is
            // still blue in Stripes, and x = 180 gives 90 and is green.
            const int ux = int(x) / k, uy = int(y) / k;
            Color c = WHITE;
            if (fill == Fill::Stripes) c = ux < 90 ? BLUE : GREEN;
            // A half-transparent block of 40 x 40 in the corner, and elsewhere alpha 0 over a
            // leftover colour of 10, 20, 30. That colour lets a probe for CLEAR tell a converted
            // pixel from one copied as it was.
            if (fill == Fill::Transparent) c = ux < 40 && uy < 40 ? Color{200, 100, 50, 128} : Color{10, 20, 30, 0};
            std::uint8_t* q = p.row(y) + 4 * x;
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return p;
}

// The halves differ, so a placed picture that came out mirrored would fail its probes. Given the
// corners (150, 110) and (50, 60), red must still be on the left.
std::shared_ptr<const zk::Picture> red_blue_square() {
    auto p = std::make_shared<zk::Picture>(zk::Picture::allocate(10, 10, 4));
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) {
            const Color c = x < 5 ? RED : BLUE;
            std::uint8_t* q = p->row(y) + 4 * x;
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return p;
}

MarkDrawing mark(MarkDrawing::Shape shape, Color color = RED, float width = 4) { return {std::move(shape), color, width}; }

enum class Want { All, Any, Same };  // every pixel / some pixel is the colour; every pixel as in the input

struct Probe {
    // The right and bottom edges are exclusive: x = 60 with w = 40 covers 60 to 99.
    int x, y, w, h;  // at scale 1
    Want want;
    // Not read for Want::Same, where the input pixel is the expected value.
    Color color = {};
};

struct Row {
    const char* name;
    Fill fill;
    std::vector<MarkDrawing> marks;
    std::vector<Probe> probes;
};

// One step of difference per channel is allowed, for the rounding of blending and of the
// premultiplied round trip. The bytes are promoted to int before subtracting, so a negative
// difference does not wrap.
bool near(const std::uint8_t* px, Color c) {
    return std::abs(px[0] - c.r) <= 1 && std::abs(px[1] - c.g) <= 1 && std::abs(px[2] - c.b) <= 1 &&
           std::abs(px[3] - c.a) <= 1;
}

std::string pixel_text(const std::uint8_t* px) {
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]) + "," +
           std::to_string(px[3]);
}

// The rectangle is multiplied by k, so one probe covers the same part of the drawing at either
// scale. All and Same stop at the first wrong pixel, which keeps a bad mark from printing
// thousands of lines. Any can only be decided after the whole rectangle has been read.
void check(const Probe& probe, const zk::Picture& in, const zk::Picture& out, int k) {
    bool any = false;
    for (int y = probe.y * k; y < (probe.y + probe.h) * k; ++y)
        for (int x = probe.x * k; x < (probe.x + probe.w) * k; ++x) {
            const std::uint8_t* got = out.row(y) + 4 * x;
            const std::uint8_t* was = in.row(y) + 4 * x;
            const bool ok = probe.want == Want::Same ? near(got, {was[0], was[1], was[2], was[3]})
                                                     : near(got, probe.color);
            any = any || ok;
            if (probe.want != Want::Any && !ok) {
                // Not fatal to the test, so the remaining probes of the row still run. The
                // position printed is in real pixels, not in scale 1 units.
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << pixel_text(got) << ", input "
                              << pixel_text(was);
                return;
            }
        }
    if (probe.want == Want::Any) {
        EXPECT_TRUE(any) << "no pixel of the colour in " << probe.x << "," << probe.y;
    }
}

// Used as a coordinate and as a width to make marks that cannot be drawn. Such a mark must be
// skipped without an error, and the rectangle after it must still appear.
const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(DrawMarks, PixelProbesAtScaleOneAndTwo) {
    using M = MarkDrawing;
    // The full block fills its box with solid ink, so a probe inside can demand that every pixel
    // has the text colour, which no ordinary letter would allow.
    const std::string block = "\u2588";
    // Probe positions follow from the geometry. The arrow has width 4, so its head is 18 long and
    // starts at x = 162: ink below the shaft is expected at 166 but not at 150 to 159. The
    // highlight is 4 * 5 = 20 wide, covering y 50 to 69, and its square ends reach 10 further, to
    // x = 30. Red at 110/255 over white leaves 255 - 110 = 145 in green and blue. At zoom 2 about
    // x = 100, the magnifier shows source x = 92 at x = 84, which is green, and at zoom 1 it shows
    // blue there.
    const std::vector<Row> rows = {
        {"arrow: stroked shaft, filled head 4.5 w long",
         Fill::White,
         {mark(M::Arrow{{20, 60}, {180, 60}})},
         {{60, 59, 40, 2, Want::All, RED}, {166, 63, 2, 2, Want::All, RED}, {150, 64, 10, 4, Want::Same},
          {182, 55, 5, 10, Want::Same}}},
        {"rectangle outline from corners given lower right first",
         Fill::White,
         {mark(M::Rectangle{{150, 100}, {50, 20}}, BLUE)},
         {{49, 50, 2, 20, Want::All, BLUE}, {80, 19, 40, 2, Want::All, BLUE}, {60, 30, 80, 60, Want::Same},
          {10, 10, 30, 100, Want::Same}}},
        {"ellipse outline inside its box",
         Fill::White,
         {mark(M::Ellipse{{40, 20}, {160, 100}}, BLUE)},
         {{39, 59, 2, 2, Want::All, BLUE}, {99, 19, 2, 2, Want::All, BLUE}, {70, 40, 60, 40, Want::Same},
          {40, 20, 8, 8, Want::Same}}},
        {"pen: one point is a dot of diameter w, no points nothing",
         Fill::White,
         {mark(M::Pen{{{100, 60}}}, BLACK, 10), mark(M::Pen{}, BLACK, 10)},
         {{97, 57, 6, 6, Want::All, BLACK}, {94, 55, 1, 10, Want::Same}, {106, 55, 1, 10, Want::Same},
          {95, 50, 10, 4, Want::Same}}},
        {"highlight: alpha 110/255 whatever the colour, 4 w wide, square ends",
         Fill::White,
         {mark(M::Highlight{{{40, 60}, {160, 60}}}, RED, 5)},
         {{60, 51, 80, 18, Want::All, {255, 145, 145, 255}}, {30, 50, 10, 20, Want::All, {255, 145, 145, 255}},
          {100, 47, 1, 2, Want::Same}, {27, 55, 2, 10, Want::Same}}},
        {"transparent pixels stay transparent outside the marks",
         Fill::Transparent,
         {mark(M::Highlight{{{100, 60}, {160, 60}}}, RED, 5)},
         {{110, 55, 40, 10, Want::All, {255, 0, 0, 110}}, {0, 0, 40, 40, Want::Same},
          {50, 80, 150, 40, Want::All, CLEAR}}},
        {"text: full block from the first face",
         Fill::White,
         {mark(M::Text{block, {20, 20}, 40}, BLACK)},
         {{22, 22, 28, 44, Want::All, BLACK}, {10, 10, 9, 70, Want::Same}, {53, 20, 20, 50, Want::Same}}},
        {"text: a character no font has leaves a gap of size / 2",
         Fill::White,
         {mark(M::Text{block + "\U0010FFFD" + block, {20, 20}, 40}, BLACK)},
         {{22, 25, 28, 30, Want::All, BLACK}, {52, 25, 18, 30, Want::Same}, {72, 25, 28, 30, Want::All, BLACK}}},
        {"callout on a light fill: near-black text, rounded corner, tail to the tip",
         Fill::White,
         {mark(M::Callout{block, {20, 20}, {180, 110}, 20}, LIGHT)},
         {{32, 32, 12, 20, Want::All, INK}, {22, 32, 6, 20, Want::All, LIGHT}, {32, 55, 12, 6, Want::All, LIGHT},
          {20, 20, 2, 2, Want::Same}, {47, 45, 6, 4, Want::All, LIGHT}, {108, 75, 2, 2, Want::All, LIGHT}, {108, 85, 2, 2, Want::Same},
          {182, 110, 5, 5, Want::Same}}},
        {"callout on a dark fill: white text",
         Fill::White,
         {mark(M::Callout{block, {20, 20}, {180, 110}, 20}, DARK)},
         {{32, 32, 12, 20, Want::All, WHITE}, {22, 32, 6, 20, Want::All, DARK}}},
        {"number: disc of radius 0.75 size, digit in the contrast colour",
         Fill::White,
         {mark(M::Number{{100, 60}, 7, 40}, DARK)},
         {{74, 55, 12, 10, Want::All, DARK}, {112, 55, 14, 10, Want::All, DARK}, {60, 55, 8, 10, Want::Same},
          {92, 45, 16, 4, Want::Any, WHITE}}},
        {"magnifier: the picture without the earlier marks, zoomed about the centre",
         Fill::Stripes,
         {mark(M::Pen{{{110, 0}, {110, 120}}}, RED), mark(M::Magnifier{{100, 60}, 30, 2}, BLACK)},
         {{84, 55, 4, 10, Want::All, GREEN}, {108, 55, 4, 10, Want::All, GREEN}, {109, 5, 2, 10, Want::All, RED},
          {84, 5, 4, 10, Want::All, BLUE}, {69, 59, 2, 2, Want::All, BLACK}}},
        {"magnifier: zoom below 1 draws at zoom 1",
         Fill::Stripes,
         {mark(M::Pen{{{110, 0}, {110, 120}}}, RED), mark(M::Magnifier{{100, 60}, 30, 0.5f}, BLACK)},
         {{84, 55, 4, 10, Want::All, BLUE}, {92, 55, 4, 10, Want::All, GREEN}, {108, 55, 4, 10, Want::All, GREEN}}},
        {"placed picture: stretched to its box from corners in either order",
         Fill::White,
         {mark(M::PlacedPicture{red_blue_square(), {150, 110}, {50, 60}})},
         {{52, 62, 20, 46, Want::All, RED}, {128, 62, 20, 46, Want::All, BLUE}, {40, 60, 8, 50, Want::Same},
          {50, 112, 100, 6, Want::Same}}},
        {"marks out of range are skipped, later ones drawn",
         Fill::White,
         {mark(M::Arrow{{20, 60}, {NaN, 60}}), mark(M::Arrow{{20, 60}, {1e9f, 60}}),
          mark(M::Pen{{{30, 60}}}, RED, NaN), mark(M::Rectangle{{150, 100}, {50, 20}}, BLUE)},
         {{0, 40, 45, 40, Want::Same}, {49, 50, 2, 20, Want::All, BLUE}}},
    };
    // With a face missing, the text rows would fail for reasons that have nothing to do with
    // drawing.
    ASSERT_EQ(probe_fonts().size(), 2u);
    for (int k : {1, 2})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(k));
            const zk::Picture in = base_picture(row.fill, k);
            // The picture and the scale grow together, so marks stay in scale 1 coordinates, and a
            // length that ignored the scale would show up at k = 2.
            auto out = zk::draw_marks(in, row.marks, k, probe_fonts());
            ASSERT_TRUE(out) << out.error().message();
            ASSERT_EQ(out->width, in.width);
            ASSERT_EQ(out->height, in.height);
            for (const Probe& probe : row.probes) check(probe, in, *out, k);
        }
}

TEST(DrawMarks, InputIsNotChanged) {
    const zk::Picture in = base_picture(Fill::Transparent, 1);
    // Cloned before drawing, so the comparison has the original bytes even if the drawing wrote
    // into its input.
    const zk::Picture copy = in.clone();
    auto out = zk::draw_marks(in, std::vector{mark(MarkDrawing::Rectangle{{0, 0}, {199, 119}})}, 1, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(0, std::memcmp(in.pixels.data(), copy.pixels.data(), in.pixels.size()));
}

TEST(DrawMarks, AFrameDrawnIntoAgainMatchesAFreshDrawing) {
    using M = MarkDrawing;
    const std::vector<MarkDrawing> magnified{mark(M::Pen{{{110, 0}, {110, 120}}}, RED),
                                             mark(M::Magnifier{{100, 60}, 30, 2}, BLACK)};
    const std::vector<MarkDrawing> boxed{mark(M::Rectangle{{20, 20}, {120, 90}}, BLUE)};
    struct Step {
        Fill fill;
        // The picture's enlargement is kept apart from the scale passed to the drawing, so that
        // the last step can pass scale 0 with a picture of normal size.
        int k;
        const std::vector<MarkDrawing>* marks;
        double scale;
    };
    // The same size again, another size, a drawing without a magnifier
    // after one with (the kept original is stale), and no scale.
    const Step steps[] = {{Fill::Stripes, 1, &magnified, 1}, {Fill::Transparent, 1, &boxed, 1},
                          {Fill::White, 2, &magnified, 2},   {Fill::Stripes, 1, &magnified, 1},
                          {Fill::Stripes, 1, &boxed, 0}};
    // Declared outside the loop on purpose: each step draws over what the previous one left in the
    // frame, which is the state under test.
    zk::MarkFrame frame;
    for (const Step& step : steps) {
        const zk::Picture in = base_picture(step.fill, step.k);
        ASSERT_TRUE(zk::draw_marks_into(frame, in, *step.marks, step.scale, {}));
        const auto fresh = zk::draw_marks(in, *step.marks, step.scale, {});
        ASSERT_TRUE(fresh);
        // The sizes are asserted first because memcmp below reads as many bytes as the fresh
        // picture has from both buffers.
        ASSERT_EQ(frame.picture.width, fresh->width);
        ASSERT_EQ(frame.picture.height, fresh->height);
        EXPECT_EQ(0, std::memcmp(frame.picture.pixels.data(), fresh->pixels.data(), fresh->pixels.size()))
            << int(step.fill) << " " << step.k;
    }
}

TEST(DrawMarks, CjkTextFallsBackToTheCjkFace) {
    const auto fonts = zk::text_mark_fonts();
    ASSERT_GE(fonts.size(), 2u);
    const std::string text = "\u65e5\u672c";  // no glyph in the interface face
    // Counts black pixels in a window of 90 x 60 around the text. Whatever the face does not
    // contain leaves a blank gap, so the count tells whether glyphs were drawn at all.
    const auto inked = [&](std::span<const zk::FaceBytes> list) {
        const zk::Picture in = base_picture(Fill::White, 1);
        auto out = zk::draw_marks(in, std::vector{mark(MarkDrawing::Text{text, {20, 20}, 40}, BLACK)}, 1, list);
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a lambda that returns one.
        EXPECT_TRUE(out);
        int count = 0;
        for (std::uint32_t y = 20; y < 80; ++y)
            for (std::uint32_t x = 20; x < 110; ++x) count += near(out->row(y) + 4 * x, BLACK) ? 1 : 0;
        return count;
    };
    // A low floor out of 5400 pixels, enough to prove real strokes without fixing the shape of one
    // font. With only the first face the count must be exactly zero.
    EXPECT_GT(inked(fonts), 200);
    EXPECT_EQ(inked(std::span(fonts).first(1)), 0);
}

// The faces are kept per thread and font list: lists with the same fonts in
// another order, drawn one after another, draw as each does on a fresh thread.
TEST(DrawMarks, EachFontListDrawsAsOnAFreshThread) {
    ASSERT_EQ(probe_fonts().size(), 2u);
    const std::vector<zk::FaceBytes> latin_first = probe_fonts();
    // The same two faces in the other order: a cache that looked only at which fonts are present
    // would mix the two lists up.
    const std::vector<zk::FaceBytes> cjk_first{latin_first[1], latin_first[0]};
    const auto draw = [](const std::vector<zk::FaceBytes>& list) {
        const zk::Picture in = base_picture(Fill::White, 1);
        // The text mixes Latin letters, a digit and a CJK character, so the order of the faces can
        // affect which one draws them.
        auto out = zk::draw_marks(in, std::vector{mark(MarkDrawing::Text{"Ag\u65e5 9", {20, 20}, 40}, BLACK)}, 1, list);
        EXPECT_TRUE(out);
        return out ? std::move(*out) : zk::Picture{};
    };
    const auto fresh = [&](const std::vector<zk::FaceBytes>& list) {
        zk::Picture out;
        // A new thread starts without any kept faces. It is joined before the return, because it
        // writes to a local variable through a reference.
        std::thread([&] { out = draw(list); }).join();
        return out;
    };
    const zk::Picture a = fresh(latin_first), b = fresh(cjk_first);
    // Guards the test itself: if both orders drew the same picture, the comparisons below could
    // not notice a mix-up.
    ASSERT_NE(0, std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()));
    // The two lists alternate on this one thread, and the second round meets whatever the first
    // left in the cache.
    for (int round = 0; round < 2; ++round) {
        const zk::Picture again_a = draw(latin_first), again_b = draw(cjk_first);
        EXPECT_EQ(0, std::memcmp(again_a.pixels.data(), a.pixels.data(), a.pixels.size())) << round;
        EXPECT_EQ(0, std::memcmp(again_b.pixels.data(), b.pixels.data(), b.pixels.size())) << round;
    }
}

TEST(TextBlock, LinesGapsAndUnusableFaces) {
    const auto& fonts = probe_fonts();
    const auto one = zk::measure_text_block("A", 20, fonts);
    EXPECT_GT(one.height, 20.0);  // ascent - descent + gap is above the size in this face
    const auto two_lines = zk::measure_text_block("A\nAA", 20, fonts);
    // Height grows by one full line per line break, and the width is that of the widest line, here
    // the two letters of the second.
    EXPECT_DOUBLE_EQ(two_lines.height, 2 * one.height);
    EXPECT_DOUBLE_EQ(two_lines.width, 2 * one.width);
    // The character without a glyph adds half the size, 20 / 2 = 10, between the two letters.
    EXPECT_DOUBLE_EQ(zk::measure_text_block("A\U0010FFFDA", 20, fonts).width, 2 * one.width + 10);

    // With no face there are no metrics, so both sides are zero, not a guess from the size.
    const auto none = zk::measure_text_block("A", 20, {});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    // A face that does not open is skipped; the next one gives the metrics.
    const std::vector<zk::FaceBytes> broken_first = {
        {std::make_shared<const std::string>("not a font"), 0}, fonts[0], {nullptr, 0}};
    // The list also ends with an entry whose bytes are null, which must be passed over as well.
    const auto skipped = zk::measure_text_block("A", 20, broken_first);
    EXPECT_DOUBLE_EQ(skipped.width, one.width);
    EXPECT_DOUBLE_EQ(skipped.height, one.height);
}

TEST(DrawMarks, RefusesSurfacesTheRasteriserCannotHold) {
    using K = zk::MarkError::Kind;
    // One pixel over the limit on one side is enough to be refused, though the picture has only
    // 32768 pixels in all.
    const auto wide = zk::Picture::allocate(zk::MARK_SURFACE_MAX_SIDE + 1, 1, 4);
    auto refused = zk::draw_marks(wide, std::vector{mark(MarkDrawing::Pen{{{1, 0}}})}, 1, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::PictureTooLarge);
    EXPECT_EQ(refused.error().message(),
              "the picture is 32768 x 1 pixels; marks can be drawn on pictures of up to 32767 pixels a side");

    // Exactly at the limit drawing must work, up to the far end: the dot sits at x = 32760, seven
    // pixels from the edge.
    auto widest = zk::Picture::allocate(zk::MARK_SURFACE_MAX_SIDE, 2, 4);
    std::memset(widest.pixels.data(), 255, widest.pixels.size());
    auto drawn = zk::draw_marks(widest, std::vector{mark(MarkDrawing::Pen{{{32760, 1}}}, BLACK, 4)}, 1, {});
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(near(drawn->row(1) + 4 * 32760, BLACK));

    // The limit holds for the placed picture's own size. The box it would be shrunk into is only
    // 10 x 10 and does not save it.
    auto tall = std::make_shared<zk::Picture>(zk::Picture::allocate(1, zk::MARK_SURFACE_MAX_SIDE + 1, 4));
    const zk::Picture small = base_picture(Fill::White, 1);
    auto placed = zk::draw_marks(small, std::vector{mark(MarkDrawing::PlacedPicture{tall, {0, 0}, {10, 10}})}, 1, {});
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind, K::PlacedPictureTooLarge);
    EXPECT_EQ(placed.error().message(),
              "a placed picture is 1 x 32768 pixels; placed pictures can have up to 32767 pixels a side");

    // Nothing to draw on: an unchanged (empty) copy.
    auto empty = zk::draw_marks(zk::Picture::allocate(0, 5, 4), std::vector{mark(MarkDrawing::Pen{{{1, 1}}})}, 1, {});
    ASSERT_TRUE(empty);
    // The zero width comes back as it was: having no pixels is a success with nothing drawn, not
    // an error.
    EXPECT_EQ(empty->width, 0u);
}

TEST(DrawMarks, PlacedPictureInABoxFarSmallerThanItself) {
    // cairo's transform cannot shrink that far in one step.
    auto big = std::make_shared<zk::Picture>(zk::Picture::allocate(20000, 1, 4));
    // Cleared first, so that setting only the alpha bytes afterwards leaves every pixel black.
    std::memset(big->pixels.data(), 0, big->pixels.size());
    for (std::uint32_t x = 0; x < 20000; ++x) big->pixels.data()[4 * x + 3] = 255;  // opaque black
    const zk::Picture in = base_picture(Fill::White, 1);
    auto out = zk::draw_marks(in, std::vector{mark(MarkDrawing::PlacedPicture{big, {10, 10}, {10.5f, 30}})}, 1, {});
    ASSERT_TRUE(out) << out.error().message();
    // The box runs from x = 10 to 10.5, so it covers half of this pixel: 255 / 2 is about 128. The
    // y of 20 is well inside the box, away from its upper and lower edges.
    const std::uint8_t* px = out->row(20) + 4 * 10;
    EXPECT_NEAR(px[0], 128, 3);  // half the pixel covered with black
}

TEST(Pixmap, PremultipliesAndBackWithTheirRoundings) {
    zk::Picture p = zk::Picture::allocate(4, 1, 4);
    // Four pixels with alpha 255, 128, 1 and 0: untouched, halved, almost everything lost, and
    // everything lost.
    const std::uint8_t px[16] = {255, 128, 1, 255, 255, 128, 1, 128, 255, 128, 1, 1, 9, 9, 9, 0};
    std::memcpy(p.pixels.data(), px, 16);
    auto pm = zk::premultiplied_pixmap(p);
    ASSERT_TRUE(pm);
    // 128 * 128 / 255 = 64.25, 1 * 128 / 255 = 0.50196
    EXPECT_EQ(pm->pixels[0], 0xffff8001u);
    // The word is ordered alpha, red, green, blue. Alpha 128 is 0x80, red 255 becomes 128 or 0x80,
    // green 128 becomes 64 or 0x40, and blue 1 rounds up to 1.
    EXPECT_EQ(pm->pixels[1], 0x80804001u);
    EXPECT_EQ(pm->pixels[2], 0x01010100u);  // 0.50196 rounds to 1
    EXPECT_EQ(pm->pixels[3], 0x00000000u);
    // The way back cannot restore what rounding removed. In the second pixel blue 1 returns as 1 *
    // 255 / 128 = 1.99, so 2. In the third, green 128 was stored as 1 at alpha 1 and returns as
    // 255, while blue 1 was stored as 0 and stays 0.
    const zk::Picture back = zk::straight_picture(*pm);
    // 64 / (128 / 255) = 127.5 rounds up; alpha 0 becomes 0, 0, 0, 0.
    const std::uint8_t want[16] = {255, 128, 1, 255, 255, 128, 2, 128, 255, 255, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(back.pixels.data(), want, 16));
    // A premultiplied colour above its alpha is held to 255.
    EXPECT_EQ(zk::straight_picture({1, 1, {0x10ff0000u}}).pixels.data()[0], 255);

    // A picture without pixels gives no pixmap, so callers have to test the result before using
    // it.
    EXPECT_FALSE(zk::premultiplied_pixmap(zk::Picture::allocate(0, 3, 4)));
}

TEST(Pixmap, EachPixelIsConvertedAsOnItsOwnAmongOpaqueNeighbours) {
    // Opaque runs take a shortcut: a see-through pixel among them, at the
    // start, middle or end of a run or in the short last one, must not.
    zk::Picture p = zk::Picture::allocate(150, 1, 4);
    for (std::uint32_t x = 0; x < 150; ++x) {
        std::uint8_t* q = p.pixels.data() + 4 * x;
        const bool clear = x == 0 || x == 63 || x == 64 || x == 100 || x == 149;
        // The alphas at the five places are 0, 189, 192, 45 and 192, so none is 255 and one is
        // fully transparent. Red and green change with x, which also exposes a pixel taken from
        // the wrong position.
        const std::uint8_t v[4] = {std::uint8_t(x), std::uint8_t(200 - x), 77, std::uint8_t(clear ? 3 * x % 255 : 255)};
        std::memcpy(q, v, 4);
    }
    auto pm = zk::premultiplied_pixmap(p);
    ASSERT_TRUE(pm);
    const zk::Picture back = zk::straight_picture(*pm);
    for (std::uint32_t x = 0; x < 150; ++x) {
        // Each pixel is converted again as a picture of its own, where it has no neighbours and no
        // run can form around it. That gives the reference for both directions without repeating
        // the formula here.
        zk::Picture one = zk::Picture::allocate(1, 1, 4);
        std::memcpy(one.pixels.data(), p.pixels.data() + 4 * x, 4);
        auto alone = zk::premultiplied_pixmap(one);
        ASSERT_TRUE(alone);
        EXPECT_EQ(pm->pixels[x], alone->pixels[0]) << x;
        EXPECT_EQ(0, std::memcmp(back.pixels.data() + 4 * x, zk::straight_picture(*alone).pixels.data(), 4)) << x;
    }
}

}  // namespace
