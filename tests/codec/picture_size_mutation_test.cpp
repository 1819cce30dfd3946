// Mutation driver of the header readers: valid pictures of every format with
// bytes flipped, cut, repeated and overwritten (fixed seed) give a size or
// an error, the same from a file as from memory, and never ask for much
// memory at once.
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "tests/codec/picture_samples.hpp"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

}  // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of this test program passes here, so the largest single
// request made while a header is read can be told.
void* operator new(std::size_t n) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zk::test {
namespace {

class PictureSizeMutation : public TempDirTest {};

std::string mutate(std::string bytes, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0; };
    // Headers are where the readers look, so most changes land near the start.
    auto where = [&] { return pick(rng() % 4 ? std::min<std::size_t>(bytes.size(), 64) : bytes.size()); };
    switch (rng() % 6) {
        case 0:
            if (!bytes.empty()) bytes[where()] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1: bytes.resize(pick(bytes.size() + 1)); break;
        case 2: {
            const std::size_t at = where(), n = pick(std::min<std::size_t>(bytes.size() - std::min(at, bytes.size()), 32) + 1);
            const std::string slice = bytes.substr(std::min(at, bytes.size()), n);
            for (unsigned k = rng() % 4 + 1; k; --k) bytes.insert(std::min(at, bytes.size()), slice);
            break;
        }
        case 3:
            // A large number where a size or an offset may stand.
            if (bytes.size() >= 4) {
                const std::size_t at = pick(std::min<std::size_t>(bytes.size(), 64) - 3);
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(rng() % 2 ? 0xFF : rng());
            }
            break;
        case 4:
            if (!bytes.empty()) bytes[where()] = static_cast<char>(rng());
            break;
        default: bytes.erase(std::min(where(), bytes.size()), pick(16) + 1); break;
    }
    return bytes;
}

TEST_F(PictureSizeMutation, SizeOrErrorNeverMuchMemory) {
    const auto samples = picture_samples(dir);
    ASSERT_GE(samples.size(), 20u);
    std::mt19937 rng(20240522);
    constexpr int ROUNDS = 1000;
    constexpr std::size_t MEMORY = 1 << 20;
    std::size_t sizes = 0, errors = 0;
    for (const auto& s : samples) {
        const std::string ext = fs::path(s.name).extension().string().substr(1);
        for (int round = 0; round < ROUNDS; ++round) {
            std::string bytes = s.bytes;
            for (unsigned k = rng() % 3 + 1; k; --k) bytes = mutate(std::move(bytes), rng);
            const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            largest = 0;
            watching = true;
            auto r = picture_size_of(view, ext);
            watching = false;
            ASSERT_LE(largest.load(), std::max(MEMORY, bytes.size())) << s.name << " round " << round;
            if (r) {
                ++sizes;
                EXPECT_GT(r->width, 0u);
                EXPECT_GT(r->height, 0u);
            } else {
                ++errors;
                EXPECT_FALSE(r.error().message().empty());
            }
            // Now and then the same bytes as a file: the reads differ, the answer may not.
            if (round % 25 == 0) {
                const fs::path path = write_text(dir / ("m." + ext), bytes);
                auto f = read_picture_size(path);
                ASSERT_EQ(f.has_value(), r.has_value()) << s.name << " round " << round;
                if (f) {
                    EXPECT_EQ(*f, *r);
                }
            }
        }
    }
    // The driver reaches both outcomes.
    EXPECT_GT(sizes, samples.size() * ROUNDS / 10);
    EXPECT_GT(errors, samples.size() * ROUNDS / 10);
}

}  // namespace
}  // namespace zk::test
