// Asks FFmpeg for its capability listings once before the tests run and
// keeps them where tests/support/tools_cache.hpp copies them from.
#include <filesystem>

#include "core/tools/tools.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    (void)zk::probe_tools(std::filesystem::path(argv[1]));
    return 0;
}
