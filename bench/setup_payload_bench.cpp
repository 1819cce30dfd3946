// Driver for bench/setup_payload.sh: decodes the setup program's carried
// streams one after the other and side by side, best of ROUNDS, and prints
// wall and CPU milliseconds of each.
//   zk_bench_setup_payload [ROUNDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "setup/app/carried.hpp"

namespace {

double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Best {
    double wall = 1e18, cpu = 1e18;
};

Best best_of(int rounds, const std::function<bool()>& run) {
    Best best;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        if (!run()) std::exit(1);
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best.wall = std::min(best.wall, wall);
        best.cpu = std::min(best.cpu, cpu_ms() - c0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const zk::Payload payload = zk::carried_payload();
    std::size_t packed = 0, decoded = 0;
    for (const auto& s : payload.streams) {
        packed += s.xz.size();
        if (auto d = zk::decode_stream(s.xz)) decoded += d->size();
    }
    const Best one_by_one = best_of(rounds, [&] {
        for (const auto& s : payload.streams)
            if (!zk::decode_stream(s.xz)) return false;
        return true;
    });
    const Best side_by_side = best_of(rounds, [&] {
        for (const auto& d : zk::decode_streams(payload.streams))
            if (!d) return false;
        return true;
    });
    std::printf("streams: %zu, %zu bytes, decoding to %zu bytes\n", payload.streams.size(), packed, decoded);
    std::printf("ours, one after the other: wall %.0f ms, CPU %.0f ms\n", one_by_one.wall, one_by_one.cpu);
    std::printf("ours, side by side:        wall %.0f ms, CPU %.0f ms\n", side_by_side.wall, side_by_side.cpu);
    return 0;
}
