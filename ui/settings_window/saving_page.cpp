// The Saving page: results next to their input or always in one folder,
// picked with the desktop's folder dialog.
#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

// The folder path on one line, cut with an ellipsis when it does not fit.
void folder_text(PageContext& page, const std::string& text, float width) {
    const FontId font_id{FontFamily::Proportional, 12.5f};
    note_text(page.gui, text, font_id.family);
    note_text(page.gui, "…", font_id.family);
    ImFont* font = font_for(page.gui, font_id);
    if (!font) return;
    auto measure = [&](std::string_view t) { return font->CalcTextSizeA(font_id.size, FLT_MAX, 0, t.data(), t.data() + t.size()).x; };
    std::string shown = text;
    if (measure(shown) > width) {
        // Cut at character boundaries until the text and the ellipsis fit.
        while (!shown.empty() && measure(shown + "…") > width) {
            shown.pop_back();
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        }
        shown += "…";
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, font_id.size, at, toolkit_color(page.palette.text_weak), shown.c_str());
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), font_id.size * 1.3f));
}

void output_folder_row(PageContext& page) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 30);
    if (tall_button(ui_text(page.language, 390)).clicked) browse_output_folder(page.app, page.pick_folder);
    const ImVec2 button_min = ImGui::GetItemRectMin(), button_max = ImGui::GetItemRectMax();
    ImGui::SameLine(0, 8);
    const float width = row_width();
    ImGui::SetCursorScreenPos(ImVec2(button_max.x + 8, (button_min.y + button_max.y) / 2 - 8));
    const auto& folder = page.app.edited_settings.output.folder;
    folder_text(page, folder ? folder->string() : std::string(), width);
}

}  // namespace

void saving_page(PageContext& page) {
    static constexpr struct {
        OutputLocation location;
        TextKey label;
    } CHOICES[] = {{OutputLocation::NextToSource, 388}, {OutputLocation::Folder, 389}};
    section_heading(page, 387);
    {
        Card card(page);
        space(10);
        const Output& out = page.app.edited_settings.output;
        for (const auto& choice : CHOICES) {
            ImGui::PushID(int(choice.location));
            if (radio_row(page, "##location", ui_text(page.language, choice.label), out.location == choice.location))
                choose_output_location(page.app, choice.location, page.pick_folder);
            ImGui::PopID();
        }
        if (page.app.edited_settings.output.location == OutputLocation::Folder) {
            space(4);
            output_folder_row(page);
        }
        space(10);
    }
    if (page.app.dialogs_missing) {
        space(8);
        notice_card(page.palette, NoticeTone::Bad, ui_text(page.language, 458), std::nullopt);
    }
}

}  // namespace zk
