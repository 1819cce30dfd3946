#include "imaging/frame/blur.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "codec/parallel_rows.hpp"

namespace zk {

namespace {

// Running means down `length` rows of `span` samples: every sample becomes
// the mean of the 2r + 1 samples around it in its column. Rows are
// `in_stride` apart in `in`, `out_stride` apart in `out`.
void running_means(const float* __restrict in, std::size_t in_stride, float* __restrict out, std::size_t out_stride,
                   std::size_t span, long length, long r, float* __restrict sum) {
    const long last = length - 1;
    const float share = 1.0f / static_cast<float>(2 * r + 1);
    auto row = [&](long y) { return in + std::size_t(std::clamp(y, 0L, last)) * in_stride; };
    std::fill(sum, sum + span, 0.0f);
    for (long k = -r; k <= r; ++k) {
        const float* s = row(k);
        for (std::size_t x = 0; x < span; ++x) sum[x] += s[x];
    }
    for (long y = 0; y <= last; ++y) {
        float* d = out + std::size_t(y) * out_stride;
        const float* ahead = row(y + r + 1);
        const float* behind = row(y - r);
        for (std::size_t x = 0; x < span; ++x) {
            d[x] = sum[x] * share;
            sum[x] = sum[x] + ahead[x] - behind[x];
        }
    }
}

using Four = float __attribute__((vector_size(16)));
using Lanes = int __attribute__((vector_size(16)));

// The same on rows of 16 samples, with the sums held in vector registers;
// each sample's arithmetic is the same as above. Processors with 8-lane
// vectors take a copy made for them, with the same results.
constexpr std::size_t SIDE_BY_SIDE = 16;
using Eight = float __attribute__((vector_size(32)));
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void running_means_16(const float* __restrict in, std::size_t in_stride, float* __restrict out,
                      std::size_t out_stride, long length, long r) {
    constexpr int V = SIDE_BY_SIDE / 8;
    const long last = length - 1;
    const Eight share = Eight{} + 1.0f / static_cast<float>(2 * r + 1);
    auto row = [&](long y) { return in + std::size_t(std::clamp(y, 0L, last)) * in_stride; };
    Eight sum[V] = {}, ahead_part, behind_part;
    for (long k = -r; k <= r; ++k)
        for (int j = 0; j < V; ++j) {
            std::memcpy(&ahead_part, row(k) + 8 * j, sizeof ahead_part);
            sum[j] += ahead_part;
        }
    for (long y = 0; y <= last; ++y) {
        float* d = out + std::size_t(y) * out_stride;
        const float* ahead = row(y + r + 1);
        const float* behind = row(y - r);
        for (int j = 0; j < V; ++j) {
            const Eight mean = sum[j] * share;
            std::memcpy(d + 8 * j, &mean, sizeof mean);
            std::memcpy(&ahead_part, ahead + 8 * j, sizeof ahead_part);
            std::memcpy(&behind_part, behind + 8 * j, sizeof behind_part);
            sum[j] = sum[j] + ahead_part - behind_part;
        }
    }
}

constexpr int ROUNDS = 3;

// Memory of the passes' own, kept between blurs for the next: the bands run
// on fresh threads, and fresh blocks of a few hundred kilobytes would fault
// their pages in at every blur. A band holds one block while it runs.
struct BandMemory {
    static KeptBlocks& kept() {
        static KeptBlocks blocks(8, std::size_t(1) << 18);
        return blocks;
    }
    FloatPlane block;
    explicit BandMemory(std::size_t floats) : block(kept().take(floats)) {}
    ~BandMemory() { kept().give_back(std::move(block)); }
    BandMemory(const BandMemory&) = delete;
    BandMemory& operator=(const BandMemory&) = delete;
    float* at(std::size_t offset) { return block.data() + offset; }
};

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

// Three rounds along each row. A row's running sum is one long chain of
// additions, so a few rows are turned into columns and run side by side
// through the same running means as the columns, all three rounds while
// they are in cache.
void across(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    for_row_bands(h, ROUNDS * 4 * std::uint64_t(w) + r, [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t part = std::size_t(w) * SIDE_BY_SIDE;
        BandMemory memory(2 * part);
        float* const turned = memory.at(0);
        float* const means = memory.at(part);
        float sum[SIDE_BY_SIDE];
        for (std::uint32_t y0 = a; y0 < b; y0 += SIDE_BY_SIDE) {
            const std::uint32_t rows = std::min<std::uint32_t>(SIDE_BY_SIDE, b - y0);
            const float* s = in + std::size_t(y0) * w;
            float* d = out + std::size_t(y0) * w;
            // Blocks of 4 x 4 turn in vector registers; the rest one by one.
            const std::size_t blocked = rows % 4 == 0 ? w / 4 * 4 : 0;
            for (std::size_t x = 0; x < blocked; x += 4)
                for (std::size_t k = 0; k < rows; k += 4) turn_block(s + k * w + x, w, turned + x * rows + k, rows);
            for (std::size_t x = blocked; x < w; ++x)
                for (std::size_t k = 0; k < rows; ++k) turned[x * rows + k] = s[k * w + x];
            float* from = turned;
            float* to = means;
            for (int round = 0; round < ROUNDS; ++round) {
                if (rows == SIDE_BY_SIDE)
                    running_means_16(from, rows, to, rows, long(w), long(r));
                else
                    running_means(from, rows, to, rows, rows, long(w), long(r), sum);
                std::swap(from, to);
            }
            for (std::size_t x = 0; x < blocked; x += 4)
                for (std::size_t k = 0; k < rows; k += 4) turn_block(from + x * rows + k, rows, d + k * w + x, w);
            for (std::size_t k = 0; k < rows; ++k)
                for (std::size_t x = blocked; x < w; ++x) d[k * w + x] = from[x * rows + k];
        }
    });
}

// The same three rounds down each column, on strips of 16 columns: the
// rounds between the first read and the last write stay in cache.
void down(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    for_row_bands(w, ROUNDS * 4 * std::uint64_t(h) + r, [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t part = SIDE_BY_SIDE * h;
        BandMemory memory(2 * part + SIDE_BY_SIDE);
        float* const first = memory.at(0);
        float* const second = memory.at(part);
        float* const sum = memory.at(2 * part);
        for (std::size_t x = a; x < b; x += SIDE_BY_SIDE) {
            const std::size_t span = std::min<std::size_t>(SIDE_BY_SIDE, b - x);
            if (span == SIDE_BY_SIDE) {
                running_means_16(in + x, w, first, span, long(h), long(r));
                running_means_16(first, span, second, span, long(h), long(r));
                running_means_16(second, span, out + x, w, long(h), long(r));
            } else {
                running_means(in + x, w, first, span, span, long(h), long(r), sum);
                running_means(first, span, second, span, span, long(h), long(r), sum);
                running_means(second, span, out + x, w, span, long(h), long(r), sum);
            }
        }
    });
}

}  // namespace

FloatPlane KeptBlocks::take(std::size_t floats) {
    FloatPlane block;
    {
        const std::lock_guard held(lock_);
        if (!free_.empty()) {
            block = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (block.capacity() < floats) block = FloatPlane();
    block.resize(floats);
    return block;
}

void KeptBlocks::give_back(FloatPlane block) {
    if (block.capacity() > largest_) return;
    const std::lock_guard held(lock_);
    if (free_.size() < most_) {
        free_.push_back(std::move(block));
        return;
    }
    // Full: the block takes the place of a smaller one.
    auto smallest = std::min_element(free_.begin(), free_.end(),
                                     [](const FloatPlane& a, const FloatPlane& b) { return a.capacity() < b.capacity(); });
    if (block.capacity() > smallest->capacity()) *smallest = std::move(block);
}

void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       FloatPlane& scratch) {
    if (radius == 0 || width == 0 || height == 0) return;
    scratch.resize(plane.size());
    box_blur_in_place(plane, width, height, radius, std::span<float>(scratch));
}

void box_blur_in_place(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                       std::span<float> scratch) {
    box_blur_into(plane, plane, width, height, radius, scratch);
}

void box_blur_into(std::span<const float> plane, std::span<float> out, std::uint32_t width, std::uint32_t height,
                   std::uint32_t radius, std::span<float> scratch) {
    if (width == 0 || height == 0) return;
    if (radius == 0) {
        if (out.data() != plane.data()) std::copy(plane.begin(), plane.end(), out.begin());
        return;
    }
    across(plane.data(), scratch.data(), width, height, radius);
    down(scratch.data(), out.data(), width, height, radius);
}

std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint32_t radius) {
    std::vector<float> out(plane.begin(), plane.end());
    FloatPlane scratch;
    box_blur_in_place(out, width, height, radius, scratch);
    return out;
}

}  // namespace zk
