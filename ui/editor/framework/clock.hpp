#pragma once
// The window's idea of "now", replaceable in tests.
#include <chrono>

namespace zk {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale.
    virtual double now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace zk
