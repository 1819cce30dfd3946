#include "setup/wizard/wizard_window.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/fonts/logo.hpp"
#include "platform/timing/timing.hpp"
#include "setup/wizard/wizard_rows.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

ImU32 col(Color c) { return toolkit_color(c); }

constexpr std::uint32_t LOGO_PANEL_SIZE = 128;
constexpr float PAGE_MARGIN = 28;
constexpr std::uint32_t WINDOW_ICON_SIZE = 64;

// The desktop windows' spacing and scroll bars.
void wizard_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 2);
    style.FramePadding = ImVec2(12, 6);
    style.ScrollbarSize = 8;
    style.ScrollbarRounding = 4;
    style.WindowPadding = ImVec2(0, 0);
}

// A child region at (x, y) of that size, filled, with its own margins.
template <class F>
void panel(const char* id, ImVec2 at, ImVec2 size, Color fill, ImVec2 margin, ImGuiWindowFlags flags, F&& content) {
    ImGui::SetCursorPos(at);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::BeginChild(id, size, false, flags | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    content();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void t_heading(const InstallerApp& app, WizardText key) {
    wizard_heading(app.palette.text, wizard_text(app.language, key));
}
void t_paragraph(const InstallerApp& app, WizardText key) {
    wizard_paragraph(app.palette.text, wizard_text(app.language, key));
}
void t_note(const InstallerApp& app, WizardText key) { wizard_note(app.palette.text_weak, wizard_text(app.language, key)); }
void t_caption(const InstallerApp& app, WizardText key) { wizard_caption(app.palette, wizard_text(app.language, key)); }

bool checkbox(const InstallerApp& app, WizardText key, bool& value) {
    const std::string_view text = wizard_text(app.language, key);
    FontScope scope(PARAGRAPH_FONT, text);
    const std::string label = std::string(text) + "##" + std::to_string(static_cast<int>(key));
    return ImGui::Checkbox(label.c_str(), &value);
}

void language_page(InstallerApp& app) {
    wizard_heading(app.palette.text, language_heading(app.language));
    t_paragraph(app, WizardText::LanguageUse);
    wizard_space(10);
    const std::string_view current = language_name(app.language);
    {
        FontScope scope({FontFamily::Proportional, 15}, current);
        ImGui::SetNextItemWidth(std::max(300.0f, ImGui::CalcTextSize(current.data()).x + 48));
        const std::string shown(current);
        if (ImGui::BeginCombo("##language", shown.c_str())) {
            language_list(app);
            ImGui::EndCombo();
        }
    }
    wizard_space(8);
    t_note(app, WizardText::LanguageLater);
}

void status_card(InstallerApp& app, WizardText caption, float above) {
    wizard_space(above);
    t_caption(app, caption);
    wizard_space(6);
    wizard_card(app.palette, [&](float width) { status_rows(app, width); });
    wizard_space(4);
}

void maintenance_page(InstallerApp& app) {
    t_heading(app, WizardText::AlreadyInstalled);
    status_card(app, WizardText::OnThisComputer, 18);
    t_paragraph(app, WizardText::WhatToDo);
    update_or_repair_card(app);
    wizard_space(8);
    // The link sits at the bottom left of the page.
    const float bottom = ImGui::GetWindowHeight() - PAGE_MARGIN;
    const float height = 11.5f + ImGui::GetStyle().FramePadding.y;
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), bottom - height));
    uninstall_link(app);
}

