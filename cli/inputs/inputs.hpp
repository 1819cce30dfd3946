#pragma once
// The FILES of a command as typed, turned into the ordered list of inputs:
// plain paths, patterns and folders, without duplicates. The shell may have
// expanded a pattern already; a quoted pattern gives the same list.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli/args/args.hpp"

namespace zk {

// What a folder among the inputs means.
enum class FolderRule : std::uint8_t {
    Reject,  // a folder argument is an error; a folder a pattern matches is passed over
    Walk,    // replaced by the files inside it
    Keep,    // taken as an input itself
};

struct InputError {
    enum class Kind : std::uint8_t { NoSuchFile, NoMatch, IsFolder, InvalidPattern };
    Kind kind = Kind::NoSuchFile;
    std::string argument;  // as typed
    std::string reason;    // InvalidPattern: the pattern's fault

    std::string message() const;
    bool operator==(const InputError&) const = default;
};

using InputList = std::vector<std::filesystem::path>;

// The first error ends the expansion; later arguments are not looked at.
std::expected<InputList, InputError> expand_inputs(std::span<const std::string> args, FolderRule rule);

// The files under a folder, in byte order of their names, depth first.
// Names beginning with "." are left out at every depth, and a linked folder
// is never entered; a folder that cannot be read gives nothing.
InputList walk_folder(const std::filesystem::path& folder);

// An input error as the command line reports it: "no_input" with code 3 for
// a missing file or no match, "usage" with code 2 otherwise.
std::expected<InputList, CliError> cli_error_from_input_error(std::expected<InputList, InputError> result);

}  // namespace zk
