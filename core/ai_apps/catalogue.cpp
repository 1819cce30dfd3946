#include "core/ai_apps/catalogue.hpp"

#include <unistd.h>

#include <system_error>

#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/skills.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

constexpr std::string_view kCliName = "zentaruko-cli";

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// A program that can be started: a regular file (through links) with the
// execute right.
bool is_program(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

fs::path env_or(const char* name, const fs::path& fallback) {
    if (auto p = env_path(name)) return *p;
    return fallback;
}

OrderedJson with_members(OrderedJson entry, std::initializer_list<std::pair<const char*, OrderedJson>> members) {
    for (const auto& [k, v] : members) entry[k] = v;
    return entry;
}

AiConfigFile json_file(fs::path path, std::vector<std::string> key_path, OrderedJson entry, fs::path app_folder) {
    return {std::move(path), JsonFormat{std::move(entry), std::move(key_path)}, std::move(app_folder)};
}

// Claude's folder: a package folder when one qualifies, else the config one.
fs::path claude_folder(const AiAppDirs& dirs) {
    if (dirs.packages) {
        std::error_code ec;
        for (fs::directory_iterator it(*dirs.packages, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with("Claude_")) continue;
            fs::path candidate = it->path() / "LocalCache" / "Roaming" / "Claude";
            if (is_folder(candidate)) return candidate;
        }
    }
    return dirs.config_home / "Claude";
}

fs::path windsurf_primary(const AiAppDirs& dirs) {
    auto home_file = windsurf_config_path(dirs.home);
    if (!home_file || is_folder(dirs.app_data / "devin")) return dirs.app_data / "devin" / "mcp_config.json";
    return *home_file;
}

bool same_folder(const fs::path& a, const fs::path& b) { return a.parent_path() == b.parent_path(); }

bool is_own_file(const fs::path& file, const AiAppDirs& dirs, std::span<const KnownConfigFile> known) {
    const std::string name = file.filename().string();
    if (name == ".DS_Store") return true;
    const fs::path skill_root = claude_config_dir(dirs) / "skills";
    for (const auto& skill : SKILLS)
        if (file == skill_root / skill.name / "SKILL.md") return true;
    for (const auto& k : known) {
        if (!same_folder(file, k.path)) continue;
        const std::string kname = k.path.filename().string();
        if (name == kname && config_only_ours(file, k.key_path)) return true;
        if (name.starts_with(kname + std::string(BACKUP_INFIX))) return true;
        if (name == "." + kname + std::string(TEMP_SUFFIX)) return true;
    }
    return false;
}

}  // namespace

std::string_view ai_app_name(AiApp app) {
    switch (app) {
        case AiApp::Claude: return "Claude";
        case AiApp::ClaudeCode: return "Claude Code";
        case AiApp::Codex: return "ChatGPT \u00b7 Codex";
        case AiApp::Cursor: return "Cursor";
        case AiApp::Copilot: return "VS Code \u00b7 Copilot";
        case AiApp::Windsurf: return "Windsurf";
        case AiApp::Zed: return "Zed";
        case AiApp::GeminiCli: return "Gemini CLI";
        case AiApp::Antigravity: return "Antigravity";
        case AiApp::LmStudio: return "LM Studio";
    }
    return "";
}

std::optional<AiAppDirs> ai_app_dirs() {
    auto home = env_path("HOME");
    if (!home) return std::nullopt;
    AiAppDirs dirs;
    dirs.home = *home;
    dirs.app_data = config_home().value_or(*home / ".config");
    dirs.config_home = dirs.app_data;
    dirs.codex_home = env_or("CODEX_HOME", *home / ".codex");
    dirs.copilot_home = env_or("COPILOT_HOME", *home / ".copilot");
    dirs.claude_config_dir = env_path("CLAUDE_CONFIG_DIR");
    return dirs;
}

std::optional<McpServerSpec> find_cli_in(const std::optional<fs::path>& installed_folder,
                                         const std::optional<fs::path>& own_folder, std::string_view path_variable) {
    auto launch = [](const fs::path& program) {
        return McpServerSpec{to_valid_utf8(program.string()), {"mcp"}};
    };
    for (const auto& folder : {installed_folder, own_folder})
        if (folder && is_program(*folder / kCliName)) return launch(*folder / kCliName);
    // A relative PATH entry would register a command that depends on the
    // folder the app happens to start in.
    for (auto entry : split_at(path_variable, ':')) {
        fs::path folder(entry);
        if (entry.empty() || !folder.is_absolute()) continue;
        if (is_program(folder / kCliName)) return launch(folder / kCliName);
    }
    return std::nullopt;
}

