#pragma once
// What every edit shares: what the computer has, the input check, the
// error conversions and the one way of saving a result.
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "ops/edit/edit_error.hpp"
#include "platform/fonts/fonts.hpp"
#include "platform/io.hpp"

namespace zk {

// Lent to `run_edit` by its caller.
struct EditEnv {
    const ToolInventory& tools;
    // Faces for text drawn into pictures, in order of preference; may be empty.
    std::span<const FaceBytes> fonts = {};
};

// A path the user named must be an existing regular file: a folder, a
// device, a pipe or anything unreadable is "PATH: no such file".
EditResult<void> check_input_file(const std::filesystem::path& path);

// Failed, holding the system's text.
EditError edit_error_from_io(const IoError& error);
// ToolNotFound is MissingTool, ToolFailed is Failed with the tool's own
// message only, Cancelled stays Cancelled, the rest is Failed with its text.
EditError edit_error_from_engine(const EngineError& error);

// The result under "STEM SUFFIX.EXT" in the folder (" 2", " 3" … when taken),
// STEM from the input. `write` fills a hidden work file; only a complete
// result ever stands under its name, and a failure leaves nothing behind.
EditResult<std::filesystem::path> save_via_work_file(
    const std::filesystem::path& input, const std::filesystem::path& out_folder, std::string_view suffix,
    std::string_view ext, const std::function<EditResult<void>(const std::filesystem::path& work)>& write);

}  // namespace zk
