#include "ui/kit/icon_font.hpp"

namespace zk {

// Filled in from the texts component's compiled-in font once it is there.
std::span<const std::uint8_t> builtin_icon_font() { return {}; }

}  // namespace zk
