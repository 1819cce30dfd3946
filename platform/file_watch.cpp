#include "platform/file_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zk {

namespace fs = std::filesystem;

namespace {

// Only finished writes count: a file being written in place is whole once
// it is closed, and a replacement once it is renamed in.
constexpr std::uint32_t FOLDER_EVENTS =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t ANCESTOR_EVENTS = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t WATCH_GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FileChangeWatch::FileChangeWatch(UniqueFd fd, fs::path file) : fd_(std::move(fd)), file_(std::move(file)) {}

IoResult<FileChangeWatch> FileChangeWatch::open(fs::path file) {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    FileChangeWatch watch(std::move(fd), fs::absolute(file).lexically_normal());
    watch.arm();
    return watch;
}

bool FileChangeWatch::arm() {
    if (wd_ >= 0) ::inotify_rm_watch(fd_.get(), wd_);
    wd_ = -1;
    on_folder_ = false;
    const fs::path folder = file_.parent_path();
    // A few rounds: the folder may appear between a failed watch on it and
    // the watch on its ancestor, which would then never hear of it.
    for (int round = 0; round < 4; ++round) {
        fs::path dir = folder;
        for (;;) {
            const bool is_folder = dir == folder;
            const int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), is_folder ? FOLDER_EVENTS : ANCESTOR_EVENTS);
            if (wd >= 0) {
                if (wd_ >= 0 && wd_ != wd) ::inotify_rm_watch(fd_.get(), wd_);
                wd_ = wd;
                on_folder_ = is_folder;
                break;
            }
            if (!dir.has_parent_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
        std::error_code ec;
        if (on_folder_ || wd_ < 0 || !fs::is_directory(folder, ec)) break;
    }
    return on_folder_;
}

bool FileChangeWatch::changed() {
    bool changed = false;
    bool rearm = false;
    const std::string name = file_.filename().string();
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            const char* ev_name = buf + at + sizeof(inotify_event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
            if (ev.mask & IN_Q_OVERFLOW) {
                // Events were lost: anything may have happened.
                changed = rearm = true;
                continue;
            }
            if (ev.wd != wd_) continue;  // a watch let go of already
            if (ev.mask & WATCH_GONE) {
                changed = changed || on_folder_;
                rearm = true;
            } else if (on_folder_) {
                if (ev.len > 0 && name == ev_name) changed = true;
            } else {
                rearm = true;  // something appeared on the way to the folder
            }
        }
    }
    if (rearm) {
        const bool was_on_folder = on_folder_;
        // Arriving at the folder: the file may be in it already.
        if (arm() && !was_on_folder) changed = true;
    }
    return changed;
}

}  // namespace zk
