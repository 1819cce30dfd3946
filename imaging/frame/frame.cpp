/*
 * Places a photo in the middle of a larger opaque canvas. The canvas size is settled first, from
 * padding and ratio, so a refusal returns before any painting. Then the layers go on from back to
 * front: background, shadow, photo. The shadow and the photo share one rounded-corner coverage
 * function, so their shapes agree. Work over pixels is mostly split into bands of rows, each
 * writing its own rows.
 */
#include "imaging/frame/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/parallel_rows.hpp"
#include "codec/resample.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// Takes 0xRRGGBB; each cast keeps the low byte, so 0xfb923c becomes 251, 146, 60 with alpha 255.
constexpr RgbaColor hex(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 255};
}

void fill_gradient(Picture& canvas, std::vector<RgbaColor> stops) {
    if (stops.empty()) stops.push_back({255, 255, 255, 255});
    const std::size_t n = stops.size();
    const float span = static_cast<float>(canvas.width) + static_cast<float>(canvas.height);
    const float segments = static_cast<float>(n - 1);
    for_row_bands(canvas.height, canvas.width * 8ull, [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t y = a; y < b; ++y) {
            std::uint8_t* d = canvas.row(y);
            for (std::uint32_t x = 0; x < canvas.width; ++x, d += 4) {
                // Position along the diagonal, counted in segments between stops. On a 100 x 100
                // canvas with three stops, x = y = 75 gives 150 / 200 * 2 = 1.5, halfway from the
                // second stop to the third. A single stop gives 0 everywhere, hence a flat colour.
                const float s = static_cast<float>(x + y) / span * segments;
                // Both indices are capped at the last stop, so rounding in s cannot lead past the
                // end of the list.
                const std::size_t i = std::min(static_cast<std::size_t>(s), n - 1);
                const RgbaColor& from = stops[i];
                const RgbaColor& to = stops[std::min(i + 1, n - 1)];
                const float f = s - static_cast<float>(i);
                for (int c = 0; c < 3; ++c) d[c] = round_to_byte(float(to[c]) * f + float(from[c]) * (1.0f - f));
                d[3] = 255;
            }
        }
    });
}

