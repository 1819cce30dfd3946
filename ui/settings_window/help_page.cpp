// The help page, the help panel's layout and the problem report form.
#include "ui/settings_window/help_page.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <string>

#include "platform/shell/shell.hpp"
#include "ui/editor/window/intro_card.hpp"
#include "ui/kit/desktop_actions.hpp"
#include "ui/kit/wheel_painter.hpp"
#include "ui/settings_window/page_frame.hpp"
#include "ui/wheel/draw.hpp"

namespace zk {

namespace {

constexpr FontId TITLE{FontFamily::Bold, 17};
constexpr FontId KEY_FONT{FontFamily::Bold, 13};
constexpr float DEMO_HEIGHT = 280;
constexpr float DEMO_SCALE = 0.65625f;
constexpr std::size_t DEMO_HOVERED = 2;
// The hovered sector's middle at radius 132 x scale, 60 degrees below the
// horizontal, moved 16 points right and 16 down.
constexpr Vec2 DRAGGED_FILE_OFFSET{59.312496f, 91.019455f};
constexpr std::array<std::string_view, 3> EDITOR_PICTURES = {"crop", "trim_video", "annotate"};

thread_local std::map<int, std::pair<ImVec2, ImVec2>> g_help_buttons;

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// The hovered sector fully lifted, the others calm: the demo never moves.
class SteadyHover final : public Animations {
public:
    float animate_bool(std::string_view, std::uint64_t, bool on, float) override { return on ? 1.0f : 0.0f; }
};

void help_section_text(Color color, std::string_view text) { wrapped_text(text, BODY_FONT, color); }

void numbered_step(PageContext& page, unsigned number, std::string_view text) {
    const Palette& p = page.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddCircleFilled(ImVec2(at.x + 13, at.y + 13), 13, toolkit_color(p.accent), 32);
    paint_centered_text(*dl, at.x + 13, at.y + 13, std::to_string(number), KEY_FONT, p.on_accent);
    const float text_x = at.x + 26 + 6;
    const float wrap = std::max(row_width() - 32, 40.0f);
    const Size2 line = measure_text(page.gui, "Ag", BODY_FONT, 0);
    const Size2 size = measure_text(page.gui, text, BODY_FONT, wrap);
    // The first line sits level with the disc's middle.
    const float top = at.y + std::max(13 - line.height / 2, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(text_x, top));
    wrapped_text(text, BODY_FONT, p.text, wrap);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(26 + 6 + std::min(size.width, wrap), std::max(26.0f, top - at.y + size.height)));
    space(8);
}

void fill_polygon(ImDrawList& dl, std::span<const ImVec2> points, Color fill, Color stroke, float width) {
    dl.AddConvexPolyFilled(points.data(), int(points.size()), toolkit_color(fill));
    dl.AddPolyline(points.data(), int(points.size()), toolkit_color(stroke), ImDrawFlags_Closed, width);
}

// The file being dragged onto the hovered sector, and the pointer holding it.
void dragged_file(PageContext& page, ImDrawList& dl, Vec2 origin) {
    constexpr Color OUTLINE{0xAA, 0xAA, 0xAA, 255}, FOLD{0xD7, 0xD7, 0xD7, 255};
    const float u = origin.x + 6, v = origin.y + 8, w = u + 26;
    dl.AddRectFilled(ImVec2(u - 1, v + 2), ImVec2(w + 1, v + 36), toolkit_color(Color{0, 0, 0, 70}), 4);
    const std::array<ImVec2, 5> sheet = {ImVec2(u, v), ImVec2(w - 8, v), ImVec2(w, v + 8), ImVec2(w, v + 32),
                                         ImVec2(u, v + 32)};
    fill_polygon(dl, sheet, WHITE, OUTLINE, 1);
    const std::array<ImVec2, 3> fold = {ImVec2(w - 8, v), ImVec2(w - 8, v + 8), ImVec2(w, v + 8)};
    fill_polygon(dl, fold, FOLD, OUTLINE, 1);
    paint_centered_text(dl, (u + w) / 2, v + 20, "PNG", {FontFamily::Bold, 8.5f}, page.palette.accent);

    const ImVec2 o = im(origin);
    const ImVec2 tail_a(o.x + 5.5f, o.y + 11), tail_b(o.x + 9.5f, o.y + 19);
    dl.AddLine(tail_a, tail_b, toolkit_color(WHITE), 5);
    dl.AddLine(tail_a, tail_b, toolkit_color(BLACK), 2.6f);
    const std::array<ImVec2, 3> head = {o, ImVec2(o.x, o.y + 17), ImVec2(o.x + 12.5f, o.y + 12)};
    fill_polygon(dl, head, WHITE, BLACK, 1.4f);
}

void help_wheel_demo(PageContext& page) {
    const Palette& p = page.palette;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float width = row_width();
    const ImVec2 b(a.x + width, a.y + DEMO_HEIGHT);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, toolkit_color(p.window), 12);
    dl->PushClipRect(a, b, true);

