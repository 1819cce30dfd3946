#pragma once
// `zentaruko edit TOOL FILES`: finds the editor, asks for files when none
// were given, finds the outside tools, builds the editor and runs its window
// until it closes.
#include <expected>
#include <string>
#include <vector>

#include "ui/kit/window.hpp"

namespace zk {

// The exit code of the run: 0; 1 when the automatic apply did not end OK;
// 2 for a tool that names no editor ("zentaruko: no editor called `TOOL`"
// on standard error). A window that could not start is the runner's error.
std::expected<int, WindowError> make_editor(const std::string& tool, const std::vector<std::string>& files);

}  // namespace zk
