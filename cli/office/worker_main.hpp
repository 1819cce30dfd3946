#pragma once
// The office worker itself, as the module loaded by the worker mode runs it.
#include <string>
#include <vector>

namespace zk {

// The module's file name, beside the program.
inline constexpr const char* OFFICE_WORKER_MODULE = "zentaruko-office-worker.so";
// The module's one exported entry: int (int argc, char** argv), the arguments after "--office-worker".
inline constexpr const char* OFFICE_WORKER_ENTRY = "zk_office_worker_entry";

// The arguments after "--office-worker"; returns the exit code 0, 1 or 2.
int office_worker_main(const std::vector<std::string>& args);

// The characters of `characters` that no font of the system or of the
// worker's own fonts can show, in order (repeats kept).
std::u32string characters_without_font(const std::u32string& characters);

}  // namespace zk
