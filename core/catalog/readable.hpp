#pragma once
// Whether a file can be what its extension says, from its size and first
// bytes, before any converter or library is given it: their own words for
// an empty or mislabelled file mean nothing to the user.
#include <filesystem>
#include <optional>
#include <string>

#include "core/catalog/catalog.hpp"

namespace zk {

// The message for a file of KIND that cannot be read, with why in
// parentheses where the kind's message takes it.
std::string unreadable_file_message(InputKind kind, std::string_view why);

// The message when PATH is empty, or starts as no file of its extension
// does; none when it may be one (or cannot be opened: the caller's own
// read says why), and for files of no known kind.
std::optional<std::string> unreadable_input_message(const std::filesystem::path& path);

}  // namespace zk
