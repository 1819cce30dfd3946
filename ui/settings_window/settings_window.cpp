#include "ui/settings_window/settings_window.hpp"

#include <algorithm>
#include <string>

#include "platform/folders.hpp"
#include "platform/fonts/logo.hpp"
#include "ui/kit/frame.hpp"
#include "ui/settings_window/page_frame.hpp"
#include "ui/kit/textures.hpp"

namespace zk {

namespace {

constexpr float COLUMN_WIDTH = 560;
constexpr float COLUMN_WIDTH_EDITORS = 1500;
constexpr char HELP_PANEL[] = "help-panel";

// The settings window's spacing and shapes over the shared style.
void settings_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = 10;
    style.GrabRounding = 10;
    style.PopupRounding = 10;
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(12, 7);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
}

Color nav_fill(const Palette& p) {
    return p.dark ? mix_colors(p.window, BLACK, 0.18f) : mix_colors(p.window, Color{220, 220, 226, 255}, 0.5f);
}

}  // namespace

SettingsWindow::SettingsWindow(ImGuiContext* gui, SettingsApp app, std::function<double()> clock,
                               FolderPicker pick_folder)
    : gui_(gui), app_(std::move(app)), clock_(std::move(clock)), pick_folder_(std::move(pick_folder)) {}

void SettingsWindow::frame(WindowFrame& window) {
    const double now = clock_();
    if (take_raise_request(state_folder_or_none())) window.raise();
    window.repaint_after(RAISE_POLL_MS);

    if (app_.snapshot) {
        // A documentation run ends once its picture is written.
        const KitState* kit = kit_state(gui_);
        if (app_.snapshot->taken && kit && kit->snapshot_written) {
            snapshot_done_ = true;
            window.close();
            return;
        }
        const SnapshotStep step = snapshot_step(app_, now);
        if (step.request) request_snapshot(*app_.snapshot, gui_);
        if (step.repaint_ms) window.repaint_after(*step.repaint_ms);
    }

    refresh_palette(app_, window.has_focus());
    app_.style_installed = true;
    const Language language = ui_language(app_.edited_settings.language);
    install_fonts(gui_, language);

    const Palette& palette = app_.palette;
    begin_window_frame(gui_, FrameSettings{palette, 0, palette.window}, [&] {
        settings_style();
        navigation(language);
        page_area(language);
        if (app_.help_open) help_panel(language);
    });
    if (auto ms = saving_step(app_, now, false)) window.repaint_after(*ms);
}

void SettingsWindow::on_exit() {
    if (!snapshot_done_) settings_on_exit(app_, clock_());
}

