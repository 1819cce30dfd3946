#pragma once
// Signals from outside. During a batch the first Ctrl+C sets the run's
// cancel flag, so running tools are stopped by their runners and the run
// answers as usual; the second ends the process at once with 130. A
// termination request (SIGTERM) or a hang-up (SIGHUP) ends it at once in
// every command, with 143 or 129, and so does Ctrl+C outside a batch.
// Ending at once kills the process groups of the programs this process
// started and removes what its unfinished files hold. The outside programs
// run in process groups of their own, so the terminal's signal never
// reaches them directly.
#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "core/runner/progress.hpp"

namespace zk {

// The cancel flag of this process's run; it lives as long as the process.
CancelFlag& run_cancel_flag();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP once per process,
// before any child is started; later calls do nothing. When they cannot be
// installed, the process goes on without them.
void install_signal_handlers();

// The same, and from now on the first Ctrl+C cancels the run instead of
// ending the process.
void install_ctrl_c_handler();

// What a press does: the first sets the flag and says so on standard
// error; the second ends the process at once with 130.
void on_ctrl_c();

// Kills the started programs' groups and waits for them, removes what the
// unfinished files hold (reserved names, work files) and the busy lock, and
// ends the process with CODE.
[[noreturn]] void end_at_once(int code);

// The folders the run writes into. Ending at once leaves no hidden work
// file of this process in them.
void set_run_folders(std::vector<std::filesystem::path> folders);
// One more such folder, for runs that learn their folders as they go.
void add_run_folder(const std::filesystem::path& folder);

// Removes this process's hidden work files (".zentaruko-...-PID-...") from
// the run's folders.
void remove_own_work_files();

}  // namespace zk
