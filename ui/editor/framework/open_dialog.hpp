#pragma once
// The open-file dialog of the `edit` command without files: zenity as a
// child with one filter, single or multiple selection.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

struct OpenDialogRequest {
    std::string title;        // also the filter's name
    std::vector<std::string> extensions;
    bool multiple = false;
    // The folder it opens at (zenity's own choice, often "Recent", when none).
    std::optional<std::filesystem::path> folder;
};

// The catalogue row's label as title and filter name, its kinds'
// extensions, several files unless the row takes exactly one.
OpenDialogRequest open_dialog_request(const Action& row, Language language);

// The picture editors' "Add an image" and "Use an image": one file under
// the filter "Images".
OpenDialogRequest picture_dialog_request();
// That dialog's file; none when cancelled or not shown.
std::optional<std::filesystem::path> choose_picture_file();

// zenity's arguments for the request: each extension as "*.ext" and
// "*.EXT", so that upper-case names show too.
std::vector<std::string> zenity_arguments(const OpenDialogRequest& request);

// zenity's answer: one path a line, empty lines skipped.
std::vector<std::filesystem::path> dialog_paths(std::string_view output);

// The chosen files in the dialog's order; none when it was cancelled or
// could not be shown; NoDialogProgram without zenity.
DialogAnswer<std::vector<std::filesystem::path>> run_open_dialog(const OpenDialogRequest& request);

}  // namespace zk
