#include "platform/locks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/folders.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BUSY_PREFIX = "wheel-busy-";

enum class TryLock { Taken, Held, Failed };

TryLock try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TryLock::Taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? TryLock::Held : TryLock::Failed;
    }
}

fs::path lock_path(const fs::path& folder, std::string_view name) {
    return folder / (std::string(name) + ".lock");
}

// The one busy lock of this process and how many guards share it.
struct ProcessBusyLock {
    std::mutex mutex;
    std::size_t holders = 0;
    UniqueFd fd;
    fs::path file;
};
ProcessBusyLock g_busy;

}  // namespace

InstanceLock take_instance_lock(std::string_view name) {
    auto folder = prepare_state_folder();
    if (!folder) return InstanceLock::make_error(folder.error());
    // Never truncated or written: the file's content does not matter.
    UniqueFd fd(::open(lock_path(*folder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return InstanceLock::make_error(IoError::from_errno(errno));
    switch (try_lock(fd.get())) {
        case TryLock::Taken: return InstanceLock::make_acquired(std::move(fd));
        case TryLock::Held: return InstanceLock::make_busy();
        case TryLock::Failed: break;
    }
    return InstanceLock::make_error(IoError::from_errno(errno));
}

BusyLock::BusyLock(BusyLock&& other) noexcept
    : held_(std::exchange(other.held_, false)), name_(std::move(other.name_)) {}

BusyLock& BusyLock::operator=(BusyLock&& other) noexcept {
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, false);
        name_ = std::move(other.name_);
    }
    return *this;
}

void BusyLock::release() {
    if (!std::exchange(held_, false)) return;
    std::lock_guard guard(g_busy.mutex);
    if (--g_busy.holders > 0) return;
    // Deleted while still locked, so no one can take the name in between.
    std::error_code ec;
    fs::remove(g_busy.file, ec);
    g_busy.fd.reset();
}

BusyLock take_busy_lock() {
    BusyLock lock;
    lock.name_ = std::string(BUSY_PREFIX) + std::to_string(::getpid());
    std::lock_guard guard(g_busy.mutex);
    if (g_busy.holders == 0) {
        auto folder = prepare_state_folder();
        if (!folder) return lock;
        const fs::path file = lock_path(*folder, lock.name_);
        UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid() || try_lock(fd.get()) != TryLock::Taken) return lock;
        g_busy.fd = std::move(fd);
        g_busy.file = file;
    }
    ++g_busy.holders;
    lock.held_ = true;
    return lock;
}

void release_instance_lock(BusyLock& lock) { lock.release(); }

void remove_busy_lock_before_exit() {
    std::lock_guard guard(g_busy.mutex);
    if (g_busy.holders == 0) return;
    std::error_code ec;
    fs::remove(g_busy.file, ec);
}

bool lock_file_held(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    return try_lock(fd.get()) == TryLock::Held;
}

bool any_instance_busy() {
    std::error_code ec;
    fs::directory_iterator it(state_folder(), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        if (name.size() <= 10) continue;
        const bool counts = (name.starts_with(BUSY_PREFIX) && name.ends_with(".lock")) ||
                            name == "overlay.lock" || name == "settings.lock";
        if (counts && lock_file_held(it->path())) return true;
    }
    return false;
}

}  // namespace zk
