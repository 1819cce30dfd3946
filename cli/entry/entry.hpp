#pragma once
// `zentaruko-cli`: the hidden office-worker mode, or the ordinary command
// line: read and check it, take the busy lock, hand the command to its
// handler, answer an error in text (and JSON), return the exit code.
#include <expected>

#include "cli/args/args.hpp"

namespace zk {

inline constexpr std::string_view VERSION_LINE = "zentaruko-cli 1.0.1\n";

// The whole program, from the process arguments.
int cli_main(int argc, char** argv);

// The handler of the command in ARGS, after the checks and under the lock:
// its exit code, or the error that ends it.
std::expected<int, CliError> run_command(const CliArgs& args);

}  // namespace zk
