#pragma once
#include <string>
#include <string_view>

namespace zk {

// A TOML basic string in quotes; TOML forbids raw control characters and
// DEL in it, so they and the quote and backslash are escaped.
std::string toml_basic_string(std::string_view text);

}  // namespace zk
