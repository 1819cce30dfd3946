#pragma once
// FFmpeg's capability listings, asked once for the whole test run (the
// zk_tools_cache fixture writes them) and copied into a test's state folder:
// each FFmpeg start costs most of a second of CPU time here, and every
// program started on an empty state folder would ask for all three again.
// The cache's own key still decides whether a program may use it.
#include <filesystem>
#include <system_error>

namespace zk::test {

inline std::filesystem::path shared_tools_cache() {
    return std::filesystem::path(ZK_BINARY_DIR) / "tests" / "tools.cache";
}

// Copies the shared listings into the state folder when they exist and the
// folder has none of its own.
inline void seed_tools_cache(const std::filesystem::path& state_folder) {
    std::error_code ec;
    if (!std::filesystem::exists(shared_tools_cache(), ec)) return;
    std::filesystem::create_directories(state_folder, ec);
    std::filesystem::copy_file(shared_tools_cache(), state_folder / "tools.cache",
                               std::filesystem::copy_options::skip_existing, ec);
}

}  // namespace zk::test
