#pragma once
// Values that move linearly toward 0 or 1 over a duration, kept by id
// between frames (the hover growth of the sectors): the toolkit's animation
// memory in the program, a plain store in tests.
#include <cstdint>
#include <string_view>

namespace zk {

class Animations {
public:
    virtual ~Animations() = default;
    // The value for (name, index) this frame, moving toward 1 when `on`,
    // toward 0 otherwise, over `seconds` (0: at once).
    virtual float animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) = 0;
};

}  // namespace zk
