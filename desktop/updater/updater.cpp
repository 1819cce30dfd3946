// The updater thread: its start, its passes and its balloons.
#include "desktop/updater/updater.hpp"

#include <fmt/format.h>

#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/notice/notice.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"
#include "ui/texts/tool_texts.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_state_text(std::string_view name) {
    auto path = update_state_path(name);
    if (!path) return std::nullopt;
    auto text = read_state_file(*path, 4096);
    if (!text) return std::nullopt;
    return std::move(*text);
}

fs::path program_of(const UpdaterWorld& world) {
    if (world.program) return *world.program;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// Tries the release once per process; a failure is announced instead.
std::chrono::seconds install(const UpdaterWorld& world, UpdaterMemory& memory, const Settings& settings,
                             const UpdateOrigin& origin, const Release& release) {
    memory.attempted = release.version;
    auto downloaded = download_update(release.files, origin.ca_file);
    if (!downloaded) {
        append_log_line(download_failure_line(release.version, downloaded.error()));
        announce_update(world, settings.language, release.version);
        return UPDATER_PAUSE;
    }
    mark_update_installing(release.version);
    if (auto started = run_installer(*downloaded); !started) {
        append_log_line(fmt::format("update: {}", started.error().message()));
        announce_update(world, settings.language, release.version);
    }
    return UPDATER_PAUSE;
}

}  // namespace

void updater_start(const UpdaterWorld& world) {
    remove_update_download();
    auto installing = read_state_text(".update.installing");
    if (!installing) return;
    if (auto path = update_state_path(".update.installing")) {
        std::error_code ec;
        fs::remove(*path, ec);
    }
    const std::string version(trim_unicode_space(*installing));
    if (version != RUNNING_VERSION) return;
    const std::string text = update_notice_texts(world.settings().language, version).updated;
    world.start_thread([text] { (void)show_balloon(text, false); });
}

void announce_update(const UpdaterWorld& world, LanguageSetting language, std::string_view version) {
    auto seen = update_state_path(".update.seen");
    if (!seen) return;
    if (auto text = read_state_text(".update.seen"); text && trim_unicode_space(*text) == version) return;
    std::error_code ec;
    fs::create_directories(seen->parent_path(), ec);
    if (!write_file(*seen, version)) return;
    const std::string text = update_notice_texts(language, version).available;
    const fs::path program = program_of(world);
    world.start_thread([text, program] {
        if (!show_balloon(text, true) || program.empty()) return;
        // The settings window's Updates section installs the release.
        (void)shell_execute_as_user(program, {"settings"}, std::nullopt);
    });
}

std::chrono::seconds updater_pass(const UpdaterWorld& world, UpdaterMemory& memory) {
    const Settings settings = world.settings();
    if (!settings.check_updates) return UPDATER_PAUSE;
    const UpdateOrigin origin = world.origin();
    if (const SystemTime now = world.now(); update_check_due(now)) (void)check_for_update(origin, now);
    auto release = cached_update(origin.key);
    if (!release) return UPDATER_PAUSE;
    if (!settings.auto_install_updates) {
        announce_update(world, settings.language, release->version);
        return UPDATER_PAUSE;
    }
    const bool not_tried = memory.attempted != release->version;
    if (not_tried && world.installed()) {
        if (world.busy()) return UPDATER_BUSY_PAUSE;
        return install(world, memory, settings, origin, *release);
    }
    announce_update(world, settings.language, release->version);
    return UPDATER_PAUSE;
}

void updater_thread() {
    const UpdaterWorld world;
    UpdaterMemory memory;
    updater_start(world);
    for (;;) std::this_thread::sleep_for(updater_pass(world, memory));
}

}  // namespace zk
