// The entries the program finds in this module by name: the command line as
// the program file read it, run here; and the tool server's calls, whose
// session runs in the program file.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>

#include "cli/batch/interrupt.hpp"
#include "cli/commands/commands.hpp"
#include "cli/common/answer.hpp"
#include "cli/mcp/call_tool.hpp"
#include "core/runner/runner.hpp"
#include "platform/process/process.hpp"
#include "platform/crash.hpp"

extern "C" __attribute__((visibility("default"))) int zk_cli_work_entry(const zk::CliArgs* args, bool json_errors,
                                                                      zk::GhostscriptAhead* ahead) {
    // This module's own copies of the process-wide hooks, as the program file set them.
    std::signal(SIGPIPE, SIG_IGN);
    zk::install_crash_hook();
    // Before any child starts, so that an end from outside finds them all.
    zk::install_signal_handlers();
    if (ahead) {
        // Started by the program file, whose copy of the child list this
        // module's signal handlers do not see.
        zk::remember_started_child(ahead->pid());
        zk::keep_ghostscript_ahead(std::move(*ahead));
    }
    const int code = zk::run_read_command(*args, json_errors, zk::work_commands());
    zk::drop_ghostscript_ahead();
    // Ending at once from outside: the command may have come back because
    // its programs were killed; the process ends with the signal's code.
    while (zk::answering_stopped()) ::pause();
    return code;
}

// Before the tool server's first call, on the session's own thread: the
// module's copies of the process-wide hooks, and its signal handlers, since
// ending from outside now has this module's programs and files to end.
extern "C" __attribute__((visibility("default"))) void zk_cli_work_prepare_calls() {
    std::signal(SIGPIPE, SIG_IGN);
    zk::install_crash_hook();
    zk::install_signal_handlers();
}

// One tool call: true with its answer, false when it failed as a whole (the
// reason in `failure`).
extern "C" __attribute__((visibility("default"))) bool zk_cli_work_call_tool(const zk::ToolCall* call,
                                                                           zk::ToolAnswer* answer,
                                                                           std::string* failure) {
    try {
        *answer = zk::call_tool(*call);
        return true;
    } catch (const std::exception& e) {
        *failure = e.what();
    } catch (...) {
        *failure = "unknown error";
    }
    return false;
}

// Whether this module is ending the process from outside.
extern "C" __attribute__((visibility("default"))) bool zk_cli_work_answering_stopped() {
    return zk::answering_stopped();
}
