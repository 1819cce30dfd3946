/*
 * Converts pictures between straight RGBA bytes and the premultiplied words cairo draws on. The
 * two _into functions do the work, and the others wrap them around a fresh result. Both go through
 * the pixels in runs and look for the lowest alpha in each: an opaque run only has its bytes
 * reordered, any other goes to a per-pixel function. Going there and back can change translucent
 * colours slightly, since premultiplied values are rounded to 8 bits.
 */
#include <algorithm>
#include <cstring>

#include "imaging/marks/marks.hpp"

namespace zk {

namespace {

// Pixels are taken in runs: a run of opaque pixels only swaps red and blue
// in each word, which runs as vector code; other runs go pixel by pixel.
constexpr std::size_t RUN = 64;

// Its own inverse, so both directions use it: 0xff332211 becomes 0xff112233 and back again.
inline std::uint32_t red_and_blue_swapped(std::uint32_t word) {
    return (word & 0xff00'ff00u) | (word >> 16 & 0xffu) | (word & 0xffu) << 16;
}

// start and end count pixels, not bytes. Red 200 at alpha 128 becomes (25600 + 127) / 255 = 100. A
// colour never comes out above its alpha, as premultiplied pixels require.
void premultiply_run(const std::uint8_t* bytes, std::uint32_t* out, std::size_t start, std::size_t end) {
    const std::uint8_t* p = bytes + 4 * start;
    for (std::size_t i = start; i < end; ++i, p += 4) {
        const std::uint32_t a = p[3];
        std::uint32_t r = p[0], g = p[1], b = p[2];
        if (a != 255) {
            // c * a / 255 is never exactly a half, so this is the rounded value.
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
        }
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

void unmultiply_run(const std::uint32_t* words, std::uint8_t* bytes, std::size_t start, std::size_t end) {
    std::uint8_t* q = bytes + 4 * start;
    for (std::size_t i = start; i < end; ++i) {
        const std::uint32_t word = words[i];
        const std::uint32_t a = word >> 24;
        std::uint32_t r = word >> 16 & 0xff, g = word >> 8 & 0xff, b = word & 0xff;
        // Handled apart because the formula below divides by alpha.
        if (a == 0) {
            r = g = b = 0;
        } else if (a != 255) {
            // Adding a to c * 510 before dividing by 2a rounds half up. 100 at alpha 128 gives
            // 51128 / 256 = 199, where the straight value may have been 200. A colour above its
            // alpha would pass 255 and is held there: 130 at alpha 128 gives 259.
            const auto unmultiply = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 510 + a) / (2 * a)); };
            r = unmultiply(r);
            g = unmultiply(g);
            b = unmultiply(b);
        }
        q[0] = static_cast<std::uint8_t>(r);
        q[1] = static_cast<std::uint8_t>(g);
        q[2] = static_cast<std::uint8_t>(b);
        q[3] = static_cast<std::uint8_t>(a);
        q += 4;
    }
}

}  // namespace

std::optional<Pixmap> premultiplied_pixmap(const Picture& picture) {
    Pixmap out;
    if (!premultiply_into(picture, out)) return std::nullopt;
    return out;
}

bool premultiply_into(const Picture& picture, Pixmap& out) {
    // Returns before touching out, so a refusal leaves its old contents.
    if (picture.width == 0 || picture.height == 0 || picture.width >= 536'870'912u) return false;
    const bool rgba8 = picture.channels == 4 && picture.type == SampleType::U8;
    // Other layouts are converted first. 8-bit RGBA is read in place through the reference,
    // without a copy.
    const Picture converted = rgba8 ? Picture{} : converted_layout(picture, 4);
    const Picture& rgba = rgba8 ? picture : converted;

    out.width = rgba.width;
    out.height = rgba.height;
    const std::size_t count = std::size_t{rgba.width} * rgba.height;
    out.pixels.resize(count);
    const std::uint8_t* const bytes = rgba.pixels.data();
    for (std::size_t start = 0; start < count; start += RUN) {
        const std::size_t end = std::min(count, start + RUN);
        std::uint8_t least = 255;
        // One translucent pixel sends the whole run to premultiply_run, which gives opaque pixels
        // the same result as the swap.
        for (std::size_t i = start; i < end; ++i) least = std::min(least, bytes[4 * i + 3]);
        if (least == 255) {
            for (std::size_t i = start; i < end; ++i) {
                std::uint32_t word;  // red in the low byte
                // memcpy reads the word without asking for aligned bytes.
                std::memcpy(&word, bytes + 4 * i, 4);
                out.pixels[i] = red_and_blue_swapped(word);
            }
            continue;
        }
        premultiply_run(bytes, out.pixels.data(), start, end);
    }
    return true;
}

Picture straight_picture(const Pixmap& pixmap) {
    Picture out;
    straighten_into(pixmap, out);
    return out;
}

void straighten_into(const Pixmap& pixmap, Picture& out) {
    // Allocates only when the size or layout differs or there is no memory yet; otherwise the old
    // pixels are overwritten in place.
    if (out.width != pixmap.width || out.height != pixmap.height || out.channels != 4 || out.type != SampleType::U8 ||
        !out.pixels.data())
        out = Picture::allocate(pixmap.width, pixmap.height, 4);
    std::uint8_t* const bytes = out.pixels.data();
    const std::uint32_t* const words = pixmap.pixels.data();
    // The count comes from the vector, not the sides, so pixels must hold exactly width * height
    // words to match the memory of out.
    const std::size_t count = pixmap.pixels.size();
    for (std::size_t start = 0; start < count; start += RUN) {
        const std::size_t end = std::min(count, start + RUN);
        std::uint32_t least = 255;
        // Here alpha is the top byte of the word, not the fourth byte of a pixel.
        for (std::size_t i = start; i < end; ++i) least = std::min(least, words[i] >> 24);
        if (least == 255) {
            for (std::size_t i = start; i < end; ++i) {
                const std::uint32_t word = red_and_blue_swapped(words[i]);
                std::memcpy(bytes + 4 * i, &word, 4);
            }
            continue;
        }
        unmultiply_run(words, bytes, start, end);
    }
}

}  // namespace zk
