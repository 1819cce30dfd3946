#include "platform/fonts/logo.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zk {
namespace embedded {
extern const std::uint8_t logo_png[];
extern const std::size_t logo_png_size;
}  // namespace embedded

namespace {

[[noreturn]] void broken_build(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

Logo decode_logo() {
    auto png = logo_png();
    // The IHDR chunk sits at a fixed place: bit depth at 24, colour type at 25.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.size() < 33 || !png_image_begin_read_from_memory(&image, png.data(), png.size()))
        broken_build("the bundled logo is a valid PNG");
    if (png[24] != 8 || png[25] != 6) {
        png_image_free(&image);
        broken_build("logo must be RGBA");
    }
    image.format = PNG_FORMAT_RGBA;
    Logo logo;
    logo.width = image.width;
    logo.height = image.height;
    logo.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, logo.rgba.data(), 0, nullptr)) broken_build("the bundled logo decodes");
    return logo;
}

std::uint8_t round_clamp(double v) {
    return static_cast<std::uint8_t>(std::clamp<double>(std::round(v), 0.0, 255.0));
}

}  // namespace

std::span<const std::uint8_t> logo_png() { return {embedded::logo_png, embedded::logo_png_size}; }

const Logo& program_logo() {
    static const Logo logo = decode_logo();
    return logo;
}

std::vector<std::uint8_t> box_filter_rgba(const Logo& square, std::uint32_t size) {
    std::vector<std::uint8_t> out(std::size_t{size} * size * 4, 0);
    const std::uint32_t w = square.width;
    if (size == 0 || w == 0) return out;
    const float scale = static_cast<float>(w) / static_cast<float>(size);
    auto span_of = [&](std::uint32_t i) {
        auto lo = static_cast<std::uint32_t>(std::floor(static_cast<float>(i) * scale));
        auto hi_f = static_cast<std::uint32_t>(std::ceil(static_cast<float>(i + 1) * scale));
        std::uint32_t hi = std::max(std::min(w, hi_f), lo + 1);
        return std::pair{lo, hi};
    };
    for (std::uint32_t r = 0; r < size; ++r) {
        auto [r0, r1] = span_of(r);
        for (std::uint32_t k = 0; k < size; ++k) {
            auto [c0, c1] = span_of(k);
            double alpha = 0, sum[3] = {0, 0, 0}, n = 0;
            for (std::uint32_t y = r0; y < r1; ++y) {
                const std::uint32_t sy = std::min(y, w - 1);
                for (std::uint32_t x = c0; x < c1; ++x) {
                    const std::uint8_t* p = &square.rgba[(std::size_t{sy} * w + std::min(x, w - 1)) * 4];
                    alpha += p[3];
                    for (int i = 0; i < 3; ++i) sum[i] += static_cast<double>(p[i]) * p[3];
                    n += 1;
                }
            }
            std::uint8_t* d = &out[(std::size_t{r} * size + k) * 4];
            if (alpha > 0)
                for (int i = 0; i < 3; ++i) d[i] = round_clamp(sum[i] / alpha);
            d[3] = round_clamp(alpha / n);
        }
    }
    return out;
}

std::vector<std::uint8_t> logo_icon_rgba(std::uint32_t size) { return box_filter_rgba(program_logo(), size); }

}  // namespace zk
