#pragma once
// Values that move linearly toward 0 or 1 over a duration, kept by id
// between frames (the hover growth of the sectors).
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace zk {

class Animations {
public:
    virtual ~Animations() = default;
    // The value for (name, index) this frame, moving toward 1 when `on`,
    // toward 0 otherwise, over `seconds` (0: at once).
    virtual float animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) = 0;
};

// The plain store: the caller sets the clock once per frame.
class LinearAnimations : public Animations {
public:
    void set_time(double seconds) { now_ = seconds; }
    float animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) override;

private:
    struct Entry {
        float value = 0;
        double time = 0;
    };
    std::unordered_map<std::uint64_t, Entry> values_;
    double now_ = 0;
};

}  // namespace zk
