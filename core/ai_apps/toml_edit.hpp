#pragma once
// Edits of a TOML document that change only the lines of our entry: every
// other byte (comments, order, blank lines, line ends, a byte-order mark,
// other tables) stays. Each result is parsed again and must equal the old
// document plus or minus the entry, else the edit is refused.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/ai_apps/catalogue.hpp"

namespace zk {

struct TomlEditError {
    enum Kind { Parse, NotTable, Unsafe } kind;
    std::string text;  // the parser's error for Parse
};

// The text with `mcp_servers.SERVER_NAME` holding command and args.
std::expected<std::string, TomlEditError> toml_set_entry(std::string_view text, const McpServerSpec& launch);

// The text without `mcp_servers.SERVER_NAME`; with `command` given, only an
// entry whose command is that string is taken out (else the text comes back
// unchanged).
std::expected<std::string, TomlEditError> toml_remove_entry(std::string_view text,
                                                            const std::optional<std::string>& command);

// Whether `mcp_servers.SERVER_NAME.command` is that string.
bool toml_entry_command_matches(std::string_view text, std::string_view command);

// The text of a new document holding only the entry.
std::string toml_entry_text(const McpServerSpec& launch);

}  // namespace zk
