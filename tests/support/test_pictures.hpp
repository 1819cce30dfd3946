#pragma once
// Pictures made in code for the pixel tests.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "codec/parallel_rows.hpp"
#include "codec/picture.hpp"

namespace zk::test {

// An 8-bit picture of random samples from a fixed seed.
inline Picture noise_picture(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 4, unsigned seed = 7) {
    Picture p = Picture::allocate(w, h, channels);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels.data()[i] = static_cast<std::uint8_t>(rng());
    return p;
}

// An RGBA picture whose pixel (x, y) is f(x, y).
inline Picture rgba_picture(std::uint32_t w, std::uint32_t h,
                            const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& f) {
    Picture p = Picture::allocate(w, h, 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) std::memcpy(p.row(y) + 4 * x, f(x, y).data(), 4);
    return p;
}

inline std::array<std::uint8_t, 4> pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> v{};
    std::memcpy(v.data(), p.row(y) + std::size_t(x) * p.channels, p.channels);
    return v;
}

inline bool same_pixels(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

// Peak signal-to-noise ratio in dB of two 8-bit pictures of one size and
// layout, over every sample; infinity when they are equal.
inline double psnr(const Picture& a, const Picture& b) {
    double sum = 0;
    const std::size_t n = a.pixels.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a.pixels.data()[i]) - double(b.pixels.data()[i]);
        sum += d * d;
    }
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// make() once on one thread and once on every core; both results.
template <class F>
auto on_one_and_all_threads(F make) {
    set_pixel_threads(1);
    auto one = make();
    set_pixel_threads(0);
    auto all = make();
    return std::pair{std::move(one), std::move(all)};
}

}  // namespace zk::test