void agreement_page(InstallerApp& app) {
    t_heading(app, WizardText::LicenseHeading);
    t_note(app, WizardText::LicenseNote);
    wizard_space(8);
    const Palette& p = app.palette;
    constexpr float MARGIN = 12;
    const float width = ImGui::GetContentRegionAvail().x;
    const Size2 text = measure_text(ImGui::GetCurrentContext(), app.agreement, {FontFamily::Proportional, 12},
                                    width - 2 * MARGIN - 12);
    const float height = std::min(text.height + 4, 250.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(p.surface));
    ImGui::PushStyleColor(ImGuiCol_Border, col(p.tint_strong));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(MARGIN, MARGIN));
    ImGui::BeginChild("agreement", ImVec2(width, height + 2 * MARGIN), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    {
        FontScope scope({FontFamily::Proportional, 12}, app.agreement);
        ImGui::PushStyleColor(ImGuiCol_Text, col(p.text));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(app.agreement.data(), app.agreement.data() + app.agreement.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    wizard_space(10);
    checkbox(app, WizardText::LicenseAccept, app.accepted);
}

void privacy_page(InstallerApp& app) {
    t_heading(app, WizardText::PrivacyHeading);
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::min(380.0f, ImGui::GetContentRegionAvail().y);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col({0, 0, 0, 0}));
    ImGui::BeginChild("privacy", ImVec2(width, height), false);
    privacy_items(app, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void components_page(InstallerApp& app, const FolderPicker& picker) {
    t_heading(app, WizardText::ComponentsHeading);
    status_card(app, WizardText::ComponentsCaption, 8);
    t_caption(app, WizardText::OptionsCaption);
    wizard_space(6);
    wizard_card(app.palette, [&](float width) { option_toggles(app, width); });
    wizard_space(4);
    t_note(app, WizardText::InstallFolder);
    wizard_space(4);
    folder_row(app, picker);
}

void ready_page(InstallerApp& app) {
    t_heading(app, WizardText::ReadyHeading);
    wizard_space(18);
    t_caption(app, WizardText::SummaryCaption);
    wizard_space(6);
    wizard_card(app.palette, [&](float width) { summary_rows(app, width); });
    wizard_space(4);
    t_note(app, WizardText::ClickInstall);
}

void uninstall_page(InstallerApp& app) {
    t_heading(app, WizardText::RemoveHeading);
    t_paragraph(app, WizardText::RemoveBody);
    wizard_space(10);
    checkbox(app, WizardText::RemoveConfirm, app.remove_confirmed);
}

void progress_page(InstallerApp& app) {
    const auto seen = poll_progress(app);
    if (!seen) {
        // The page and the button bar of the new page are drawn by the next
        // frame, which nothing else would ask for.
        if (KitState* kit = kit_state()) kit->repaint_now = true;
        return;
    }
    const Palette& p = app.palette;
    t_heading(app, WizardText::PleaseWait);
    wizard_space(30);
    wizard_paragraph(p.text, seen->step);
    wizard_space(2);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(at, ImVec2(at.x + width, at.y + 8), col(mix_colors(p.control, p.text, 0.14f)), 4);
    const float fraction = std::clamp(seen->fraction, 0.0f, 1.0f);
    if (fraction > 0) dl.AddRectFilled(at, ImVec2(at.x + width * fraction, at.y + 8), col(p.accent), 4);
    ImGui::Dummy(ImVec2(width, 8));
    if (KitState* kit = kit_state()) repaint_after(*kit, 0.1);
}

void finished_page(InstallerApp& app) {
    if (app.uninstalled) {
        t_heading(app, WizardText::RemovedHeading);
        t_paragraph(app, WizardText::RemovedBody);
        return;
    }
    t_heading(app, WizardText::DoneHeading);
    t_paragraph(app, WizardText::HowToUse);
    for (std::size_t i = 0; i < std::size(USAGE_LINES); ++i) {
        if (i > 0) wizard_space(4);
        wizard_note(app.palette.text_weak,
                    fmt::format("{}.  {}", i + 1, ui_text(app.language, USAGE_LINES[i])));
    }
    wizard_space(14);
    checkbox(app, WizardText::StartNow, app.start_now);
    checkbox(app, WizardText::OpenSettings, app.open_settings);
}

void error_page(InstallerApp& app) {
    wizard_heading(app.palette.bad, wizard_text(app.language, WizardText::ErrorHeading));
    wizard_space(10);
    wizard_paragraph(app.palette.text, app.error_text);
}

// Every text the wizard may draw in this language, so that one atlas holds
// their letters from the first frame.
void note_wizard_texts(ImGuiContext* gui, Language language) {
    for (std::size_t i = 0; i < WIZARD_TEXT_COUNT; ++i) {
        const std::string_view text = wizard_text(language, static_cast<WizardText>(i));
        note_text(gui, text, FontFamily::Proportional);
        note_text(gui, text, FontFamily::Bold);
    }
    for (TextKey key : USAGE_LINES) note_text(gui, ui_text(language, key), FontFamily::Proportional);
}

}  // namespace

InstallerWindowApp::InstallerWindowApp(ImGuiContext* gui, InstallerApp app, std::optional<SnapshotOptions> snapshot)
    : gui_(gui), app_(std::move(app)), snapshot_(std::move(snapshot)) {}

bool InstallerWindowApp::close_requested() { return zk::close_requested(app_); }

void InstallerWindowApp::frame(WindowFrame& window) {
    KitState* kit = kit_state(gui_);
    if (snapshot_ && snapshot_->taken && kit && kit->snapshot_written) {
        window.close();
        return;
    }
    if (draw()) window.close();
    // A snapshot waits for the CJK fonts, which the language list always shows.
    if (snapshot_ && font_load_state() == FontLoadState::Ready && kit && kit->frames_presented >= 2)
        request_snapshot(*snapshot_, gui_);
    else if (snapshot_)
        window.repaint_after(50);
}

bool InstallerWindowApp::draw() {
    install_fonts(gui_, app_.language);
    if (noted_language_ != app_.language) {
        noted_language_ = app_.language;
        note_wizard_texts(gui_, app_.language);
    }
    check_folder(app_);
    const Palette& p = app_.palette;
    bool close = false;
    begin_window_frame(gui_, FrameSettings{p, 0, p.window}, [&] {
        wizard_style();
        app_.styled = true;
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        panel("steps", ImVec2(0, 0), ImVec2(STEPS_PANEL_WIDTH, display.y), p.surface, ImVec2(22, 22), FIXED,
              [&] { steps_panel(); });
        const float right = std::max(display.x - STEPS_PANEL_WIDTH, 1.0f);
        panel("buttons", ImVec2(STEPS_PANEL_WIDTH, display.y - BUTTON_BAR_HEIGHT), ImVec2(right, BUTTON_BAR_HEIGHT),
              p.window, ImVec2(24, 12), FIXED, [&] { close = button_bar(); });
        panel("page", ImVec2(STEPS_PANEL_WIDTH, 0), ImVec2(right, std::max(display.y - BUTTON_BAR_HEIGHT, 1.0f)),
              p.window, ImVec2(PAGE_MARGIN, PAGE_MARGIN), FIXED, [&] {
                  page();
                  const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
                  page_fitted_ = used <= ImGui::GetWindowHeight() - PAGE_MARGIN + 0.5f;
              });
    });
    return close;
}

void InstallerWindowApp::steps_panel() {
    const Palette& p = app_.palette;
    if (!logo_texture_)
        logo_texture_ = std::make_shared<Texture>("zentaruko-brand", LOGO_PANEL_SIZE, LOGO_PANEL_SIZE,
                                                  logo_icon_rgba(LOGO_PANEL_SIZE));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (void* id = (*logo_texture_)->id())
        ImGui::GetWindowDrawList()->AddImage(id, start, ImVec2(start.x + 22, start.y + 22));
    const FontId title{FontFamily::Bold, 17};
    const Size2 size = measure_text(gui_, "Zentaruko", title, 0);
    paint_text_at(*ImGui::GetWindowDrawList(), start.x + 24, start.y + (22 - size.height) / 2, "Zentaruko", title,
                  p.text);
    ImGui::Dummy(ImVec2(24 + size.width, 22));
    wizard_note(p.text_weak, fmt::format("v{}", app_.backend->setup_version()));
    wizard_space(26);
    if (app_.uninstall_mode) return;
    constexpr WizardText STEPS[] = {WizardText::StepWelcome, WizardText::StepLicense, WizardText::StepPrivacy,
                                    WizardText::StepOptions, WizardText::StepInstall};
    const auto current = current_step(app_.page);
    for (std::uint8_t i = 0; i < std::size(STEPS); ++i) step_item(i, current, wizard_text(app_.language, STEPS[i]), p);
}

void InstallerWindowApp::page() {
    switch (app_.page) {
    case WizardPage::Language: language_page(app_); break;
    case WizardPage::Maintenance: maintenance_page(app_); break;
    case WizardPage::Welcome:
        t_heading(app_, WizardText::WelcomeHeading);
        t_paragraph(app_, WizardText::WelcomeBody);
        t_paragraph(app_, WizardText::WelcomeAccount);
        wizard_space(6);
        t_note(app_, WizardText::ClickNext);
        break;
    case WizardPage::Agreement: agreement_page(app_); break;
    case WizardPage::Privacy: privacy_page(app_); break;
    case WizardPage::Components: components_page(app_, folder_picker); break;
    case WizardPage::Ready: ready_page(app_); break;
    case WizardPage::UninstallConfirm: uninstall_page(app_); break;
    case WizardPage::Progress: progress_page(app_); break;
    case WizardPage::Finished: finished_page(app_); break;
    case WizardPage::Error: error_page(app_); break;
    }
}

bool InstallerWindowApp::button_bar() {
    const Language l = app_.language;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorScreenPos().y;
    // Laid out from the right edge: Cancel (or Finish), the primary, Back.
    const auto place = [&](std::string_view label) {
        float width = 0;
        {
            FontScope scope(PARAGRAPH_FONT, label);
            width = std::max(96.0f, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
                                        ImGui::GetStyle().FramePadding.x * 2);
        }
        right -= width;
        ImGui::SetCursorScreenPos(ImVec2(right, top));
        right -= spacing;
    };
    if (app_.page == WizardPage::Finished) {
        const std::string_view finish = wizard_text(l, WizardText::Finish);
        place(finish);
        return wizard_button(app_, finish, true, true) && press_finish(app_);
    }
    bool close = false;
    const std::string_view cancel = wizard_text(l, WizardText::Cancel);
    place(cancel);
    if (wizard_button(app_, cancel, cancel_enabled(app_), false)) close = true;
    if (const auto primary = primary_button(app_)) {
        const std::string_view label = wizard_text(l, primary->label);
        place(label);
        if (wizard_button(app_, label, primary->enabled, true)) press_primary(app_);
    }
    if (back_target(app_)) {
        const std::string_view back = wizard_text(l, WizardText::Back);
        place(back);
        if (wizard_button(app_, back, true, false)) press_back(app_);
    }
    return close;
}

std::optional<WizardPage> snapshot_page_from(std::string_view name, bool* removed) {
    if (removed) *removed = name == "removed";
    constexpr std::pair<std::string_view, WizardPage> PAGES[] = {
        {"language", WizardPage::Language},   {"maintenance", WizardPage::Maintenance},
        {"welcome", WizardPage::Welcome},     {"agreement", WizardPage::Agreement},
        {"privacy", WizardPage::Privacy},     {"components", WizardPage::Components},
        {"ready", WizardPage::Ready},         {"uninstall", WizardPage::UninstallConfirm},
        {"progress", WizardPage::Progress},   {"finished", WizardPage::Finished},
        {"removed", WizardPage::Finished},    {"error", WizardPage::Error},
    };
    for (const auto& [key, page] : PAGES)
        if (key == name) return page;
    return std::nullopt;
}

void prepare_snapshot_page(InstallerApp& app, std::string_view name) {
    bool removed = false;
    const auto page = snapshot_page_from(name, &removed);
    if (!page) return;
    app.page = *page;
    app.uninstalled = removed;
    app.uninstall_mode = *page == WizardPage::UninstallConfirm || removed;
    if (*page == WizardPage::Progress) {
        std::lock_guard guard(app.progress->lock);
        app.progress->step = "Copying Zentaruko…";
        app.progress->fraction = 0.4f;
    }
    if (*page == WizardPage::Error)
        app.error_text = fmt::format("{}: the install folder must be an absolute path", "zentaruko");
}

WindowOptions installer_window_options() {
    WindowOptions o;
    o.title = "Zentaruko";
    o.app_id = "zentaruko-setup";
    o.inner_size = {700, 560};
    o.icon_rgba = logo_icon_rgba(WINDOW_ICON_SIZE);
    o.icon_size = WINDOW_ICON_SIZE;
    return o;
}

AppCreator create_installer_app(std::shared_ptr<const InstallerBackend> backend, std::optional<bool> mcp,
                                std::optional<bool> skills) {
    return [backend = std::move(backend), mcp, skills](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        start_cjk_preload(context.gui);
        auto snapshot = snapshot_options();
        Appearance appearance = default_settings().appearance;
        if (snapshot && snapshot->theme)
            appearance.theme = *snapshot->theme == SnapshotTheme::Dark ? Theme::Dark : Theme::Light;
        InstallerApp app = new_installer_app(backend, desktop_theme(appearance));
        apply_task_overrides(app, mcp, skills);
        app.repaint = request_repaint;
        if (snapshot) {
            const char* page = std::getenv("ZENTARUKO_SNAPSHOT_PAGE");
            prepare_snapshot_page(app, page ? page : "");
        }
        return std::make_unique<InstallerWindowApp>(context.gui, std::move(app), std::move(snapshot));
    };
}

WindowResult run_installer_window(std::shared_ptr<const InstallerBackend> backend, std::optional<bool> mcp,
                                  std::optional<bool> skills) {
    start_ui_font_read();
    return choose_renderer("ZentarukoSetup", installer_window_options(), nullptr,
                           [&] { return create_installer_app(backend, mcp, skills); });
}

}  // namespace zk
