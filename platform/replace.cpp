#include "platform/replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

std::function<void(const fs::path&)>& replace_hook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

std::int64_t modified_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A program that rewrites its file in place may have truncated it a moment
// ago and not written yet.
constexpr std::int64_t LATELY_NS = 2'000'000'000;
constexpr int EMPTY_REREADS = 10;
constexpr auto EMPTY_REREAD_PAUSE = std::chrono::milliseconds(20);

bool changed_lately(std::int64_t modified) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return now_ns - modified < LATELY_NS;
}

ReplaceError failed(const fs::path& path, IoError error) { return ReplaceError{ReplaceError::Failed, path, std::move(error)}; }

// One read of a file that is no link (a missing one reads as not existing).
IoResult<FileSnapshot> read_once(const fs::path& target, std::uint64_t limit) {
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ENOENT) return FileSnapshot{};
        return std::unexpected(IoError::from_errno(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a regular file"));
    // O_NONBLOCK, which kept a pipe from blocking the open, does nothing to
    // a regular file's reads.
    FileSnapshot snap;
    snap.existed = true;
    snap.modified_ns = modified_ns(st);
    snap.text = TRY(read_to_end(fd.get(), static_cast<std::uint64_t>(st.st_size), limit));
    return snap;
}

// The old file's mode, owner and group; none for a missing file.
struct Kept {
    bool existed = false;
    struct stat st {};
};

ReplaceResult<Kept> check_writable(const fs::path& path, const fs::path& target) {
    Kept kept;
    if (::lstat(target.c_str(), &kept.st) != 0) {
        if (errno == ENOENT) return kept;
        return std::unexpected(failed(path, IoError::from_errno(errno)));
    }
    kept.existed = true;
    if (S_ISDIR(kept.st.st_mode)) return std::unexpected(failed(path, IoError::from_errno(EISDIR)));
    // A link here was put in after the links were followed.
    if (!S_ISREG(kept.st.st_mode))
        return std::unexpected(failed(path, IoError::custom(std::errc::invalid_argument, "not a regular file")));
    if ((kept.st.st_mode & S_IWUSR) == 0)
        return std::unexpected(ReplaceError{ReplaceError::ReadOnly, path,
                                            IoError::custom(std::errc::permission_denied, "read-only")});
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return std::unexpected(failed(path, IoError::from_errno(errno)));
    return kept;
}

// The file that was read still holds what was read, or another program
// changed it.
ReplaceResult<void> check_unchanged(const fs::path& path, const fs::path& target, const FileSnapshot& before) {
    auto now = read_once(target, UINT64_MAX);
    if (!now) return std::unexpected(failed(path, now.error()));
    if (!now->existed)
        return std::unexpected(ReplaceError{ReplaceError::DeletedMeanwhile, path,
                                            IoError::custom(std::errc::no_such_file_or_directory,
                                                            "changed meanwhile: another program deleted it")});
    // Equal bytes count as unchanged, except for an empty file written since:
    // its writer may be about to fill it.
    const bool same = before.text == now->text && (!before.text.empty() || before.modified_ns == now->modified_ns);
    if (!same)
        return std::unexpected(ReplaceError{ReplaceError::ChangedMeanwhile, path,
                                            IoError::custom(std::errc::resource_unavailable_try_again,
                                                            "changed meanwhile by another program; try again")});
    return {};
}

// ".NAME.zentaruko-new", or a numbered one while that name is taken.
IoResult<std::pair<UniqueFd, fs::path>> create_temp(const fs::path& target, unsigned mode) {
    const fs::path folder = target.parent_path();
    const std::string base = "." + target.filename().string() + std::string(REPLACE_TEMP_SUFFIX);
    for (int n = 1; n <= 64; ++n) {
        fs::path temp = folder / (n == 1 ? base : fmt::format("{}-{}", base, n));
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) return std::pair{std::move(fd), std::move(temp)};
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::from_errno(EEXIST));
}

// The old file's owner, group and mode on the new one; chown first, since it
// may clear the set-id bits.
IoResult<void> keep_owner_and_mode(int fd, const struct stat& old) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return std::unexpected(IoError::from_errno(errno));
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return std::unexpected(IoError::custom(std::errc::operation_not_permitted,
                                               fmt::format("its owner and group cannot be kept ({})",
                                                           IoError::from_errno(errno).text)));
    if (::fchmod(fd, old.st_mode & 07777) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

IoResult<void> flush_and_close(UniqueFd fd, std::string_view bytes) {
    TRY(write_all(fd.get(), bytes));
    if (::fsync(fd.get()) != 0) return std::unexpected(IoError::from_errno(errno));
    return close_written(std::move(fd));
}

// A file that was not there must not replace one made meanwhile; where the
// file system cannot refuse that in the rename itself, a look just before.
int rename_into_place(const fs::path& temp, const fs::path& target, bool no_replace) {
    if (no_replace) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) return EEXIST;
    }
    return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void flush_folder(const fs::path& folder) {
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) (void)::fsync(dir.get());
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

}  // namespace

