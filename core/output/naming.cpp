/*
 * Gives results a free name in their folder and moves them there without replacing what exists. A
 * result is first written under a hidden work name carrying the process id, and the publish
 * functions then try "base", "base 2" and so on, leaving it to the kernel whether a name is free.
 * TempPaths keeps unfinished paths both in the object and in the process-wide g_held, guarded by
 * g_held_mutex; a path is released once published, and what is still held is deleted by the
 * destructor or before a sudden exit. Work files of ended processes are swept when a new one is
 * made in the folder.
 */
#include "core/output/naming.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// Upper bound of the numbering loops, so a crowded folder ends in a file_exists error after "base
// 9999" instead of an endless search.
constexpr int MAX_NUMBER = 9999;
constexpr int WORK_NAME_TRIES = 64;
// The leading dot hides the name, and the closing dash doubles as the first dash of the "-PID-"
// that remove_own_work_files looks for.
constexpr std::string_view WORK_PREFIX = ".zentaruko-";

std::atomic<std::uint32_t> g_work_counter{0};

std::string with_ext(std::string name, std::string_view ext) {
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    return name;
}

}  // namespace

std::string numbered_name(std::string_view base, unsigned n) {
    return n == 1 ? std::string(base) : fmt::format("{} {}", base, n);
}

// Falls back to "file" for a path without a usable last component, such as "dir/" or "..", and for
// a stem that is not valid UTF-8. Only the last extension goes: "archive.tar.gz" gives
// "archive.tar".
std::string file_stem_or_file(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return "file";
    std::string stem = name.stem().string();
    if (!is_valid_utf8(stem)) return "file";
    return stem;
}

IoResult<fs::path> create_unique_file(const fs::path& folder, std::string_view stem,
                                      std::string_view suffix, std::string_view ext) {
    // The number goes after the suffix and before the extension: stem "photo", suffix "-small" and
    // ext "png" give "photo-small.png", then "photo-small 2.png".
    const std::string base = fmt::format("{}{}", stem, suffix);
    for (int n = 1; n <= MAX_NUMBER; ++n) {
        fs::path candidate = folder / with_ext(numbered_name(base, unsigned(n)), ext);
        // O_EXCL makes the check and the creation one step, so two processes cannot both win a
        // name; a link at the name, even a dangling one, also counts as taken.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; a missing folder or a denied permission would
        // fail the same way for every one.
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::custom(std::errc::file_exists, "too many files with the same name"));
}

IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE has the kernel refuse a taken name with EEXIST, which leaves no gap between
    // looking and moving.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(IoError::from_errno(errno));
    // A file system without the flag: a hard link fails the same way on a
    // taken name, and the work name goes after it; a folder (which takes no
    // link) replaces an empty one made for it exclusively.
    struct stat st {};
    // lstat rather than stat, so that a link to a folder is handled as a link and not sent down
    // the mkdir road.
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) {
        // mkdir claims the name and fails with EEXIST if anything is there. rename may then
        // replace the folder because it is empty; if something was put into it meanwhile, rename
        // fails.
        if (::mkdir(to.c_str(), 0700) != 0) return std::unexpected(IoError::from_errno(errno));
        if (::rename(from.c_str(), to.c_str()) != 0) {
            // Saved before rmdir, which may overwrite errno and hide why the rename failed.
            const int err = errno;
            ::rmdir(to.c_str());
            return std::unexpected(IoError::from_errno(err));
        }
        return {};
    }
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
    ::unlink(from.c_str());
    return {};
}

namespace {
// Moves `work` onto the first free name among `name(1)`, `name(2)`, ...
IoResult<fs::path> publish_under_free_name(const fs::path& work, const fs::path& folder,
                                           const std::function<std::string(unsigned)>& name) {
    // Tries the move itself instead of testing for a free name first, so a name taken a moment
    // earlier simply leads to the next number. On failure the work stays at its old path for the
    // caller to remove.
    for (int n = 1; n <= MAX_NUMBER; ++n) {
        fs::path candidate = folder / name(unsigned(n));
        auto moved = rename_no_replace(work, candidate);
        if (moved) return candidate;
        if (moved.error().code != std::errc::file_exists) return std::unexpected(moved.error());
    }
    return std::unexpected(IoError::custom(std::errc::file_exists, "too many files with the same name"));
}
}  // namespace

IoResult<fs::path> publish_unique_file(const fs::path& work, const fs::path& folder, std::string_view stem,
                                       std::string_view suffix, std::string_view ext) {
    const std::string base = fmt::format("{}{}", stem, suffix);
    return publish_under_free_name(work, folder,
                                   [&](unsigned n) { return with_ext(numbered_name(base, n), ext); });
}

IoResult<fs::path> publish_unique_dir(const fs::path& work, const fs::path& parent, std::string_view name) {
    auto published = publish_under_free_name(work, parent, [&](unsigned n) { return numbered_name(name, n); });
    // Rewords the error for folders; other errors pass through with their own code and text.
    if (!published && published.error().code == std::errc::file_exists)
        return std::unexpected(IoError::custom(std::errc::file_exists, "too many items with that name"));
    return published;
}

