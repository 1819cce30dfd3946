#include "imaging/adjust/adjust.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "codec/parallel_rows.hpp"
#include "imaging/canvas/canvas.hpp"
#include "imaging/frame/blur.hpp"

namespace zk {

namespace {

// A slider held to -limit..limit; a NaN does nothing.
float hold(float v, float limit) { return v == v ? std::clamp(v, -limit, limit) : 0.0f; }
float one_sided(float v) { return v > 0.0f ? std::min(v, 100.0f) : 0.0f; }

inline float luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

inline float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float from_linear(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// Three floats a pixel, row by row.
struct Work {
    std::uint32_t width, height;
    FloatPlane rgb;
    // Planes kept from step to step: fresh large buffers cost page faults.
    FloatPlane plane, other, scratch;
    std::size_t pixels() const { return std::size_t(width) * height; }
    // f(pixel index, pointer to its three values) on row bands.
    template <class F>
    void each_pixel(std::uint64_t cost, F f) {
        for_row_bands(height, width * cost, [&](std::uint32_t a, std::uint32_t b) {
            for (std::size_t i = std::size_t(a) * width, end = std::size_t(b) * width; i < end; ++i)
                f(i, &rgb[3 * i]);
        });
    }
};

std::uint32_t key_of(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits & 0x8000'0000u ? ~bits : bits | 0x8000'0000u;
}

// The mean colour of the k pixels of largest blurred dark value: the k-th
// largest key is found by two 16-bit histogram rounds; ties at that key are
// taken in pixel order.
std::array<float, 3> haze_colour(const Work& w, const FloatPlane& dark, std::size_t k) {
    std::vector<std::size_t> hist(65536);
    for (float v : dark) ++hist[key_of(v) >> 16];
    std::size_t above = 0;
    std::uint32_t high = 65535;
    while (above + hist[high] < k) above += hist[high--];
    std::fill(hist.begin(), hist.end(), 0);
    for (float v : dark)
        if (const std::uint32_t key = key_of(v); key >> 16 == high) ++hist[key & 0xffff];
    std::uint32_t low = 65535;
    while (above + hist[low] < k) above += hist[low--];
    const std::uint32_t threshold = high << 16 | low;
    std::size_t ties = k - above;
    std::array<float, 3> sum{};
    for (std::size_t i = 0; i < dark.size(); ++i) {
        const std::uint32_t key = key_of(dark[i]);
        if (key < threshold || (key == threshold && ties == 0)) continue;
        if (key == threshold) --ties;
        for (int c = 0; c < 3; ++c) sum[c] += w.rgb[3 * i + c];
    }
    for (float& s : sum) s /= static_cast<float>(k);
    return sum;
}

void dehaze(Work& w, float amount) {
    const std::size_t n = w.pixels();
    FloatPlane& dark = w.plane;
    w.each_pixel(2, [&](std::size_t i, float* p) { dark[i] = std::min({p[0], p[1], p[2]}); });
    std::uint32_t radius = std::max(w.width, w.height) / 80;
    if (radius < 3) radius = 2;
    box_blur_in_place(dark, w.width, w.height, std::min(radius, 30u), w.scratch);
    const std::array<float, 3> haze = haze_colour(w, dark, std::max<std::size_t>(1, n / 1000));
    const float k = amount / 100.0f;
    if (k > 0.0f) {
        const float m = std::max(std::min({haze[0], haze[1], haze[2]}), 0.1f);
        w.each_pixel(4, [&](std::size_t i, float* p) {
            const float t = std::max(1.0f - dark[i] * 0.95f * k / m, 0.15f);
            for (int c = 0; c < 3; ++c) p[c] = (p[c] - haze[c]) / t + haze[c];
        });
    } else {
        const float h = -0.6f * k;
        w.each_pixel(4, [&](std::size_t, float* p) {
            for (int c = 0; c < 3; ++c) p[c] = p[c] * (1.0f - h) + haze[c] * h;
        });
    }
}

// `bytes`: the source RGBA pixels while the values are still byte / 255, else
// null.
void tone_and_colour(Work& w, const Adjustments& a, const std::uint8_t* bytes) {
    const float t = hold(a.temperature, 100) / 100.0f;
    const float light = std::exp2(hold(a.exposure, 3));
    const float gain[3] = {(1.0f + 0.25f * t) * light, (1.0f - 0.2f * hold(a.tint, 100) / 100.0f) * light,
                           (1.0f - 0.25f * t) * light};
    const float black = -0.1f * hold(a.blacks, 100) / 100.0f;
    const float white = std::max(1.0f - 0.15f * hold(a.whites, 100) / 100.0f - black, 0.05f);
    const float power =
        std::exp2(-0.8f * hold(a.brightness, 100) / 100.0f) * std::exp2(-hold(a.gamma, 100) / 100.0f);
    const float spread = 1.0f + hold(a.contrast, 100) / 100.0f;
    const float high = 0.35f * hold(a.highlights, 100) / 100.0f;
    const float deep = 0.35f * hold(a.shadows, 100) / 100.0f;
    const float hue = hold(a.hue, 180);
    const float angle = hue * std::numbers::pi_v<float> / 180.0f;
    const float cs = std::cos(angle), m = (1.0f - cs) / 3.0f, q = std::sin(angle) * 0.57735026f;
    const float vibrance = hold(a.vibrance, 100) / 100.0f * 1.2f;
    const float saturation = 1.0f + hold(a.saturation, 100) / 100.0f;
    // Values that are still byte / 255 turn linear through a table of the same
    // function.
    std::array<float, 256> linear{};
    for (int b = 0; b < 256; ++b) linear[b] = to_linear(static_cast<float>(b) / 255.0f);

    w.each_pixel(60, [&](std::size_t i, float* p) {
        for (int c = 0; c < 3; ++c) {
            float x = bytes ? linear[bytes[4 * i + c]] : to_linear(p[c]);
            x = from_linear(std::max(x * gain[c], 0.0f));
            x = std::max((x - black) / white, 0.0f);
            if (power != 1.0f) x = std::pow(x, power);
            p[c] = (x - 0.5f) * spread + 0.5f;
        }
        const float l = std::clamp(luma(p), 0.0f, 1.0f);
        const float u = l * l * high + (1.0f - l) * (1.0f - l) * deep;
        for (int c = 0; c < 3; ++c) p[c] += u > 0.0f ? (1.0f - std::min(p[c], 1.0f)) * u : std::max(p[c], 0.0f) * u;
        if (hue != 0.0f) {
            const float r = p[0], g = p[1], b = p[2];
            p[0] = (cs + m) * r + (m - q) * g + (m + q) * b;
            p[1] = (m + q) * r + (cs + m) * g + (m - q) * b;
            p[2] = (m - q) * r + (m + q) * g + (cs + m) * b;
        }
        const float y = luma(p);
        const float chroma = std::max({std::abs(p[0] - y), std::abs(p[1] - y), std::abs(p[2] - y)});
        const float f = std::max((1.0f - std::min(chroma, 1.0f)) * vibrance + saturation, 0.0f);
        for (int c = 0; c < 3; ++c) p[c] = (p[c] - y) * f + y;
    });
}

void noise_reduction(Work& w, float slider) {
    const float n = slider / 100.0f;
    const std::uint32_t radius = static_cast<std::uint32_t>(2.0f * n) + 1;
    const float s = 0.08f * n + 0.02f, v = 2.0f * s * s;
    FloatPlane& plane = w.plane;
    for (int c = 0; c < 3; ++c) {
        w.each_pixel(1, [&](std::size_t i, float* p) { plane[i] = p[c]; });
        box_blur_in_place(plane, w.width, w.height, radius, w.scratch);
        w.each_pixel(20, [&](std::size_t i, float* p) {
            const float o = p[c], d = plane[i] - o;
            p[c] = o + std::exp(-(d * d) / v) * n * d;
        });
    }
}

void local_contrast(Work& w, std::uint32_t radius, float amount, bool midtones) {
    FloatPlane& plane = w.plane;
    FloatPlane& blurred = w.other;
    blurred.resize(plane.size());
    w.each_pixel(2, [&](std::size_t i, float* p) { blurred[i] = plane[i] = luma(p); });
    box_blur_in_place(blurred, w.width, w.height, radius, w.scratch);
    w.each_pixel(4, [&](std::size_t i, float* p) {
        float d = (plane[i] - blurred[i]) * amount;
        if (midtones) {
            const float y = std::clamp(plane[i], 0.0f, 1.0f), e = 2.0f * y - 1.0f;
            d *= 1.0f - e * e;
        }
        for (int c = 0; c < 3; ++c) p[c] += d;
    });
}

// The film grain depends only on the pixel's place.
inline float grain_noise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = (x * 0x9E37'79B9u) ^ (y * 0x85EB'CA6Bu);
    h ^= h >> 15;
    h *= 0x2C1B'3C6Du;
    const std::uint32_t r = (h ^ (h >> 12)) & 0xffffu;
    return static_cast<float>(r) / 65535.0f - 0.5f;
}

void grain(Work& w, float slider) {
    const float strength = slider / 100.0f;
    w.each_pixel(8, [&](std::size_t i, float* p) {
        const float z = grain_noise(static_cast<std::uint32_t>(i % w.width), static_cast<std::uint32_t>(i / w.width));
        const float l = std::clamp(luma(p), 0.0f, 1.0f);
        const float add = (l * 2.4f * (1.0f - l) + 0.4f) * strength * z * 0.16f;
        for (int c = 0; c < 3; ++c) p[c] += add;
    });
}

bool all_zero(const Adjustments& a) {
    const float v[] = {a.exposure, a.brightness, a.contrast,    a.highlights, a.shadows,         a.whites,
                       a.blacks,   a.gamma,      a.temperature, a.tint,       a.saturation,      a.vibrance,
                       a.hue,      a.clarity,    a.sharpness,   a.noise_reduction, a.grain,       a.dehaze};
    return std::all_of(std::begin(v), std::end(v), [](float x) { return x == 0.0f; });
}

}  // namespace

Picture adjust_image(const Picture& picture, const Adjustments& a) {
    Picture holder;
    const Picture& src = as_rgba8(picture, holder);
    if (all_zero(a)) return src.clone();
    Work w{src.width, src.height, FloatPlane(3 * std::size_t(src.width) * src.height), {}, {}, {}};
    w.plane.resize(w.pixels());
    const std::uint8_t* s = src.pixels.data();
    w.each_pixel(3, [&](std::size_t i, float* p) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(s[4 * i + c]) / 255.0f;
    });
    const std::uint32_t longer = std::max(w.width, w.height);

    const float haze = hold(a.dehaze, 100);
    if (haze != 0.0f) dehaze(w, haze);
    tone_and_colour(w, a, haze == 0.0f ? s : nullptr);
    if (const float n = one_sided(a.noise_reduction); n > 0.0f) noise_reduction(w, n);
    if (const float clarity = hold(a.clarity, 100); clarity != 0.0f) {
        std::uint32_t radius = longer / 60;
        if (radius < 5) radius = 4;
        local_contrast(w, std::min(radius, 60u), clarity / 100.0f * 0.8f, true);
    }
    if (const float sharp = one_sided(a.sharpness); sharp > 0.0f) local_contrast(w, 1, sharp / 100.0f * 1.5f, false);
    if (const float g = one_sided(a.grain); g > 0.0f) grain(w, g);

    Picture out = Picture::allocate(src.width, src.height, 4);
    std::uint8_t* d = out.pixels.data();
    w.each_pixel(4, [&](std::size_t i, float* p) {
        for (int c = 0; c < 3; ++c) d[4 * i + c] = round_to_byte(std::min(p[c], 1.0f) * 255.0f);
        d[4 * i + 3] = s[4 * i + 3];
    });
    return out;
}

}  // namespace zk
