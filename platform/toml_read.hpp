#pragma once
// The one door through which our code parses TOML with toml++: the switches
// the header-only library is compiled with (the same in every file that
// includes this), and the checks a text passes before the parser sees it.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zk {

struct TomlReadError {
    std::string description;
    toml::source_region where;  // lines and columns (in characters) from 1
};

// toml++ builds and destroys its tree recursively, a level per part of a
// dotted key and per bracket: deeper texts are refused first.
inline constexpr std::size_t TOML_MAX_DEPTH = 64;

// The text (without a byte-order mark) as a TOML document. Refused before
// the parser sees it, each with where it is: nesting deeper than
// TOML_MAX_DEPTH; a character beyond ASCII outside strings and comments,
// which TOML does not allow (a key holding one is written in quotes); and,
// inside a multi-line string, a character after a backslash that the
// library cannot classify without undefined behaviour.
std::expected<toml::table, TomlReadError> read_toml(std::string_view text);

}  // namespace zk
