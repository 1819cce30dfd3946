// The Converters page: which of the three outside converters were found and
// what each is for, and the open-source notices as a text file.
#include <string>

#include "cli/notices/notices.hpp"
#include "ui/kit/desktop_actions.hpp"
#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

void converters_card(PageContext& page) {
    Card card(page);
    for (const ConverterRow& row : CONVERTER_ROWS) {
        row_divider(page);
        space(12);
        wrapped_text(row.name, {FontFamily::Proportional, 14}, page.palette.text);
        space(6);
        const ConverterStatus status = converter_status(page.app.tool_inventory, row.kind, page.language);
        wrapped_text(status.text, {FontFamily::Proportional, 12.5f}, status.found ? page.palette.good : page.palette.text_weak);
        space(2);
        wrapped_text(ui_text(page.language, row.description), {FontFamily::Proportional, 12}, page.palette.text_weak);
        space(12);
    }
}

void notices_row(PageContext& page) {
    Card card(page);
    const std::string show(ui_text(page.language, 407));
    const Size2 button{measure_text(page.gui, show, {FontFamily::Proportional, 14}, 0).width +
                           ImGui::GetStyle().FramePadding.x * 2,
                       TALL_BUTTON_HEIGHT};
    card_row(page, ui_text(page.language, 406), button, [&] {
        ImGui::PushID("notices");
        if (tall_button(show).clicked)
            show_notices(page.app, notices_text(), [](std::string_view path) { open_in_explorer(path); });
        ImGui::PopID();
    });
}

}  // namespace

void converters_page(PageContext& page) {
    if (poll_detection(page.app))
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.1);
    space(18);
    converters_card(page);
    space(18);
    notices_row(page);
}

}  // namespace zk
