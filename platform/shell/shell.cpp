#include "platform/shell/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/process/process.hpp"
#include "platform/system_library.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

// Helper programs come from the system folders only.
constexpr std::string_view kSystemPath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* kCliProgram = "zentaruko-cli";
constexpr std::uint64_t kBusTimeoutUsec = 5'000'000;

fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    return ec ? p : c;
}

IoError error_of(std::errc e, std::string text) { return IoError::custom(e, std::move(text)); }

IoResult<fs::path> resolve_program(const fs::path& program) {
    const std::string p = program.string();
    if (program.is_absolute()) {
        struct stat st{};
        if (stat(p.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
        if (!S_ISREG(st.st_mode) || access(p.c_str(), X_OK) != 0)
            return std::unexpected(IoError::from_errno(EACCES));
        return program;
    }
    if (p.empty() || p.find('/') != std::string::npos)
        return std::unexpected(error_of(std::errc::invalid_argument, "not an absolute program path: " + p));
    if (auto found = find_in_path(p)) return *found;
    return std::unexpected(IoError::from_errno(ENOENT));
}

// The program open on a descriptor, reached through the descriptor the
// child is given (see ProcessSpec::pass_fd) all the way to its exec.
IoResult<fs::path> open_program(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return std::unexpected(IoError::from_errno(EACCES));
    return fs::path("/proc/self/fd/4");
}

// libsystemd, opened only when a file manager is asked over the bus: it
// brings its compression and crypto libraries with it.
#define ZK_BUS_FUNCTIONS(X)                                                                       \
    X(sd_bus_open_user) X(sd_bus_flush_close_unref) X(sd_bus_message_new_method_call)             \
    X(sd_bus_message_append_strv) X(sd_bus_message_append) X(sd_bus_call) X(sd_bus_message_unref) \
    X(sd_bus_error_free)
struct BusLibrary {
    ZK_BUS_FUNCTIONS(ZK_LIBRARY_MEMBER)
};
ZK_DEFINE_SYSTEM_LIBRARY(BusLibrary, bus_library, ZK_SYSTEMD_SONAME, ZK_BUS_FUNCTIONS)

struct BusRef {
    const BusLibrary& lib;
    sd_bus* bus = nullptr;
    ~BusRef() {
        if (bus) lib.sd_bus_flush_close_unref(bus);
    }
};

bool show_items_over_dbus(const std::string& uri) {
    auto opened = bus_library();
    if (!opened) return false;
    const BusLibrary& lib = **opened;
    BusRef bus{lib};
    if (lib.sd_bus_open_user(&bus.bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* uris[] = {const_cast<char*>(uri.c_str()), nullptr};
    bool ok = lib.sd_bus_message_new_method_call(bus.bus, &call, "org.freedesktop.FileManager1",
                                                 "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                 "ShowItems") >= 0 &&
              lib.sd_bus_message_append_strv(call, uris) >= 0 && lib.sd_bus_message_append(call, "s", "") >= 0 &&
              lib.sd_bus_call(bus.bus, call, kBusTimeoutUsec, &error, &reply) >= 0;
    lib.sd_bus_message_unref(reply);
    lib.sd_bus_message_unref(call);
    lib.sd_bus_error_free(&error);
    return ok;
}

// The private folder that holds the quit FIFO: ours, a folder, nobody
// else's to read or write.
IoResult<fs::path> private_folder(const fs::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return std::unexpected(error_of(std::errc::permission_denied, folder.string() + " is not our own folder"));
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return std::unexpected(IoError::from_errno(errno));
    return folder;
}

IoResult<UniqueFd> open_fifo(const fs::path& path, int mode) {
    UniqueFd fd(open(path.c_str(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid())
        return std::unexpected(error_of(std::errc::permission_denied, path.string() + " is not our quit FIFO"));
    return fd;
}

}  // namespace

std::vector<ProcessEntry> find_program_processes(const fs::path& folder) {
    std::vector<ProcessEntry> out;
    // An empty folder names no installation; it would otherwise hold every
    // program, and the caller ends what it finds.
    if (folder.empty()) return out;
    const fs::path root = canonical_or_same(folder);
    std::error_code ec;
    const pid_t self = getpid();
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        std::uint32_t pid = 0;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc() || end != name.data() + name.size() || pid == static_cast<std::uint32_t>(self)) continue;
        std::error_code link_ec;
        fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
        if (link_ec || exe.empty()) continue;
        // A program file replaced since the start reads "PATH (deleted)";
        // its folder still tells where it came from.
        static constexpr std::string_view kDeleted = " (deleted)";
        std::string text = exe.string();
        if (text.ends_with(kDeleted) && !fs::exists(exe, link_ec)) {
            text.resize(text.size() - kDeleted.size());
            exe = fs::path(text);
            exe = canonical_or_same(exe.parent_path()) / exe.filename();
        } else {
            exe = canonical_or_same(exe);
        }
        if (path_is_inside(exe, root)) out.push_back({pid, exe});
    }
    return out;
}

void drop_cli_processes(std::vector<ProcessEntry>& list, bool skip) {
    if (!skip) return;
    std::erase_if(list, [](const ProcessEntry& e) { return ascii_iequal(e.program.filename().string(), kCliProgram); });
}

std::optional<uid_t> desktop_user_for_root() {
    if (geteuid() != 0) return std::nullopt;
    for (const char* var : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        uid_t uid = 0;
        auto [end, err] = std::from_chars(v, v + std::char_traits<char>::length(v), uid);
        if (err == std::errc() && *end == '\0' && uid != 0 && getpwuid(uid)) return uid;
    }
    return std::nullopt;
}

namespace {

IoResult<void> start_detached(const DetachedStart& start, std::optional<int> program_fd) {
    const auto program = TRY(program_fd ? open_program(*program_fd) : resolve_program(start.program));
    auto setsid = find_in_path("setsid", kSystemPath);
    if (!setsid) return std::unexpected(error_of(std::errc::no_such_file_or_directory, "setsid is missing"));

    ProcessSpec launch;
    launch.program = *setsid;
    // setsid forks and exits at once: the program lands in a new session,
    // is adopted by init and keeps none of our death signal.
    launch.args = {"--fork", "--"};
    if (auto uid = start.as_desktop_user ? desktop_user_for_root() : std::nullopt) {
        const passwd* pw = getpwuid(*uid);
        auto setpriv = find_in_path("setpriv", kSystemPath);
        if (!pw || !setpriv) return std::unexpected(error_of(std::errc::permission_denied, "cannot drop to the desktop user"));
        launch.args.insert(launch.args.end(), {setpriv->string(), fmt::format("--reuid={}", pw->pw_uid),
                                           fmt::format("--regid={}", pw->pw_gid), "--init-groups", "--"});
        launch.env_add = {{"HOME", pw->pw_dir}, {"USER", pw->pw_name}, {"LOGNAME", pw->pw_name}};
    }
    launch.args.push_back(program.string());
    launch.args.insert(launch.args.end(), start.args.begin(), start.args.end());
    launch.working_dir = start.working_dir;
    launch.in = launch.out = launch.err = StdioMode::Null;
    launch.die_with_parent = false;
    launch.call_child_hook = false;
    if (program_fd) launch.pass_fd = *program_fd;
    auto child = TRY(start_process(launch));
    auto status = TRY(child.wait_for(std::chrono::seconds(10)));
    if (!status || !(status)->success())
        return std::unexpected(error_of(std::errc::io_error, "the detached start failed"));
    return {};
}

}  // namespace

IoResult<void> spawn_detached(const DetachedStart& start) { return start_detached(start, std::nullopt); }

IoResult<void> spawn_detached_from(int program_fd, const DetachedStart& start) {
    return start_detached(start, program_fd);
}

IoResult<void> open_terminal_at(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::unexpected(IoError::from_errno(ec ? ec.value() : ENOTDIR));
    IoResult<void> last = std::unexpected(IoError::from_errno(ENOENT));
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        if (!find_in_path(name)) continue;
        last = spawn_detached({name, {}, fs::absolute(folder), true});
        if (last) return last;
    }
    return last;
}

std::string file_uri(const fs::path& path) {
    return "file://" + percent_encode(fs::absolute(path).lexically_normal().native(), "-._~/");
}

IoResult<void> reveal_in_file_manager(const fs::path& path) {
    const fs::path full = fs::absolute(path).lexically_normal();
    if (show_items_over_dbus(file_uri(full))) return {};
    fs::path folder = full.has_parent_path() && full.parent_path() != full ? full.parent_path() : full;
    return spawn_detached({"xdg-open", {file_uri(folder)}, folder, true});
}

IoResult<fs::path> quit_fifo_path() {
    if (auto runtime = env_path("XDG_RUNTIME_DIR"); runtime && runtime->is_absolute()) {
        auto folder = TRY(private_folder(*runtime / "zentaruko"));
        return folder / "quit";
    }
    auto state = TRY(prepare_state_folder());
    return state / "quit";
}

struct QuitWatcher::State {
    UniqueFd read_end;
    UniqueFd write_end;  // ours, so that setters closing never reads as hang-up
    UniqueFd stop;
    std::function<void()> on_quit;
    std::thread thread;

    void run() {
        pollfd fds[2] = {{read_end.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                char buf[64];
                while (read(read_end.get(), buf, sizeof buf) > 0) {
                }
                on_quit();
                return;
            }
        }
    }
};

QuitWatcher::QuitWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
QuitWatcher::QuitWatcher(QuitWatcher&&) noexcept = default;
QuitWatcher& QuitWatcher::operator=(QuitWatcher&&) noexcept = default;

QuitWatcher::~QuitWatcher() {
    if (!state_) return;
    const std::uint64_t one = 1;
    if (write(state_->stop.get(), &one, sizeof one) < 0) {
        // The eventfd cannot be full with one write; nothing else to do.
    }
    if (state_->thread.joinable()) state_->thread.join();
}

IoResult<QuitWatcher> watch_quit_event(std::function<void()> on_quit) {
    auto path = TRY(quit_fifo_path());
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    auto state = std::make_unique<QuitWatcher::State>();
    auto read_end = TRY(open_fifo(path, O_RDONLY));
    state->read_end = std::move(read_end);
    auto write_end = TRY(open_fifo(path, O_WRONLY));
    state->write_end = std::move(write_end);
    // A signal left over from before our start is not meant for us.
    char buf[64];
    while (read(state->read_end.get(), buf, sizeof buf) > 0) {
    }
    state->stop = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!state->stop.valid()) return std::unexpected(IoError::from_errno(errno));
    state->on_quit = std::move(on_quit);
    state->thread = std::thread([s = state.get()] { s->run(); });
    pthread_setname_np(state->thread.native_handle(), "zk-quit-watch");
    return QuitWatcher(std::move(state));
}

IoResult<bool> send_quit_event() {
    auto path = TRY(quit_fifo_path());
    auto fd = open_fifo(path, O_WRONLY);
    if (!fd) {
        // No FIFO, or nobody reading it: no resident process is running.
        const auto& code = fd.error().code;
        if (code == std::errc::no_such_file_or_directory || code == std::errc::no_such_device_or_address) return false;
        return std::unexpected(fd.error());
    }
    if (write(fd->get(), "q", 1) < 0 && errno != EAGAIN) return std::unexpected(IoError::from_errno(errno));
    return true;
}

IoResult<void> set_quit_event() {
    TRY(send_quit_event());
    return {};
}

}  // namespace zk
