// The picture edits as the command line runs them, for timing against other
// tools: image_resize of each file to WIDTH pixels wide, results in OUT.
//   picture_edits_bench OUT WIDTH FILE...
// Several files run on worker threads, as many as the command line's batch
// runner starts for an edit without an outside program (at most 6).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "ops/runner/run_edit.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_edits_bench OUT WIDTH FILE...\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::vector<std::filesystem::path> files(argv + 3, argv + argc);
    const zk::ToolInventory tools;
    const zk::EditEnv env{tools};
    zk::CancelFlag cancel{false};
    const zk::Edit edit = zk::ImageResize{.width = width};

    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const std::filesystem::path one[] = {files[i]};
            auto made = zk::run_edit(edit, one, out, env, cancel, nullptr);
            if (!made) {
                std::fprintf(stderr, "%s: %s\n", files[i].c_str(), made.error().display().c_str());
                ++failures;
            }
        }
    };
    const std::size_t workers =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 6), 1, files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    return failures ? 1 : 0;
}
