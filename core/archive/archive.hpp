#pragma once
// Extracting zip/tar/tgz/gz archives into a new folder or file, and making
// ZIP files from files and folders; both never replace anything.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.hpp"

namespace zk {

namespace fs = std::filesystem;

// Caps against archives that would fill the disk.
struct ExtractLimits {
    std::uint64_t max_bytes = 64ull << 30;
    std::uint64_t max_entries = 1'000'000;
    // Past `ratio_floor` unpacked bytes, the archive may unpack to at most
    // `max_ratio` times the bytes read from it.
    std::uint64_t max_ratio = 100;
    std::uint64_t ratio_floor = 64ull << 20;
};

// With `notes`, what the extraction left out or renamed is said there, one
// text per kind ("left out 2 entries that point outside the folder: ../x,
// a/../../y"); an extraction that fails says nothing there.
IoResult<fs::path> extract_archive(const fs::path& archive, const fs::path& out_folder,
                                   const ExtractLimits& limits = {}, std::vector<std::string>* notes = nullptr);
// A set cancel flag stops the writing with "cancelled"; nothing is left.
IoResult<fs::path> compress_to_zip(const std::vector<fs::path>& paths, const fs::path& out_folder,
                                   const std::atomic<bool>* cancel = nullptr);

IoError invalid_input_error(std::string message);
// Deletes every symbolic link below the folder, never following one.
IoResult<void> remove_links_in_tree(const fs::path& folder);
// Moves every entry of source into destination; on failure destination is removed.
IoResult<fs::path> move_dir_entries(const fs::path& source, const fs::path& destination);

}  // namespace zk
