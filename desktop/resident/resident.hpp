#pragma once
// The resident process (`zentaruko` with no arguments or `daemon`): it keeps
// autostart in line with the settings, shows the tray icon, watches for file
// drags on a thread of its own and turns them into wheels through the
// resident loop, which keeps one overlay started in advance (the standby)
// and hands it the pointer position as one "X Y" line.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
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

// When the loop starts a standby of its own accord: never while it has
// one; else STANDBY_GAP after the last launch, and LOOP_WAIT after a start
// that failed (whichever is later); at once when neither happened.
using LoopClock = std::chrono::steady_clock;
std::optional<LoopClock::time_point> standby_start_due(bool have_standby,
                                                       std::optional<LoopClock::time_point> last_launch,
                                                       std::optional<LoopClock::time_point> failed_start,
                                                       LoopClock::time_point now);

// The loop thread's body; returns once every sender of `events` has gone.
// Between events it sleeps, waking only when a standby is due.
void daemon_loop(Channel<SensorEvent>& events, const std::filesystem::path& program);

// The one answer of the sensor thread: empty for success, else the reason.
using SensorAnswer = std::optional<std::string>;

// One installation of the drag sensor, as the sensor thread waits on it.
class InstalledSensor {
public:
    virtual ~InstalledSensor() = default;
    // Readable when events wait.
    virtual int fd() const = 0;
    // Hands every waiting event to `send`; false once the sensor is lost.
    virtual bool dispatch(const std::function<void(const SensorEvent&)>& send) = 0;
    // Installs itself again in place, without waking for any answer; false
    // when it cannot and must be made anew.
    virtual bool renew() { return false; }
};
// Installs the sensor, watching the ring keys or not; the reason on failure.
using SensorInstaller = std::function<std::expected<std::unique_ptr<InstalledSensor>, std::string>(bool ring_keys)>;
// The X11 drag sensor.
std::expected<std::unique_ptr<InstalledSensor>, std::string> install_drag_sensor(bool ring_keys);

struct SensorThreadOptions {
    SensorInstaller install = install_drag_sensor;
    std::chrono::milliseconds reinstall = SENSOR_PUMP;  // installed anew this often
    std::chrono::milliseconds retry = SENSOR_RETRY;     // after a later installation failed
    std::stop_token stop;                               // none: runs until the process ends
};

// Watches for drags until the process ends (or `stop`); answers once
// whether the first start worked, and when it did not, ends. It sleeps on
// the sensor, settings.toml's folder and the reinstall timer: a change of
// the settings that turns modifier mode on or off installs it anew at once.
void drag_sensor_thread(Channel<SensorEvent>& events, Channel<SensorAnswer>& answer,
                        SensorThreadOptions options = {});

// The whole daemon mode; ends the process with its exit code. `args` are
// all arguments after the program path.
[[noreturn]] void run_daemon(std::span<const std::string> args);

}  // namespace zk