void SettingsWindow::navigation(Language language) {
    const Palette& p = app_.palette;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_color(nav_fill(p)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 0));
    ImGui::BeginChild("nav", ImVec2(NAV_WIDTH, display.y), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    space(18);

    // The logo row.
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (!logo_texture_) logo_texture_ = std::make_shared<Texture>("zentaruko-logo", 64, 64, logo_icon_rgba(64));
        if (void* id = logo_texture_->id()) dl->AddImage(id, at, ImVec2(at.x + 28, at.y + 28));
        const FontId name_font{FontFamily::Bold, 16};
        const Size2 name = measure_text(gui_, "Zentaruko", name_font, 0);
        if (ImFont* font = font_for(gui_, name_font))
            dl->AddText(font, name_font.size, ImVec2(at.x + 34, at.y + 14 - name.height / 2), toolkit_color(p.text), "Zentaruko");
        ImGui::Dummy(ImVec2(28, 28));
    }
    space(18);

    const float width = NAV_WIDTH - 24;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 2));
    for (SettingsPage page : SETTINGS_PAGES) {
        ImGui::PushID(int(page));
        const Response r = sense_area("##nav-row", ImVec2(width, 34));
        ImGui::PopID();
        const bool selected = app_.current_page == page;
        const float hover = animate_bool(r.id + 1, r.hovered && !selected, HOVER_SECONDS);
        if (selected) {
            dl->AddRectFilled(r.min, r.max, toolkit_color(scale_color(p.accent, 0.18f)), 8);
            const float cy = (r.min.y + r.max.y) / 2;
            dl->AddRectFilled(ImVec2(r.min.x + 8 - 1.5f, cy - 8), ImVec2(r.min.x + 8 + 1.5f, cy + 8), toolkit_color(p.accent), 2);
        } else if (hover > 0) {
            dl->AddRectFilled(r.min, r.max, toolkit_color(scale_color(p.text, 0.06f * hover)), 8);
        }
        const FontId font{selected ? FontFamily::Bold : FontFamily::Proportional, 14};
        const std::string_view title = settings_page_title(page, language);
        const Size2 size = measure_text(gui_, title, font, 0);
        if (ImFont* f = font_for(gui_, font))
            dl->AddText(f, font.size, ImVec2(r.min.x + 18, (r.min.y + r.max.y) / 2 - size.height / 2), toolkit_color(p.text),
                        title.data(), title.data() + title.size());
        if (r.clicked) select_page(app_, page);
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void SettingsWindow::page_area(Language language) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float area = std::max(display.x - NAV_WIDTH, 1.0f);
    const float column_most = app_.current_page == SettingsPage::Editors ? COLUMN_WIDTH_EDITORS : COLUMN_WIDTH;
    const float scrollbar = ImGui::GetStyle().ScrollbarSize;
    const float column = std::clamp(area - 56 - scrollbar, 1.0f, column_most);
    ImGui::SetCursorPos(ImVec2(NAV_WIDTH, 0));
    ImGui::SetNextWindowContentSize(ImVec2(column, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_color(app_.palette.window));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 22));
    ImGui::BeginChild("page", ImVec2(area, display.y), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();

    PageContext page{app_, app_.palette, language, gui_, pick_folder_, &pictures_, &help_, &marks_};
    page_header(language);
    for (const std::optional<std::string>* notice : {&app_.load_error, &app_.save_error}) {
        if (!*notice) continue;
        space(8);
        notice_card(app_.palette, NoticeTone::Bad, **notice, std::nullopt);
    }
    space(4);
    begin_page_cards();
    page_drawer(app_.current_page)(page);
    space(2);
    // Kept at the end on every frame: the page grows while its fonts and
    // pictures arrive during the first frames.
    if (app_.snapshot_state == SnapshotState::Bottom && ImGui::GetScrollY() != ImGui::GetScrollMaxY())
        ImGui::SetScrollY(ImGui::GetScrollMaxY());
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void SettingsWindow::page_header(Language language) {
    const Palette& p = app_.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    constexpr float HEIGHT = 34;
    const float cy = at.y + HEIGHT / 2;

    const FontId title_font{FontFamily::Bold, 24};
    const std::string_view title = settings_page_title(app_.current_page, language);
    const Size2 title_size = measure_text(gui_, title, title_font, 0);
    if (ImFont* f = font_for(gui_, title_font))
        dl->AddText(f, title_font.size, ImVec2(at.x, cy - title_size.height / 2), toolkit_color(p.text), title.data(),
                    title.data() + title.size());
    if (app_.saved_at && !app_.save_error) {
        const float x = at.x + title_size.width + 12;
        paint_icon(*dl, ICON_DONE, x + 6.5f, cy, 13, p.good);
        const std::string_view saved = ui_text(language, 443);
        const FontId font{FontFamily::Proportional, 13};
        const Size2 size = measure_text(gui_, saved, font, 0);
        if (ImFont* f = font_for(gui_, font))
            dl->AddText(f, font.size, ImVec2(x + 17, cy - size.height / 2), toolkit_color(p.good), saved.data(),
                        saved.data() + saved.size());
    }

    // Right to left: the help button, then Reset on the pages that have it.
    float right = at.x + width;
    ImGui::SetCursorScreenPos(ImVec2(right - 30, cy - 15));
    const Response help = sense_area("##help", ImVec2(30, 30));
    const float strength = animate_bool(help.id + 1, help.hovered, 0.12f);
    const ImVec2 centre((help.min.x + help.max.x) / 2, (help.min.y + help.max.y) / 2);
    dl->AddCircleFilled(centre, 15, toolkit_color(scale_color(p.accent, 0.14f + 0.86f * strength)), 32);
    paint_centered_text(*dl, centre.x, centre.y, "?", {FontFamily::Bold, 16}, strength > 0.5f ? p.on_accent : p.accent);
    if (help.hovered) {
        const std::string tip(ui_text(language, 276));
        note_text(gui_, tip, FontFamily::Proportional);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    if (help.clicked) open_help_panel(app_);
    right -= 30 + 8;
    if (page_has_reset(app_.current_page)) {
        const std::string_view reset = ui_text(language, 314);
        const Size2 label = measure_text(gui_, reset, {FontFamily::Proportional, 14}, 0);
        const float w = label.width + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorScreenPos(ImVec2(right - w, cy - 15));
        ImGui::PushID("reset");
        if (tall_button(reset).clicked) reset_page(app_, app_.current_page);
        ImGui::PopID();
    }
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, HEIGHT));
}

void SettingsWindow::help_panel(Language language) {
    const Palette& p = app_.palette;
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(p.window));
    ImGui::PushStyleColor(ImGuiCol_Border, toolkit_color(p.tint_strong));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (!ImGui::IsPopupOpen(HELP_PANEL)) ImGui::OpenPopup(HELP_PANEL);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    bool close = false;
    if (ImGui::BeginPopupModal(HELP_PANEL, nullptr, flags)) {
        PageContext page{app_, p, language, gui_, pick_folder_, &pictures_, &help_, &marks_};
        close = help_panel_content(page);
        const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over) close = true;
        // Escape closes the panel when no popup of its own is open.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
            ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
            close = true;
        if (close) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    if (close) app_.help_open = false;
}

}  // namespace zk
