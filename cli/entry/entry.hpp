#pragma once
// `zentaruko-cli`: the hidden office-worker mode, or the ordinary command
// line: read and check it, take the busy lock, hand the command to its
// handler, answer an error in text (and JSON), return the exit code.
//
// The program file itself carries only the commands that must start at
// once (help, version, ops) and the tool server's session; every other
// command line goes whole to the work module beside it, which loads the
// converters' libraries, and so do the tool server's calls.
#include <expected>
#include <optional>

#include "cli/args/args.hpp"
#include "cli/mcp/tool_call.hpp"
#include "platform/io.hpp"

namespace zk {

inline constexpr std::string_view VERSION_LINE = "zentaruko-cli 1.0.1\n";

// The work module's file name, beside the program, and its one exported
// entry: int (const CliArgs* args, bool json_errors, GhostscriptAhead*
// ahead), the command line as the program file read it, run under the busy
// lock, with the Ghostscript started for it while the module loaded (or
// null), which the entry takes over.
inline constexpr const char* CLI_WORK_MODULE = "zentaruko-cli-work.so";
inline constexpr const char* CLI_WORK_ENTRY = "zk_cli_work_entry";
// The tool server's entries: void () run once before the first call on the
// session's thread; bool (const ToolCall*, ToolAnswer* answer, std::string*
// failure), false when the call failed as a whole; and bool () telling
// whether the module ends the process from outside.
inline constexpr const char* CLI_WORK_PREPARE_CALLS = "zk_cli_work_prepare_calls";
inline constexpr const char* CLI_WORK_CALL_TOOL = "zk_cli_work_call_tool";
inline constexpr const char* CLI_WORK_STOPPED = "zk_cli_work_answering_stopped";

using HandOver = int (*)(const CliArgs& args, bool json_errors);

// The whole flow from the process arguments. A command whose handler is in
// `handlers` runs here under the busy lock; any other goes to `hand_over` as
// read, before the lock, for its exit code.
int cli_main_with(int argc, char** argv, const CommandHandlers& handlers, HandOver hand_over);

// A command line already read and checked: its handler under the busy lock
// (the tool server takes it per call instead), an error answered in text and,
// with `json_errors`, in JSON.
int run_read_command(const CliArgs& args, bool json_errors, const CommandHandlers& handlers);

// A listing written to standard output: exit code 0, or the write error
// (code 1). A reader that closed the pipe early (`| head`) had what it
// wanted: 0 without a message.
CommandOutcome answered(const IoResult<void>& written);

// Help, version, ops and the tool server's session: what the program file
// answers by itself.
const CommandHandlers& light_commands();

// The program file's own main: the light commands here, the rest in the
// work module.
int cli_front_main(int argc, char** argv);

// Loads the work module beside the program and runs the command line in it.
int run_work_module(const CliArgs& args, bool json_errors);

// The tool server's calls in the work module, loaded at the first call from
// the file held open by `hold_work_module` (called at the session's start).
void hold_work_module();
const ToolRunner& work_module_tool_runner();
// Whether the work module, once loaded, is ending the process from outside.
bool work_module_stopped();

}  // namespace zk
