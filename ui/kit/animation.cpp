#include "ui/kit/animation.hpp"

#include <algorithm>

namespace zk {

float AnimationStore::animate(std::uint32_t id, bool target, float duration_seconds, double now_seconds) {
    const float goal = target ? 1.0f : 0.0f;
    auto [it, fresh] = entries_.try_emplace(id, Entry{goal, now_seconds});
    Entry& e = it->second;
    if (!fresh) {
        const double dt = std::max(0.0, now_seconds - e.at);
        const float step = duration_seconds > 0 ? static_cast<float>(dt / duration_seconds) : 1.0f;
        e.value = goal > e.value ? std::min(goal, e.value + step) : std::max(goal, e.value - step);
        e.at = now_seconds;
    }
    if (e.value != goal) moving_ = true;
    return e.value;
}

std::optional<float> AnimationStore::value(std::uint32_t id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.value;
}

}  // namespace zk