std::string ReplaceError::message() const { return fmt::format("{}: {}", to_valid_utf8(path.string()), error.text); }

IoResult<fs::path> link_target_of(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (hops == MAX_LINK_HOPS) return std::unexpected(IoError::from_errno(ELOOP));
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) return std::unexpected(IoError::from_code(ec));
        p = (next.is_absolute() ? next : folder_of(p) / next).lexically_normal();
    }
}

ReplaceResult<FileSnapshot> read_for_replace(const fs::path& path, std::uint64_t limit) {
    auto target = link_target_of(path);
    if (!target) return std::unexpected(failed(path, target.error()));
    for (int reread = 0;; ++reread) {
        auto snap = read_once(*target, limit);
        if (!snap) return std::unexpected(failed(path, snap.error()));
        // A missing file reads with no time: never lately.
        if (!snap->text.empty() || reread == EMPTY_REREADS || !changed_lately(snap->modified_ns))
            return std::move(*snap);
        std::this_thread::sleep_for(EMPTY_REREAD_PAUSE);
    }
}

ReplaceResult<fs::path> check_replaceable(const fs::path& path) {
    auto target = link_target_of(path);
    if (!target) return std::unexpected(failed(path, target.error()));
    TRY(check_writable(path, *target));
    return std::move(*target);
}

ReplaceResult<void> replace_file(const fs::path& path, std::string_view bytes, const ReplaceFileOptions& options) {
    auto resolved = link_target_of(path);
    if (!resolved) return std::unexpected(failed(path, resolved.error()));
    const fs::path target = *resolved;
    const Kept kept = TRY(check_writable(path, target));
    if (options.before && options.before->existed && !kept.existed)
        return std::unexpected(ReplaceError{ReplaceError::DeletedMeanwhile, path,
                                            IoError::custom(std::errc::no_such_file_or_directory,
                                                            "changed meanwhile: another program deleted it")});

    auto created = create_temp(target, kept.existed ? 0600 : options.new_file_mode);
    if (!created) return std::unexpected(failed(path, created.error()));
    auto& [fd, temp] = *created;
    auto fail = [&, temp = temp](ReplaceError e) -> ReplaceResult<void> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(e));
    };
    if (kept.existed)
        if (auto k = keep_owner_and_mode(fd.get(), kept.st); !k) return fail(failed(path, k.error()));
    if (auto w = flush_and_close(std::move(fd), bytes); !w) return fail(failed(path, w.error()));

    if (replace_hook()) replace_hook()(target);
    if (options.before && options.before->existed)
        if (auto same = check_unchanged(path, target, *options.before); !same) return fail(same.error());
    const bool was_missing = options.before && !options.before->existed;
    if (int err = rename_into_place(temp, target, was_missing); err != 0) {
        if (err == EEXIST)
            return fail(ReplaceError{ReplaceError::ChangedMeanwhile, path,
                                     IoError::custom(std::errc::resource_unavailable_try_again,
                                                     "changed meanwhile by another program; try again")});
        return fail(failed(path, IoError::from_errno(err)));
    }
    flush_folder(folder_of(target));
    return {};
}

void set_replace_file_hook(std::function<void(const fs::path&)> hook) { replace_hook() = std::move(hook); }

// A state file: replaced as it is (a link there is replaced, not followed),
// under a work name of this process's own so that two processes writing it
// at once never share one.
IoResult<void> replace_file_atomically(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = folder_of(target);
    fs::path work;
    UniqueFd fd;
    for (int attempt = 0; attempt < 64 && !fd.valid(); ++attempt) {
        work = folder / fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter++);
        fd = UniqueFd(::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    if (auto w = flush_and_close(std::move(fd), bytes); !w) {
        ::unlink(work.c_str());
        return w;
    }
    if (int err = rename_into_place(work, target, false); err != 0) {
        ::unlink(work.c_str());
        return std::unexpected(IoError::from_errno(err));
    }
    flush_folder(folder);
    return {};
}

}  // namespace zk
