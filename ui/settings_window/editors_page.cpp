// The Editors page: every editor of the catalogue as a tile, grouped by the
// kind of file it takes, with a search box and group chips; a tile starts
// the editor with no file, which then asks for one.
#include <cfloat>
#include <cmath>
#include <string>

#include "platform/folders.hpp"
#include "platform/shell/shell.hpp"
#include "ui/editor/window/intro_card.hpp"
#include "ui/settings_window/editors_model.hpp"
#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

ImFont* font_of(ImGuiContext* gui, FontId id) {
    ImFont* f = font_for(gui, id);
    return f ? f : ImGui::GetFont();
}

ImVec2 text_extent(ImGuiContext* gui, std::string_view text, FontId id, float wrap) {
    note_text(gui, text, id.family);
    return font_of(gui, id)->CalcTextSizeA(id.size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void search_box(PageContext& page) {
    const Palette& p = page.palette;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::min(row_width(), 560.0f);
    const float height = ImGui::GetFontSize() + 8 + 16;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + width, at.y + height), toolkit_color(p.surface), 10);
    dl->AddRect(at, ImVec2(at.x + width, at.y + height), toolkit_color(p.tint_strong), 10, 0, 1.0f);
    paint_icon(*dl, IconGlyph(65), at.x + 12 + 9, at.y + height / 2, 16, p.text_weak);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 12 + 18 + 6, at.y + 4));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    const std::string hint(ui_text(page.language, 310));
    note_text(page.gui, hint, FontFamily::Proportional);
    note_text(page.gui, page.app.editor_search, FontFamily::Proportional);
    text_field("##editor-search", page.app.editor_search, width - 12 - 18 - 6 - 12, 0, false, hint.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, height));
}

void kind_chips(PageContext& page) {
    std::optional<EditorGroup>& filter = page.app.editor_filter;
    const float right = ImGui::GetCursorScreenPos().x + row_width();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    if (choice_row(ui_text(page.language, 311), !filter, page.palette).clicked) filter.reset();
    for (const EditorGroupRow& row : EDITOR_GROUPS) {
        const std::string_view label = ui_text(page.language, row.heading);
        const float width = measure_text(page.gui, label, {FontFamily::Bold, 13}, 0).width + 28;
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        if (choice_row(label, filter == row.group, page.palette).clicked) filter = row.group;
    }
    ImGui::PopStyleVar();
}

void start_editor(const Action& action) {
    const OpenEditor* editor = action.open_editor();
    const auto program = running_program_path();
    if (!editor || !program) return;
    (void)spawn_detached({*program, {"edit", std::string(editor->editor)}, std::nullopt, true});
}

