#include "setup/removal/removal.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/desktop_entry/desktop_entry.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

bool is_own_program_name(const std::string& name, bool keep_cli) {
    for (auto program : LINKED_PROGRAMS) {
        if (keep_cli && program == "zentaruko-cli") continue;
        if (name == program || name == std::string(program) + ".old") return true;
    }
    return false;
}

// Whether any of `pids` is still one of our running programs.
std::vector<std::uint32_t> still_running(const fs::path& folder, const std::vector<std::uint32_t>& pids) {
    std::vector<std::uint32_t> left;
    for (const auto& e : own_program_processes(folder))
        if (std::find(pids.begin(), pids.end(), e.pid) != pids.end()) left.push_back(e.pid);
    return left;
}

template <class Done>
void wait_until(std::chrono::milliseconds limit, std::chrono::milliseconds poll, Done done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(poll);
}

void remove_file(const std::optional<fs::path>& path) {
    if (path) (void)::unlink(path->c_str());
}

// The folders from FILE's own up to `levels` above it, each while it is
// empty: the ones an install made for that file alone.
void remove_empty_folders_of(const std::optional<fs::path>& file, int levels) {
    if (!file) return;
    fs::path folder = file->parent_path();
    for (int i = 0; i < levels && folder.has_relative_path(); ++i, folder = folder.parent_path())
        if (::rmdir(folder.c_str()) != 0) return;
}

}  // namespace

std::vector<fs::path> installed_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (auto name : CARRIED_FILES) {
        const fs::path target = folder / std::string(name);
        files.push_back(target);
        files.push_back(fs::path(target).replace_extension("part"));
        files.push_back(fs::path(target).replace_extension("old"));
    }
    files.push_back(folder / std::string(NOTICES_FILE));
    return files;
}

std::vector<ProcessEntry> own_program_processes(const fs::path& folder, bool keep_cli) {
    const fs::path root = canonical_or_same(folder);
    auto found = find_program_processes(folder);
    // Only our own program files directly in the folder: the folder may be
    // shared (~/.local, say), and another program there is not ours to end.
    std::erase_if(found, [&](const ProcessEntry& e) {
        return e.program.parent_path() != root || !is_own_program_name(e.program.filename().string(), keep_cli);
    });
    return found;
}

void close_running_app(const fs::path& folder, bool keep_cli, const CloseTiming& timing) {
    if (folder.empty()) return;
    auto heard = send_quit_event();
    if (heard && *heard)
        wait_until(timing.quit_wait, timing.poll, [&] { return own_program_processes(folder, keep_cli).empty(); });

    std::vector<std::uint32_t> pids;
    for (const auto& e : own_program_processes(folder, keep_cli)) {
        if (::kill(static_cast<pid_t>(e.pid), SIGTERM) == 0) pids.push_back(e.pid);
    }
    if (!pids.empty()) {
        wait_until(timing.term_wait, timing.poll, [&] { return still_running(folder, pids).empty(); });
        for (auto pid : still_running(folder, pids)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    std::this_thread::sleep_for(timing.settle);
}

std::optional<fs::path> desktop_shortcut_path() {
    if (auto d = desktop_folder()) return *d / "zentaruko.desktop";
    return std::nullopt;
}

void remove_desktop_integration(const fs::path& folder) {
    const fs::path program = installed_program(folder);
    (void)set_autostart(false, program);
    (void)register_file_manager_entry(false, program);
    (void)remove_user_bin_links(folder, LINKED_PROGRAMS);
    remove_file(menu_entry_path());
    remove_file(desktop_shortcut_path());
    const auto icon = logo_icon_path();
    remove_file(icon);
    remove_empty_folders_of(icon, 3);  // apps, 256x256, hicolor
}

void delete_installed_files(const fs::path& folder) {
    if (folder.empty()) return;
    for (const auto& file : installed_files(folder)) (void)::unlink(file.c_str());
    (void)::rmdir(folder.c_str());
}

void remove_installation(const fs::path& folder, const std::function<void(const fs::path& program)>& remove_from_ai_apps,
                         const CloseTiming& timing) {
    close_running_app(folder, false, timing);
    if (remove_from_ai_apps) remove_from_ai_apps(installed_program(folder));
    remove_desktop_integration(folder);
    (void)remove_installation_record();
    remove_empty_folders_of(installation_record_path(), 1);
    delete_installed_files(folder);
}

}  // namespace zk
