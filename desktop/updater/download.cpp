// The installer: its download into a private folder, its check and its start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "desktop/updater/updater.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/idle/idle.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = "zentaruko-update-";
constexpr std::size_t MKDTEMP_SUFFIX = 6;

// Folders of earlier downloads: named as we name them and owned by us, so
// nothing another user put in the temporary folder is touched.
void remove_download_folders() {
    std::error_code ec;
    for (fs::directory_iterator it(system_temp_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(DOWNLOAD_FOLDER_PREFIX) || name.size() != DOWNLOAD_FOLDER_PREFIX.size() + MKDTEMP_SUFFIX)
            continue;
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

IoResult<fs::path> store_installer(const std::string& bytes, std::string_view name) {
    auto folder = TRY(create_private_temp_dir("update"));
    auto work = TRY(create_work_file(folder, "part"));
    const fs::path final_path = folder / std::string(name);
    auto stored = write_file(work, bytes);
    if (stored && ::chmod(work.c_str(), 0700) != 0) stored = std::unexpected(IoError::from_errno(errno));
    if (stored) stored = rename_with_retry(work, final_path);
    if (!stored) {
        std::error_code ec;
        fs::remove(work, ec);
        return std::unexpected(stored.error());
    }
    return final_path;
}

}  // namespace

std::string_view download_error_name(DownloadError error) {
    return error == DownloadError::BadFile ? "BadFile" : "Unreachable";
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
    if (!asset) return std::unexpected(DownloadError::Unreachable);
    InstanceLock lock = take_instance_lock(DOWNLOAD_LOCK_NAME);
    if (!lock.acquired()) return std::unexpected(DownloadError::Unreachable);
    // A stated size is the most the download may grow to.
    const std::uint64_t cap = asset->size ? std::min(*asset->size, INSTALLER_MAX_BYTES) : INSTALLER_MAX_BYTES;
    auto bytes = fetch_https(asset->url, cap, INSTALLER_TIMEOUT_SECONDS, ca_file);
    if (!bytes) return std::unexpected(DownloadError::Unreachable);
    if (bytes->size() < INSTALLER_MIN_BYTES || !ascii_iequal(sha256_hex(*bytes), asset->sha256))
        return std::unexpected(DownloadError::BadFile);
    remove_download_folders();
    auto path = store_installer(*bytes, installer_file_name(asset->url));
    if (!path) return std::unexpected(DownloadError::Unreachable);
    return DownloadedUpdate{std::move(*path), asset->sha256};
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
// Starts the installer from the very descriptor whose content is hashed:
// what was checked is what runs.
IoResult<void> start_checked_installer(const DownloadedUpdate& installer, std::vector<std::string> args) {
    UniqueFd fd(::open(installer.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::from_errno(EACCES));
    auto digest = TRY(sha256_hex_of_fd(fd.get()));
    if (!ascii_iequal(digest, installer.sha256))
        return std::unexpected(IoError::custom(std::errc::permission_denied, "the installer changed after its check"));
    return spawn_detached_from(fd.get(), {installer.path, std::move(args), std::nullopt, true});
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
