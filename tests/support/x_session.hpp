#pragma once
// A private desktop session for real-window tests: an X server (Xvfb,
// 1920x1080x24) on a free display, a private HOME with its XDG folders, the
// environment to start window programs in, xdotool for the pointer and keys,
// window listings through xwininfo, and snapshot PNGs read back with pixel
// probes. Uses tests/support/process.hpp and temp_dir.hpp; reading PNGs needs
// zk_codec linked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/codec.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools_cache.hpp"

namespace zk::test {

class XSession {
public:
    XSession() : home_("xsession") {
        if (!find_program("Xvfb")) return;
        std::string number;
        xvfb_ = start_daemon({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              "-noreset", "+extension", "GLX"},
                             3, number);
        if (number.empty()) {
            stop();
            return;
        }
        display_ = ":" + number;
        for (const char* sub : {".config", ".local/state", ".local/share", ".cache", "runtime"})
            std::filesystem::create_directories(home_ / sub);
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
        seed_tools_cache(state_folder());
    }
    ~XSession() { stop(); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Empty when no X server could be started.
    bool ok() const { return !display_.empty(); }
    // The reason for a skip when it is not ok.
    static std::string missing_reason() { return "Xvfb is not installed"; }
    static bool xvfb_installed() { return find_program("Xvfb").has_value(); }

    const std::string& display() const { return display_; }
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path state_folder() const { return home_ / ".local/state/zentaruko"; }
    std::filesystem::path config_folder() const { return home_ / ".config/zentaruko"; }

    // The variables a window program of the session runs with.
    std::map<std::string, std::string> variables(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> v = {
            {"DISPLAY", display_},
            {"HOME", home_.path().string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_STATE_HOME", (home_ / ".local/state").string()},
            {"XDG_DATA_HOME", (home_ / ".local/share").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
            // In sanitizer builds: SDL's session-bus connection and the GL
            // driver keep allocations for the process, in libraries unloaded
            // before the leak check could name them.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        // With no bus address the bus library forks a launcher beside SDL's
        // threads, and under the sanitizers that child can stall on an
        // allocator lock held at the fork. A socket that is not there fails
        // at once; a test's own private bus is kept.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            v["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_ / "runtime/no-bus").string();
        for (auto& [k, value] : extra) v[k] = value;
        return v;
    }
    std::vector<std::string> environment(std::map<std::string, std::string> extra = {}) const {
        return environment_with(variables(std::move(extra)));
    }

    // Runs a program on this display to its end (killed after `limit`);
    // gives its exit code, -1 when killed.
    int run(const std::vector<std::string>& argv, std::map<std::string, std::string> extra = {},
            std::chrono::seconds limit = std::chrono::seconds(60),
            const std::filesystem::path& output = {}) const {
        StartOptions o;
        o.env = environment(std::move(extra));
        o.out = output;
        const pid_t pid = start_program(argv, o);
        return wait_or_kill(pid, std::chrono::steady_clock::now() + limit);
    }
    pid_t start(const std::vector<std::string>& argv, std::map<std::string, std::string> extra = {},
                const std::filesystem::path& output = {}) const {
        StartOptions o;
        o.env = environment(std::move(extra));
        o.out = output;
        return start_program(argv, o);
    }

    // A tool of the session (xdotool, xwininfo, ...) with DISPLAY set.
    RunResult tool(std::vector<std::string> argv) const {
        std::vector<std::string> full = {"env", "DISPLAY=" + display_};
        full.insert(full.end(), argv.begin(), argv.end());
        return zk::test::run(full, RunOptions(ErrTo::Null));
    }

    // Mapped top-level windows whose name is `title`: "0x... \"title\"" lines of
    // xwininfo -root -children.
    int windows_named(const std::string& title) const {
        const RunResult r = tool({"xwininfo", "-root", "-children"});
        int count = 0;
        const std::string quoted = "\"" + title + "\"";
        std::size_t at = 0;
        while ((at = r.out.find(quoted, at)) != std::string::npos) ++count, at += quoted.size();
        return count;
    }

    void move_pointer(int x, int y) const { tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }
    void click(int button = 1) const { tool({"xdotool", "click", std::to_string(button)}); }
    void key(const std::string& keys) const { tool({"xdotool", "key", keys}); }
    // The first window named `title` (xdotool's decimal id), empty when none.
    std::string window_id(const std::string& title) const {
        const RunResult r = tool({"xdotool", "search", "--name", "^" + title + "$"});
        return r.out.substr(0, r.out.find('\n'));
    }
    // Where that window sits on the screen, (-1, -1) when it is not there.
    std::pair<int, int> window_origin(const std::string& title) const {
        const RunResult r = tool({"xdotool", "getwindowgeometry", "--shell", window_id(title)});
        const auto value = [&](const std::string& key) {
            const auto at = r.out.find("\n" + key + "=");
            return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + key.size() + 2));
        };
        return {value("X"), value("Y")};
    }
    // Moves the pointer to (x, y) inside that window and clicks there, as a
    // user would (a click sent to the window itself would also focus it).
    void click_in(const std::string& title, int x, int y, int button = 1) const {
        tool({"xdotool", "mousemove", "--window", window_id(title), std::to_string(x), std::to_string(y)});
        // A frame sees the pointer over the widget before it is pressed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        click(button);
    }

private:
    void stop() {
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            ::waitpid(xvfb_, nullptr, 0);
        }
        xvfb_ = -1;
    }
    TempDir home_;
    pid_t xvfb_ = -1;
    std::string display_;
};

// A snapshot PNG read back as 8-bit RGBA with pixel probes.
class Snapshot {
public:
    static std::optional<Snapshot> read(const std::filesystem::path& path) {
        auto picture = decode_image_file(path);
        if (!picture) return std::nullopt;
        return Snapshot(std::move(*picture));
    }
    std::uint32_t width() const { return picture_.width; }
    std::uint32_t height() const { return picture_.height; }

    struct Rgba {
        std::uint8_t r, g, b, a;
        bool operator==(const Rgba&) const = default;
    };
    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = picture_.row(y) + 4 * std::size_t(x);
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels of the rectangle that differ from `background` by more than
    // `tolerance` in some channel.
    std::size_t count_unlike(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgba background,
                             int tolerance = 24) const {
        std::size_t n = 0;
        for (std::uint32_t y = y0; y < std::min(y1, height()); ++y)
            for (std::uint32_t x = x0; x < std::min(x1, width()); ++x) {
                const Rgba c = at(x, y);
                if (std::abs(c.r - background.r) > tolerance || std::abs(c.g - background.g) > tolerance ||
                    std::abs(c.b - background.b) > tolerance)
                    ++n;
            }
        return n;
    }
    // How many pixels of the rectangle differ between two snapshots.
    std::size_t count_different(const Snapshot& other, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                std::uint32_t y1, int tolerance = 24) const {
        std::size_t n = 0;
        for (std::uint32_t y = y0; y < std::min({y1, height(), other.height()}); ++y)
            for (std::uint32_t x = x0; x < std::min({x1, width(), other.width()}); ++x) {
                const Rgba a = at(x, y), b = other.at(x, y);
                if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
                    std::abs(a.b - b.b) > tolerance)
                    ++n;
            }
        return n;
    }

private:
    explicit Snapshot(Picture p) : picture_(std::move(p)) {}
    Picture picture_;
};

}  // namespace zk::test
