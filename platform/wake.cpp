#include "platform/wake.hpp"

#include <atomic>

namespace zk {
namespace {
std::atomic<WakeFunction> g_wake{nullptr};
}

void set_window_wake(WakeFunction wake) { g_wake.store(wake); }

void wake_window() {
    if (WakeFunction wake = g_wake.load()) wake();
}

}  // namespace zk
