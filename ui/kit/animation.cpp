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

float AnimationStore::animate_value(std::uint32_t id, float target, float duration_seconds, double now_seconds) {
    auto [it, fresh] = glides_.try_emplace(id, Glide{target, target, now_seconds, target});
    Glide& g = it->second;
    if (!fresh && g.to != target) g = Glide{g.value, target, now_seconds, g.value};
    const double t = duration_seconds > 0 ? (now_seconds - g.since) / duration_seconds : 1.0;
    g.value = t >= 1.0 ? g.to : g.from + (g.to - g.from) * static_cast<float>(std::max(0.0, t));
    if (g.value != g.to) moving_ = true;
    return g.value;
}

std::optional<float> AnimationStore::value(std::uint32_t id) const {
    if (auto it = entries_.find(id); it != entries_.end()) return it->second.value;
    if (auto it = glides_.find(id); it != glides_.end()) return it->second.value;
    return std::nullopt;
}

}  // namespace zk
