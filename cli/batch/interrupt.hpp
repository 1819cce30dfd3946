#pragma once
// Ctrl+C during a batch. The first press (or a hang-up or termination
// request) sets the run's cancel flag, so running tools are stopped by
// their runners and the run answers as usual; the second ends the process
// at once with 130, after killing the process groups of the programs it
// started. The outside programs run in process groups of their own, so the
// terminal's signal never reaches them directly.
#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "core/runner/progress.hpp"

namespace zk {

// The cancel flag of this process's run; it lives as long as the process.
CancelFlag& run_cancel_flag();

// Installs the handler once per process; later calls do nothing. When it
// cannot be installed, the run goes on without it.
void install_ctrl_c_handler();

// What a press does: the first sets the flag and says so on standard
// error; the second kills the started programs' groups, removes what the
// unfinished files hold (reserved names, work files) and the busy lock, and
// ends the process.
void on_ctrl_c();

// The folders the run writes into. Ending at once leaves no hidden work
// file of this process in them.
void set_run_folders(std::vector<std::filesystem::path> folders);

// Removes this process's hidden work files (".zentaruko-...-PID-...") from
// the run's folders.
void remove_own_work_files();

}  // namespace zk
