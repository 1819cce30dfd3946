#pragma once
// The two values every job shares with its owner: the cancel flag that the
// owner sets and runners poll, and the progress that runners report.
#include <atomic>
#include <functional>

namespace zk {

// Set by the job's owner, only read by runners.
using CancelFlag = std::atomic<bool>;

struct Progress {
    enum class Kind { Busy, Fraction };
    Kind kind = Kind::Busy;
    float fraction = 0.0f;  // 0..1 when kind is Fraction

    static Progress busy() { return {}; }
    static Progress at(float f) { return Progress{Kind::Fraction, f}; }
    bool is_busy() const { return kind == Kind::Busy; }
    bool operator==(const Progress&) const = default;
};

using ProgressFn = std::function<void(const Progress&)>;

}  // namespace zk
