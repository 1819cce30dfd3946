#include "cli/batch/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/common/answer.hpp"
#include "core/output/naming.hpp"
#include "platform/locks.hpp"
#include "platform/process/process.hpp"

namespace zk {

namespace {

// Signal numbers, one byte each, from the handler to the waiting thread.
int g_signal_pipe[2] = {-1, -1};
std::once_flag g_install_once;
std::atomic<bool> g_ctrl_c_cancels{false};

std::mutex g_folders_mutex;
std::vector<std::filesystem::path> g_run_folders;

// Only async-signal-safe work here: the waiting thread does the rest. A
// full pipe drops the byte; so many pending signals change nothing.
void on_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

void wait_for_signals() {
    for (;;) {
        unsigned char sig = 0;
        const ssize_t n = ::read(g_signal_pipe[0], &sig, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;  // a broken pipe: the process loses its signal handling
        if (sig == SIGINT && g_ctrl_c_cancels.load()) on_ctrl_c();
        else end_at_once(128 + sig);
    }
}

void install() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    (void)::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(wait_for_signals).detach();
    } catch (...) {
        return;
    }
    set_child_hook(remember_started_child);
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

void install_signal_handlers() { std::call_once(g_install_once, install); }

void install_ctrl_c_handler() {
    install_signal_handlers();
    g_ctrl_c_cancels = true;
}

void set_run_folders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(g_folders_mutex);
    g_run_folders = std::move(folders);
}

void add_run_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folders_mutex);
    if (std::ranges::find(g_run_folders, folder) == g_run_folders.end()) g_run_folders.push_back(folder);
}

void remove_own_work_files() {
    std::lock_guard lock(g_folders_mutex);
    remove_own_work_files(g_run_folders);
}

void end_at_once(int code) {
    stop_answering();
    // The programs first, so that nothing writes while the unfinished
    // files' reserved names, work files and the busy lock go.
    kill_started_groups();
    wait_for_started_children(std::chrono::seconds(1));
    remove_held_temp_paths_before_exit();
    remove_own_work_files();
    remove_busy_lock_before_exit();
    std::fflush(stdout);
    ::_exit(code);
}

void on_ctrl_c() {
    if (run_cancel_flag().exchange(true)) end_at_once(130);
    write_stderr("\nstopping... (Ctrl+C again to quit at once)\n");
}

}  // namespace zk
