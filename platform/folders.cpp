#include "platform/folders.hpp"
#include "platform/try.hpp"

#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace zk {

namespace fs = std::filesystem;

std::optional<fs::path> running_program_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // The name the program was started by keeps a link folder (say
    // ~/.local/bin) that the canonical path loses.
    if (const auto* execfn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); execfn && *execfn) {
        const fs::path started = fs::absolute(fs::path(execfn), ec).lexically_normal();
        if (!ec && fs::equivalent(started, exe, ec) && !ec) return started;
    }
    return exe;
}

namespace {

constexpr const char* APP_FOLDER = "zentaruko";

// An XDG folder from its variable, else HOME joined with the fallback.
// Relative values are ignored, as the XDG rules ask.
std::optional<fs::path> xdg_home(const char* var, const char* fallback) {
    if (auto p = env_path(var); p && p->is_absolute()) return *p / APP_FOLDER;
    if (auto home = env_path("HOME"); home && home->is_absolute()) return *home / fallback / APP_FOLDER;
    return std::nullopt;
}

fs::path temp_fallback() {
    fs::path base = "/tmp";
    if (auto t = env_path("TMPDIR"); t && t->is_absolute()) base = *t;
    return base / ("zentaruko-" + std::to_string(::geteuid()));
}

IoResult<void> check_private_folder(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR));
    if (st.st_uid != ::geteuid())
        return std::unexpected(IoError::custom(std::errc::permission_denied,
                                               "temporary state folder " + dir.string() +
                                                   " belongs to another user"));
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return {};
}

}  // namespace

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return fs::path(v);
}

bool settle_home_variable() {
    if (auto home = env_path("HOME"); home && home->is_absolute()) return true;
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return false;
    return ::setenv("HOME", pw->pw_dir, 1) == 0;
}

std::optional<fs::path> state_folder_or_none() { return xdg_home("XDG_STATE_HOME", ".local/state"); }

fs::path state_folder() {
    if (auto p = state_folder_or_none()) return *p;
    return temp_fallback();
}

std::optional<fs::path> config_folder() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> settings_path() {
    if (auto c = config_folder()) return *c / "settings.toml";
    return std::nullopt;
}

IoResult<fs::path> prepare_state_folder() {
    if (auto p = state_folder_or_none()) {
        std::error_code ec;
        fs::create_directories(*p, ec);
        if (ec) return std::unexpected(IoError::from_code(ec));
        return *p;
    }
    fs::path dir = temp_fallback();
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    TRY(check_private_folder(dir));
    return dir;
}

}  // namespace zk
