// The entry the program finds in this module by name: the command line as
// the program file read it, run here.
#include <unistd.h>

#include <csignal>

#include "cli/batch/interrupt.hpp"
#include "cli/commands/commands.hpp"
#include "cli/common/answer.hpp"
#include "platform/crash.hpp"

extern "C" __attribute__((visibility("default"))) int zk_cli_work_entry(const zk::CliArgs* args, bool json_errors) {
    // This module's own copies of the process-wide hooks, as the program file set them.
    std::signal(SIGPIPE, SIG_IGN);
    zk::install_crash_hook();
    // Before any child starts, so that an end from outside finds them all.
    zk::install_signal_handlers();
    const int code = zk::run_read_command(*args, json_errors, zk::work_commands());
    // Ending at once from outside: the command may have come back because
    // its programs were killed; the process ends with the signal's code.
    while (zk::answering_stopped()) ::pause();
    return code;
}
