#include "platform/locks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

BusyLock take_busy_lock() {
    BusyLock lock;
    lock.name = std::string(BUSY_PREFIX) + std::to_string(::getpid());
    auto folder = prepare_state_folder();
    if (!folder) return lock;
    UniqueFd fd(::open(lock_path(*folder, lock.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid() && try_lock(fd.get()) == TryLock::Taken) {
        lock.fd = std::move(fd);
        lock.held = true;
    }
    return lock;
}

void release_instance_lock(BusyLock& lock) {
    if (lock.held) lock.fd.reset();
    lock.held = false;
    std::error_code ec;
    fs::remove(lock_path(state_folder(), lock.name), ec);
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
