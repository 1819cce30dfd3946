#pragma once
// Copies of files and folders into a folder under a free name, for the
// desktop program's copy to and move to: nothing existing is replaced, and
// a copy that fails or is cancelled leaves nothing behind.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/io.hpp"

namespace zk {

// "dir/" and "dir" name the same thing: the path without trailing
// separators, so that its last real component is the name.
std::filesystem::path without_trailing_separator(std::filesystem::path p);

// The path of NAME in the folder (n = 1), else of "NAME n"; only when
// nothing, not even a dangling link, is there.
std::optional<std::filesystem::path> free_item_name(const std::filesystem::path& folder, std::string_view name,
                                                    unsigned n);

// The error of a copy or move stopped by its cancel flag: "cancelled".
IoError cancelled_io_error();

// Whether `inner` is `outer` itself or lies inside it, both resolved
// (links, "..") as far as they exist; a path that cannot be resolved is
// compared as given, component by component.
bool same_or_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Every entry of the source folder under the same name in the target
// folder: folders that are not links recursively, files and links that lead
// to files as copies; anything else is left out. The first error stops it.
IoResult<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::atomic<bool>* cancel = nullptr);

// A file or folder copied into the folder under a free name ("photo 2.png",
// "A 2"); the new path. A folder is never copied into itself or into a
// folder inside it. While it runs the new item is held for removal at a
// sudden end of the process.
IoResult<std::filesystem::path> copy_item_into(const std::filesystem::path& source,
                                               const std::filesystem::path& folder,
                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace zk
