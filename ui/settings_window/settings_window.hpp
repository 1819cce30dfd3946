#pragma once
// The settings window: the navigation column, the page with its header and
// notices, the help panel, and each frame's raise hand-off, palette, saving
// and snapshot steps.
#include <functional>

#include "ui/editor/window/intro_card.hpp"
#include "ui/kit/textures.hpp"
#include "ui/kit/window.hpp"
#include "ui/settings_window/help_page.hpp"
#include "ui/settings_window/settings_model.hpp"

namespace zk {

class SettingsWindow final : public WindowApp {
public:
    SettingsWindow(ImGuiContext* gui, SettingsApp app, std::function<double()> clock, FolderPicker pick_folder);
    // One frame of the window (the toolkit's per-frame entry).
    void frame(WindowFrame& window) override;
    // A change not saved yet is saved now.
    void on_exit() override;

    SettingsApp& app() { return app_; }

private:
    void navigation(Language language);
    void page_area(Language language);
    void page_header(Language language);
    void help_panel(Language language);

    ImGuiContext* gui_;
    SettingsApp app_;
    std::function<double()> clock_;
    FolderPicker pick_folder_;
    TextureHandle logo_texture_;
    IntroPictures pictures_;
    HelpMemory help_;
    std::map<int, std::pair<TextureHandle, bool>> marks_;
    bool snapshot_done_ = false;
};

// Pixels of the navigation column's width.
inline constexpr float NAV_WIDTH = 200;

// The window of `zentaruko settings`, with the settings window's options and
// the update functions of its Updates section; returns when it closes.
WindowResult run_settings_window(UpdateServices updates);

}  // namespace zk
