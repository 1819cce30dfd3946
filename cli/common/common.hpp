#pragma once
// Small operations every command-line part and the tool server share, so
// that each words and decides these things the same way: the output folder
// of an input, the duplicate-free input list and the tool inventory.
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args/args.hpp"
#include "core/catalog/catalog.hpp"
#include "platform/io.hpp"

namespace zk {

// "PATH: TEXT", kind "usage", code 2.
CliError usage_error_for_path(const std::filesystem::path& path, std::string_view text);

// The `--out` folder, else the input's parent when it has one, else ".".
std::filesystem::path output_folder_for(const CliArgs& args, const std::filesystem::path& input);

// Keys of the inputs taken so far: each one's canonical path, or its text
// when the file system cannot resolve it.
using InputKeys = std::set<std::string>;

// Appends the path, in the form given, unless its key was taken before.
void push_unique_input(InputKeys& keys, const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs);

}  // namespace zk
