#include "desktop/uninstall/uninstall.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "desktop/ai_apps/ai_apps.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/log.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zk {
namespace {

constexpr std::string_view kScript =
    "PATH=/usr/bin:/bin; sleep 2; "
    "rm -f -- \"$ZK_DIR/zentaruko\" \"$ZK_DIR/zentaruko.old\" \"$ZK_DIR/zentaruko.part\" "
    "\"$ZK_DIR/zentaruko-cli\" \"$ZK_DIR/zentaruko-cli.old\" \"$ZK_DIR/zentaruko-cli.part\" "
    "\"$ZK_DIR/zentaruko-cli-work.so\" \"$ZK_DIR/zentaruko-office-worker.so\" \"$ZK_DIR/zentaruko-exr.so\" "
    "\"$ZK_DIR/tools/ffmpeg\" \"$ZK_DIR/tools/ffmpeg.old\" \"$ZK_DIR/tools/ffmpeg.part\" "
    "\"$ZK_DIR/tools/ffmpeg.build\" \"$ZK_DIR/tools/ffmpeg-LICENSE.txt\" \"$ZK_DIR/tools/ffmpeg-SOURCES.txt\" "
    "\"$ZK_DIR/THIRD-PARTY-NOTICES.txt\" >/dev/null 2>&1; "
    "rmdir -- \"$ZK_DIR/tools\" >/dev/null 2>&1; rmdir -- \"$ZK_DIR\" >/dev/null 2>&1";

fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    return ec ? p : c;
}

void wait_for_exit(const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    while (!own_program_processes(folder).empty()) {
        if (std::chrono::steady_clock::now() - start >= 4s) return;
        std::this_thread::sleep_for(150ms);
    }
}

}  // namespace

std::string_view delayed_delete_script() { return kScript; }

std::vector<fs::path> installed_programs(const fs::path& folder) {
    return {installed_program(folder), folder / "zentaruko-cli", folder / "tools" / "ffmpeg"};
}

std::vector<ProcessEntry> own_program_processes(const fs::path& folder) {
    std::vector<fs::path> ours;
    for (const auto& p : installed_programs(folder)) ours.push_back(canonical_or_same(p));
    auto found = find_program_processes(folder);
    std::erase_if(found, [&](const ProcessEntry& e) {
        return std::find(ours.begin(), ours.end(), canonical_or_same(e.program)) == ours.end();
    });
    return found;
}

std::vector<fs::path> shortcut_paths() {
    std::vector<fs::path> out;
    if (auto data = data_home()) out.push_back(*data / "applications" / "zentaruko.desktop");
    if (auto home = env_path("HOME"); home && home->is_absolute()) out.push_back(*home / "Desktop" / "zentaruko.desktop");
    return out;
}

int run_uninstall() {
    auto installation = find_installation();
    if (!installation) {
        std::fputs("zentaruko: no installation found\n", stderr);
        return 1;
    }
    const fs::path folder = installation->folder;

    (void)set_quit_event();
    wait_for_exit(folder);
    for (const auto& e : own_program_processes(folder)) ::kill(static_cast<pid_t>(e.pid), SIGKILL);
    std::this_thread::sleep_for(300ms);

    if (auto removed = ai_apps_command("remove"); !removed) append_log_line(fmt::format("uninstall: ai apps: {}", removed.error()));
    const fs::path program = installed_program(folder);
    (void)set_autostart(false, program);
    (void)register_file_manager_entry(false, program);
    (void)remove_user_bin_links(folder);
    for (const auto& shortcut : shortcut_paths()) {
        std::error_code ec;
        fs::remove(shortcut, ec);
    }
    (void)remove_installation_record();

    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // env -i: the shell gets the folder in its environment and nothing else.
    auto started = spawn_detached({"/usr/bin/env",
                                   {"-i", "ZK_DIR=" + folder.string(), "/bin/sh", "-c", std::string(kScript)},
                                   temp,
                                   true});
    if (!started) {
        append_log_line(fmt::format("uninstall: {}", started.error().message()));
        return 1;
    }
    return 0;
}

}  // namespace zk
