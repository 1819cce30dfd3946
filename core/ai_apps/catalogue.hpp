#pragma once
// The ten AI apps, the folders they live in and where each keeps its MCP
// server list. Everything here only reads the file system and the
// environment, and never fails: what cannot be read counts as absent.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zk {

using OrderedJson = nlohmann::ordered_json;

// The key of our entry in every configuration file; the tool server
// announces the same name.
inline constexpr std::string_view SERVER_NAME = "zentaruko";

enum class AiApp { Claude, ClaudeCode, Codex, Cursor, Copilot, Windsurf, Zed, GeminiCli, Antigravity, LmStudio };

inline constexpr std::array<AiApp, 10> ALL_AI_APPS = {
    AiApp::Claude,   AiApp::ClaudeCode, AiApp::Codex,     AiApp::Cursor,      AiApp::Copilot,
    AiApp::Windsurf, AiApp::Zed,        AiApp::GeminiCli, AiApp::Antigravity, AiApp::LmStudio};

std::string_view ai_app_name(AiApp app);

struct AiAppDirs {
    std::filesystem::path home;         // HOME
    std::filesystem::path app_data;     // XDG_CONFIG_HOME, else HOME/.config
    std::filesystem::path config_home;  // the same folder as app_data
    std::filesystem::path codex_home;   // CODEX_HOME, else HOME/.codex
    std::filesystem::path copilot_home; // COPILOT_HOME, else HOME/.copilot
    std::optional<std::filesystem::path> claude_config_dir;  // CLAUDE_CONFIG_DIR
    // Claude's package folders; Linux has none, so this stays unset there.
    std::optional<std::filesystem::path> packages;
};

struct McpServerSpec {
    std::string command;  // the full path of zentaruko-cli
    std::vector<std::string> args;
};

struct JsonFormat {
    OrderedJson entry;
    std::vector<std::string> key_path;
};
struct TomlFormat {};

struct AiConfigFile {
    std::filesystem::path path;
    std::variant<JsonFormat, TomlFormat> format;
    // The app's own folder: tidying up after a removal never climbs above it.
    std::filesystem::path app_folder;
};

// A known file with its key path (none for TOML), as the presence scan
// needs it.
struct KnownConfigFile {
    std::filesystem::path path;
    std::optional<std::vector<std::string>> key_path;
};

// None when HOME is unset or empty.
std::optional<AiAppDirs> ai_app_dirs();
// zentaruko-cli in the installed folder, then beside this program, then in
// the absolute folders of PATH.
std::optional<McpServerSpec> find_cli();
// The same search over given places, so tests need no installation.
std::optional<McpServerSpec> find_cli_in(const std::optional<std::filesystem::path>& installed_folder,
                                         const std::optional<std::filesystem::path>& own_folder,
                                         std::string_view path_variable);

std::filesystem::path claude_config_dir(const AiAppDirs& dirs);
std::optional<std::filesystem::path> windsurf_config_path(const std::filesystem::path& home);
std::filesystem::path antigravity_config_path(const std::filesystem::path& home);

OrderedJson mcp_entry_json(const McpServerSpec& launch);

std::optional<AiConfigFile> ai_app_config(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch);
std::vector<AiConfigFile> ai_app_extra_configs(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch);
std::vector<KnownConfigFile> known_config_files(const AiAppDirs& dirs);

bool ai_app_present(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch);
bool ai_app_has_entry(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch);

bool scan_app_folder(const std::filesystem::path& folder, const AiAppDirs& dirs, std::span<const KnownConfigFile> known);
bool config_only_ours(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& key_path);
bool entry_command_matches(const std::filesystem::path& path, std::span<const std::string> key_path,
                           std::string_view command);

}  // namespace zk
