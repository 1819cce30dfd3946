// The built-in picture conversion, for timing against other tools.
//   picture_bench INPUT OUTPUT              one file; format from OUTPUT's extension
//   picture_bench --batch EXT FOLDER FILES  every file to EXT in FOLDER, on worker threads
//   picture_bench --size FILE               the header size read against a full decode
//   picture_bench --psnr FILE SOURCE        FILE's PSNR against SOURCE in dB, as RGB
//   picture_bench INPUT OUTPUT QUALITY      at a quality other than 90
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.hpp"
#include "tests/support/test_pictures.hpp"

namespace {

zk::ImageFormat format_of(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    return zk::image_format_of(ext.empty() ? ext : ext.substr(1));
}

bool convert(const std::filesystem::path& in, const std::filesystem::path& out, std::uint8_t quality = 90) {
    zk::PictureRequest request;
    request.target = format_of(out);
    request.quality = quality;
    auto r = zk::convert_picture(in, out, request);
    if (!r) std::fprintf(stderr, "picture_bench: %s: %s\n", in.c_str(), r.error().message().c_str());
    return r.has_value();
}

// Best of a few rounds, in milliseconds per call.
template <class F>
double best_ms(int rounds, int calls, F&& f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            if (!f()) return -1;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

int size_against_decode(const std::filesystem::path& file) {
    auto size = zk::read_picture_size(file);
    if (!size) {
        std::fprintf(stderr, "picture_bench: %s: %s\n", file.c_str(), size.error().message().c_str());
        return 1;
    }
    const double header = best_ms(5, 200, [&] { return zk::read_picture_size(file).has_value(); });
    const double decode = best_ms(3, 1, [&] { return zk::load_oriented_picture(file).has_value(); });
    if (header < 0 || decode < 0) return 1;
    std::printf("%ux%u: header read %.4f ms, full decode %.1f ms, header/decode %.6f\n", size->width, size->height,
                header, decode, header / decode);
    return 0;
}

int psnr_of(const std::filesystem::path& file, const std::filesystem::path& source) {
    auto a = zk::load_oriented_picture(file);
    auto b = zk::load_oriented_picture(source);
    if (!a || !b) {
        std::fprintf(stderr, "picture_bench: %s\n", (!a ? a.error() : b.error()).message().c_str());
        return 1;
    }
    const zk::Picture pa = zk::convert_layout(std::move(a->picture), 3), pb = zk::convert_layout(std::move(b->picture), 3);
    if (pa.width != pb.width || pa.height != pb.height) {
        std::fprintf(stderr, "picture_bench: the sizes differ\n");
        return 1;
    }
    std::printf("%.2f\n", zk::test::psnr(pa, pb));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--size") return size_against_decode(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--psnr") return psnr_of(argv[2], argv[3]);
    if (argc == 3) return convert(argv[1], argv[2]) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) != "--batch")
        return convert(argv[1], argv[2], static_cast<std::uint8_t>(std::clamp(std::atoi(argv[3]), 1, 100))) ? 0 : 1;
    if (argc < 5 || std::string(argv[1]) != "--batch") {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT | --batch EXT FOLDER FILES... | --size FILE\n", argv[0]);
        return 2;
    }
    const std::string ext = argv[2];
    const std::filesystem::path folder = argv[3];
    std::vector<std::filesystem::path> files(argv + 4, argv + argc);
    // As the batch runner does: one file per worker, at most six workers.
    const unsigned workers =
        std::min<unsigned>({6u, std::max(1u, std::thread::hardware_concurrency()), static_cast<unsigned>(files.size())});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    {
        std::vector<std::jthread> pool;
        for (unsigned i = 0; i < workers; ++i)
            pool.emplace_back([&] {
                for (std::size_t k; (k = next.fetch_add(1)) < files.size();)
                    if (!convert(files[k], folder / (files[k].stem().string() + "." + ext))) failed = true;
            });
    }
    return failed ? 1 : 0;
}
