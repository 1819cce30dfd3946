#pragma once
// The one picture the programs carry: the logo, from which tray and window
// icons are made at any size.
#include <cstdint>
#include <span>
#include <vector>

namespace zk {

struct Logo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // not premultiplied, rows top to bottom
};

// The PNG file as compiled in (for icon files written to disk).
std::span<const std::uint8_t> logo_png();

// Decoded once per process; a logo that does not decode aborts.
const Logo& program_logo();

// Box-filtered to size x size, alpha-weighted colour.
std::vector<std::uint8_t> logo_icon_rgba(std::uint32_t size);

// The same filter over any square RGBA picture.
std::vector<std::uint8_t> box_filter_rgba(const Logo& square, std::uint32_t size);

}  // namespace zk
