#pragma once
// Values that follow a boolean over a duration, keyed by a widget's id:
// each moves linearly toward 0 or 1 by the time passed since it was last
// asked for. Free values (a thumb's place) glide from where they stood to a
// new target over the duration.
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace zk {

class AnimationStore {
public:
    // The value for this id now; a new id starts at its target.
    float animate(std::uint32_t id, bool target, float duration_seconds, double now_seconds);
    // The value for this id now, gliding linearly to `target` over the
    // duration from where it stood when the target last changed; a new id
    // starts at its target.
    float animate_value(std::uint32_t id, float target, float duration_seconds, double now_seconds);
    // The value as it stood when last asked for; none for an unknown id.
    std::optional<float> value(std::uint32_t id) const;
    // Whether some value asked for in the latest call had not reached its
    // target (the window then draws another frame).
    bool moving() const { return moving_; }
    void begin_frame() { moving_ = false; }

private:
    struct Entry {
        float value = 0;
        double at = 0;
    };
    struct Glide {
        float from = 0;
        float to = 0;
        double since = 0;
        float value = 0;
    };
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::unordered_map<std::uint32_t, Glide> glides_;
    bool moving_ = false;
};

}  // namespace zk
