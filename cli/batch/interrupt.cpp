#include "cli/batch/interrupt.hpp"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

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

sem_t g_presses;
std::once_flag g_install_once;

std::mutex g_folders_mutex;
std::vector<std::filesystem::path> g_run_folders;

// Only async-signal-safe work here: the waiting thread does the rest.
void on_signal(int) {
    const int saved = errno;
    ::sem_post(&g_presses);
    errno = saved;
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

void install_ctrl_c_handler() { std::call_once(g_install_once, install); }

void set_run_folders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(g_folders_mutex);
    g_run_folders = std::move(folders);
}

void remove_own_work_files() {
    std::lock_guard lock(g_folders_mutex);
    remove_own_work_files(g_run_folders);
}

void on_ctrl_c() {
    if (run_cancel_flag().exchange(true)) {
        // The programs first, so that nothing writes while the unfinished
        // files' reserved names, work files and the busy lock go.
        kill_started_groups();
        wait_for_started_children(std::chrono::seconds(1));
        remove_held_temp_paths_before_exit();
        remove_own_work_files();
        remove_busy_lock_before_exit();
        std::fflush(stdout);
        ::_exit(130);
    }
    write_stderr("\nstopping... (Ctrl+C again to quit at once)\n");
}

}  // namespace zk
