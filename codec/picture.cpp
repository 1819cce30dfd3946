/*
 * Basic operations on pictures in memory: copying, conversion to 8-bit layouts, flattening on
 * white, and turning or mirroring. Conversions read each source pixel as 8-bit RGBA, whatever its
 * sample type, and then write the channels asked for. Mirroring works in place on whole pixels or
 * rows, while quarter turns and transpositions go through remap into a new buffer. Functions that
 * take a Picture by value can hand the same buffer back when nothing has to change.
 */
#include "codec/picture.hpp"

#include "codec/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zk {

Picture Picture::allocate(std::uint32_t width, std::uint32_t height, std::uint8_t channels, SampleType type) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.type = type;
    // The fields above must be set first, as row_bytes() works from them.
    p.pixels = PixelBuffer(p.row_bytes() * height);
    return p;
}

Picture Picture::clone() const {
    Picture p = allocate(width, height, channels, type);
    // An empty picture may have no buffer at all, and memcpy must not be given a null pointer.
    if (pixels.size()) std::memcpy(p.pixels.data(), pixels.data(), pixels.size());
    return p;
}

std::optional<Orientation> orientation_from_exif_value(std::uint32_t value) {
    // Value 1 means upright and gives nothing, as do 0 and anything past 8. The cast relies on the
    // enumerators carrying the EXIF numbers.
    if (value >= 2 && value <= 8) return static_cast<Orientation>(value);
    return std::nullopt;
}

namespace {

// Rounds to nearest: 65535 is 255 * 257, so 128 still gives 0, 129 gives 1 and 65535 gives 255.
inline std::uint8_t u16_to_u8(std::uint16_t v) { return static_cast<std::uint8_t>((v + 128u) / 257u); }
inline std::uint8_t f32_to_u8(float v) {
    // Written as a negation so that NaN also ends up as 0 and never reaches lround.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}
inline std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The weights add up to 1, so white stays 255; pure red gives 54.213, stored as 54.
    return static_cast<std::uint8_t>(std::min(255L, std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b)));
}

// One source pixel as 8-bit RGBA.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// Calls read(i) for each pixel index and keeps only the channels wanted, which must number 1 to 4.
// Alpha is dropped without blending when the target has none; flatten_on_white is the one that
// blends.
template <class Read>
Picture convert_with(const Picture& src, std::uint8_t channels, Read read) {
    Picture out = Picture::allocate(src.width, src.height, channels);
    const std::size_t count = std::size_t(src.width) * src.height;
    std::uint8_t* d = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        Rgba p = read(i);
        switch (channels) {
            // A pixel that is already gray keeps its exact value and skips the floating-point
            // weighting.
            case 1: *d++ = p.r == p.g && p.g == p.b ? p.r : luma(p.r, p.g, p.b); break;
            case 2:
                *d++ = p.r == p.g && p.g == p.b ? p.r : luma(p.r, p.g, p.b);
                *d++ = p.a;
                break;
            case 3: *d++ = p.r; *d++ = p.g; *d++ = p.b; break;
            default: *d++ = p.r; *d++ = p.g; *d++ = p.b; *d++ = p.a; break;
        }
    }
    return out;
}

// Gray is repeated into all three colours and a missing alpha becomes 255, so the writer need not
// know the source layout.
template <class T, class ToU8>
Rgba read_pixel(const T* s, std::uint8_t channels, ToU8 to8) {
    switch (channels) {
        case 1: { auto v = to8(s[0]); return {v, v, v, 255}; }
        case 2: { auto v = to8(s[0]); return {v, v, v, to8(s[1])}; }
        case 3: return {to8(s[0]), to8(s[1]), to8(s[2]), 255};
        default: return {to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3])};
    }
}

}  // namespace

Picture convert_layout(Picture picture, std::uint8_t channels) {
    // The buffer is moved through here, so a picture that already fits costs no copy.
    if (picture.type == SampleType::U8 && picture.channels == channels) return picture;
    return converted_layout(picture, channels);
}

