#include "platform/dialogs/dialogs.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "platform/process/process.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// zenity prints a picked path in its locale's character set: in a locale
// that is missing or not UTF-8 every other letter comes back as "?".
bool environment_locale_is_utf8() {
    locale_t locale = ::newlocale(LC_ALL_MASK, "", nullptr);
    if (!locale) return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

}  // namespace

DialogAnswer<std::string> run_zenity(std::vector<std::string> args) {
    auto zenity = find_in_path("zenity");
    if (!zenity) return std::unexpected(NoDialogProgram{});
    ProcessSpec run;
    run.program = *zenity;
    run.args = std::move(args);
    if (!environment_locale_is_utf8()) run.env_add = {{"LC_ALL", "C.UTF-8"}};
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
