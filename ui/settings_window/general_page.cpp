// The General page: the interface language, starting at login and the file
// manager menu (both act on the desktop's files at once), and the place of
// the Updates section.
#include <string>

#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

constexpr float LANGUAGE_COMBO_WIDTH = 220;

void language_row(PageContext& page) {
    Settings& s = page.app.edited_settings;
    const float height = ImGui::GetFrameHeight();
    card_row(page, ui_text(page.language, 356), {LANGUAGE_COMBO_WIDTH, height}, [&] {
        const std::string shown(language_choice_label(s.language, page.language));
        note_text(page.gui, shown, FontFamily::Proportional);
        ImGui::SetNextItemWidth(LANGUAGE_COMBO_WIDTH);
        if (ImGui::BeginCombo("##lang", shown.c_str(), ImGuiComboFlags_HeightLargest)) {
            for (LanguageSetting choice : LANGUAGE_CHOICES) {
                const std::string label(language_choice_label(choice, page.language));
                note_text(page.gui, label, FontFamily::Proportional);
                ImGui::PushID(int(choice));
                const bool selected = choice == s.language;
                if (ImGui::Selectable(label.c_str(), selected) && !selected) s.language = choice;
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    });
}

void launch_at_login_row(PageContext& page) {
    card_row(page, ui_text(page.language, 357), SWITCH_AREA, [&] {
        ImGui::PushID("launch-at-login");
        if (toggle_switch(page.app.edited_settings.launch_at_login, page.palette).changed)
            apply_launch_at_login(page.app);
        ImGui::PopID();
    });
}

void file_manager_menu_row(PageContext& page) {
    card_row(page, ui_text(page.language, 358), SWITCH_AREA, [&] {
        ImGui::PushID("file-manager-menu");
        bool on = page.app.explorer_menu;
        if (toggle_switch(on, page.palette).changed) apply_explorer_menu(page.app, on);
        ImGui::PopID();
    });
}

}  // namespace

void general_page(PageContext& page) {
    space(18);
    {
        Card card(page);
        language_row(page);
        launch_at_login_row(page);
        file_manager_menu_row(page);
    }
    space(12);
    section_heading(page, 359);
    Card card(page);
    space(12);
    wrapped_text(ui_text(page.language, 541), {FontFamily::Proportional, 14}, page.palette.text_weak);
    space(12);
}

}  // namespace zk
