#include "ui/editor/window/make_editor.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/output/naming.hpp"
#include "platform/fonts/logo.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/notice/notice.hpp"
#include "platform/timing/timing.hpp"
#include "platform/try.hpp"
#include "core/tools/tools.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/editor/framework/open_dialog.hpp"
#include "ui/editor/window/editor_app.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/windows.hpp"
#include "ui/wheel/converters.hpp"

namespace zk {

namespace {
constexpr std::uint32_t ICON_SIZE = 64;

int no_editor(const std::string& tool) {
    const std::string line = fmt::format("zentaruko: no editor called `{}`\n", tool);
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
}

// The file dialog cannot be shown: said on standard error and, for a start
// from the desktop (no terminal to read it), as a notification.
int dialogs_missing(Language language) {
    const std::string_view text = ui_text(language, 458);  // "File dialogs need zenity. ..."
    const std::string line = fmt::format("zentaruko: {}\n", text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    log_problem("edit: file dialogs need zenity, which is not installed");
    if (!::isatty(STDERR_FILENO)) (void)show_balloon(text, false);
    return 1;
}

Palette editor_palette(const Settings& settings, const std::optional<SnapshotOptions>& snapshot) {
    Appearance appearance = settings.appearance;
    if (snapshot && snapshot->theme)
        appearance.theme = *snapshot->theme == SnapshotTheme::Dark ? Theme::Dark : Theme::Light;
    return desktop_theme(appearance);
}
}  // namespace

std::expected<int, WindowError> make_editor(const std::string& tool, const std::vector<std::string>& given) {
    fix_start_instant();
    const Action* action = find_editor_action(tool);
    const EditorRow* row = find_editor_row(tool);
    const Settings settings = load_settings_or_default();
    const Language language = ui_language(settings.language);
    // Unknown ids and editors not built yet answer at once, without probing
    // the tools or asking for files.
    const EditorMaker* maker = row ? editor_maker(tool) : nullptr;
    if (!action || !row || !maker) return no_editor(tool);

    std::vector<std::filesystem::path> files(given.begin(), given.end());
    if (files.empty()) {
        auto chosen = run_open_dialog(open_dialog_request(*action, language));
        if (!chosen) return dialogs_missing(language);
        if (!*chosen) return 0;
        files = std::move(**chosen);
    }
    std::vector<std::filesystem::path> taken = files_taken(row->takes, files);
    // Subtitle files alone: the video is asked for, as the files are when
    // none came.
    if (row->takes == EditorTakes::VideoAndSubtitle && taken.front().empty()) {
        auto chosen = run_open_dialog(open_dialog_request(*action, language));
        if (!chosen) return dialogs_missing(language);
        if (!*chosen) return 0;
        files.insert(files.begin(), (*chosen)->begin(), (*chosen)->end());
        taken = files_taken(row->takes, files);
    }
    start_ui_font_read();
    // The window and the first view come first; FFmpeg's listings (seconds
    // on a first start) are read after them, and jobs wait for them.
    std::optional<ToolInventory> known = converters_without_probe();
    ToolInventory tools = known ? std::move(*known) : locate_tools(current_tool_search());
    if (!known) inventory_comes_later(LaterInventory{tools, converters_if_detected, wait_for_converters});
    EditorStart start{*row, std::move(taken), std::move(tools), settings, language};
    auto cell = std::make_shared<std::unique_ptr<Editor>>((*maker)(start));
    if (!*cell) return no_editor(tool);

    WindowOptions options;
    options.title = std::string(ui_text(language, (*cell)->title_key()));
    options.app_id = "zentaruko-editor";
    options.icon_rgba = logo_icon_rgba(ICON_SIZE);
    options.icon_size = ICON_SIZE;
    const EditorSize size = (*cell)->window_size();
    options.inner_size = {size.width, size.height};
    options.min_inner_size = WindowSize{EDITOR_MIN_SIZE.width, EDITOR_MIN_SIZE.height};

    auto exit_code = std::make_shared<int>(0);
    // Closing the window ends the process at once: nothing waits for the
    // editor's previews, the renderer's threads or a running job, whose
    // unfinished work files go with the busy lock.
    options.after_close = [exit_code] {
        remove_held_temp_paths_before_exit();
        remove_busy_lock_before_exit();
        std::fflush(nullptr);
        std::_Exit(*exit_code);
    };
    static const SteadyClock clock;
    const AppFactory factory = [&]() -> AppCreator {
        return [&](CreationContext& context) -> std::unique_ptr<WindowApp> {
            build_font_definitions(context.gui);
            // A second start (on the other renderer) builds the editor again:
            // the first one went with the window that failed.
            std::unique_ptr<Editor> editor = *cell ? std::move(*cell) : (*maker)(start);
            if (!editor) throw std::runtime_error("the editor was already started");
            auto snapshot = snapshot_options();
            const Palette palette = editor_palette(settings, snapshot);
            auto app = std::make_unique<EditorApp>(context.gui, std::move(editor),
                                                   editor_app_start_from_env(tool, settings, palette), clock,
                                                   std::move(snapshot), exit_code);
            if (!known) app->after_first_view(start_converter_detection);
            return app;
        };
    };
    const WindowResult ran = choose_renderer("Zentaruko", options, nullptr, factory);
    cell.reset();
    TRY(ran);
    return *exit_code;
}

}  // namespace zk
