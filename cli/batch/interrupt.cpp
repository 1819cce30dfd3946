#include "cli/batch/interrupt.hpp"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/common/answer.hpp"
#include "core/output/naming.hpp"
#include "platform/locks.hpp"
#include "platform/process/process.hpp"

namespace zk {

namespace {

sem_t g_presses;
std::once_flag g_install_once;

std::mutex g_folders_mutex;
std::vector<std::filesystem::path> g_run_folders;

std::mutex g_children_mutex;
std::vector<pid_t> g_children;

constexpr std::size_t PRUNE_ABOVE = 1024;

// Only async-signal-safe work here: the waiting thread does the rest.
void on_signal(int) {
    const int saved = errno;
    ::sem_post(&g_presses);
    errno = saved;
}

// The parent of PID, from /proc; none when there is no such process.
std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // "PID (NAME) STATE PPID ...": the name may hold blanks and ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size()) return std::nullopt;
    try {
        return static_cast<pid_t>(std::stol(text.substr(close + 4)));
    } catch (...) {
        return std::nullopt;
    }
}

// A child of ours, reaped or not; a reaped one's number may be anyone's now.
bool still_our_child(pid_t pid) { return parent_of(pid) == ::getpid(); }

void remember_child(pid_t pid) {
    std::lock_guard lock(g_children_mutex);
    if (g_children.size() > PRUNE_ABOVE) std::erase_if(g_children, [](pid_t p) { return !still_our_child(p); });
    g_children.push_back(pid);
}

void wait_for_presses() {
    for (;;) {
        if (::sem_wait(&g_presses) != 0) {
            if (errno == EINTR) continue;
            return;  // a broken semaphore: the run loses its Ctrl+C handling
        }
        on_ctrl_c();
    }
}

void install() {
    if (::sem_init(&g_presses, 0, 0) != 0) return;
    try {
        std::thread(wait_for_presses).detach();
    } catch (...) {
        return;
    }
    set_child_hook(remember_child);
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

CancelFlag& run_cancel_flag() {
    static CancelFlag flag{false};
    return flag;
}

void install_ctrl_c_handler() { std::call_once(g_install_once, install); }

void kill_started_groups() {
    std::lock_guard lock(g_children_mutex);
    for (pid_t pid : g_children) {
        // Gone: its group may still hold what it started, and the number
        // cannot be reused while the group exists. Alive under another
        // parent: the number was reused; not ours to end.
        const auto parent = parent_of(pid);
        if (parent && *parent != ::getpid()) continue;
        ::kill(-pid, SIGKILL);
    }
}

void set_run_folders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(g_folders_mutex);
    g_run_folders = std::move(folders);
}

void remove_own_work_files() {
    const std::string own = "-" + std::to_string(::getpid()) + "-";
    std::lock_guard lock(g_folders_mutex);
    for (const auto& folder : g_run_folders) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (!name.starts_with(".zentaruko-") || name.find(own) == std::string::npos) continue;
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

namespace {

// A killed program may still be between its last system calls: it could
// create a file after ours are removed. Waits (at most a second) until each
// started one is gone or only a zombie.
void wait_for_killed_groups() {
    std::vector<pid_t> children;
    {
        std::lock_guard lock(g_children_mutex);
        children = g_children;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const auto ended = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!still_our_child(pid) || !std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    };
    for (pid_t pid : children)
        while (!ended(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

void on_ctrl_c() {
    if (run_cancel_flag().exchange(true)) {
        // The programs first, so that nothing writes while the unfinished
        // files' reserved names, work files and the busy lock go.
        kill_started_groups();
        wait_for_killed_groups();
        remove_held_temp_paths_before_exit();
        remove_own_work_files();
        remove_busy_lock_before_exit();
        std::fflush(stdout);
        ::_exit(130);
    }
    write_stderr("\nstopping... (Ctrl+C again to quit at once)\n");
}

}  // namespace zk