IoResult<fs::path> create_unique_dir(const fs::path& parent, std::string_view name) {
    for (int n = 1; n <= MAX_NUMBER; ++n) {
        fs::path candidate = parent / numbered_name(name, unsigned(n));
        // mkdir also fails with EEXIST when a file or a link has the name, so files and folders
        // share one numbering. The umask narrows the 0777.
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::custom(std::errc::file_exists, "too many items with that name"));
}

fs::path temp_work_path(const fs::path& folder) {
    // The atomic add hands each thread a different number and the process id keeps processes
    // apart; relaxed order is enough because no other data depends on the counter.
    const std::uint32_t n = g_work_counter.fetch_add(1, std::memory_order_relaxed);
    return folder / fmt::format("{}{}-{}", WORK_PREFIX, ::getpid(), n);
}

bool is_work_name(std::string_view file_name) { return file_name.starts_with(WORK_PREFIX); }

void remove_own_work_files(std::span<const fs::path> folders) {
    // Dashes on both sides keep process 12 from matching the files of 123, and keep a counter that
    // happens to equal the process id from matching, since no dash follows it.
    const std::string own = fmt::format("-{}-", ::getpid());
    for (const auto& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            // Both tests are needed: a user's file may contain "-PID-" by chance, and a work name
            // may belong to another running process.
            if (!is_work_name(name) || name.find(own) == std::string::npos) continue;
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

namespace {
std::mutex g_swept_mutex;
std::vector<fs::path> g_swept;  // folders already cleared of dead processes' work files

// The process id in ".zentaruko-PID-N…", or 0.
pid_t work_name_pid(std::string_view name) {
    if (!is_work_name(name)) return 0;
    name.remove_prefix(WORK_PREFIX.size());
    const auto dash = name.find('-');
    // 0 serves as "no process id", so a foreign or malformed name is passed over by the sweep
    // instead of being deleted.
    if (dash == std::string_view::npos || dash == 0) return 0;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    // The digits must reach exactly to the dash: "123-0.pdf" gives 123, while "12a-0" stops early
    // and a number too large for pid_t sets ec, both giving 0.
    return ec == std::errc() && end == name.data() + dash && pid > 0 ? pid : 0;
}
}  // namespace

void remove_stale_work_files(const fs::path& folder) {
    {
        std::lock_guard lock(g_swept_mutex);
        if (std::find(g_swept.begin(), g_swept.end(), folder) != g_swept.end()) return;
        // Entered before the sweep and under the same lock as the lookup, so a second thread
        // asking for the folder returns at once instead of sweeping alongside. Folders are
        // compared as spelled.
        g_swept.push_back(folder);
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const pid_t pid = work_name_pid(it->path().filename().native());
        // Only a process that is gone for sure: one of another user answers EPERM.
        if (pid == 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

IoResult<fs::path> create_work_file(const fs::path& folder, std::string_view ext, unsigned mode) {
    // Runs before the new file exists; the sweep also skips this process's own id, so work files
    // of other threads are left alone.
    remove_stale_work_files(folder);
    for (int attempt = 0; attempt < WORK_NAME_TRIES; ++attempt) {
        // A fresh counter value on every attempt, so a taken name is not tried twice. With an
        // extension the name is like ".zentaruko-123-0.pdf", which work_name_pid still reads as
        // 123.
        fs::path p = temp_work_path(folder);
        if (!ext.empty()) p += fmt::format(".{}", ext);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return p;
        }
        // Something already sits at the name (planted or left over): take the next one.
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::custom(std::errc::file_exists, "could not create a work file"));
}

IoResult<fs::path> create_work_dir(const fs::path& folder, unsigned mode) {
    remove_stale_work_files(folder);
    for (int attempt = 0; attempt < WORK_NAME_TRIES; ++attempt) {
        fs::path p = temp_work_path(folder);
        if (::mkdir(p.c_str(), mode) == 0) return p;
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::custom(std::errc::file_exists, "could not create a work folder"));
}

fs::path system_temp_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // An error here means that the configured temporary path is missing or is not a folder.
    return ec ? fs::path("/tmp") : base;
}

IoResult<fs::path> create_private_temp_dir(std::string_view label) {
    // mkdtemp writes the chosen letters over the six X in place, so the pattern has to be a
    // writable string that ends in them; afterwards it holds the real path.
    std::string pattern = (system_temp_folder() / fmt::format("zentaruko-{}-XXXXXX", label)).native();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(IoError::from_errno(errno));
    return fs::path(std::move(pattern));
}

// Tries up to seven times, and only for EACCES, sleeping 60, 120, ... 360 ms in between, 1.26 s in
// all. Unlike rename_no_replace it replaces an existing file at the target.
IoResult<void> rename_with_retry(const fs::path& from, const fs::path& to) {
    for (int retry = 0;; ++retry) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        const int err = errno;
        if (err != EACCES || retry >= 6) return std::unexpected(IoError::from_errno(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(60 * (retry + 1)));
    }
}

void remove_temp_paths(const std::vector<fs::path>& paths) {
    for (const auto& p : paths) {
        std::error_code ec;
        fs::remove_all(p, ec);
    }
}

// Doubles every percent sign, so "50%.png" becomes "50%%.png". A path that is not valid UTF-8
// comes back unchanged.
fs::path escape_percent(const fs::path& path) {
    const std::string& s = path.native();
    if (!is_valid_utf8(s)) return path;
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return fs::path(std::move(out));
}

// Publishes one page as a plain file and several as a numbered folder holding them under the names
// they have in the work folder. The extension is used only for the single file.
EngineResult<fs::path> place_page_outputs(const fs::path& work_folder, const fs::path& out_folder,
                                          std::string_view stem, std::string_view suffix,
                                          std::string_view ext, std::string_view tool_name) {
    std::error_code ec;
    fs::directory_iterator it(work_folder, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    std::vector<fs::path> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        // The type is taken without following links, so links and subfolders are not counted as
        // pages.
        if (it->symlink_status(sec).type() == fs::file_type::regular) files.push_back(it->path());
    }
    if (files.empty()) return std::unexpected(EngineError::tool_failed(std::string(tool_name), "nothing was written"));
    // Directory order is unspecified; sorting gives a fixed order of moving. It compares text, so
    // "p10" comes before "p2".
    std::sort(files.begin(), files.end());

    if (files.size() == 1) {
        auto published = publish_unique_file(files.front(), out_folder, stem, suffix, ext);
        if (!published) return std::unexpected(EngineError::from_io(published.error()));
        return *published;
    }

    // The pages gather in a folder of their own, made as any new folder is,
    // which takes its final name once all are in.
    auto gathered = create_work_dir(out_folder, 0777);
    if (!gathered) return std::unexpected(EngineError::from_io(gathered.error()));
    TempPaths held;
    // From here an early return deletes the gathering folder together with the pages already moved
    // into it.
    held.add(*gathered);
    for (const auto& f : files)
        if (auto moved = rename_with_retry(f, *gathered / f.filename()); !moved)
            return std::unexpected(EngineError::from_io(moved.error()));
    auto dir = publish_unique_dir(*gathered, out_folder, fmt::format("{}{}", stem, suffix));
    if (!dir) return std::unexpected(EngineError::from_io(dir.error()));
    held.release(*gathered);
    return *dir;
}

IoResult<std::vector<fs::path>> absolute_paths(const std::vector<fs::path>& paths) {
    std::vector<fs::path> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        std::error_code ec;
        // Neither step needs the file to exist. lexically_normal works on the text alone, so
        // "a/../b" becomes "b" without asking whether "a" is a link.
        fs::path abs = fs::absolute(p, ec);
        if (ec) return std::unexpected(IoError::from_code(ec));
        out.push_back(abs.lexically_normal());
    }
    return out;
}

namespace {

std::mutex g_held_mutex;
std::vector<fs::path> g_held;  // one entry per add, so that two holders of one path both count

void forget_held(const fs::path& p) {
    // Erases one entry, not every equal one, so that another holder of the same path stays
    // registered. The caller must hold g_held_mutex.
    if (auto at = std::find(g_held.begin(), g_held.end(), p); at != g_held.end()) g_held.erase(at);
}

}  // namespace

TempPaths::~TempPaths() {
    // Deletes first and forgets after: in the other order, a process ending in between would no
    // longer know the paths and would leave them behind.
    remove_temp_paths(paths_);
    std::lock_guard lock(g_held_mutex);
    for (const auto& p : paths_) forget_held(p);
}

void TempPaths::add(fs::path p) {
    std::lock_guard lock(g_held_mutex);
    g_held.push_back(p);
    paths_.push_back(std::move(p));
}

void TempPaths::release(const fs::path& p) {
    std::lock_guard lock(g_held_mutex);
    const auto before = paths_.size();
    std::erase(paths_, p);
    // Drops as many process-wide entries as this object had: a path added twice here and once
    // elsewhere goes from three entries to one. Nothing on disk is touched.
    for (auto n = paths_.size(); n < before; ++n) forget_held(p);
}

void remove_held_temp_paths_before_exit() {
    // Locked by hand because a lock_guard would unlock on return and let other threads go on
    // adding paths.
    g_held_mutex.lock();  // never unlocked: the process ends next
    remove_temp_paths(g_held);
    g_held.clear();
}

EngineResult<fs::path> produce_output(const fs::path& folder, std::string_view stem,
                                      std::string_view suffix, std::string_view ext,
                                      const std::function<EngineResult<void>(const fs::path& work)>& write) {
    // Declared before the work file is made, so that every return after add, including the one
    // inside TRY, runs its destructor and removes the file.
    TempPaths temps;
    auto work = create_work_file(folder, ext);
    if (!work) return std::unexpected(EngineError::from_io(work.error()));
    temps.add(*work);
    // The callback receives the path of an empty file that already exists and has to fill that
    // very path, since it is what gets published.
    TRY(write(*work));
    auto published = publish_unique_file(*work, folder, stem, suffix, ext);
    if (!published) return std::unexpected(EngineError::from_io(published.error()));
    // The work path no longer names the result, so it is taken off both lists before the
    // destructor runs.
    temps.release(*work);
    return *published;
}

}  // namespace zk
