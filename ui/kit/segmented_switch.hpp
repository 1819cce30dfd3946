#pragma once
// The two-option switch: both choices side by side in one rounded track,
// the chosen one under an accent thumb that slides and resizes between
// them. The layout is plain arithmetic, checked without a display.
#include <array>
#include <cstdint>
#include <string_view>

#include "ui/kit/widgets.hpp"

namespace zk {

// One choice: the byte it stands for and its text.
struct SwitchOption {
    std::uint8_t value = 0;
    std::string_view text;
};
using SwitchOptions = std::array<SwitchOption, 2>;

inline constexpr float SWITCH_TEXT_SIZE = 13;
inline constexpr float SWITCH_HEIGHT = 36;
inline constexpr float SWITCH_INSET = 3;          // segments and thumb from the track's edges
inline constexpr float SWITCH_SEGMENT_PAD = 28;   // a segment is its text + this
inline constexpr float SWITCH_TRACK_RADIUS = 10;
inline constexpr float SWITCH_THUMB_RADIUS = 7;
inline constexpr float SWITCH_SLIDE_SECONDS = 0.14f;

// Where the pieces go, from the track's left edge.
struct SwitchLayout {
    float width = 0;                  // both segments + 2 x inset
    std::array<float, 2> segment_x{}; // left edges
    std::array<float, 2> segment_w{};
    bool operator==(const SwitchLayout&) const = default;
};
SwitchLayout switch_layout(float left_text_width, float right_text_width);

// The first option whose value is the bound one; the left when neither is.
std::size_t selected_option(const SwitchOptions& options, std::uint8_t value);

// Draws the switch at the cursor and takes a click on a segment; true when
// the bound value changed this frame.
bool segmented_switch(std::string_view id, std::uint8_t& value, const SwitchOptions& options,
                      const Palette& palette);
// The same over a flag: the left text stands for false, the right for true.
bool segmented_switch(std::string_view id, bool& value, std::string_view false_text, std::string_view true_text,
                      const Palette& palette);

}  // namespace zk
