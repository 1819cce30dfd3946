#pragma once
// The icon font built into the program (the family "icons").
#include <cstdint>
#include <span>

namespace zk {

std::span<const std::uint8_t> builtin_icon_font();

}  // namespace zk
