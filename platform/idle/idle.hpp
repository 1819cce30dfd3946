#pragma once
// How long the user has left the keyboard and the pointer alone, as the X
// server's screen-saver extension counts it.
#include <chrono>
#include <optional>

namespace zk {

// None without a display or without the extension.
std::optional<std::chrono::milliseconds> user_idle_time();

}  // namespace zk
