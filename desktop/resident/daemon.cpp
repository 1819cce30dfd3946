// The daemon mode: start-up in order, then the main loop until quit.
#include <poll.h>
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

void drag_sensor_thread(Channel<SensorEvent>& events, Channel<SensorAnswer>& answer) {
    bool first = true;
    for (;;) {
        const bool ring_keys = saved_trigger_mode() == TriggerMode::Modifier;
        SensorOptions options;
        options.ring_keys = ring_keys;
        auto sensor = DragSensor::open(std::move(options));
        if (!sensor) {
            if (first) {
                answer.send(sensor_reason(sensor.error()));
                answer.sender_done();
                events.sender_done();
                return;
            }
            std::this_thread::sleep_for(SENSOR_RETRY);
            continue;
        }
        if (first) {
            answer.send(std::nullopt);
            answer.sender_done();
            first = false;
        }
        std::atomic<bool> ended{false};
        std::jthread pump([&](std::stop_token stop) {
            sensor->run(stop, [&](const SensorEvent& e) { events.send(e); });
            ended = true;
        });
        // Installed anew every minute, and at once when the mode goes into
        // or out of modifier mode (the ring keys are watched only there).
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < SENSOR_PUMP && !ended) {
            for (auto waited = 0ms; waited < SENSOR_SLICE && !ended; waited += 100ms) std::this_thread::sleep_for(100ms);
            if ((saved_trigger_mode() == TriggerMode::Modifier) != ring_keys) break;
        }
        pump.request_stop();
        pump.join();
    }
}

namespace {

int daemon_body(std::span<const std::string> args) {
    sync_autostart();
    std::thread(updater_thread).detach();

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
    std::thread(drag_sensor_thread, std::ref(*events), std::ref(*answer)).detach();
    std::optional<SensorAnswer> reply;
    while (answer->receive(reply, 1h) == Channel<SensorAnswer>::Wait::Timeout) {
    }
    const std::string failure = !reply ? std::string("the sensor thread ended") : reply->value_or("");
    if (reply && !*reply) {
        std::thread(daemon_loop, std::ref(*events), *program).detach();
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
