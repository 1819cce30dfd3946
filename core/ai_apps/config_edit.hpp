#pragma once
// Adding our server entry to an AI app's configuration files and taking it
// out again. The files belong to other programs: each write keeps the rest
// of the file, keeps a backup of a non-empty file, goes through a temporary
// file renamed over the target, and a JSON file with comments is never
// rewritten.
#include <filesystem>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ai_apps/catalogue.hpp"
#include "platform/replace.hpp"

namespace zk {

struct ConnectWritten {
    std::filesystem::path path;
    std::optional<std::filesystem::path> backup;
};
struct ConnectUnchanged {};
struct ConnectHasComments {
    std::filesystem::path path;
};
struct ConnectFailed {
    std::string message;
};
using ConnectOutcome = std::variant<ConnectWritten, ConnectUnchanged, ConnectHasComments, ConnectFailed>;

inline bool connect_failed(const ConnectOutcome& o) { return std::holds_alternative<ConnectFailed>(o); }

// NAME.zentaruko-backup-SECONDS and .NAME.zentaruko-new, beside the file.
std::filesystem::path backup_path_for(const std::filesystem::path& file, std::uint64_t unix_seconds);
std::filesystem::path temp_path_for(const std::filesystem::path& file);
inline constexpr std::string_view BACKUP_INFIX = ".zentaruko-backup-";
inline constexpr std::string_view TEMP_SUFFIX = ".zentaruko-new";

// What a file held when it was read, to tell whether another program wrote
// it before our rename.
using ReadSnapshot = FileSnapshot;

// `read_length` is the length of the text read before (0 for a missing or
// empty file: no backup then). The file is replaced by the rule of
// platform/replace.hpp (0600 for a new file): a file that no longer holds
// `before` when the rename is due is left alone, with the error "changed
// meanwhile" for the caller to read and merge again.
ConnectOutcome write_config_file(const std::filesystem::path& path, std::size_t read_length, std::string_view text,
                                 const std::optional<ReadSnapshot>& before = std::nullopt);

ConnectOutcome update_json_config(const std::filesystem::path& path, std::span<const std::string> key_path,
                                  const OrderedJson& entry);
ConnectOutcome update_toml_config(const std::filesystem::path& path, const McpServerSpec& launch);

ConnectOutcome connect_ai_app(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch);
// The files changed or deleted, in order, or one message.
std::expected<std::vector<std::filesystem::path>, std::string> disconnect_ai_app(AiApp app, const AiAppDirs& dirs,
                                                                                  const McpServerSpec& launch);

std::vector<std::pair<AiApp, ConnectOutcome>> connect_found_ai_apps(const AiAppDirs& dirs, const McpServerSpec& launch);
std::vector<std::string> connected_app_names(std::span<const std::pair<AiApp, ConnectOutcome>> outcomes);

// The files and folders that connecting created, kept in the state folder
// so that a later removal deletes only those.
std::optional<std::filesystem::path> created_record_path();

// Tests only: runs just before a rename replaces a configuration file.
void set_before_rename_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace zk
