#include "ui/editor/framework/open_dialog.hpp"

#include <fmt/format.h>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/texts/tool_texts.hpp"

namespace zk {

namespace {
// A line feed between paths: "|" (zenity's default) may stand in a name.
constexpr std::string_view SEPARATOR = "\n";

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
}  // namespace

OpenDialogRequest open_dialog_request(const Action& row, Language language) {
    OpenDialogRequest request;
    request.title = std::string(action_label(language, row.id, row.label));
    request.extensions = dialog_extensions(row);
    const OpenEditor* editor = row.open_editor();
    request.multiple = editor && editor->file_count != EditorFiles::ExactlyOne;
    return request;
}

OpenDialogRequest picture_dialog_request() {
    return {"Images", {"png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff"}, false};
}

std::optional<std::filesystem::path> choose_picture_file() {
    auto files = run_open_dialog(picture_dialog_request());
    if (!files || !*files) return std::nullopt;
    return (*files)->front();
}

std::vector<std::string> zenity_arguments(const OpenDialogRequest& request) {
    std::vector<std::string> args{"--file-selection", "--title=" + request.title};
    if (request.multiple) args.push_back("--multiple");
    args.push_back(fmt::format("--separator={}", SEPARATOR));
    std::string filter = request.title + " |";
    for (const auto& ext : request.extensions) filter += fmt::format(" *.{} *.{}", ext, upper_ascii(ext));
    args.push_back("--file-filter=" + filter);
    // A trailing slash opens the folder itself, not its parent.
    if (request.folder) args.push_back("--filename=" + (*request.folder / "").native());
    return args;
}

std::vector<std::filesystem::path> dialog_paths(std::string_view out) {
    std::vector<std::filesystem::path> files;
    while (!out.empty()) {
        const auto end = out.find(SEPARATOR);
        std::string_view line = out.substr(0, end);
        if (!line.empty()) files.emplace_back(std::string(line));
        if (end == std::string_view::npos) break;
        out.remove_prefix(end + SEPARATOR.size());
    }
    return files;
}

DialogAnswer<std::vector<std::filesystem::path>> run_open_dialog(const OpenDialogRequest& request) {
    using Files = std::optional<std::vector<std::filesystem::path>>;
    auto out = run_zenity(zenity_arguments(request));
    if (!out) return std::unexpected(out.error());
    if (!*out) return Files();
    auto files = dialog_paths(**out);
    if (files.empty()) return Files();
    return Files(std::move(files));
}

}  // namespace zk
