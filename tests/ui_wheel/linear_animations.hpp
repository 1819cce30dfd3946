#pragma once
// The tests' hover values: a plain store driven by a clock the test sets.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "ui/wheel/animations.hpp"

namespace zk::test {

class LinearAnimations : public Animations {
public:
    void set_time(double seconds) { now_ = seconds; }
    float animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) override {
        const std::uint64_t id = std::hash<std::string_view>{}(name) ^ (index * 0x9e3779b97f4a7c15ULL);
        const float target = on ? 1.0F : 0.0F;
        auto [it, fresh] = values_.try_emplace(id, Entry{target, now_});
        Entry& e = it->second;
        if (fresh) {
            // A value seen for the first time starts where it is going when
            // there is no motion, else from rest.
            e.value = seconds > 0 ? 0.0F : target;
        }
        if (seconds <= 0) {
            e.value = target;
        } else {
            const float step = static_cast<float>((now_ - e.time) / seconds);
            e.value = on ? std::min(e.value + step, 1.0F) : std::max(e.value - step, 0.0F);
        }
        e.time = now_;
        return e.value;
    }

private:
    struct Entry {
        float value = 0;
        double time = 0;
    };
    std::unordered_map<std::uint64_t, Entry> values_;
    double now_ = 0;
};

}  // namespace zk::test
