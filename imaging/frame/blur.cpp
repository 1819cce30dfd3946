#include "imaging/frame/blur.hpp"

#include <algorithm>

#include "codec/parallel_rows.hpp"

namespace zk {

namespace {

// One pass along each row: every sample becomes the mean of the 2r + 1
// samples around it, kept as a running sum.
void across(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    const long last = long(w) - 1, rr = r;
    const float n = static_cast<float>(2 * std::uint64_t(r) + 1);
    for_row_bands(h, 4 * std::uint64_t(w) + r, [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t y = a; y < b; ++y) {
            const float* s = in + std::size_t(y) * w;
            float* d = out + std::size_t(y) * w;
            float sum = 0.0f;
            for (long k = -rr; k <= rr; ++k) sum += s[std::clamp(k, 0L, last)];
            for (long x = 0; x <= last; ++x) {
                d[x] = sum / n;
                sum += s[std::min(x + rr + 1, last)];
                sum -= s[std::max(x - rr, 0L)];
            }
        }
    });
}

// The same down each column, a band of columns at a time so that the reads
// stay along rows.
void down(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    const long last = long(h) - 1, rr = r;
    const float n = static_cast<float>(2 * std::uint64_t(r) + 1);
    for_row_bands(w, 4 * std::uint64_t(h) + r, [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t span = b - a;
        std::vector<float> sum(span, 0.0f);
        auto row = [&](long y) { return in + std::size_t(std::clamp(y, 0L, last)) * w + a; };
        for (long k = -rr; k <= rr; ++k) {
            const float* s = row(k);
            for (std::size_t x = 0; x < span; ++x) sum[x] += s[x];
        }
        for (long y = 0; y <= last; ++y) {
            float* d = out + std::size_t(y) * w + a;
            for (std::size_t x = 0; x < span; ++x) d[x] = sum[x] / n;
            const float* ahead = row(y + rr + 1);
            const float* behind = row(y - rr);
            for (std::size_t x = 0; x < span; ++x) {
                sum[x] += ahead[x];
                sum[x] -= behind[x];
            }
        }
    });
}

}  // namespace

void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       FloatPlane& scratch) {
    if (radius == 0 || width == 0 || height == 0) return;
    scratch.resize(plane.size());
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
