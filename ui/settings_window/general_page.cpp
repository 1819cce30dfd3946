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

void updates_section(PageContext& page) {
    SettingsApp& app = page.app;
    Settings& s = app.edited_settings;
    UpdateState& state = app.update_state;
    const Language language = page.language;
    Card card(page);
    card_row(page, ui_text(language, 365), SWITCH_AREA, [&] {
        ImGui::PushID("check-updates");
        toggle_switch(s.check_updates, page.palette);
        ImGui::PopID();
    });
    card_row(page, ui_text(language, 363), SWITCH_AREA, [&] {
        ImGui::PushID("auto-install");
        ImGui::BeginDisabled(!s.check_updates);
        const Response r = toggle_switch(s.auto_install_updates, page.palette);
        ImGui::EndDisabled();
        // Dimmed while checks are off: the card's fill over it at half strength.
        if (!s.check_updates)
            ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, toolkit_color(scale_color(page.palette.surface, 0.55f)));
        ImGui::PopID();
    });
    const bool working = state.kind == UpdateKind::Checking || state.kind == UpdateKind::Downloading;
    const std::string check_now(ui_text(language, 367));
    const Size2 button{measure_text(page.gui, check_now, {FontFamily::Proportional, 14}, 0).width +
                           ImGui::GetStyle().FramePadding.x * 2,
                       TALL_BUTTON_HEIGHT};
    card_row(page, ui_text_filled(language, 366, "{v}", RUNNING_VERSION), button, [&] {
        ImGui::BeginDisabled(working);
        ImGui::PushID("check-now");
        if (tall_button(check_now).clicked) state = start_update_check(app.updates);
        ImGui::PopID();
        ImGui::EndDisabled();
    });
    if (const auto notice = update_notice(state.kind)) {
        const std::string text = update_notice_text(language, state, *notice);
        const std::string try_again(ui_text(language, 304));
        ImGui::PushID("update-notice");
        if (notice_card(page.palette, notice->tone, text,
                        notice->try_again ? std::optional<std::string_view>(try_again) : std::nullopt, row_width()))
            state = start_update_check(app.updates);
        ImGui::PopID();
        space(12);
    }
    if (const Release* release = offered_release(state)) {
        const Release copy = *release;
        if (release_installs(copy)) {
            ImGui::PushID("update");
            if (tall_button(ui_text(language, 372)).clicked) state = start_update_install(app.updates, copy);
            ImGui::PopID();
        } else {
            wrapped_text(ui_text(language, 376), {FontFamily::Proportional, 12.5f}, page.palette.text_weak);
            space(6);
            ImGui::PushID("download-page");
            if (tall_button(ui_text(language, 377)).clicked && app.updates.open_page) app.updates.open_page(copy.page);
            ImGui::PopID();
        }
        space(10);
    }
}

void general_page(PageContext& page) {
    space(18);
    {
        Card card(page);
        language_row(page);
        launch_at_login_row(page);
        file_manager_menu_row(page);
    }
    space(12);
    if (poll_update_state(page.app.update_state))
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.2);
    section_heading(page, 359);
    updates_section(page);
}

}  // namespace zk
