#pragma once
// The finding-out commands: `ops` (what can be done, with the command line
// that does it), `tools` (the outside programs found) and `inspect` (what a
// file is). Each answer is one JSON value, printed as it is with `--json`
// and as text without.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/catalog/catalog.hpp"
#include "ops/file_facts/file_facts.hpp"
#include "platform/io.hpp"

namespace zk {

// A path as a POSIX shell word: as it is when every character is an ASCII
// letter, a digit or one of . _ - / :, else in single quotes with each '
// written '\''. A relative path beginning with "-" gets "./" first, so the
// command line never reads it as an option.
std::string shell_word(const std::filesystem::path& path);

// An operation the command line can run: listed for files, or (without
// files) with the kinds it takes and whether this computer can run it.
struct ListedOperation {
    const Action* action = nullptr;
    bool with_kinds = false;
    bool available = true;
};
std::vector<ListedOperation> operations_listed(std::span<const std::filesystem::path> files,
                                               const ToolInventory& tools);
// "Convert to PNG", the row's title, or its id.
std::string operation_name(const Action& action);

// One operation: "id", "name", "ring", "interactive", and "command",
// "output" and "files" where they apply.
nlohmann::json operation_command_lines(const Action& action, std::span<const std::filesystem::path> files);
// {"files": [...], "operations": [...]} for files; without files every
// operation with "accepts" and "available" besides.
nlohmann::json operations_for_files(std::span<const std::filesystem::path> files, const ToolInventory& tools);
std::string operations_text(const nlohmann::json& answer);
IoResult<void> print_operations(bool json, const nlohmann::json& answer);

// {"tools": [FFmpeg, Ghostscript, LibreOffice], "builtin": "..."}.
nlohmann::json list_converters(const ToolInventory& tools);
std::string converters_text(const nlohmann::json& answer);
IoResult<void> print_converters(bool json, const nlohmann::json& answer);

nlohmann::json facts_json(const FileFacts& facts);
// One entry per file, in order: its facts or {"error": ...}, and "file".
std::vector<nlohmann::json> inspect_entry(std::span<const std::filesystem::path> files, const ToolInventory& tools);
std::string inspect_text(const nlohmann::json& answer);
IoResult<void> print_inspect_results(bool json, const nlohmann::json& answer);

}  // namespace zk