void tile(PageContext& page, const Action& action, float w, float height) {
    const Palette& p = page.palette;
    ImGui::PushID(action.id.data(), action.id.data() + action.id.size());
    const Response r = sense_area("##tile", ImVec2(w, height));
    ImGui::PopID();
    const float h = animate_bool(r.id + 1, r.hovered, 0.15f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(r.min.x, r.min.y - 3 * h), b(r.max.x, r.max.y - 3 * h);
    if (h > 0)
        for (int i = 3; i >= 1; --i) {
            // A soft shadow from a few widening rounded rectangles.
            const float grow = 6.0f * float(i);
            const float alpha = h * (p.dark ? 120.0f : 40.0f) / 255.0f / 3.0f;
            dl->AddRectFilled(ImVec2(a.x - grow / 2, a.y + 6 - grow / 2), ImVec2(b.x + grow / 2, b.y + 6 + grow / 2),
                              toolkit_color(scale_color(BLACK, alpha)), 14 + grow / 2);
        }
    dl->AddRectFilled(a, b, toolkit_color(p.surface), 14);
    dl->AddRect(a, b, toolkit_color(mix_colors(p.tint_strong, p.accent, 0.7f * h)), 14, 0, 1.0f);

    const float pic = tile_picture_height(w);
    const ImVec2 pa(a.x + 1, a.y + 1), pb(a.x + w - 1, a.y + pic - 1);
    const OpenEditor* editor = action.open_editor();
    Texture* picture = editor && page.pictures ? page.pictures->picture(editor->editor, p.dark) : nullptr;
    if (void* id = picture ? picture->id() : nullptr) {
        dl->AddImageRounded(id, pa, pb, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 13, ImDrawFlags_RoundCornersTop);
    } else {
        paint_icon(*dl, icon_by_name(action.icon), (pa.x + pb.x) / 2, (pa.y + pb.y) / 2, 44, p.text_weak);
    }
    const FontId title_font{FontFamily::Bold, 15}, text_font{FontFamily::Proportional, 12.5f};
    const std::string_view title = editor_title(action, page.language);
    const std::string_view description = editor_description(action, page.language);
    const float text_w = w - 28;
    const ImVec2 tsize = text_extent(page.gui, title, title_font, text_w);
    float y = pb.y + 14;
    dl->AddText(font_of(page.gui, title_font), title_font.size, ImVec2(a.x + 14, y), toolkit_color(p.text), title.data(),
                title.data() + title.size(), text_w);
    y += tsize.y + 4;
    text_extent(page.gui, description, text_font, text_w);
    dl->AddText(font_of(page.gui, text_font), text_font.size, ImVec2(a.x + 14, y), toolkit_color(p.text_weak),
                description.data(), description.data() + description.size(), text_w);

    const ImVec2 ba(a.x + 14, b.y - 14 - 32), bb(b.x - 14, b.y - 14);
    dl->AddRectFilled(ba, bb, toolkit_color(scale_color(p.accent, 0.16f + 0.84f * h)), 9);
    const std::string label = std::string(ui_text(page.language, 313)) + "  →";
    paint_centered_text(*dl, (ba.x + bb.x) / 2, (ba.y + bb.y) / 2, label, {FontFamily::Bold, 13.5f},
                        h <= 0.5f ? p.accent : p.on_accent);
    if (r.clicked) start_editor(action);
}

float tile_height(PageContext& page, const Action& action, float w) {
    const float text_w = w - 28;
    const float title = text_extent(page.gui, editor_title(action, page.language), {FontFamily::Bold, 15}, text_w).y;
    const float description =
        text_extent(page.gui, editor_description(action, page.language), {FontFamily::Proportional, 12.5f}, text_w).y;
    return tile_picture_height(w) + title + std::max(description, 48.0f) + 76;
}

}  // namespace

void editors_page(PageContext& page) {
    space(6);
    wrapped_text(ui_text(page.language, 330), {FontFamily::Proportional, 14}, page.palette.text_weak,
                 std::min(row_width(), 640.0f));
    space(14);
    search_box(page);
    space(10);
    kind_chips(page);

    const std::string query = editor_query(page.app.editor_search);
    bool shown = false;
    for (const EditorGroupRow& group : EDITOR_GROUPS) {
        if (page.app.editor_filter && *page.app.editor_filter != group.group) continue;
        const auto editors = editors_in(group.group, query, page.language);
        if (editors.empty()) continue;
        shown = true;
        space(20);
        wrapped_text(ui_text(page.language, group.heading), {FontFamily::Bold, 13}, page.palette.text_weak);
        space(8);
        const EditorGrid grid = editor_grid(row_width());
        for (std::size_t start = 0; start < editors.size(); start += std::size_t(grid.columns)) {
            const std::size_t end = std::min(editors.size(), start + std::size_t(grid.columns));
            float height = 0;
            for (std::size_t i = start; i < end; ++i)
                height = std::max(height, tile_height(page, *editors[i], grid.tile_width));
            for (std::size_t i = start; i < end; ++i) {
                if (i > start) ImGui::SameLine(0, 14);
                tile(page, *editors[i], grid.tile_width, height);
            }
            space(14);
        }
    }
    if (!shown) {
        space(30);
        const std::string_view nothing = ui_text(page.language, 312);
        const float w = measure_text(page.gui, nothing, {FontFamily::Proportional, 14}, 0).width;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((row_width() - w) / 2, 0.0f));
        wrapped_text(nothing, {FontFamily::Proportional, 14}, page.palette.text_weak);
    }
}

}  // namespace zk
