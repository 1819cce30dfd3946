#include "platform/dialogs/dialogs.hpp"

#include "platform/process/process.hpp"

namespace zk {

namespace fs = std::filesystem;

DialogAnswer<std::string> run_zenity(std::vector<std::string> args) {
    auto zenity = find_in_path("zenity");
    if (!zenity) return std::unexpected(NoDialogProgram{});
    ProcessSpec run;
    run.program = *zenity;
    run.args = std::move(args);
    auto done = run_capture(std::move(run), CaptureOptions{});
    if (!done || done->end != CaptureEnd::Exited || !done->status.success()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(done->out));
}

DialogAnswer<fs::path> pick_folder(const std::optional<fs::path>& start, std::string_view title) {
    std::vector<std::string> args = {"--file-selection", "--directory"};
    if (!title.empty()) args.push_back("--title=" + std::string(title));
    // A trailing slash makes zenity open the folder itself, not its parent.
    if (start) args.push_back("--filename=" + (*start / "").native());
    auto out = run_zenity(std::move(args));
    if (!out) return std::unexpected(out.error());
    if (!*out) return std::optional<fs::path>();
    std::string_view text = **out;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty()) return std::optional<fs::path>();
    return std::optional<fs::path>(fs::path(std::string(text)));
}

}  // namespace zk
