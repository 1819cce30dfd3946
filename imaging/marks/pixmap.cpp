#include <algorithm>

#include "imaging/marks/marks.hpp"

namespace zk {

std::optional<Pixmap> premultiplied_pixmap(const Picture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width >= 536'870'912u) return std::nullopt;
    const bool rgba8 = picture.channels == 4 && picture.type == SampleType::U8;
    const Picture converted = rgba8 ? Picture{} : converted_layout(picture, 4);
    const Picture& rgba = rgba8 ? picture : converted;

    Pixmap out{rgba.width, rgba.height, {}};
    const std::size_t count = std::size_t{rgba.width} * rgba.height;
    out.pixels.resize(count);
    const std::uint8_t* p = rgba.pixels.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const std::uint32_t a = p[3];
        std::uint32_t r = p[0], g = p[1], b = p[2];
        if (a != 255) {
            // c * a / 255 is never exactly a half, so this is the rounded value.
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
        }
        out.pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return out;
}

Picture straight_picture(const Pixmap& pixmap) {
    Picture out = Picture::allocate(pixmap.width, pixmap.height, 4);
    std::uint8_t* q = out.pixels.data();
    for (std::uint32_t word : pixmap.pixels) {
        const std::uint32_t a = word >> 24;
        std::uint32_t r = word >> 16 & 0xff, g = word >> 8 & 0xff, b = word & 0xff;
        if (a == 0) {
            r = g = b = 0;
        } else if (a != 255) {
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
    return out;
}

}  // namespace zk
