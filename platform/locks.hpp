#pragma once
// Named lock files in the state folder. A lock is an flock on a descriptor
// opened for that one take, so it lives exactly as long as the descriptor:
// a second take in the same process is Busy, the end of the process frees
// it, and close-on-exec keeps started programs from inheriting it.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io.hpp"

namespace zk {

class InstanceLock {
public:
    enum class State { Acquired, Busy, Error };

    static InstanceLock make_acquired(UniqueFd fd) { return InstanceLock(State::Acquired, std::move(fd), {}); }
    static InstanceLock make_busy() { return InstanceLock(State::Busy, {}, {}); }
    static InstanceLock make_error(IoError err) { return InstanceLock(State::Error, {}, std::move(err)); }

    State state() const { return state_; }
    bool acquired() const { return state_ == State::Acquired; }
    bool busy() const { return state_ == State::Busy; }
    // Meaningful only in the Error state.
    const IoError& error() const { return error_; }
    // Gives the lock up now instead of at the end of the owner's scope.
    void release() { fd_.reset(); }

private:
    InstanceLock(State s, UniqueFd fd, IoError err) : state_(s), fd_(std::move(fd)), error_(std::move(err)) {}
    State state_;
    UniqueFd fd_;
    IoError error_;
};

// One holder of this process's "wheel-busy-PID" lock. Holders in one
// process share the lock: it is given up, and its file deleted, when the
// last of them lets go, so overlapping holders (the tool server's calls)
// never drop each other's lock. A holder lets go once, at the latest when
// it is destroyed; a guard that was never held deletes nothing.
class BusyLock {
public:
    BusyLock() = default;
    BusyLock(BusyLock&& other) noexcept;
    BusyLock& operator=(BusyLock&& other) noexcept;
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;
    ~BusyLock() { release(); }

    bool held() const { return held_; }
    const std::string& name() const { return name_; }
    void release();

private:
    friend BusyLock take_busy_lock();
    bool held_ = false;
    std::string name_;
};

InstanceLock take_instance_lock(std::string_view name);
// Never fails towards the caller: the busy lock is a signal, not a precondition.
BusyLock take_busy_lock();
// Lets go of the guard now (see BusyLock).
void release_instance_lock(BusyLock& lock);
// Removes this process's busy lock file whoever holds it, for a process
// about to end at once without running its guards' destructors.
void remove_busy_lock_before_exit();
// Whether some other descriptor holds the lock of an existing lock file.
bool lock_file_held(const std::filesystem::path& path);
// Whether an overlay, the settings window or any busy process holds its lock.
bool any_instance_busy();

}  // namespace zk