std::optional<McpServerSpec> find_cli() {
    std::optional<fs::path> installed;
    if (auto installation = find_installation()) installed = installation->folder;
    std::optional<fs::path> own;
    if (auto program = running_program_path()) own = program->parent_path();
    const char* path = std::getenv("PATH");
    return find_cli_in(installed, own, path ? path : "");
}

fs::path claude_config_dir(const AiAppDirs& dirs) {
    return dirs.claude_config_dir ? *dirs.claude_config_dir : dirs.home / ".claude";
}

std::optional<fs::path> windsurf_config_path(const fs::path& home) {
    if (is_folder(home / ".codeium" / "windsurf")) return home / ".codeium" / "windsurf" / "mcp_config.json";
    return std::nullopt;
}

fs::path antigravity_config_path(const fs::path& home) { return home / ".gemini" / "config" / "mcp_config.json"; }

OrderedJson mcp_entry_json(const McpServerSpec& launch) {
    OrderedJson entry = OrderedJson::object();
    entry["command"] = launch.command;
    entry["args"] = launch.args;
    return entry;
}

std::optional<AiConfigFile> ai_app_config(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch) {
    const OrderedJson base = mcp_entry_json(launch);
    const std::vector<std::string> servers = {"mcpServers"};
    switch (app) {
        case AiApp::Claude: {
            fs::path folder = claude_folder(dirs);
            return json_file(folder / "claude_desktop_config.json", servers, base, folder);
        }
        case AiApp::ClaudeCode: {
            fs::path folder = dirs.claude_config_dir ? *dirs.claude_config_dir : dirs.home;
            return json_file(folder / ".claude.json", servers, with_members(base, {{"type", "stdio"}}), folder);
        }
        case AiApp::Codex: return AiConfigFile{dirs.codex_home / "config.toml", TomlFormat{}, dirs.codex_home};
        case AiApp::Cursor: return json_file(dirs.home / ".cursor" / "mcp.json", servers, base, dirs.home / ".cursor");
        case AiApp::Copilot:
            return json_file(dirs.copilot_home / "mcp-config.json", servers,
                             with_members(base, {{"type", "stdio"}, {"tools", OrderedJson::array({"*"})}}),
                             dirs.copilot_home);
        case AiApp::Windsurf: {
            fs::path file = windsurf_primary(dirs);
            return json_file(file, servers, base, file.parent_path());
        }
        // Zed keeps its settings in the lower-case folder on Linux.
        case AiApp::Zed:
            return json_file(dirs.app_data / "zed" / "settings.json", {"context_servers"},
                             with_members(base, {{"source", "custom"}}), dirs.app_data / "zed");
        case AiApp::GeminiCli:
            return json_file(dirs.home / ".gemini" / "settings.json", servers, base, dirs.home / ".gemini");
        case AiApp::Antigravity:
            return json_file(antigravity_config_path(dirs.home), servers, base, dirs.home / ".gemini");
        case AiApp::LmStudio: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<AiConfigFile> ai_app_extra_configs(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch) {
    std::optional<AiConfigFile> extra;
    const OrderedJson base = mcp_entry_json(launch);
    if (app == AiApp::Copilot) {
        fs::path folder = dirs.config_home / "Code" / "User";
        if (is_folder(folder))
            extra = json_file(folder / "mcp.json", {"servers"}, with_members(base, {{"type", "stdio"}}), folder);
    } else if (app == AiApp::Windsurf) {
        if (auto file = windsurf_config_path(dirs.home)) extra = json_file(*file, {"mcpServers"}, base, file->parent_path());
    } else if (app == AiApp::Antigravity) {
        fs::path folder = dirs.home / ".gemini" / "antigravity";
        if (is_folder(folder)) extra = json_file(folder / "mcp_config.json", {"mcpServers"}, base, folder);
    }
    if (!extra) return {};
    auto primary = ai_app_config(app, dirs, launch);
    if (primary && primary->path == extra->path) return {};
    return {std::move(*extra)};
}

std::vector<KnownConfigFile> known_config_files(const AiAppDirs& dirs) {
    // The paths and key paths do not depend on the command.
    const McpServerSpec launch{"", {"mcp"}};
    std::vector<KnownConfigFile> out;
    auto add = [&](const AiConfigFile& f) {
        if (const auto* json = std::get_if<JsonFormat>(&f.format)) out.push_back({f.path, json->key_path});
        else out.push_back({f.path, std::nullopt});
    };
    for (AiApp app : ALL_AI_APPS) {
        if (auto primary = ai_app_config(app, dirs, launch)) add(*primary);
        for (const auto& extra : ai_app_extra_configs(app, dirs, launch)) add(extra);
    }
    return out;
}

bool config_only_ours(const fs::path& path, const std::optional<std::vector<std::string>>& key_path) {
    auto text = read_config_text(path);
    if (!text) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    if (!key_path) {
        auto rest = toml_remove_entry(*text, std::nullopt);
        return rest && is_blank_text(*rest);
    }
    return json_holds_only_entry(*text, *key_path);
}

bool entry_command_matches(const fs::path& path, std::span<const std::string> key_path, std::string_view command) {
    auto text = read_config_text(path);
    if (!text) return false;
    auto doc = read_json_config(*text);
    if (!doc) return false;
    const OrderedJson* at = &*doc;
    for (const auto& key : key_path) {
        if (!at->is_object() || !at->contains(key)) return false;
        at = &(*at)[key];
    }
    if (!at->is_object() || !at->contains(SERVER_NAME)) return false;
    const OrderedJson& entry = (*at)[std::string(SERVER_NAME)];
    if (!entry.is_object() || !entry.contains("command")) return false;
    const OrderedJson& c = entry["command"];
    return c.is_string() && c.get_ref<const std::string&>() == command;
}

bool scan_app_folder(const fs::path& folder, const AiAppDirs& dirs, std::span<const KnownConfigFile> known) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::path p = it->path();
        std::error_code sec;
        if (it->is_directory(sec) && !it->is_symlink(sec)) {
            if (scan_app_folder(p, dirs, known)) return true;
            continue;
        }
        if (!is_own_file(p, dirs, known)) return true;
    }
    return false;
}

