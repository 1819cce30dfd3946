#pragma once
// The resident process (`zentaruko` with no arguments or `daemon`): it keeps
// autostart in line with the settings, shows the tray icon, watches for file
// drags on a thread of its own and turns them into wheels through the
// resident loop, which keeps one overlay started in advance (the standby)
// and hands it the pointer position as one "X Y" line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/settings/settings.hpp"
#include "platform/channel.hpp"
#include "platform/process/process.hpp"
#include "platform/sensor/sensor.hpp"

namespace zk {

inline constexpr std::chrono::milliseconds LOOP_WAIT{500};
inline constexpr std::chrono::milliseconds REOPEN_GAP{900};
inline constexpr std::chrono::milliseconds STANDBY_GAP{1500};
inline constexpr std::chrono::seconds SENSOR_PUMP{60};
inline constexpr std::chrono::seconds SENSOR_SLICE{2};
inline constexpr std::chrono::seconds SENSOR_RETRY{5};

// The trigger mode of the saved settings; the default (modifier) when they
// cannot be read.
TriggerMode saved_trigger_mode();
// "Modifier", "DragStart", "ScreenEdge", "Manual", as the loop logs them.
std::string_view trigger_mode_debug_name(TriggerMode mode);
// Whether the event opens the wheel in that mode.
bool event_opens_wheel(const SensorEvent& event, TriggerMode mode);

// settings.toml's last-write time in nanoseconds; none without the file.
std::optional<std::int64_t> settings_modified_time();

// Autostart in line with `launch_at_login`, for the installed program only.
void sync_autostart();

struct StandbyOverlay {
    ChildProcess process;
    std::optional<std::int64_t> settings_time;
};
std::optional<StandbyOverlay> spawn_standby_overlay(const std::filesystem::path& program);

// The loop thread's body; returns once every sender of `events` has gone.
void daemon_loop(Channel<SensorEvent>& events, const std::filesystem::path& program);

// The one answer of the sensor thread: empty for success, else the reason.
using SensorAnswer = std::optional<std::string>;
// Watches for drags until the process ends; answers once whether the first
// start worked, and when it did not, ends.
void drag_sensor_thread(Channel<SensorEvent>& events, Channel<SensorAnswer>& answer);

// The whole daemon mode; ends the process with its exit code. `args` are
// all arguments after the program path.
[[noreturn]] void run_daemon(std::span<const std::string> args);

}  // namespace zk
