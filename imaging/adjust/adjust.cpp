#include "imaging/adjust/adjust.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "codec/parallel_rows.hpp"
#include "imaging/canvas/canvas.hpp"
#include "imaging/frame/blur.hpp"

namespace zk {

namespace {

// A slider held to -limit..limit; a NaN does nothing.
float hold(float v, float limit) { return v == v ? std::clamp(v, -limit, limit) : 0.0f; }
float one_sided(float v) { return v > 0.0f ? std::min(v, 100.0f) : 0.0f; }

inline float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

inline float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float from_linear(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// The memory of the last adjustment, kept for the next: the photo window
// adjusts one preview over and over. Blocks past a large preview's size are
// not kept.
KeptBlocks& kept_memory() {
    static KeptBlocks kept(1, std::size_t(16) << 20);
    return kept;
}

// The picture as three planes of floats (red, green, blue): the pixel loops
// then run along plain arrays, which the compiler turns into vector code.
// All planes are cut from one block.
struct Work {
    std::uint32_t width, height;
    FloatPlane block;
    std::array<float*, 3> rgb{};
    // The dark channel or the luma; the luma blurred; the blur's scratch.
    float *plane = nullptr, *other = nullptr, *scratch = nullptr;

    Work(std::uint32_t w, std::uint32_t h, bool colour_planes, bool dehaze, bool local_contrast)
        : width(w), height(h) {
        const std::size_t n = pixels();
        const bool any = colour_planes || dehaze;
        block = kept_memory().take(n * ((colour_planes ? 3 : 0) + (any ? 2 : 0) + (local_contrast ? 1 : 0)));
        float* next = block.data();
        auto cut = [&] { return std::exchange(next, next + n); };
        if (colour_planes)
            for (float*& c : rgb) c = cut();
        if (any) {
            plane = cut();
            scratch = cut();
        }
        if (local_contrast) other = cut();
    }
    ~Work() { kept_memory().give_back(std::move(block)); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    std::size_t pixels() const { return std::size_t(width) * height; }
    float* channel(int c) { return rgb[std::size_t(c)]; }
    void blur(float* p, std::uint32_t radius) { blur(p, p, radius); }
    void blur(const float* from, float* to, std::uint32_t radius) {
        box_blur_into({from, pixels()}, {to, pixels()}, width, height, radius, {scratch, pixels()});
    }
    // f(y, first pixel index, end index) for every row, on row bands: one row
    // of every plane stays in cache through all the steps f runs on it.
    template <class F>
    void each_row(std::uint64_t cost, F f) {
        for_row_bands(height, width * cost, [&](std::uint32_t a, std::uint32_t b) {
            for (std::uint32_t y = a; y < b; ++y) f(y, std::size_t(y) * width, std::size_t(y + 1) * width);
        });
    }
};

// The mean colour of the k pixels of largest blurred dark value, ties at the
// k-th value taken in pixel order. The values are counted in bins over
// 0..1 (two sets of counts, so that runs of equal bins do not wait on each
// other); only the pixels of the bin holding the k-th and those above are
// looked at again.
std::array<float, 3> haze_colour(const std::uint8_t* bytes, std::span<const float> dark, std::size_t k) {
    constexpr std::size_t BINS = 4096;
    auto bin = [](float v) {
        return static_cast<std::size_t>((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * static_cast<float>(BINS - 1));
    };
    const std::size_t n = dark.size();
    if (n == 0 || k == 0) return {};
    k = std::min(k, n);
    std::vector<std::uint32_t> counts(2 * BINS);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        ++counts[bin(dark[i])];
        ++counts[BINS + bin(dark[i + 1])];
    }
    if (i < n) ++counts[bin(dark[i])];
    auto count = [&](std::size_t b) { return std::size_t(counts[b]) + counts[BINS + b]; };
    std::size_t above = 0, top = BINS - 1;
    while (above + count(top) < k) above += count(top--);
    std::vector<std::size_t> candidates;
    candidates.reserve(above + count(top));
    for (i = 0; i < n; ++i)
        if (bin(dark[i]) >= top) candidates.push_back(i);
    std::vector<float> in_top;
    for (std::size_t c : candidates)
        if (bin(dark[c]) == top) in_top.push_back(dark[c]);
    // The k-th largest of all is the (k - above)-th largest of its bin.
    const auto kth = in_top.begin() + std::ptrdiff_t(k - above - 1);
    std::nth_element(in_top.begin(), kth, in_top.end(), std::greater<>());
    const float threshold = *kth;
    std::size_t greater = above;
    for (float v : in_top) greater += v > threshold;
    std::size_t ties = k - greater;
    std::array<float, 3> sum{};
    for (std::size_t c : candidates) {
        const float v = dark[c];
        if (v < threshold || (v == threshold && ties == 0)) continue;
        if (v == threshold) --ties;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<float>(bytes[4 * c + ch]) / 255.0f;
    }
    for (float& v : sum) v /= static_cast<float>(k);
    return sum;
}

// The haze is measured on the source bytes; the picture's first float values
// are the bytes with the haze taken out (or mixed in).
struct Haze {
    std::array<float, 3> colour{};
    float k = 0, least = 0;  // amount / 100 and the haze's smallest channel
};

Haze measure_haze(Work& w, const std::uint8_t* s, float amount) {
    float* d = w.plane;
    // The minimum of the three values / 255 is the minimum byte / 255.
    w.each_row(2, [&](std::uint32_t, std::size_t a, std::size_t e) {
        for (std::size_t i = a; i < e; ++i)
            d[i] = static_cast<float>(std::min(std::min(s[4 * i], s[4 * i + 1]), s[4 * i + 2])) / 255.0f;
    });
    std::uint32_t radius = std::max(w.width, w.height) / 80;
    if (radius < 3) radius = 2;
    w.blur(d, std::min(radius, 30u));
    Haze h;
    h.colour = haze_colour(s, {d, w.pixels()}, std::max<std::size_t>(1, w.pixels() / 1000));
    h.k = amount / 100.0f;
    h.least = std::max(std::min({h.colour[0], h.colour[1], h.colour[2]}), 0.1f);
    return h;
}

// One row of n pixels, from its source bytes.
void remove_haze(const Haze& h, const std::uint8_t* s, const float* dark, float* const p[3], std::size_t n) {
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < n; ++i) p[c][i] = static_cast<float>(s[4 * i + std::size_t(c)]) / 255.0f;
    if (h.k > 0.0f) {
        float *r = p[0], *g = p[1], *b = p[2];
        const float hr = h.colour[0], hg = h.colour[1], hb = h.colour[2], k = h.k, least = h.least;
        for (std::size_t i = 0; i < n; ++i) {
            const float clear = 1.0f - dark[i] * 0.95f * k / least;
            const float t = clear < 0.15f ? 0.15f : clear;
            r[i] = (r[i] - hr) / t + hr;
            g[i] = (g[i] - hg) / t + hg;
            b[i] = (b[i] - hb) / t + hb;
        }
    } else {
        const float mix = -0.6f * h.k;
        for (int c = 0; c < 3; ++c)
            for (std::size_t i = 0; i < n; ++i) p[c][i] = p[c][i] * (1.0f - mix) + h.colour[c] * mix;
    }
}

// The per-channel tone steps: exposure and white balance in linear light,
// then the black and white points, brightness with gamma, and contrast.
struct Tone {
    float gain, black, white, power, spread;
    float lit(float linear) const { return from_linear(std::max(linear * gain, 0.0f)); }
    float finished(float x) const {
        x = std::max((x - black) / white, 0.0f);
        if (power != 1.0f) x = std::pow(x, power);
        return (x - 0.5f) * spread + 0.5f;
    }
    float finished_without_power(float x) const { return (std::max((x - black) / white, 0.0f) - 0.5f) * spread + 0.5f; }
};

// The light step of one channel on coded values. Above both bends of the
// two curves they are powers that cancel, leaving a straight line; below
// both bends both are straight lines. Only the values between the bends
// (a margin of 1% around them for rounding) take the curves themselves.
struct LitLine {
    float gain, slope, low_end, line_start;
    explicit LitLine(float g) : gain(g), slope(std::pow(g, 1.0f / 2.4f)) {
        // to_linear bends at 0.04045; from_linear at 0.0031308 = 0.04045 / 12.92.
        const float low = g >= 1.0f ? 0.0031308f * 12.92f / g : 0.04045f;
        const float line = g >= 1.0f ? 0.04045f : 1.055f * std::pow(0.0031308f / g, 1.0f / 2.4f) - 0.055f;
        low_end = low * 0.99f;
        line_start = line * 1.01f;
    }
    float straight(float v) const { return v > low_end ? slope * (v + 0.055f) - 0.055f : std::max(gain * v, 0.0f); }
    bool between(float v) const { return v > low_end && v <= line_start; }
};

// The light step of n values (N of them when N is not 0, which the
// compiler turns into vector code): the straight lines for all, then the
// curves for the few between the bends.
template <std::size_t N>
void lit_block(const Tone& tone, const LitLine& line, float* v, std::size_t n) {
    if constexpr (N != 0) n = N;
    float in[16];
    std::memcpy(in, v, n * sizeof(float));
    int between = 0;
    for (std::size_t i = 0; i < n; ++i) {
        between |= line.between(in[i]);
        v[i] = line.straight(in[i]);
    }
    if (between)
        for (std::size_t i = 0; i < n; ++i)
            if (line.between(in[i])) v[i] = tone.lit(to_linear(in[i]));
}

struct Colour {
    float high, deep;  // highlights and shadows
    bool turn;
    float cs, m, q;  // the hue turn
    float vibrance, saturation;
};

// Highlights, shadows, hue, vibrance and saturation on n pixels.
void colour_steps(const Colour& k, float* __restrict r, float* __restrict g, float* __restrict b, std::size_t n) {
    if (k.high != 0.0f || k.deep != 0.0f) {
        for (std::size_t i = 0; i < n; ++i) {
            const float l = std::clamp(luma(r[i], g[i], b[i]), 0.0f, 1.0f);
            const float u = l * l * k.high + (1.0f - l) * (1.0f - l) * k.deep;
            const float x = r[i], y = g[i], z = b[i];
            r[i] = x + (u > 0.0f ? (1.0f - std::min(x, 1.0f)) * u : std::max(x, 0.0f) * u);
            g[i] = y + (u > 0.0f ? (1.0f - std::min(y, 1.0f)) * u : std::max(y, 0.0f) * u);
            b[i] = z + (u > 0.0f ? (1.0f - std::min(z, 1.0f)) * u : std::max(z, 0.0f) * u);
        }
    }
    if (k.turn) {
        const float cs = k.cs, m = k.m, q = k.q;
        for (std::size_t i = 0; i < n; ++i) {
            const float x = r[i], y = g[i], z = b[i];
            r[i] = (cs + m) * x + (m - q) * y + (m + q) * z;
            g[i] = (m + q) * x + (cs + m) * y + (m - q) * z;
            b[i] = (m - q) * x + (m + q) * y + (cs + m) * z;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float y = luma(r[i], g[i], b[i]);
        const float chroma = std::max(std::max(std::abs(r[i] - y), std::abs(g[i] - y)), std::abs(b[i] - y));
        const float f = std::max((1.0f - std::min(chroma, 1.0f)) * k.vibrance + k.saturation, 0.0f);
        r[i] = (r[i] - y) * f + y;
        g[i] = (g[i] - y) * f + y;
        b[i] = (b[i] - y) * f + y;
    }
}

using Planes = std::array<float*, 3>;

// The tone and colour steps of one adjustment, tables made once.
class ToneAndColour {
public:
    ToneAndColour(const Adjustments& a, bool from_floats) {
        const float t = hold(a.temperature, 100) / 100.0f;
        const float light = std::exp2(hold(a.exposure, 3));
        const float gain[3] = {(1.0f + 0.25f * t) * light, (1.0f - 0.2f * hold(a.tint, 100) / 100.0f) * light,
                               (1.0f - 0.25f * t) * light};
        const float black = -0.1f * hold(a.blacks, 100) / 100.0f;
        const float white = std::max(1.0f - 0.15f * hold(a.whites, 100) / 100.0f - black, 0.05f);
        const float power =
            std::exp2(-0.8f * hold(a.brightness, 100) / 100.0f) * std::exp2(-hold(a.gamma, 100) / 100.0f);
        const float spread = 1.0f + hold(a.contrast, 100) / 100.0f;
        for (int c = 0; c < 3; ++c) tone_[c] = Tone{gain[c], black, white, power, spread};
        const float hue = hold(a.hue, 180);
        const float angle = hue * std::numbers::pi_v<float> / 180.0f;
        const float cs = std::cos(angle);
        colour_ = Colour{0.35f * hold(a.highlights, 100) / 100.0f,
                         0.35f * hold(a.shadows, 100) / 100.0f,
                         hue != 0.0f,
                         cs,
                         (1.0f - cs) / 3.0f,
                         std::sin(angle) * 0.57735026f,
                         hold(a.vibrance, 100) / 100.0f * 1.2f,
                         1.0f + hold(a.saturation, 100) / 100.0f};
        if (from_floats) {
            for (int c = 0; c < 3; ++c) lines_[c] = LitLine(gain[c]);
            return;
        }
        // Each byte's whole tone curve, computed as for any other value.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                of_byte_[c][std::size_t(v)] =
                    tone_[c].finished(tone_[c].lit(to_linear(static_cast<float>(v) / 255.0f)));
    }

    // One row of n source pixels (RGBA bytes) into the planes.
    void from_bytes(const std::uint8_t* s, const Planes& p, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) p[c][i] = of_byte_[c][s[4 * i + c]];
        colour_steps(colour_, p[0], p[1], p[2], n);
    }

    // One row of float values, as dehaze leaves them.
    void from_floats(const Planes& p, std::size_t n) const {
        constexpr std::size_t BLOCK = 16;
        for (std::size_t c = 0; c < 3; ++c) {
            // Copies: the stores into the planes cannot change them.
            const Tone tone = tone_[c];
            const LitLine line = lines_[c];
            float* const v = p[c];
            std::size_t i = 0;
            for (; i + BLOCK <= n; i += BLOCK) lit_block<BLOCK>(tone, line, v + i, BLOCK);
            if (i < n) lit_block<0>(tone, line, v + i, n - i);
            if (tone.power == 1.0f)
                for (i = 0; i < n; ++i) v[i] = tone.finished_without_power(v[i]);
            else
                for (i = 0; i < n; ++i) v[i] = tone.finished(v[i]);
        }
        colour_steps(colour_, p[0], p[1], p[2], n);
    }

private:
    Tone tone_[3];
    Colour colour_;
    std::array<std::array<float, 256>, 3> of_byte_{};
    std::array<LitLine, 3> lines_{LitLine(1.0f), LitLine(1.0f), LitLine(1.0f)};
};

// exp(-t) for t >= 0 in plain arithmetic, so that the loop runs as vector
// code: 2 to the power of -t / ln 2, split into a whole power and a part
// of at most a half whose power is a short series; off by under 2e-7 of the
// value. Below 2^-80 it is 0: products with tinier values would be
// subnormal, which the processor computes very slowly.
inline float fall_off(float t) {
    const float x = std::max(-t * std::numbers::log2e_v<float>, -80.0f);
    const int whole = static_cast<int>(x - 0.5f);
    const float g = (x - static_cast<float>(whole)) * std::numbers::ln2_v<float>;
    const float part =
        1.0f + g * (1.0f + g * (0.5f + g * (1.0f / 6 + g * (1.0f / 24 + g * (1.0f / 120 + g * (1.0f / 720))))));
    const float value = std::bit_cast<float>(std::bit_cast<std::int32_t>(part) + whole * (1 << 23));
    return x > -80.0f ? value : 0.0f;
}

void noise_reduction(Work& w, float slider) {
    const float n = slider / 100.0f;
    const std::uint32_t radius = static_cast<std::uint32_t>(2.0f * n) + 1;
    const float s = 0.08f * n + 0.02f, over_v = 1.0f / (2.0f * s * s);
    float* const plane = w.plane;
    for (int c = 0; c < 3; ++c) {
        float* const p = w.channel(c);
        w.blur(p, plane, radius);
        w.each_row(12, [&](std::uint32_t, std::size_t a, std::size_t e) {
            for (std::size_t i = a; i < e; ++i) {
                const float o = p[i], d = plane[i] - o;
                p[i] = o + fall_off(d * d * over_v) * n * d;
            }
        });
    }
}

template <bool MIDTONES>
void add_local_contrast(const float* __restrict y0, const float* __restrict y1, float* __restrict r,
                        float* __restrict g, float* __restrict b, std::size_t a, std::size_t e, float amount) {
    for (std::size_t i = a; i < e; ++i) {
        float d = (y0[i] - y1[i]) * amount;
        if constexpr (MIDTONES) {
            const float y = std::clamp(y0[i], 0.0f, 1.0f), m = 2.0f * y - 1.0f;
            d *= 1.0f - m * m;
        }
        r[i] += d;
        g[i] += d;
        b[i] += d;
    }
}

void local_contrast(Work& w, std::uint32_t radius, float amount, bool midtones) {
    float* const y0 = w.plane;
    float* const y1 = w.other;
    float *r = w.channel(0), *g = w.channel(1), *b = w.channel(2);
    w.each_row(2, [&](std::uint32_t, std::size_t a, std::size_t e) {
        for (std::size_t i = a; i < e; ++i) y0[i] = luma(r[i], g[i], b[i]);
    });
    w.blur(y0, y1, radius);
    w.each_row(4, [&](std::uint32_t, std::size_t a, std::size_t e) {
        if (midtones)
            add_local_contrast<true>(y0, y1, r, g, b, a, e, amount);
        else
            add_local_contrast<false>(y0, y1, r, g, b, a, e, amount);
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

void add_grain(float strength, std::uint32_t y, const Planes& p, std::size_t n) {
    float *r = p[0], *g = p[1], *b = p[2];
    for (std::size_t i = 0; i < n; ++i) {
        const float z = grain_noise(static_cast<std::uint32_t>(i), y);
        const float l = std::clamp(luma(r[i], g[i], b[i]), 0.0f, 1.0f);
        const float add = (l * 2.4f * (1.0f - l) + 0.4f) * strength * z * 0.16f;
        r[i] += add;
        g[i] += add;
        b[i] += add;
    }
}

// round_to_byte(min(v, 1) * 255) without branches, so that it runs as vector
// code: the same byte for every float.
inline std::uint8_t to_byte(float v) {
    v = std::min(v, 1.0f) * 255.0f;
    v = std::min(v > 0.0f ? v : 0.0f, 255.0f);
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f));
}

using Four = float __attribute__((vector_size(16)));
using Lanes = std::int32_t __attribute__((vector_size(16)));

// to_byte on four values at once, each byte in the low 8 bits of its lane.
inline Lanes to_byte_lanes(Four v) {
    const Four one = Four{} + 1.0f, zero = Four{}, most = Four{} + 255.0f;
    v = (one < v ? one : v) * 255.0f;
    v = v > zero ? v : zero;
    v = most < v ? most : v;
    const Lanes whole = __builtin_convertvector(v, Lanes);
    // A true comparison is -1 in its lane.
    return whole - (v - __builtin_convertvector(whole, Four) >= 0.5f);
}

// One row back to RGBA bytes, alpha from the source: four pixels at a time
// as four 32-bit lanes, the bytes in memory order of a little-endian lane.
void to_bytes(const Planes& p, const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= n; i += 4) {
            Four r, g, b;
            std::memcpy(&r, p[0] + i, sizeof r);
            std::memcpy(&g, p[1] + i, sizeof g);
            std::memcpy(&b, p[2] + i, sizeof b);
            Lanes alpha;
            std::memcpy(&alpha, s + 4 * i, sizeof alpha);
            const Lanes px = to_byte_lanes(r) | to_byte_lanes(g) << 8 | to_byte_lanes(b) << 16 |
                             (alpha & static_cast<std::int32_t>(0xff00'0000u));
            std::memcpy(d + 4 * i, &px, sizeof px);
        }
    }
    for (; i < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) d[4 * i + c] = to_byte(p[c][i]);
        d[4 * i + 3] = s[4 * i + 3];
    }
}

bool all_zero(const Adjustments& a) {
    const float v[] = {a.exposure, a.brightness, a.contrast,    a.highlights, a.shadows,         a.whites,
                       a.blacks,   a.gamma,      a.temperature, a.tint,       a.saturation,      a.vibrance,
                       a.hue,      a.clarity,    a.sharpness,   a.noise_reduction, a.grain,       a.dehaze};
    return std::all_of(std::begin(v), std::end(v), [](float x) { return x == 0.0f; });
}

Planes offset(const Planes& p, std::size_t at) { return {p[0] + at, p[1] + at, p[2] + at}; }

}  // namespace

Picture adjust_image(const Picture& picture, const Adjustments& a, Picture spare) {
    Picture holder;
    const Picture& src = as_rgba8(picture, holder);
    const bool fits = spare.channels == 4 && spare.type == SampleType::U8 && spare.width == src.width &&
                      spare.height == src.height && spare.pixels.size() == src.pixels.size();
    if (all_zero(a)) {
        if (!fits) return src.clone();
        std::memcpy(spare.pixels.data(), src.pixels.data(), src.pixels.size());
        return spare;
    }
    const std::uint8_t* s = src.pixels.data();
    Picture out = fits ? std::move(spare) : Picture::allocate(src.width, src.height, 4);
    std::uint8_t* d = out.pixels.data();
    const float haze = hold(a.dehaze, 100);
    const float noise = one_sided(a.noise_reduction), clarity = hold(a.clarity, 100);
    const float sharp = one_sided(a.sharpness), grain = one_sided(a.grain) / 100.0f;

    const bool rows_alone = noise == 0.0f && clarity == 0.0f && sharp == 0.0f;
    Work w(src.width, src.height, !rows_alone, haze != 0.0f, clarity != 0.0f || sharp > 0.0f);
    const std::size_t width = w.width;
    Haze h;
    if (haze != 0.0f) h = measure_haze(w, s, haze);
    const ToneAndColour tone(a, haze != 0.0f);
    // The light and colour steps of one row, into p.
    auto light_and_colour = [&](std::uint32_t y, const Planes& p) {
        const std::size_t at = std::size_t(y) * width;
        if (haze != 0.0f) {
            remove_haze(h, s + 4 * at, w.plane + at, p.data(), width);
            tone.from_floats(p, width);
        } else {
            tone.from_bytes(s + 4 * at, p, width);
        }
    };
    auto finish = [&](std::uint32_t y, const Planes& p) {
        const std::size_t at = std::size_t(y) * width;
        if (grain > 0.0f) add_grain(grain, y, p, width);
        to_bytes(p, s + 4 * at, d + 4 * at, width);
    };

    if (rows_alone) {
        // No step needs the neighbours' values: each row from its bytes to its
        // bytes in one go, through planes one row long.
        for_row_bands(w.height, width * 30, [&](std::uint32_t y0, std::uint32_t y1) {
            std::array<std::vector<float>, 3> row;
            for (auto& r : row) r.resize(width);
            const Planes p{row[0].data(), row[1].data(), row[2].data()};
            for (std::uint32_t y = y0; y < y1; ++y) {
                light_and_colour(y, p);
                finish(y, p);
            }
        });
        return out;
    }

    const Planes whole{w.channel(0), w.channel(1), w.channel(2)};
    w.each_row(30, [&](std::uint32_t y, std::size_t at, std::size_t) { light_and_colour(y, offset(whole, at)); });
    if (noise > 0.0f) noise_reduction(w, noise);
    if (clarity != 0.0f) {
        std::uint32_t radius = std::max(w.width, w.height) / 60;
        if (radius < 5) radius = 4;
        local_contrast(w, std::min(radius, 60u), clarity / 100.0f * 0.8f, true);
    }
    if (sharp > 0.0f) local_contrast(w, 1, sharp / 100.0f * 1.5f, false);
    w.each_row(8, [&](std::uint32_t y, std::size_t at, std::size_t) { finish(y, offset(whole, at)); });
    return out;
}

}  // namespace zk