// Makes a new picture even when the layout already matches, and leaves the source as it was. The
// index i * c counts samples, not bytes, because each pointer has the sample's own type.
Picture converted_layout(const Picture& picture, std::uint8_t channels) {
    const std::uint8_t c = picture.channels;
    switch (picture.type) {
        case SampleType::U8: {
            const std::uint8_t* s = picture.pixels.data();
            return convert_with(picture, channels, [&](std::size_t i) {
                return read_pixel(s + i * c, c, [](std::uint8_t v) { return v; });
            });
        }
        case SampleType::U16: {
            auto* s = reinterpret_cast<const std::uint16_t*>(picture.pixels.data());
            return convert_with(picture, channels, [&](std::size_t i) { return read_pixel(s + i * c, c, u16_to_u8); });
        }
        case SampleType::F32: {
            auto* s = reinterpret_cast<const float*>(picture.pixels.data());
            return convert_with(picture, channels, [&](std::size_t i) { return read_pixel(s + i * c, c, f32_to_u8); });
        }
    }
    return {};
}

// Alpha is judged after rounding to 8 bits, so the answer agrees with what a conversion would
// store: a 16-bit alpha of 65407 or a float alpha of 0.999 already counts as opaque. The scan ends
// at the first pixel that is not.
bool has_transparent_pixel(const Picture& picture) {
    if (!picture.has_alpha_channel()) return false;
    const std::size_t count = std::size_t(picture.width) * picture.height;
    const std::size_t a = picture.channels - 1u;
    switch (picture.type) {
        case SampleType::U8: {
            const std::uint8_t* s = picture.pixels.data();
            for (std::size_t i = 0; i < count; ++i)
                if (s[i * picture.channels + a] != 255) return true;
            return false;
        }
        case SampleType::U16: {
            auto* s = reinterpret_cast<const std::uint16_t*>(picture.pixels.data());
            for (std::size_t i = 0; i < count; ++i)
                if (u16_to_u8(s[i * picture.channels + a]) != 255) return true;
            return false;
        }
        case SampleType::F32: {
            auto* s = reinterpret_cast<const float*>(picture.pixels.data());
            for (std::size_t i = 0; i < count; ++i)
                if (f32_to_u8(s[i * picture.channels + a]) != 255) return true;
            return false;
        }
    }
    return false;
}

Picture flatten_on_white(Picture picture) {
    if (picture.type == SampleType::U8 && picture.channels == 3) return picture;
    // Without alpha there is nothing to blend, so a change of layout is enough.
    if (!picture.has_alpha_channel()) return convert_layout(std::move(picture), 3);
    Picture rgba = to_rgba8(std::move(picture));
    Picture out = Picture::allocate(rgba.width, rgba.height, 3);
    const std::size_t count = std::size_t(rgba.width) * rgba.height;
    const std::uint8_t* s = rgba.pixels.data();
    std::uint8_t* d = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i, s += 4, d += 3) {
        const unsigned a = s[3];
        // White's share of the blend, plus 127 to round the division by 255. For a sample of 100
        // at alpha 128 it is 32512, and (12800 + 32512) / 255 gives 177. Alpha 255 returns the
        // sample unchanged and alpha 0 gives 255.
        const unsigned white = 255u * (255u - a) + 127u;
        d[0] = static_cast<std::uint8_t>((s[0] * a + white) / 255u);
        d[1] = static_cast<std::uint8_t>((s[1] * a + white) / 255u);
        d[2] = static_cast<std::uint8_t>((s[2] * a + white) / 255u);
    }
    return out;
}

