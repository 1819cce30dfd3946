#pragma once
// The commands module: every command of the command line, with the converters,
// the edits and the tool server.
#include "cli/entry/entry.hpp"

namespace zk {

// The handler of the command in ARGS, after the checks and under the lock:
// its exit code, or the error that ends it.
CommandOutcome run_command(const CliArgs& args);

}  // namespace zk