// Converting a float too large for the integer type is undefined, so such sides become the
// maximum. The literal rounds to 2^32 as a float, so every smaller non-negative value fits.
std::uint32_t side_or_max(float v) {
    return v >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

// The background picture enlarged or reduced to cover the canvas, its middle
// cut out (only that part is ever computed), then blurred channel by channel.
Picture backdrop_canvas(const FrameBackground::Image& image, CanvasSize size) {
    Picture holder;
    const Picture& src = as_rgba8(image.picture, holder);
    // A picture with an empty side would divide by zero below; it gives a black canvas instead.
    if (!src.width || !src.height) return filled_picture(size.width, size.height, {0, 0, 0, 255});
    // The larger of the two ratios covers both sides. A 400 x 300 picture on a 1000 x 1000 canvas
    // is scaled by 3.33 to a width of 1334, and the window starts at x = 167.
    const float scale = std::max(float(size.width) / float(src.width), float(size.height) / float(src.height));
    // Float rounding could leave a side just short of the canvas; the outer max prevents that,
    // since the window offsets below subtract unsigned values.
    const std::uint32_t rw = std::max(side_or_max(std::ceil(float(src.width) * scale)), size.width);
    const std::uint32_t rh = std::max(side_or_max(std::ceil(float(src.height) * scale)), size.height);
    Picture out = resize_window(src, rw, rh, ResizeFilter::Triangle,
                                {(rw - size.width) / 2, (rh - size.height) / 2, size.width, size.height});
    const std::size_t count = std::size_t(size.width) * size.height;
    std::uint8_t* px = out.pixels.data();
    if (image.blur > 0) {
        FloatPlane plane(count), scratch;
        for (int c = 0; c < 3; ++c) {
            for_row_bands(size.height, size.width, [&](std::uint32_t a, std::uint32_t b) {
                for (std::size_t i = std::size_t(a) * size.width; i < std::size_t(b) * size.width; ++i)
                    plane[i] = px[4 * i + c];
            });
            box_blur_in_place(plane, size.width, size.height, image.blur, scratch);
            for_row_bands(size.height, size.width * 2ull, [&](std::uint32_t a, std::uint32_t b) {
                for (std::size_t i = std::size_t(a) * size.width; i < std::size_t(b) * size.width; ++i)
                    px[4 * i + c] = round_to_byte(plane[i]);
            });
        }
    }
    // The blur leaves alpha alone, so the canvas is made opaque here whatever the background
    // picture held.
    for (std::size_t i = 0; i < count; ++i) px[4 * i + 3] = 255;
    return out;
}

// Builds a mask of the rounded photo shape, moved down by a third of s, blurs it and darkens the
// canvas by it. The photo's own alpha plays no part. With s = 30 the shape drops 10 pixels and is
// blurred with radius 15.
void draw_shadow(Picture& canvas, const Picture& photo, const RoundedCorners& cover, std::uint32_t x0, std::uint32_t y0,
                 std::uint32_t s) {
    const std::uint32_t cw = canvas.width, ch = canvas.height;
    FloatPlane mask(std::size_t(cw) * ch), scratch;
    // FloatPlane leaves new elements unset, and the blur reads the whole mask, so the area around
    // the shape must be zeroed first.
    for_row_bands(ch, cw, [&](std::uint32_t a, std::uint32_t b) {
        std::fill(mask.begin() + std::ptrdiff_t(a) * cw, mask.begin() + std::ptrdiff_t(b) * cw, 0.0f);
    });
    const std::uint32_t drop = s / 3;
    for (std::uint32_t j = 0; j < photo.height; ++j) {
        const std::uint64_t y = std::uint64_t(y0) + j + drop;
        // The drop can push the lowest rows off the canvas; y only grows, so the loop can end at
        // the first such row.
        if (y >= ch) break;
        float* m = &mask[y * cw];
        for (std::uint32_t i = 0; i < photo.width && x0 + i < cw; ++i) m[x0 + i] = cover(i, j);
    }
    // Radius 0 would leave the mask unblurred, so a shadow of 1 still gets radius 1.
    box_blur_in_place(mask, cw, ch, s < 2 ? 1 : s / 2, scratch);
    for_row_bands(ch, cw * 4ull, [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t y = a; y < b; ++y) {
            std::uint8_t* d = canvas.row(y);
            const float* m = &mask[std::size_t(y) * cw];
            for (std::uint32_t x = 0; x < cw; ++x, d += 4) {
                // Full coverage takes away 45% of the colour: a value of 200 becomes 110.
                const float k = 1.0f - 0.45f * m[x];
                for (int c = 0; c < 3; ++c) d[c] = round_to_byte(float(d[c]) * k);
            }
        }
    });
}

}  // namespace

// The place in this list is a gradient's number, so reordering or inserting entries changes what
// existing numbers select.
std::vector<std::vector<RgbaColor>> frame_gradients() {
    return {
        {hex(0xf472b6), hex(0xfb923c), hex(0xfacc15)},
        {hex(0x93c5fd), hex(0xffffff)},
        {hex(0xfde047), hex(0xf43f5e), hex(0x8b5cf6)},
        {hex(0xffe4e6), hex(0xffffff)},
        {hex(0xd8b4fe), hex(0xfbcfe8)},
        {hex(0x0f766e), hex(0xec4899), hex(0xfacc15)},
        {hex(0x60a5fa), hex(0xa78bfa)},
        {hex(0x2dd4bf), hex(0x38bdf8)},
        {hex(0xfaf5ff), hex(0xc4b5fd)},
    };
}

