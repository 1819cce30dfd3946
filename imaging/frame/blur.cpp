#include "imaging/frame/blur.hpp"

#include <algorithm>
#include <cstring>

#include "codec/parallel_rows.hpp"

namespace zk {

namespace {

// Running means down `length` rows of `span` samples, `stride` apart: every
// sample becomes the mean of the 2r + 1 samples around it in its column.
void running_means(const float* in, float* out, std::size_t stride, std::size_t span, long length, long r,
                   float* sum) {
    const long last = length - 1;
    const float n = static_cast<float>(2 * r + 1);
    auto row = [&](long y) { return in + std::size_t(std::clamp(y, 0L, last)) * stride; };
    std::fill(sum, sum + span, 0.0f);
    for (long k = -r; k <= r; ++k) {
        const float* s = row(k);
        for (std::size_t x = 0; x < span; ++x) sum[x] += s[x];
    }
    for (long y = 0; y <= last; ++y) {
        float* d = out + std::size_t(y) * stride;
        for (std::size_t x = 0; x < span; ++x) d[x] = sum[x] / n;
        const float* ahead = row(y + r + 1);
        const float* behind = row(y - r);
        for (std::size_t x = 0; x < span; ++x) {
            sum[x] += ahead[x];
            sum[x] -= behind[x];
        }
    }
}

using Four = float __attribute__((vector_size(16)));
using Lanes = int __attribute__((vector_size(16)));

// The 4 x 4 block at `from` (rows `from_step` apart) written turned, rows
// becoming columns, at `to` (rows `to_step` apart).
inline void turn_block(const float* from, std::size_t from_step, float* to, std::size_t to_step) {
    Four a, b, c, d;
    std::memcpy(&a, from, sizeof a);
    std::memcpy(&b, from + from_step, sizeof b);
    std::memcpy(&c, from + 2 * from_step, sizeof c);
    std::memcpy(&d, from + 3 * from_step, sizeof d);
    const Four ab_low = __builtin_shuffle(a, b, Lanes{0, 4, 1, 5}), ab_high = __builtin_shuffle(a, b, Lanes{2, 6, 3, 7});
    const Four cd_low = __builtin_shuffle(c, d, Lanes{0, 4, 1, 5}), cd_high = __builtin_shuffle(c, d, Lanes{2, 6, 3, 7});
    const Four turned[4] = {__builtin_shuffle(ab_low, cd_low, Lanes{0, 1, 4, 5}),
                            __builtin_shuffle(ab_low, cd_low, Lanes{2, 3, 6, 7}),
                            __builtin_shuffle(ab_high, cd_high, Lanes{0, 1, 4, 5}),
                            __builtin_shuffle(ab_high, cd_high, Lanes{2, 3, 6, 7})};
    for (std::size_t j = 0; j < 4; ++j) std::memcpy(to + j * to_step, &turned[j], sizeof turned[j]);
}

// One pass along each row. A row's running sum is one long chain of
// additions, so a few rows are turned into columns and run side by side
// through the same running means as the columns.
void across(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    constexpr std::uint32_t SIDE_BY_SIDE = 16;
    for_row_bands(h, 4 * std::uint64_t(w) + r, [&](std::uint32_t a, std::uint32_t b) {
        std::vector<float> turned(std::size_t(w) * SIDE_BY_SIDE), means(turned.size()), sum(SIDE_BY_SIDE);
        for (std::uint32_t y0 = a; y0 < b; y0 += SIDE_BY_SIDE) {
            const std::uint32_t rows = std::min(SIDE_BY_SIDE, b - y0);
            const float* s = in + std::size_t(y0) * w;
            float* d = out + std::size_t(y0) * w;
            // Blocks of 4 x 4 turn in vector registers; the rest one by one.
            const std::size_t blocked = rows % 4 == 0 ? w / 4 * 4 : 0;
            for (std::size_t x = 0; x < blocked; x += 4)
                for (std::size_t k = 0; k < rows; k += 4) turn_block(s + k * w + x, w, turned.data() + x * rows + k, rows);
            for (std::size_t x = blocked; x < w; ++x)
                for (std::size_t k = 0; k < rows; ++k) turned[x * rows + k] = s[k * w + x];
            running_means(turned.data(), means.data(), rows, rows, long(w), long(r), sum.data());
            for (std::size_t x = 0; x < blocked; x += 4)
                for (std::size_t k = 0; k < rows; k += 4) turn_block(means.data() + x * rows + k, rows, d + k * w + x, w);
            for (std::size_t k = 0; k < rows; ++k)
                for (std::size_t x = blocked; x < w; ++x) d[k * w + x] = means[x * rows + k];
        }
    });
}

// The same down each column, a band of columns at a time so that the reads
// stay along rows.
void down(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    for_row_bands(w, 4 * std::uint64_t(h) + r, [&](std::uint32_t a, std::uint32_t b) {
        std::vector<float> sum(b - a);
        running_means(in + a, out + a, w, b - a, long(h), long(r), sum.data());
    });
}

}  // namespace

void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       FloatPlane& scratch) {
    if (radius == 0 || width == 0 || height == 0) return;
    scratch.resize(plane.size());
    box_blur_in_place(plane, width, height, radius, std::span<float>(scratch));
}

void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       std::span<float> scratch) {
    if (radius == 0 || width == 0 || height == 0) return;
    for (int round = 0; round < 3; ++round) {
        across(plane.data(), scratch.data(), width, height, radius);
        down(scratch.data(), plane.data(), width, height, radius);
    }
}

std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint32_t radius) {
    std::vector<float> out(plane.begin(), plane.end());
    FloatPlane scratch;
    box_blur_in_place(out, width, height, radius, scratch);
    return out;
}

}  // namespace zk
