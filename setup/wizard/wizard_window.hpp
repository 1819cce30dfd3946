#pragma once
// The setup wizard's window: the steps panel, the page of the current
// `WizardPage`, the button bar, the documentation snapshots of its pages,
// and its start on a working renderer.
#include <memory>
#include <optional>
#include <string_view>

#include "setup/wizard/installer_app.hpp"
#include "setup/wizard/wizard_rows.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/textures.hpp"
#include "ui/kit/window.hpp"

struct ImGuiContext;

namespace zk {

// The panels' sizes in points.
inline constexpr float STEPS_PANEL_WIDTH = 200;
inline constexpr float BUTTON_BAR_HEIGHT = 58;

class InstallerWindowApp final : public WindowApp {
public:
    InstallerWindowApp(ImGuiContext* gui, InstallerApp app, std::optional<SnapshotOptions> snapshot);
    void frame(WindowFrame& window) override;
    bool close_requested() override;

    InstallerApp& app() { return app_; }
    // The frame's drawing alone, for tests that run headless frames: true
    // when the window should close.
    bool draw();
    // Whether the last page drawn fitted its panel (it has no scroll area).
    bool page_fitted() const { return page_fitted_; }
    // Answers "Browse…"; tests put their own answer here.
    FolderPicker folder_picker = zenity_folder_picker();

private:
    void steps_panel();
    void page();
    bool button_bar();

    ImGuiContext* gui_;
    InstallerApp app_;
    std::optional<SnapshotOptions> snapshot_;
    std::optional<TextureHandle> logo_texture_;
    std::optional<Language> noted_language_;
    bool page_fitted_ = true;
};

// The page a documentation snapshot shows: ZENTARUKO_SNAPSHOT_PAGE names
// it ("language", "maintenance", "welcome", "agreement", "privacy",
// "components", "ready", "uninstall", "progress", "finished", "removed",
// "error"); the state is made up to fit the page.
std::optional<WizardPage> snapshot_page_from(std::string_view name, bool* removed = nullptr);
void prepare_snapshot_page(InstallerApp& app, std::string_view name);

// The window's options: "Zentaruko", app id "zentaruko-setup", 700 x 560,
// the logo as icon.
WindowOptions installer_window_options();

// The app creator the window runner gets.
AppCreator create_installer_app(std::shared_ptr<const InstallerBackend> backend, std::optional<bool> mcp,
                                std::optional<bool> skills);

// Opens the wizard on the renderer that works (the same choice and marker
// as the desktop program's) and runs it until it closes.
WindowResult run_installer_window(std::shared_ptr<const InstallerBackend> backend, std::optional<bool> mcp,
                                  std::optional<bool> skills);

}  // namespace zk
