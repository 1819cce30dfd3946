#pragma once
// The commands module: every command of the command line, with the converters,
// the edits and the tool server's calls.
#include "cli/entry/entry.hpp"

namespace zk {

// Every command's handler: the light ones of the program file and the rest.
const CommandHandlers& work_commands();

}  // namespace zk
