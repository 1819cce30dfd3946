// The entry the program finds in this module by name: the command line as
// the program file read it, run here.
#include <unistd.h>

#include <csignal>

#include "cli/batch/interrupt.hpp"
#include "cli/commands/commands.hpp"
#include "cli/common/answer.hpp"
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