std::expected<CanvasSize, CanvasError> frame_canvas_size(std::uint32_t width, std::uint32_t height,
                                                         const FrameDesign& design) {
    // The photo alone, then with its padding, then in its shape: the first
    // step that passes the bounds names the field.
    if (auto photo = checked_canvas(width, height, ""); !photo) return photo;
    // Held as a double, so doubling a large padding cannot wrap around before the bounds are
    // checked.
    const double pad = 2.0 * design.padding;
    auto base = checked_canvas(width + pad, height + pad, "padding");
    // Written as a negated comparison so that a NaN ratio is ignored along with zero and negative
    // ones.
    if (!base || !design.has_ratio || !(design.ratio > 0.0f)) return base;
    const float t = design.ratio, cw = float(base->width), ch = float(base->height);
    // Only one side changes, and it grows, so the padding is kept as a minimum. A padded 1000 x
    // 800 photo becomes 1600 x 800 at ratio 2 and 1000 x 1000 at ratio 1.
    if (t > cw / ch) return checked_canvas(std::round(t * ch), base->height, "ratio");
    return checked_canvas(base->width, std::round(cw / t), "ratio");
}

std::expected<Picture, CanvasError> draw_frame(const Picture& photo_in, const FrameDesign& design) {
    auto size = TRY(frame_canvas_size(photo_in.width, photo_in.height, design));
    Picture holder;
    const Picture& photo = as_rgba8(photo_in, holder);
    const std::uint32_t cw = size.width, ch = size.height;

    Picture canvas;
    if (const auto* image = std::get_if<FrameBackground::Image>(&design.background.fill)) {
        canvas = backdrop_canvas(*image, size);
    } else if (const auto* gradient = std::get_if<FrameBackground::Gradient>(&design.background.fill)) {
        canvas = Picture::allocate(cw, ch, 4);
        fill_gradient(canvas, gradient->stops);
    } else {
        RgbaColor c = std::get<FrameBackground::Color>(design.background.fill).color;
        c[3] = 255;
        canvas = filled_picture(cw, ch, c);
    }

    const std::uint32_t w = photo.width, h = photo.height;
    // Relies on the canvas being at least as large as the photo. An odd pixel left over goes to
    // the right or bottom.
    const std::uint32_t x0 = (cw - w) / 2, y0 = (ch - h) / 2;
    // Capped at half the shorter side, so opposite corners cannot overlap: corners of 500 on a 400
    // x 300 photo become 150.
    const std::uint32_t radius = std::min(design.corners, std::min(w, h) / 2);
    const RoundedCorners cover{float(radius), float(w), float(h)};
    // Must come before the photo is drawn, because it darkens the canvas under the photo as well
    // as around it.
    if (design.shadow > 0) draw_shadow(canvas, photo, cover, x0, y0, design.shadow);

    for_row_bands(h, w * 8ull, [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t j = a; j < b; ++j) {
            const std::uint8_t* s = photo.row(j);
            std::uint8_t* d = canvas.row(y0 + j) + std::size_t(x0) * 4;
            for (std::uint32_t i = 0; i < w; ++i, s += 4, d += 4) {
                const float c = cover(i, j);
                if (!(c > 0.0f)) continue;
                // Corner coverage and the photo's alpha multiply: coverage 0.5 at alpha 128 mixes
                // in about a quarter of the photo's colour.
                mix_rgb(d, s, c * float(s[3]) / 255.0f);
                d[3] = 255;
            }
        }
    });
    return canvas;
}

Picture frame_backdrop(const Picture& picture) {
    // A picture with an empty side keeps this 1 x 1 target and is never passed to fit_within.
    std::uint32_t w = 1, h = 1;
    if (picture.width && picture.height) fit_within(picture.width, picture.height, 2400, 2400, w, h);
    Picture scaled = resize_picture(picture, w, h, ResizeFilter::Area);
    return convert_layout(std::move(scaled), 4);
}

}  // namespace zk
