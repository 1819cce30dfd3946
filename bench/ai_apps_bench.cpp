// Connects all ten AI apps in a private home (every app present, with the
// extra files of VS Code, Windsurf and Antigravity), then connects them
// again: the time per app of each run, and the bytes the second run writes
// (from /proc/self/io), which should be none.
//   zk_ai_apps_bench [ROUNDS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/ai_apps/config_edit.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

std::uint64_t written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::string pattern = (fs::temp_directory_path() / "zk-ai-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern, home = root / "home";
    ::setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "CODEX_HOME", "COPILOT_HOME", "CLAUDE_CONFIG_DIR"}) ::unsetenv(v);
    put(root / "bin" / "zentaruko-cli", "#!/bin/sh\n");
    fs::permissions(root / "bin" / "zentaruko-cli", fs::perms(0755));
    // Each app's folder with a file of its own, and settings holding other servers.
    const std::string others = R"({"theme": "dark", "mcpServers": {"other": {"command": "o", "env": {"K": "v"}}}})";
    for (const char* f : {".config/Claude/x", ".claude/x", ".codex/x", ".cursor/x", ".copilot/x", ".config/Code/User/x",
                          ".codeium/windsurf/x", ".config/devin/x", ".config/zed/x", ".gemini/x", ".gemini/antigravity/x",
                          ".gemini/config/x"})
        put(home / f, "x");
    put(home / ".claude.json", R"({"numStartups": 3})");
    put(home / ".cursor/mcp.json", others);
    put(home / ".codex/config.toml", "# mine\nmodel = \"m\"\n\n[mcp_servers.other]\ncommand = \"o\"\n\n[tui]\nx = 1\n");
    put(home / ".config/zed/settings.json", R"({"theme": "One", "context_servers": {}})");

    auto dirs = ai_app_dirs();
    auto launch = find_cli_in(std::nullopt, std::nullopt, (root / "bin").string());
    if (!dirs || !launch) return 1;
    std::printf("%d rounds; median ms per app\n%-22s %10s %10s %14s\n", rounds, "app", "first", "second", "second bytes");
    double total_first = 0, total_second = 0;
    std::uint64_t total_bytes = 0;
    for (AiApp app : ALL_AI_APPS) {
        if (app == AiApp::LmStudio) continue;
        std::vector<double> first, second;
        std::uint64_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            // Back to the state before the first connect.
            (void)disconnect_ai_app(app, *dirs, *launch);
            auto t = std::chrono::steady_clock::now();
            auto one = connect_ai_app(app, *dirs, *launch);
            first.push_back(ms_since(t));
            if (connect_failed(one)) {
                std::fprintf(stderr, "%s: %s\n", std::string(ai_app_name(app)).c_str(), std::get<ConnectFailed>(one).message.c_str());
                return 1;
            }
            const auto before = written_bytes();
            t = std::chrono::steady_clock::now();
            auto two = connect_ai_app(app, *dirs, *launch);
            second.push_back(ms_since(t));
            bytes = std::max(bytes, written_bytes() - before);
            if (!std::holds_alternative<ConnectUnchanged>(two)) std::fprintf(stderr, "second run not unchanged\n");
        }
        std::sort(first.begin(), first.end());
        std::sort(second.begin(), second.end());
        const double f = first[first.size() / 2], s = second[second.size() / 2];
        total_first += f;
        total_second += s;
        total_bytes += bytes;
        // fmt pads by characters, so the names with a middle dot line up.
        fmt::print("{:<22} {:10.2f} {:10.2f} {:14}\n", ai_app_name(app), f, s, bytes);
        std::fflush(stdout);
    }
    std::printf("%-22s %10.2f %10.2f %14llu\n", "all nine", total_first, total_second,
                static_cast<unsigned long long>(total_bytes));
    std::printf("goal: at most 50 ms per app; 0 bytes written by the second run\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