bool ai_app_present(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch) {
    const auto known = known_config_files(dirs);
    auto holds = [&](const fs::path& folder) { return scan_app_folder(folder, dirs, known); };
    switch (app) {
        case AiApp::Claude:
        case AiApp::Codex:
        case AiApp::Cursor:
        case AiApp::Zed:
        case AiApp::GeminiCli: {
            auto primary = ai_app_config(app, dirs, launch);
            return primary && holds(primary->path.parent_path());
        }
        case AiApp::ClaudeCode: {
            auto primary = ai_app_config(app, dirs, launch);
            std::error_code ec;
            if (primary && fs::is_regular_file(primary->path, ec) && !config_only_ours(primary->path, std::vector<std::string>{"mcpServers"}))
                return true;
            return holds(claude_config_dir(dirs));
        }
        case AiApp::Copilot: return holds(dirs.config_home / "Code" / "User") || holds(dirs.copilot_home);
        case AiApp::Windsurf: return holds(dirs.home / ".codeium" / "windsurf") || holds(dirs.app_data / "devin");
        case AiApp::Antigravity:
            return holds(dirs.home / ".gemini" / "antigravity") || holds(antigravity_config_path(dirs.home).parent_path());
        case AiApp::LmStudio: return false;
    }
    return false;
}

bool ai_app_has_entry(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch) {
    auto primary = ai_app_config(app, dirs, launch);
    if (!primary) return false;
    if (std::holds_alternative<TomlFormat>(primary->format)) {
        auto text = read_config_text(primary->path);
        return text && toml_entry_command_matches(*text, launch.command);
    }
    if (entry_command_matches(primary->path, std::get<JsonFormat>(primary->format).key_path, launch.command)) return true;
    for (const auto& extra : ai_app_extra_configs(app, dirs, launch))
        if (entry_command_matches(extra.path, std::get<JsonFormat>(extra.format).key_path, launch.command)) return true;
    return false;
}

}  // namespace zk
