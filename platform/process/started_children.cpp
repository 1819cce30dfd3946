// The children this process started, kept so that an abrupt end can kill
// their process groups; a number another process has taken since is left
// alone.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.hpp"

namespace zk {

namespace {

std::mutex g_children_mutex;
std::vector<pid_t> g_children;

constexpr std::size_t PRUNE_ABOVE = 1024;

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

}  // namespace

void remember_started_child(pid_t pid) {
    std::lock_guard lock(g_children_mutex);
    if (g_children.size() > PRUNE_ABOVE) std::erase_if(g_children, [](pid_t p) { return !still_our_child(p); });
    g_children.push_back(pid);
}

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

void wait_for_started_children(std::chrono::milliseconds limit) {
    std::vector<pid_t> children;
    {
        std::lock_guard lock(g_children_mutex);
        children = g_children;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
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

}  // namespace zk
