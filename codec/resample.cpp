/*
 * Resizes pictures with separable filters, across and then down. A resize first brings the source
 * to 8-bit samples, then works out the weights for the columns and rows of the window, and
 * for_row_bands runs the output rows in bands. The bands share the source and the weights, which
 * they only read; each has its own line buffers and writes its own output rows. Values stay in
 * float between the two passes and are rounded once at the end.
 */
#include "codec/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "codec/parallel_rows.hpp"

namespace zk {

namespace {

double lanczos3(double x) {
    // The formula below would divide zero by zero here; 1 is its limit.
    if (x == 0.0) return 1.0;
    if (x <= -3.0 || x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The pieces meet without a step: both give 0 at x = 1, and the second gives 0 again at x = 2, so
// at whole distances only the pixel itself counts.
double catmull_rom(double x) {
    x = std::abs(x);
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// For each output coordinate of a window, the first source index and its
// weights (normalised to sum 1).
struct Taps {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `stride` per output coordinate
    // The room set aside for each output coordinate, used or not: weight j of coordinate i is at i
    // * stride + j.
    std::size_t stride = 0;
    // The largest count; resize_rows sizes its ring of lines by it.
    std::uint32_t widest = 0;
};

// Dividing by the sum keeps a flat colour unchanged, even at the borders where part of the kernel
// falls outside the picture and is dropped. A sum of 0 gives zero weights instead of a division by
// zero.
void normalise(Taps& t, std::size_t i, std::vector<double>& w, long lo) {
    double sum = 0;
    for (double v : w) sum += v;
    t.start[i] = static_cast<std::uint32_t>(lo);
    t.count[i] = static_cast<std::uint32_t>(w.size());
    t.widest = std::max(t.widest, t.count[i]);
    for (std::size_t j = 0; j < w.size(); ++j)
        t.weights[i * t.stride + j] = static_cast<float>(sum != 0 ? w[j] / sum : 0);
}

// Halving 100 pixels to 50 with Lanczos gives scale 2, support 6 and stride 14. Output 10 has its
// centre at 10.5 * 2 = 21 and takes source pixels 15 to 26; output 0 has its centre at 1 and, cut
// at the border, takes 0 to 6.
Taps kernel_taps(std::uint32_t src, std::uint32_t dst, std::uint32_t first, std::uint32_t n, ResizeFilter filter) {
    double (*kernel)(double) = filter == ResizeFilter::Lanczos3 ? lanczos3
                               : filter == ResizeFilter::CatmullRom ? catmull_rom
                                                                    : triangle;
    const double radius = filter == ResizeFilter::Lanczos3 ? 3.0 : filter == ResizeFilter::CatmullRom ? 2.0 : 1.0;
    Taps t;
    const double scale = double(src) / dst;
    // Shrinking stretches the kernel so that it covers all the source pixels merged into one;
    // enlarging keeps it at its own radius.
    const double filter_scale = std::max(1.0, scale);
    const double support = radius * filter_scale;
    t.stride = static_cast<std::size_t>(std::ceil(support) * 2 + 2);
    t.start.resize(n);
    t.count.resize(n);
    t.weights.assign(t.stride * n, 0.0f);
    std::vector<double> w;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Pixel centres lie at half positions. `first + k` is the coordinate in the whole resized
        // picture, so a window gets the same weights as the full result.
        const double center = (first + k + 0.5) * scale;
        const long lo = std::max(0L, static_cast<long>(std::floor(center - support)));
        long hi = std::min(static_cast<long>(src), static_cast<long>(std::ceil(center + support)));
        hi = std::min(hi, lo + static_cast<long>(t.stride));
        w.resize(static_cast<std::size_t>(std::max(0L, hi - lo)));
        for (long j = lo; j < hi; ++j) w[j - lo] = kernel((j + 0.5 - center) / filter_scale);
        normalise(t, k, w, lo);
    }
    return t;
}

// Output pixel i covers [i, i + 1) * scale of the source; each source pixel
// weighs by how much of that span it covers.
Taps area_taps(std::uint32_t src, std::uint32_t dst, std::uint32_t first, std::uint32_t n) {
    Taps t;
    const double scale = double(src) / dst;
    t.stride = static_cast<std::size_t>(std::ceil(scale)) + 2;
    t.start.resize(n);
    t.count.resize(n);
    t.weights.assign(t.stride * n, 0.0f);
    std::vector<double> w;
    for (std::uint32_t k = 0; k < n; ++k) {
        // From 5 pixels to 2 the scale is 2.5: output 0 spans 0 to 2.5 and covers its pixels by 1,
        // 1 and 0.5, which normalise to 0.4, 0.4 and 0.2.
        const double a = (first + k) * scale, b = (first + k + 1) * scale;
        const long lo = std::min(static_cast<long>(src) - 1, static_cast<long>(std::floor(a)));
        long hi = std::min(static_cast<long>(src), static_cast<long>(std::ceil(b)));
        // At least one source pixel is kept, and no more than the stride has room for, whatever
        // rounding did to a and b.
        hi = std::clamp(hi, lo + 1, lo + static_cast<long>(t.stride));
        w.resize(static_cast<std::size_t>(hi - lo));
        for (long j = lo; j < hi; ++j) w[j - lo] = std::max(0.0, std::min<double>(b, j + 1) - std::max<double>(a, j));
        normalise(t, k, w, lo);
    }
    return t;
}

Taps make_taps(std::uint32_t src, std::uint32_t dst, std::uint32_t first, std::uint32_t n, ResizeFilter filter) {
    return filter == ResizeFilter::Area ? area_taps(src, dst, first, n) : kernel_taps(src, dst, first, n, filter);
}

template <std::size_t C>
void horizontal(const std::uint8_t* s, const Taps& tx, float* out, float*) {
    const std::size_t n = tx.start.size();
    for (std::size_t x = 0; x < n; ++x, out += C) {
        const float* w = &tx.weights[x * tx.stride];
        const std::uint8_t* sp = s + std::size_t(tx.start[x]) * C;
        float acc[C] = {};
        for (std::uint32_t j = 0; j < tx.count[x]; ++j, sp += C)
            for (std::size_t ch = 0; ch < C; ++ch) acc[ch] += w[j] * sp[ch];
        for (std::size_t ch = 0; ch < C; ++ch) out[ch] = acc[ch];
    }
}

// Three or four channels: each source pixel widened once to four float lanes,
// then one vector multiply-add a tap. Each lane adds in the same order as the
// scalar loop, so the sums are the same.
typedef float Lanes __attribute__((vector_size(16)));

// `wide` is indexed by absolute source column, so it needs four floats for each column of the
// source. Only the columns from the first tap's start to the last tap's end are widened; starts
// and ends never go back as x grows, so this covers all taps between. With three channels the
// fourth lane is 0 and is not written out.
template <std::size_t C>
void horizontal_lanes(const std::uint8_t* s, const Taps& tx, float* out, float* wide) {
    const std::uint32_t first = tx.start.empty() ? 0 : tx.start.front();
    const std::uint32_t last = tx.start.empty() ? 0 : tx.start.back() + tx.count.back();
    for (std::uint32_t x = first; x < last; ++x)
        for (std::size_t ch = 0; ch < 4; ++ch) wide[4 * x + ch] = ch < C ? float(s[std::size_t(x) * C + ch]) : 0.0f;
    const std::size_t n = tx.start.size();
    for (std::size_t x = 0; x < n; ++x, out += C) {
        const float* w = &tx.weights[x * tx.stride];
        const float* sp = wide + std::size_t(tx.start[x]) * 4;
        Lanes acc = {0, 0, 0, 0};
        for (std::uint32_t j = 0; j < tx.count[x]; ++j, sp += 4) {
            Lanes v;
            // Copied because `wide` is only aligned for float, while Lanes would want 16 bytes.
            __builtin_memcpy(&v, sp, sizeof v);
            acc += w[j] * v;
        }
        for (std::size_t ch = 0; ch < C; ++ch) out[ch] = acc[ch];
    }
}

void horizontal_any(std::size_t c, const std::uint8_t* s, const Taps& tx, float* out, float* wide) {
    switch (c) {
        case 1: horizontal<1>(s, tx, out, wide); break;
        case 2: horizontal<2>(s, tx, out, wide); break;
        case 3: horizontal_lanes<3>(s, tx, out, wide); break;
        default: horizontal_lanes<4>(s, tx, out, wide); break;
    }
}

// Output rows [y0, y1) of the window: each needed source row is filtered
// across once into a ring of float lines, then the lines are summed down.
void resize_rows(const Picture& src, Picture& dst, const Taps& tx, const Taps& ty, std::uint32_t y0,
                 std::uint32_t y1) {
    const std::size_t c = src.channels;
    const std::size_t line = std::size_t(dst.width) * c;
    // An output row needs at most `widest` consecutive source rows, so sy % slots gives each a
    // slot of its own. With 4 slots, rows 6 to 9 sit in slots 2, 3, 0 and 1; if the next output
    // row needs 7 to 10, only row 10 is filtered, replacing row 6 in slot 2.
    const std::uint32_t slots = std::max(1u, ty.widest);
    std::vector<float> ring(line * slots);
    std::vector<std::int64_t> held(slots, -1);  // the source row in each slot
    std::vector<float> acc(line);
    std::vector<float> wide(std::size_t(src.width) * 4);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t lo = ty.start[y], n = ty.count[y];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t sy = lo + k;
            float* row = &ring[(sy % slots) * line];
            if (held[sy % slots] != sy) {
                horizontal_any(c, src.row(sy), tx, row, wide.data());
                held[sy % slots] = sy;
            }
            const float wy = ty.weights[y * ty.stride + k];
            for (std::size_t i = 0; i < line; ++i) acc[i] += wy * row[i];
        }
        std::uint8_t* d = dst.row(y);
        // Lanczos and Catmull-Rom have negative weights, so a sum can fall below 0 or above 255
        // near sharp edges; round_to_byte holds it in range.
        for (std::size_t i = 0; i < line; ++i) d[i] = round_to_byte(acc[i]);
    }
}

}  // namespace

Picture resize_window(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter,
                      ResizeWindow window) {
    const Picture* src = &picture;
    Picture converted;
    if (picture.type != SampleType::U8) {
        converted = converted_layout(picture, picture.channels);
        src = &converted;
    }
    Picture out = Picture::allocate(window.width, window.height, src->channels);
    if (!src->width || !src->height) {
        // Nothing to sample: a transparent (or black) result.
        std::fill_n(out.pixels.data(), out.pixels.size(), std::uint8_t{0});
        return out;
    }
    if (!window.width || !window.height) return out;
    const Taps tx = make_taps(src->width, width, window.x, window.width, filter);
    const Taps ty = make_taps(src->height, height, window.y, window.height, filter);
    // A rough measure of the work in one output row: the summing down, plus a share for filtering
    // source rows across. The 64-bit first factor keeps the product from wrapping at 32 bits.
    const std::uint64_t per_row = std::uint64_t(tx.widest) * window.width * src->channels *
                                  (1 + std::max<std::uint64_t>(1, ty.widest) * src->height / height);
    for_row_bands(window.height, per_row,
                  [&](std::uint32_t a, std::uint32_t b) { resize_rows(*src, out, tx, ty, a, b); });
    return out;
}

Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter) {
    return resize_window(picture, width, height, filter, {0, 0, width, height});
}

}  // namespace zk
