// The resident loop: sensor events in, wheels out.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "desktop/resident/resident.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

using Clock = LoopClock;

struct LoopState {
    std::optional<StandbyOverlay> standby;
    std::optional<ChildProcess> current;
    std::optional<Clock::time_point> last_launch;
    std::optional<Clock::time_point> failed_start;  // of the last standby that would not start
    // Overlays we stopped tracking but leave running (one at work, a
    // standby whose input is closed): reaped as they end.
    std::vector<ChildProcess> left_running;
};

bool still_runs(ChildProcess& child) {
    auto status = child.try_wait();
    return status && !*status;
}

void reap(std::vector<ChildProcess>& children) {
    std::erase_if(children, [](ChildProcess& c) { return !still_runs(c); });
}

void end_child(ChildProcess& child) {
    child.kill_group();
    (void)child.wait();
}

std::optional<ChildProcess> start_overlay_at(const fs::path& program, const DragStart& at) {
    ProcessSpec launch;
    launch.program = program;
    launch.args = {"overlay", "--at", std::to_string(at.x), std::to_string(at.y)};
    launch.in = StdioMode::Null;
    launch.out = launch.err = StdioMode::Inherit;
    auto child = start_process(launch);
    if (!child) return std::nullopt;
    return std::move(*child);
}

// The overlay started before: a working one is left alone, an idle one ended.
// False when the event is to be ignored.
bool settle_current(LoopState& s, const SensorEvent& event) {
    if (!s.current) return true;
    if (!still_runs(*s.current)) {
        s.current.reset();
        return true;
    }
    if (event.kind == SensorEvent::Kind::RingKeyDuringDrag) return false;
    const fs::path busy = state_folder() / fmt::format("wheel-busy-{}.lock", s.current->pid());
    if (lock_file_held(busy)) {
        s.left_running.push_back(std::move(*s.current));
    } else {
        end_child(*s.current);
    }
    s.current.reset();
    return true;
}

// True when the standby took the position.
bool hand_to_standby(LoopState& s, const DragStart& at) {
    if (!s.standby) return false;
    StandbyOverlay standby = std::move(*s.standby);
    s.standby.reset();
    if (settings_modified_time() != standby.settings_time || !still_runs(standby.process)) {
        end_child(standby.process);
        return false;
    }
    UniqueFd pipe = std::move(standby.process.stdin_pipe());
    if (!pipe.valid()) {
        s.left_running.push_back(std::move(standby.process));
        return false;
    }
    const bool written = static_cast<bool>(write_all(pipe.get(), fmt::format("{} {}\n", at.x, at.y)));
    pipe.reset();
    if (!written) {
        s.left_running.push_back(std::move(standby.process));
        return false;
    }
    s.current = std::move(standby.process);
    return true;
}

}  // namespace

std::string_view trigger_mode_debug_name(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::Modifier: return "Modifier";
        case TriggerMode::DragStart: return "DragStart";
        case TriggerMode::ScreenEdge: return "ScreenEdge";
        case TriggerMode::Manual: return "Manual";
    }
    return "Modifier";
}

bool event_opens_wheel(const SensorEvent& event, TriggerMode mode) {
    const int ring_key = event.kind == SensorEvent::Kind::RingKeyDuringDrag ? 1 : 0;
    return (ring_key ^ static_cast<int>(mode)) == 1;
}

TriggerMode saved_trigger_mode() { return settings_or_default().trigger.mode; }

std::optional<std::int64_t> settings_modified_time() {
    auto path = settings_path();
    if (!path) return std::nullopt;
    struct stat st{};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::optional<StandbyOverlay> spawn_standby_overlay(const fs::path& program) {
    ProcessSpec launch;
    launch.program = program;
    launch.args = {"overlay", "--standby"};
    launch.in = StdioMode::Pipe;
    launch.out = launch.err = StdioMode::Inherit;
    const auto settings_time = settings_modified_time();
    auto child = start_process(launch);
    if (!child) return std::nullopt;
    return StandbyOverlay{std::move(*child), settings_time};
}

std::optional<Clock::time_point> standby_start_due(bool have_standby, std::optional<Clock::time_point> last_launch,
                                                   std::optional<Clock::time_point> failed_start,
                                                   Clock::time_point now) {
    if (have_standby) return std::nullopt;
    if (!last_launch && !failed_start) return now;
    Clock::time_point due = Clock::time_point::min();
    if (last_launch) due = std::max(due, *last_launch + STANDBY_GAP);
    if (failed_start) due = std::max(due, *failed_start + LOOP_WAIT);
    return due;
}

void daemon_loop(Channel<SensorEvent>& events, const fs::path& program) {
    LoopState s;
    auto start_standby = [&] {
        s.standby = spawn_standby_overlay(program);
        if (s.standby) s.failed_start.reset();
        else s.failed_start = Clock::now();
    };
    start_standby();
    for (;;) {
        reap(s.left_running);
        const auto due = standby_start_due(s.standby.has_value(), s.last_launch, s.failed_start, Clock::now());
        std::optional<SensorEvent> received;
        Channel<SensorEvent>::Wait wait;
        if (!due) {
            wait = events.receive(received);
        } else {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
                start_standby();
                continue;
            }
            wait = events.receive(received, left);
        }
        if (wait == Channel<SensorEvent>::Wait::Closed) break;
        if (wait == Channel<SensorEvent>::Wait::Timeout) continue;
        const SensorEvent event = *received;
        const TriggerMode mode = saved_trigger_mode();
        const bool opens = event_opens_wheel(event, mode);
        append_log_line(fmt::format("{} (mode {}, opens wheel: {})", debug_form(event), trigger_mode_debug_name(mode),
                                    opens));
        if (!opens) continue;
        if (s.last_launch && Clock::now() - *s.last_launch < REOPEN_GAP) continue;
        if (!settle_current(s, event)) continue;
        s.last_launch = Clock::now();
        if (hand_to_standby(s, event.at)) continue;
        s.current = start_overlay_at(program, event.at);
    }
    // The overlays go on without us.
    auto keep = [](ChildProcess& c) { c.detach(); };
    if (s.standby) keep(s.standby->process);
    if (s.current) keep(*s.current);
    for (auto& c : s.left_running) keep(c);
}

}  // namespace zk
