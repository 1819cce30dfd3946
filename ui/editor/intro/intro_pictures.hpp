#pragma once
// The JPEG intro picture of an editor for the light or the dark theme.
#include <cstdint>
#include <span>
#include <string_view>

namespace zk {

// The 22 tool ids that have pictures.
std::span<const std::string_view> intro_picture_tools();
// Empty for a tool id without a picture.
std::span<const std::uint8_t> intro_picture_jpeg(std::string_view tool, bool dark);

}  // namespace zk