    static const std::array<WheelItem, 6> ITEMS = [] {
        std::array<WheelItem, 6> items;
        const std::array<std::string_view, 6> labels = {"PNG", "JPG", "WEBP", "AVIF", "PDF", "GIF"};
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].label = std::string(labels[i]);
            items[i].icon = FALLBACK_GLYPH;
        }
        return items;
    }();
    const Vec2 centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
    DemoWheelCache* cache = nullptr;
    DemoWheelCache fallback;
    if (page.help) cache = &page.help->wheels[ImGui::GetID("##help-demo")];
    else cache = &fallback;
    if (!cache->centre || cache->centre->x != centre.x || cache->centre->y != centre.y) {
        cache->cache = SectorMeshCache();
        cache->centre = centre;
    }
    const OverlayPalette colours = overlay_palette(p, false);
    SteadyHover hover;
    WheelView view;
    view.hovered = DEMO_HOVERED;
    view.cache = &cache->cache;
    view.items = ITEMS;
    view.palette = &colours;
    view.frame = WheelFrame{centre, DEMO_SCALE};
    view.floating = false;
    view.animations = &hover;
    const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.01f);
    ToolkitWheelPainter painter(*dl, page.gui, ppp);
    draw_wheel(painter, view);
    paint_centered_text(*dl, centre.x, centre.y, "photo.png", KEY_FONT, p.text);
    dragged_file(page, *dl, {centre.x + DRAGGED_FILE_OFFSET.x, centre.y + DRAGGED_FILE_OFFSET.y});
    dl->PopClipRect();
    ImGui::Dummy(ImVec2(width, DEMO_HEIGHT));
}

float key_chip_width(PageContext& page, std::string_view name) {
    return std::max(measure_text(page.gui, name, KEY_FONT, 0).width + 18, 34.0f);
}

void key_chip(PageContext& page, std::string_view name, float width) {
    const Palette& p = page.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(ImVec2(at.x, at.y + 2), ImVec2(at.x + width, at.y + 28), toolkit_color(p.tint_strong), 6);
    dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 26), toolkit_color(p.window), 6);
    dl->AddRect(at, ImVec2(at.x + width, at.y + 26), toolkit_color(p.tint_strong), 6, 0, 1.0f);
    paint_centered_text(*dl, at.x + width / 2, at.y + 13, name, KEY_FONT, p.text);
}

void rings_section(PageContext& page) {
    const Modifiers& keys = page.app.edited_settings.modifiers;
    const std::array<std::pair<ModifierKey, TextKey>, 3> rings = {
        {{keys.convert, 282}, {keys.tools, 283}, {keys.actions, 284}}};
    float widest = 0;
    for (const auto& [key, text] : rings) widest = std::max(widest, key_chip_width(page, ring_key_label(key)));
    const float column = 14 + widest;
    for (std::size_t ring = 0; ring < rings.size(); ++ring) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        key_chip(page, ring_key_label(rings[ring].first), key_chip_width(page, ring_key_label(rings[ring].first)));
        ImGui::SetCursorScreenPos(ImVec2(at.x + column, at.y));
        const float wrap = std::max(row_width(), 40.0f);
        ImGui::BeginGroup();
        wrapped_text(ui_text(page.language, TextKey(ring)), {FontFamily::Bold, 14}, page.palette.text, wrap);
        wrapped_text(ui_text(page.language, rings[ring].second), BODY_FONT, page.palette.text_weak, wrap);
        ImGui::EndGroup();
        const float bottom = std::max(ImGui::GetItemRectMax().y, at.y + 28);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(column, bottom - at.y));
        space(10);
    }
    help_section_text(page.palette.text_weak, ui_text(page.language, 285));
}

void editors_section(PageContext& page) {
    const float w = std::floor((row_width() - 20) / 3);
    const float h = std::round(w * 0.625f);
    bool first = true;
    if (page.pictures && w > 0)
        for (std::string_view tool : EDITOR_PICTURES) {
            Texture* picture = page.pictures->picture(tool, page.palette.dark);
            void* id = picture ? picture->id() : nullptr;
            if (!id) continue;
            if (!first) ImGui::SameLine(0, 10);
            first = false;
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(w, h));
            ImGui::GetWindowDrawList()->AddImageRounded(id, at, ImVec2(at.x + w, at.y + h), ImVec2(0, 0),
                                                        ImVec2(1, 1), IM_COL32_WHITE, 10);
        }
    if (!first) space(12);
    help_section_text(page.palette.text_weak, ui_text(page.language, 287));
}

constexpr CardStyle HELP_CARD{14, 18, 18, 18};

void section_title(PageContext& page, TextKey key) {
    wrapped_text(ui_text(page.language, key), TITLE, page.palette.text);
    space(10);
}

