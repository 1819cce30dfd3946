// The Appearance page: the theme tiles with their miniature windows, the
// accent swatches and the system accent chip, and the wheel's window style.
#include <string>

#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

struct PreviewColors {
    Color background, window, lines;
};
constexpr PreviewColors LIGHT_PREVIEW{{246, 246, 248, 255}, {255, 255, 255, 255}, {210, 210, 216, 255}};
constexpr PreviewColors DARK_PREVIEW{{30, 30, 34, 255}, {48, 48, 54, 255}, {78, 78, 86, 255}};

void paint_preview(ImDrawList& dl, ImVec2 at, const PreviewColors& c, Color accent, ImDrawFlags corners) {
    dl.AddRectFilled(at, ImVec2(at.x + 132, at.y + 84), toolkit_color(c.background), 10, corners);
    dl.AddRectFilled(ImVec2(at.x + 14, at.y + 16), ImVec2(at.x + 118, at.y + 68), toolkit_color(c.window), 6);
    dl.AddRectFilled(ImVec2(at.x + 24, at.y + 28), ImVec2(at.x + 78, at.y + 34), toolkit_color(c.lines), 3);
    dl.AddRectFilled(ImVec2(at.x + 24, at.y + 42), ImVec2(at.x + 60, at.y + 48), toolkit_color(c.lines), 3);
    dl.AddCircleFilled(ImVec2(at.x + 102, at.y + 31), 6, toolkit_color(accent), 24);
}

// The miniature window of a tile; the System tile is light on the left
// half and dark on the right.
void paint_theme_preview(ImDrawList& dl, ImVec2 at, Theme theme, Color accent) {
    if (theme != Theme::System) {
        paint_preview(dl, at, theme == Theme::Dark ? DARK_PREVIEW : LIGHT_PREVIEW, accent, ImDrawFlags_RoundCornersTop);
        return;
    }
    dl.PushClipRect(at, ImVec2(at.x + 66, at.y + 84), true);
    paint_preview(dl, at, LIGHT_PREVIEW, accent, ImDrawFlags_RoundCornersTop);
    dl.PopClipRect();
    dl.PushClipRect(ImVec2(at.x + 66, at.y), ImVec2(at.x + 132, at.y + 84), true);
    paint_preview(dl, at, DARK_PREVIEW, accent, ImDrawFlags_RoundCornersTop);
    dl.PopClipRect();
}

constexpr Size2 TILE{132, 112};

void theme_card(PageContext& page) {
    static constexpr struct {
        Theme theme;
        TextKey label;
    } TILES[] = {{Theme::System, 393}, {Theme::Light, 394}, {Theme::Dark, 395}};
    Appearance& a = page.app.edited_settings.appearance;
    const Palette& p = page.palette;
    Card card(page);
    space(12);
    // Tiles that do not fit beside each other (a narrow window, a wide
    // language) go on to the next line.
    const float room = row_width();
    float used = 0;
    for (std::size_t i = 0; i < std::size(TILES); ++i) {
        if (i && used + 12 + TILE.width <= room) {
            ImGui::SameLine(0, 12);
            used += 12 + TILE.width;
        } else {
            if (i) space(12);
            used = TILE.width;
        }
        ImGui::PushID(int(i));
        const Response r = sense_area("##theme-tile", ImVec2(TILE.width, TILE.height));
        ImGui::PopID();
        const bool selected = a.theme == TILES[i].theme;
        const float hover = animate_bool(r.id + 1, r.hovered, HOVER_SECONDS);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint_theme_preview(*dl, r.min, TILES[i].theme, p.accent);
        if (selected) dl->AddRect(r.min, r.max, toolkit_color(p.accent), 10, 0, 2.0f);
        else dl->AddRect(r.min, r.max, toolkit_color(scale_color(p.tint_strong, std::min(1.0f + hover, 2.0f))), 10, 0, 1.0f);
        const FontId font{selected ? FontFamily::Bold : FontFamily::Proportional, 13};
        paint_centered_text(*dl, (r.min.x + r.max.x) / 2, r.max.y - 10, ui_text(page.language, TILES[i].label), font,
                            p.text);
        if (r.clicked) a.theme = TILES[i].theme;
    }
    space(12);
}

void accent_card(PageContext& page) {
    Appearance& a = page.app.edited_settings.appearance;
    const Palette& p = page.palette;
    Card card(page);
    space(8);
    const std::optional<Color> current = parse_hex_color(a.accent);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < ACCENT_SWATCHES.size(); ++i) {
        const Color swatch = *parse_hex_color(ACCENT_SWATCHES[i]);
        if (i) ImGui::SameLine();
        if (color_swatch(swatch, current == swatch, p.text).clicked) a.accent = color_to_hex(swatch);
    }
    ImGui::PopStyleVar();
    const std::string_view system = ui_text(page.language, 442);
    ImGui::SameLine(0, 8);
    if (row_width() < measure_text(page.gui, system, {FontFamily::Bold, CHOICE_ROW_LABEL_SIZE}, 0).width + 28)
        ImGui::NewLine();
    if (choice_row(system, a.accent == "system", p).clicked) a.accent = "system";
    space(8);
}

void window_style_card(PageContext& page) {
    static constexpr struct {
        OverlayStyle style;
        TextKey label;
    } STYLES[] = {{OverlayStyle::Floating, 398}, {OverlayStyle::Solid, 397}};
    Appearance& a = page.app.edited_settings.appearance;
    Card card(page);
    space(10);
    for (const auto& row : STYLES) {
        ImGui::PushID(int(row.style));
        if (radio_row(page, "##style", ui_text(page.language, row.label), a.overlay_style == row.style))
            a.overlay_style = row.style;
        ImGui::PopID();
    }
    if (a.overlay_style == OverlayStyle::Floating)
        wrapped_text(ui_text(page.language, 399), {FontFamily::Proportional, 12.5f}, page.palette.text_weak);
    space(10);
}

}  // namespace

void appearance_page(PageContext& page) {
    section_heading(page, 392);
    theme_card(page);
    section_heading(page, 400);
    accent_card(page);
    section_heading(page, 396);
    window_style_card(page);
}

}  // namespace zk
