// The daemon mode: start-up in order, then the main loop until quit.
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "desktop/resident/resident.hpp"
#include "desktop/tray/tray.hpp"
#include "desktop/updater/updater.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/file_watch.hpp"
#include "platform/folders.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/shell/shell.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zk {
namespace {

constexpr std::string_view kSensorPrefix = "cannot install the drag sensor: ";

// What the resident process has at its start, as it is: without a tray host
// on the bus there is no icon (one that comes later still gets it).
std::string ready_line(bool tray_icon, bool drag_sensor) {
    if (tray_icon && drag_sensor) return "daemon ready: tray icon and drag sensor installed";
    if (drag_sensor) return "daemon ready: drag sensor installed, no tray icon";
    if (tray_icon) return "daemon ready: tray icon installed, no drag sensor";
    return "daemon ready: no tray icon, no drag sensor";
}

std::optional<fs::path> own_program() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

void set_if_missing(const char* name, const std::string& value) {
    const char* now = std::getenv(name);
    if (!now || !*now) ::setenv(name, value.c_str(), 1);
}

// Started through sudo or pkexec: the twin we start as the desktop user
// must reach the same display and session bus.
void prepare_user_environment(uid_t uid) {
    const std::string runtime = fmt::format("/run/user/{}", uid);
    std::error_code ec;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); !r || !*r || std::string_view(r) == "/run/user/0")
        if (fs::is_directory(runtime, ec)) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (fs::exists(runtime + "/bus", ec)) set_if_missing("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_dir) {
        const fs::path xauth = fs::path(pw->pw_dir) / ".Xauthority";
        if (fs::exists(xauth, ec)) set_if_missing("XAUTHORITY", xauth.string());
    }
}

// A write to an eventfd only fails when its counter is full, which then
// wakes the reader all the same.
void poke(int fd) {
    const std::uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) {
    }
}

// Threads by their work in ps, top and /proc (at most 15 bytes).
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void start_settings(const fs::path& program) { (void)spawn_detached({program, {"settings"}, std::nullopt, true}); }

std::string sensor_reason(std::string text) {
    if (std::string_view(text).starts_with(kSensorPrefix)) text.erase(0, kSensorPrefix.size());
    return text;
}

}  // namespace

void sync_autostart() {
    // Settings that cannot be read say nothing about the user's wish: the
    // entry stays as it is, and the log says why.
    Settings settings = default_settings();
    if (auto path = settings_path()) {
        auto loaded = load_settings(*path);
        if (!loaded) {
            log_problem(fmt::format("autostart left as it is: {}", loaded.error().message()));
            return;
        }
        settings = std::move(*loaded);
    }
    auto program = own_program();
    if (!program) return;
    if (auto installation = find_installation(); installation && program->parent_path() != installation->folder) return;
    std::error_code ec;
    if (auto temp = fs::temp_directory_path(ec); !ec && path_is_inside(*program, temp)) return;
    IoResult<void> done;
    if (settings.launch_at_login) done = set_autostart(true, *program);
    else if (autostart_enabled()) done = set_autostart(false, *program);
    if (!done) append_log_line(fmt::format("autostart: {}", done.error().message()));
}

