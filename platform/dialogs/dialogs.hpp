#pragma once
// The desktop's file dialogs: zenity as a child process, blocking its caller
// until the user closes it. A missing zenity is told apart from a cancelled
// dialog, so that callers can say what to install instead of doing nothing.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// zenity is not installed (not found in PATH).
struct NoDialogProgram {};

// What the user picked, none when the dialog was cancelled or could not be
// shown, or NoDialogProgram.
template <class T>
using DialogAnswer = std::expected<std::optional<T>, NoDialogProgram>;

// zenity with these arguments: its standard output when it ends with exit
// code 0.
DialogAnswer<std::string> run_zenity(std::vector<std::string> args);

// The folder dialog: a title when not empty, starting in `start` when given.
DialogAnswer<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start,
                                                std::string_view title);

}  // namespace zk
