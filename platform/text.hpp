#pragma once
#include <string_view>

namespace zk {

// Strict UTF-8 check: no overlongs, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace zk
