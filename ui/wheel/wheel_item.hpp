#pragma once
// One sector of the wheel as the overlay shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/texts/icons.hpp"

namespace zk {

enum class WheelItemState : std::uint32_t { Busy = 0, Progress = 1, Idle = 2, Done = 4, Failed = 5 };

struct WheelItem {
    std::string label;
    WheelItemState state = WheelItemState::Idle;
    float fraction = 0;          // 0..1 while the state is Progress
    bool on_outer_ring = false;  // Tools and Actions rings
    bool placeholder = false;    // an empty sector shown before the rings exist
    IconGlyph icon = FALLBACK_GLYPH;
};

// The six empty sectors shown until the first rings are built.
std::vector<WheelItem> placeholder_items();

}  // namespace zk