namespace {

// out(x, y) = src(map(x, y)); rotations need a new buffer.
template <class Map>
Picture remap(const Picture& src, std::uint32_t out_w, std::uint32_t out_h, Map map) {
    // The channels and sample type carry over, so pixels are copied as raw bytes without
    // conversion.
    Picture out = Picture::allocate(out_w, out_h, src.channels, src.type);
    const std::size_t pb = src.pixel_bytes();
    const std::size_t src_row = src.row_bytes();
    const std::uint8_t* s = src.pixels.data();
    // Tiles keep both the reads and the writes inside the cache.
    constexpr std::uint32_t T = 64;
    for (std::uint32_t ty = 0; ty < out_h; ty += T) {
        for (std::uint32_t tx = 0; tx < out_w; tx += T) {
            // Tiles at the right and bottom edges are cut to the picture.
            const std::uint32_t ye = std::min(out_h, ty + T), xe = std::min(out_w, tx + T);
            for (std::uint32_t y = ty; y < ye; ++y) {
                std::uint8_t* d = out.row(y) + std::size_t(tx) * pb;
                for (std::uint32_t x = tx; x < xe; ++x, d += pb) {
                    // The map runs backwards, from output position to source position, so each
                    // output pixel is written exactly once. It must stay inside the source, as
                    // nothing checks it here.
                    auto [sx, sy] = map(x, y);
                    std::memcpy(d, s + std::size_t(sy) * src_row + std::size_t(sx) * pb, pb);
                }
            }
        }
    }
    return out;
}

void flip_horizontal(Picture& p) {
    const std::size_t pb = p.pixel_bytes();
    // Room for one pixel of up to four float samples.
    std::uint8_t tmp[16];
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* r = p.row(y);
        // For width 0 the plain subtraction would wrap to a huge index. The middle column of an
        // odd width stays where it is.
        for (std::uint32_t a = 0, b = p.width ? p.width - 1 : 0; a < b; ++a, --b) {
            std::memcpy(tmp, r + a * pb, pb);
            std::memcpy(r + a * pb, r + b * pb, pb);
            std::memcpy(r + b * pb, tmp, pb);
        }
    }
}

// Swaps whole rows from both ends inwards through one spare row, so the picture needs no second
// buffer.
void flip_vertical(Picture& p) {
    const std::size_t rb = p.row_bytes();
    std::vector<std::uint8_t> tmp(rb);
    for (std::uint32_t a = 0, b = p.height ? p.height - 1 : 0; a < b; ++a, --b) {
        std::memcpy(tmp.data(), p.row(a), rb);
        std::memcpy(p.row(a), p.row(b), rb);
        std::memcpy(p.row(b), tmp.data(), rb);
    }
}

}  // namespace

Picture rotate_clockwise(const Picture& p) {
    const std::uint32_t h = p.height;
    // Width and height trade places. For a picture 3 wide and 2 high, output (0, 0) comes from
    // source (0, 1): the bottom left corner moves to the top left.
    return remap(p, p.height, p.width, [h](std::uint32_t x, std::uint32_t y) {
        return std::pair{y, h - 1 - x};
    });
}

Picture apply_orientation(Picture p, Orientation orientation) {
    // The size before any turn, which the maps below need as their source bounds.
    const std::uint32_t w = p.width, h = p.height;
    switch (orientation) {
        case Orientation::FlipHorizontal: flip_horizontal(p); return p;
        // Half a turn equals both mirrorings, so it can be done in place.
        case Orientation::Rotate180: flip_horizontal(p); flip_vertical(p); return p;
        case Orientation::FlipVertical: flip_vertical(p); return p;
        case Orientation::Transpose:
            return remap(p, h, w, [](std::uint32_t x, std::uint32_t y) { return std::pair{y, x}; });
        case Orientation::Rotate90: return rotate_clockwise(p);
        case Orientation::Transverse:
            // Mirrors across the other diagonal: the source's bottom right corner lands at the top
            // left.
            return remap(p, h, w, [w, h](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - y, h - 1 - x}; });
        case Orientation::Rotate270:
            // A quarter turn anticlockwise: the top right corner lands at the top left.
            return remap(p, h, w, [w](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - y, x}; });
    }
    return p;
}

void fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h,
                std::uint32_t& out_w, std::uint32_t& out_h) {
    const double ratio = std::min(double(max_w) / w, double(max_h) / h);
    // A very thin picture would round to 0: 10000x10 within 100x100 has a height of 0.1, which is
    // raised to 1.
    out_w = static_cast<std::uint32_t>(std::max(1.0, std::round(w * ratio)));
    out_h = static_cast<std::uint32_t>(std::max(1.0, std::round(h * ratio)));
}

Picture resize_lanczos3(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    return resize_picture(picture, width, height, ResizeFilter::Lanczos3);
}

// The result refers either to `picture` or to `storage`, so both must outlive its use. It can have
// four channels, because alpha is kept, so callers have to step by its channel count rather than
// by 3.
const Picture& as_rgb8(const Picture& picture, Picture& storage) {
    if (picture.type == SampleType::U8 && picture.channels >= 3) return picture;
    storage = converted_layout(picture, picture.has_alpha_channel() ? 4 : 3);
    return storage;
}

}  // namespace zk
