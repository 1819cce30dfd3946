#pragma once
// Reading the JSON settings files of other programs, which may hold
// comments and trailing commas, and the one pretty form we write them in.
#include <cstdint>
#include <filesystem>
#include <span>
#include <expected>
#include <string>
#include <string_view>

#include "core/ai_apps/catalogue.hpp"

namespace zk {

// The file's text; empty when it does not exist; "PATH: ERROR" otherwise.
// Text that is not valid UTF-8 fails.
std::expected<std::string, std::string> read_config_text(const std::filesystem::path& path);

// A number read from a file keeps the text it had ("1.50", "1e400", "-0",
// an integer past 64 bits): it is held as a binary value of this subtype
// and written back as that text. Integers within 64 bits are plain numbers.
inline constexpr std::uint8_t JSON_NUMBER_TEXT = 0x4e;

// Strict JSON first, else the text without comments and trailing commas.
// A leading byte-order mark is skipped.
std::expected<OrderedJson, std::string> read_json_config(std::string_view text);

// The same, and whether rewriting the value would lose something of the
// text (what `config_has_comments` tells), from one reading.
struct JsonRead {
    OrderedJson value;
    bool lossy = false;
};
std::expected<JsonRead, std::string> read_json_config_checked(std::string_view text);

// Whether the text (read as `read_json_config` reads it) is an object
// holding, recursively, only objects once the member SERVER_NAME of the
// object at `key_path` is left out. Reading stops at the first value that
// is not ours, so a large file of someone else's settings is not read whole.
bool json_holds_only_entry(std::string_view text, std::span<const std::string> key_path);

// The text with comments and trailing commas taken out, strings kept.
std::string strip_json_comments(std::string_view text);

// Whether rewriting the text would lose something of it: it is not strict
// JSON (comments, trailing commas), or an object names a member twice.
// Blank text loses nothing.
bool config_has_comments(std::string_view text);

// Two blanks per level, UTF-8 as it is, no final line feed. `size_hint`
// is room to reserve for the text.
std::string pretty_json(const OrderedJson& value, std::size_t size_hint = 0);

// Deep equality in which member order does not count but the kind of a
// number does (2 and 2.0 differ).
bool json_equal(const OrderedJson& a, const OrderedJson& b);

// Removes the member SERVER_NAME, the others keeping their order.
void remove_server_entry(OrderedJson& object);

// Every member value, recursively, an object: nothing but empty tables left.
bool only_empty_objects(const OrderedJson& value);

bool is_blank_text(std::string_view text);

}  // namespace zk
