// The installer: its download into a private folder, its check and its start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "desktop/updater/updater.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/idle/idle.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = "update-";
constexpr std::size_t MKDTEMP_SUFFIX = 6;

// $XDG_CACHE_HOME/zentaruko (~/.cache/zentaruko): the user's own, unlike
// the shared temporary folder.
std::optional<fs::path> download_parent() {
    if (auto cache = env_path("XDG_CACHE_HOME"); cache && cache->is_absolute()) return *cache / "zentaruko";
    if (auto home = env_path("HOME"); home && home->is_absolute()) return *home / ".cache" / "zentaruko";
    return std::nullopt;
}

// Folders of earlier downloads: named as we name them and owned by us.
void remove_download_folders() {
    auto parent = download_parent();
    if (!parent) return;
    std::error_code ec;
    for (fs::directory_iterator it(*parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(DOWNLOAD_FOLDER_PREFIX) || name.size() != DOWNLOAD_FOLDER_PREFIX.size() + MKDTEMP_SUFFIX)
            continue;
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

std::unexpected<DownloadError> failure(DownloadFailure kind, std::string cause) {
    return std::unexpected(DownloadError{kind, std::move(cause)});
}

std::unexpected<DownloadError> not_stored(std::string_view what, const IoError& error) {
    return failure(DownloadFailure::Unreachable, fmt::format("{}: {}", what, error.message()));
}

IoResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The installer written into a fresh folder of mode 0700 (mkdtemp creates it
// exclusively) and kept open read-only: the descriptor, never the path, is
// what is hashed and later started. The writing descriptor is closed first,
// as a file still open for writing cannot be run.
std::expected<DownloadedUpdate, DownloadError> store_installer(const std::string& bytes, std::string_view name,
                                                               const std::string& sha256) {
    auto parent = download_parent();
    if (!parent) return failure(DownloadFailure::Unreachable, "there is no cache folder (HOME is not set)");
    std::error_code ec;
    fs::create_directories(*parent, ec);
    if (ec) return not_stored(fmt::format("cannot create {}", parent->string()), IoError::from_code(ec));
    std::string pattern = (*parent / fmt::format("{}XXXXXX", DOWNLOAD_FOLDER_PREFIX)).native();
    if (::mkdtemp(pattern.data()) == nullptr)
        return not_stored(fmt::format("cannot create a folder in {}", parent->string()), IoError::from_errno(errno));
    const fs::path folder(std::move(pattern));
    const fs::path path = folder / std::string(name);
    auto fail = [&](std::unexpected<DownloadError> error) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return error;
    };
    UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!writer.valid()) return fail(not_stored(fmt::format("cannot create {}", path.string()), IoError::from_errno(errno)));
    if (auto written = write_all(writer.get(), bytes); !written)
        return fail(not_stored(fmt::format("cannot write {}", path.string()), written.error()));
    const std::string same_file = fmt::format("/proc/self/fd/{}", writer.get());
    auto reader = std::make_shared<UniqueFd>(::open(same_file.c_str(), O_RDONLY | O_CLOEXEC));
    const int open_error = errno;
    writer.reset();
    if (!reader->valid())
        return fail(not_stored(fmt::format("cannot read {} back", path.string()), IoError::from_errno(open_error)));
    auto written = sha256_hex_of_fd(reader->get());
    if (!written) return fail(not_stored(fmt::format("cannot read {} back", path.string()), written.error()));
    if (!ascii_iequal(*written, sha256))
        return fail(failure(DownloadFailure::BadFile, "the stored file does not match the release's digest"));
    return DownloadedUpdate{path, sha256, std::move(reader)};
}

}  // namespace

std::string_view download_error_name(DownloadFailure kind) {
    return kind == DownloadFailure::BadFile ? "BadFile" : "Unreachable";
}

std::string download_failure_line(std::string_view version, const DownloadError& error) {
    return fmt::format("update: download of {} failed: {}: {}", version, download_error_name(error.kind), error.cause);
}

std::string installer_file_name(std::string_view url) {
    const auto slash = url.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
    std::string name;
    for (char c : last)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
            name.push_back(c);
    if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) return std::string(INSTALLER_FALLBACK_NAME);
    return name;
}

std::expected<DownloadedUpdate, DownloadError> download_update(const std::map<std::string, Asset>& files,
                                                               const std::optional<fs::path>& ca_file) {
    auto asset = select_platform_asset(files);
    if (!asset)
        return failure(DownloadFailure::Unreachable,
                       fmt::format("the release has no installer for {} with an https address", PLATFORM_KEY));
    InstanceLock lock = take_instance_lock(DOWNLOAD_LOCK_NAME);
    if (!lock.acquired()) return failure(DownloadFailure::Unreachable, "another download of the update is under way");
    // A stated size is the most the download may grow to.
    const std::uint64_t cap = asset->size ? std::min(*asset->size, INSTALLER_MAX_BYTES) : INSTALLER_MAX_BYTES;
    auto bytes = fetch_https(asset->url, cap, INSTALLER_TIMEOUT_SECONDS, ca_file);
    if (!bytes) return failure(DownloadFailure::Unreachable, fmt::format("{}: {}", asset->url, bytes.error().reason));
    if (bytes->size() < INSTALLER_MIN_BYTES)
        return failure(DownloadFailure::BadFile,
                       fmt::format("the file has {} bytes, fewer than any installer", bytes->size()));
    if (!ascii_iequal(sha256_hex(*bytes), asset->sha256))
        return failure(DownloadFailure::BadFile, "the file does not match the release's digest");
    remove_download_folders();
    return store_installer(*bytes, installer_file_name(asset->url), asset->sha256);
}

void remove_update_download() {
    InstanceLock lock = take_instance_lock(DOWNLOAD_LOCK_NAME);
    if (lock.acquired()) remove_download_folders();
}

void mark_update_installing(std::string_view version) {
    append_log_line(fmt::format("update: installing {} over {}", version, RUNNING_VERSION));
    if (auto path = update_state_path(".update.installing")) {
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        (void)write_file(*path, version);
    }
}

namespace {
// Starts the installer from the descriptor kept since its download, hashed
// once more right before: what was checked is what runs, whatever the path
// names by now.
IoResult<void> start_checked_installer(const DownloadedUpdate& installer, std::vector<std::string> args) {
    if (!installer.file || !installer.file->valid()) return std::unexpected(IoError::from_errno(EBADF));
    const int fd = installer.file->get();
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::from_errno(EACCES));
    auto digest = TRY(sha256_hex_of_fd(fd));
    if (!ascii_iequal(digest, installer.sha256))
        return std::unexpected(IoError::custom(std::errc::permission_denied, "the installer changed after its check"));
    return spawn_detached_from(fd, {installer.path, std::move(args), std::nullopt, true});
}
}  // namespace

IoResult<void> run_installer(const DownloadedUpdate& installer) {
    return start_checked_installer(installer, {"/VERYSILENT", "/RESTARTAPPLICATIONS"});
}

IoResult<void> open_installer(const DownloadedUpdate& installer) { return start_checked_installer(installer, {}); }

bool running_from_installation() {
    auto installation = find_installation();
    if (!installation) return false;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    const fs::path here = fs::weakly_canonical(self.parent_path(), ec);
    if (ec) return false;
    const fs::path there = fs::weakly_canonical(installation->folder, ec);
    return !ec && here == there;
}

bool install_would_disturb() {
    if (any_instance_busy()) return true;
    auto idle = user_idle_time();
    return idle && *idle < INSTALL_AFTER_IDLE;
}

}  // namespace zk