namespace {

class X11Sensor final : public InstalledSensor {
public:
    explicit X11Sensor(DragSensor sensor) : sensor_(std::move(sensor)) {}
    int fd() const override { return sensor_.fd(); }
    bool dispatch(const std::function<void(const SensorEvent&)>& send) override { return sensor_.dispatch(send); }
    bool renew() override { return sensor_.renew(); }

private:
    DragSensor sensor_;
};

// Milliseconds for poll until `deadline`, rounded up so that the wait never
// ends just before it.
int poll_timeout(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

}  // namespace

std::expected<std::unique_ptr<InstalledSensor>, std::string> install_drag_sensor(bool ring_keys) {
    SensorOptions options;
    options.ring_keys = ring_keys;
    auto sensor = DragSensor::open(std::move(options));
    if (!sensor) return std::unexpected(sensor_reason(sensor.error()));
    return std::make_unique<X11Sensor>(std::move(*sensor));
}

void drag_sensor_thread(Channel<SensorEvent>& events, Channel<SensorAnswer>& answer, SensorThreadOptions options) {
    using Clock = std::chrono::steady_clock;
    UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback on_stop(options.stop, [fd = stop_fd.get()] { poke(fd); });
    // Without the watch (no config folder, no inotify) a change of mode
    // waits for the next reinstallation.
    std::optional<FileChangeWatch> settings;
    if (auto path = settings_path())
        if (auto watch = FileChangeWatch::open(*path)) settings = std::move(*watch);
    const auto send = [&](const SensorEvent& e) { events.send(e); };
    enum class Woken { Deadline, Stop, Sensor, Settings };
    // Sleeps until the deadline, the stop, or the sensor's or the settings'
    // descriptor is readable.
    const auto sleep_until = [&](Clock::time_point deadline, int sensor_fd) {
        pollfd fds[3] = {{stop_fd.get(), POLLIN, 0}, {sensor_fd, POLLIN, 0}, {settings ? settings->fd() : -1, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 3, poll_timeout(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (fds[0].revents || options.stop.stop_requested()) return Woken::Stop;
            if (fds[1].revents) return Woken::Sensor;
            if (fds[2].revents) return Woken::Settings;
            if (n <= 0 || Clock::now() >= deadline) return Woken::Deadline;
        }
    };
    bool first = true;
    while (!options.stop.stop_requested()) {
        const bool ring_keys = saved_trigger_mode() == TriggerMode::Modifier;
        auto sensor = options.install(ring_keys);
        if (!sensor) {
            if (first) {
                answer.send(sensor.error());
                answer.sender_done();
                events.sender_done();
                return;
            }
            // Settings changes meanwhile are taken in by the next attempt.
            const auto retry_at = Clock::now() + options.retry;
            Woken woken;
            while ((woken = sleep_until(retry_at, -1)) == Woken::Settings) settings->changed();
            if (woken == Woken::Stop) break;
            continue;
        }
        if (first) {
            answer.send(std::nullopt);
            answer.sender_done();
            first = false;
        }
        // Installed anew every minute (in place while the mode stays and
        // the sensor can, so that the minute costs one wake-up), when the
        // sensor is lost, and at once when the mode goes into or out of
        // modifier mode (the ring keys are watched only there).
        auto reinstall_at = Clock::now() + options.reinstall;
        bool stop = false;
        for (bool again = true; again;) {
            switch (sleep_until(reinstall_at, (*sensor)->fd())) {
                case Woken::Stop:
                    stop = true;
                    again = false;
                    break;
                case Woken::Deadline:
                    again = (saved_trigger_mode() == TriggerMode::Modifier) == ring_keys && (*sensor)->renew();
                    reinstall_at = Clock::now() + options.reinstall;
                    break;
                case Woken::Sensor:
                    again = (*sensor)->dispatch(send);
                    break;
                case Woken::Settings:
                    again = !settings->changed() || (saved_trigger_mode() == TriggerMode::Modifier) == ring_keys;
                    break;
            }
        }
        if (stop) break;
    }
    events.sender_done();
}

namespace {

int daemon_body(std::span<const std::string> args) {
    sync_autostart();
    std::thread([] {
        name_thread("zk-updater");
        updater_thread();
    }).detach();

    const bool as_user = std::find(args.begin(), args.end(), "--as-user") != args.end();
    const bool root = ::geteuid() == 0;
    if (root && !as_user) {
        if (auto uid = desktop_user_for_root(); uid) {
            if (auto program = own_program()) {
                prepare_user_environment(*uid);
                if (shell_execute_as_user(*program, {"daemon", "--as-user"}, program->parent_path())) return 0;
            }
        }
    }

    auto lock = take_instance_lock("daemon");
    if (lock.busy()) return 0;
    if (!lock.acquired()) {
        std::fputs(fmt::format("zentaruko: {}\n", lock.error().message()).c_str(), stderr);
        return 1;
    }
    auto program = own_program();
    if (!program) return 1;
    ::signal(SIGPIPE, SIG_IGN);  // a standby gone away is a failed write, not our end

    UniqueFd quit(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const int quit_fd = quit.get();
    auto watcher = watch_quit_event([quit_fd] { poke(quit_fd); });

    auto tray = create_tray({[p = *program] { start_settings(p); }, [quit_fd] { poke(quit_fd); }});
    if (!tray) {
        log_problem(fmt::format("tray icon failed: {}", tray.error()));
        std::fputs(fmt::format("zentaruko: tray icon failed: {}\n", tray.error()).c_str(), stderr);
        return 1;
    }
    // Running as root limits nothing here: the sensor only reads the X
    // server's input events, which any client of the display may read.

    // The threads are detached and outlive this frame; so do their channels.
    auto* events = new Channel<SensorEvent>(1);
    auto* answer = new Channel<SensorAnswer>(1);
    std::thread([events, answer] {
        name_thread("zk-sensor");
        drag_sensor_thread(*events, *answer);
    }).detach();
    std::optional<SensorAnswer> reply;
    answer->receive(reply);
    const std::string failure = !reply ? std::string("the sensor thread ended") : reply->value_or("");
    if (reply && !*reply) {
        std::thread([events, p = *program] {
            name_thread("zk-loop");
            daemon_loop(*events, p);
        }).detach();
        append_log_line(ready_line(tray->registered(), true));
    } else {
        log_problem(fmt::format("cannot install the drag sensor: {}", failure));
        std::fputs(fmt::format("zentaruko: cannot install the drag sensor: {}\n", failure).c_str(), stderr);
        // Without an X11 display (a Wayland session) there is nothing to
        // watch; the tray and the file manager's entry still work.
        if (sensor_display_available()) return 1;
        append_log_line(ready_line(tray->registered(), false));
    }

    for (;;) {
        tray->process();
        pollfd fds[2] = {{quit_fd, POLLIN, 0}, {tray->fd(), static_cast<short>(tray->events()), 0}};
        const std::uint64_t usec = tray->timeout_usec();
        int timeout = -1;
        if (usec != UINT64_MAX) {
            std::uint64_t now = 0;
            struct timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            now = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
            timeout = usec <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((usec - now + 999) / 1000, 60'000));
        }
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
    }
    return 0;
}

}  // namespace

void run_daemon(std::span<const std::string> args) {
    // The tray item has left the bus and the lock is closed once the body
    // returns; the detached threads (the updater from the start on) end
    // with the process, which ends here without running static destructors
    // under their feet.
    const int code = daemon_body(args);
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace zk
