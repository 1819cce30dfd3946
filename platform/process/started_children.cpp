// The children this process started, kept so that an abrupt end can kill
// their process groups; a number another process has taken since is left
// alone.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.hpp"

namespace zk {

namespace {

std::mutex g_children_mutex;
std::vector<pid_t> g_children;

constexpr std::size_t PRUNE_ABOVE = 1024;

struct StatFields {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

// From /proc/PID/stat: "PID (NAME) STATE PPID PGRP ..."; the name may hold
// blanks and ")". None when there is no such process.
std::optional<StatFields> stat_fields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    StatFields fields;
    if (!(rest >> fields.state >> fields.parent >> fields.group)) return std::nullopt;
    return fields;
}

// The parent of PID; none when there is no such process.
std::optional<pid_t> parent_of(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (!fields) return std::nullopt;
    return fields->parent;
}

struct LiveProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process that is not a zombie.
std::vector<LiveProcess> live_processes() {
    std::vector<LiveProcess> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (const auto fields = stat_fields(pid); fields && fields->state != 'Z')
            out.push_back({pid, fields->parent, fields->group});
    }
    return out;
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
    std::set<pid_t> children;
    {
        std::lock_guard lock(g_children_mutex);
        children.insert(g_children.begin(), g_children.end());
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // One look at /proc per round: a remembered child still running, or
    // anything left in its group (LibreOffice's soffice.bin is not our
    // child but stays in the group), keeps the wait going.
    const auto pending = [&] {
        const pid_t self = ::getpid();
        for (const LiveProcess& p : live_processes())
            if (children.contains(p.group) || (p.parent == self && children.contains(p.pid))) return true;
        return false;
    };
    while (pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<pid_t> live_group_members(pid_t group) {
    std::vector<pid_t> members;
    for (const LiveProcess& p : live_processes())
        if (p.group == group) members.push_back(p.pid);
    return members;
}

void wait_for_group_end(pid_t group, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!live_group_members(group).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace zk