void record_button(int which, const Response& r) { g_help_buttons[which] = {r.min, r.max}; }

bool close_button(PageContext& page) {
    const Palette& p = page.palette;
    const Response r = sense_area("##help-close", ImVec2(30, 30));
    record_button(3, r);
    const float h = animate_bool(r.id + 1, r.hovered, 0.1f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    dl->AddCircleFilled(c, 15, toolkit_color(scale_color(p.text, 0.05f + 0.07f * h)), 32);
    const ImU32 stroke = toolkit_color(mix_colors(p.text_weak, p.text, h));
    dl->AddLine(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), stroke, 1.6f);
    dl->AddLine(ImVec2(c.x - 4.5f, c.y + 4.5f), ImVec2(c.x + 4.5f, c.y - 4.5f), stroke, 1.6f);
    if (r.hovered) {
        const std::string tip(ui_text(page.language, 305));
        note_text(page.gui, tip, FontFamily::Proportional);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    return r.clicked;
}

std::uint64_t seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? std::uint64_t(seconds) : 0;
}

}  // namespace

std::optional<std::pair<ImVec2, ImVec2>> help_button(int which) {
    auto it = g_help_buttons.find(which);
    if (it == g_help_buttons.end()) return std::nullopt;
    return it->second;
}

void help_page(PageContext& page) {
    const Palette& p = page.palette;
    const auto section = [&](auto&& body) {
        space(14);
        Card card(page, HELP_CARD);
        body();
    };
    section([&] {
        section_title(page, 277);
        help_wheel_demo(page);
        space(14);
        numbered_step(page, 1, ui_text(page.language, 278));
        numbered_step(page, 2,
                      ui_text_filled(page.language, 279, "{n}", ring_key_label(page.app.edited_settings.modifiers.convert)));
        numbered_step(page, 3, ui_text(page.language, 280));
    });
    section([&] {
        section_title(page, 281);
        rings_section(page);
    });
    section([&] {
        section_title(page, 286);
        editors_section(page);
    });
    section([&] {
        section_title(page, 288);
        help_section_text(p.text_weak, ui_text(page.language, 289));
    });
    section([&] {
        section_title(page, 290);
        help_section_text(p.text_weak, ui_text(page.language, 292));
    });
    section([&] { report_form(page); });
    space(16);
}

void report_form(PageContext& page) {
    const Palette& p = page.palette;
    SettingsApp& app = page.app;
    if (!app.help_report) app.help_report = read_report_data(seconds_now(), page.language);
    const ReportData& report = *app.help_report;
    section_title(page, 293);
    if (report.count > 0) {
        wrapped_text(ui_text_n(page.language, 309, report.count), BODY_FONT, p.text);
        space(4);
    }
    help_section_text(p.text_weak, ui_text(page.language, 294));
    space(12);
    if (report.log_file) {
        wrapped_text(report.log_file->string(), {FontFamily::Proportional, 12}, p.text_weak);
        space(12);
    }
    const Response send = bold_button(ui_text(page.language, 306), p.accent, p.on_accent);
    record_button(0, send);
    if (send.clicked) {
        const std::string link = report_mail_link(report);
        if (app.open_link) app.open_link(link);
        else open_in_explorer(link);
    }
    if (report.log_file) {
        next_in_row(button_width(page.gui, ui_text(page.language, 295)));
        const Response reveal = tall_button(ui_text(page.language, 295));
        record_button(1, reveal);
        if (reveal.clicked) (void)reveal_in_file_manager(*report.log_file);
    } else {
        g_help_buttons.erase(1);
    }
    next_in_row(std::max(button_width(page.gui, ui_text(page.language, 307)),
                         button_width(page.gui, ui_text(page.language, 426))));
    const Response copy =
        copy_button(build_report_body(report), ui_text(page.language, 307), ui_text(page.language, 426), true, p);
    record_button(2, copy);
}

bool help_panel_content(PageContext& page) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float width = std::clamp(display.x - 48, 240.0f, 600.0f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    g_help_buttons[4] = {start, ImVec2(start.x + width, start.y)};
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::SetCursorScreenPos(ImVec2(start.x + 20, start.y + 12));
    const FontId heading{FontFamily::Bold, 20};
    const Size2 title = measure_text(page.gui, ui_text(page.language, 276), heading, 0);
    const float header = std::max(title.height, 30.0f);
    wrapped_text(ui_text(page.language, 276), heading, page.palette.text, width - 32);
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - 12 - 30, start.y + 12 + (header - 30) / 2));
    const bool close = close_button(page);
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 12 + header + 8));

    const float height = std::max(display.y - 130, 160.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 0));
    ImGui::BeginChild("help-scroll", ImVec2(width, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    ImGui::Indent(12);
    begin_page_cards();
    help_page(page);
    ImGui::Unindent(12);
    ImGui::EndChild();
    space(14);
    return close;
}

}  // namespace zk
