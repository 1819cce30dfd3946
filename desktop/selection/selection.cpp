#include "desktop/selection/selection.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/locks.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zk {
namespace {

constexpr auto kStep = 50ms;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> id_of_path(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> id_of_fd(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::uint64_t size_or_zero(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void lock_exclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Opens the file that `path` names now and locks it. A gatherer may rename
// the file between our open and our lock; the descriptor then names the
// taken-over file, so we open again.
IoResult<UniqueFd> open_current_locked(const fs::path& path) {
    for (;;) {
        // Never through a link, never waiting on a pipe, only into a file.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a regular file"));
        lock_exclusive(fd.get());
        auto mine = id_of_fd(fd.get());
        if (mine && mine == id_of_path(path)) return fd;
    }
}

// Appends the lines under the file's lock; gives the file they went into.
std::optional<FileId> append_lines(const fs::path& file, std::string_view lines) {
    auto fd = open_current_locked(file);
    if (!fd) return std::nullopt;
    auto id = id_of_fd(fd->get());
    if (!write_all(fd->get(), lines)) return std::nullopt;
    return id;
}

// Waits until the file stops growing: SELECTION_QUIET without a change, at
// most SELECTION_CAP.
void wait_for_stragglers(const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    auto last_change = start;
    std::uint64_t last_size = size_or_zero(file);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_change >= SELECTION_QUIET || now - start >= SELECTION_CAP) return;
        std::this_thread::sleep_for(kStep);
        const std::uint64_t size = size_or_zero(file);
        if (size != last_size) {
            last_size = size;
            last_change = std::chrono::steady_clock::now();
        }
    }
}

// Renames the file to PID.txt under its lock (so no append is half inside)
// and reads it; the taken-over copy is deleted.
std::string take_over(const fs::path& folder, const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return {};
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    lock_exclusive(fd.get());
    const fs::path copy = folder / fmt::format("{}.txt", ::getpid());
    const bool renamed = ::rename(file.c_str(), copy.c_str()) == 0;
    std::string text;
    char buf[8192];
    bool whole = false;
    while (text.size() <= SELECTION_MAX_BYTES) {
        const ssize_t n = ::pread(fd.get(), buf, sizeof buf, static_cast<off_t>(text.size()));
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0) whole = true;
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::unlink((renamed ? copy : file).c_str());
    // A file past the limit is no selection of ours: none of it is used.
    if (!whole || text.size() > SELECTION_MAX_BYTES) return {};
    return text;
}

}  // namespace

// Names are kept byte for byte: every byte outside printable ASCII, and the
// escape sign itself, is written as %XX, so no name holds a line end.
constexpr std::string_view kPlainNameBytes = " !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~";

std::string selection_lines(const std::vector<fs::path>& files, std::int64_t stamp_ms) {
    std::string out;
    for (const auto& f : files) out += fmt::format("{}\t{}\n", stamp_ms, percent_encode(f.native(), kPlainNameBytes));
    return out;
}

std::vector<fs::path> selection_list(std::string_view text, std::int64_t oldest_ms, std::int64_t newest_ms) {
    std::vector<fs::path> list;
    // Paths already listed, keyed by their components, so that each line
    // costs one look-up however long the selection.
    std::unordered_set<std::string> seen;
    for (std::string_view line : split_at(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::int64_t stamp = 0;
        auto [end, err] = std::from_chars(line.data(), line.data() + tab, stamp);
        if (err != std::errc() || end != line.data() + tab || stamp < oldest_ms || stamp > newest_ms) continue;
        auto name = percent_decode(line.substr(tab + 1));
        // A NUL byte can name no file.
        if (!name || name->empty() || name->find('\0') != std::string::npos) continue;
        fs::path p{std::move(*name)};
        std::string key;
        for (const auto& part : p) key.append(part.native()).push_back('\0');
        if (seen.insert(std::move(key)).second) list.push_back(std::move(p));
    }
    return list;
}

std::optional<std::vector<fs::path>> gather_selection(const std::vector<fs::path>& own) {
    auto folder = state_folder_or_none();
    if (!folder) return own;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    const fs::path file = *folder / std::string(SELECTION_FILE);
    const std::int64_t stamp = now_ms();
    auto written_to = append_lines(file, selection_lines(own, stamp));
    if (!written_to) return own;

    auto lock = take_instance_lock(SELECTION_LOCK);
    // Another process gathers. Our lines are shown by whoever takes over the
    // file they went into; a gatherer that has taken its file already will
    // not see them, so we wait for the lock and show them ourselves.
    while (lock.busy()) {
        if (id_of_path(file) != written_to) return std::nullopt;
        std::this_thread::sleep_for(kStep);
        lock = take_instance_lock(SELECTION_LOCK);
    }
    if (!lock.acquired()) return own;
    if (id_of_path(file) != written_to) {
        // Taken over between our last look and the lock: shown already.
        return std::nullopt;
    }
    wait_for_stragglers(file);
    const std::string text = take_over(*folder, file);
    auto list = selection_list(text, stamp - SELECTION_STALE.count(), now_ms());
    lock.release();
    if (list.empty()) return own;
    return list;
}

}  // namespace zk
