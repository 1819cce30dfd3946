#include "ui/settings_window/page_frame.hpp"

#include <algorithm>
#include <cfloat>

namespace zk {

namespace {

// Rows drawn in the current card, for the dividers between them.
thread_local int g_card_rows = 0;
// The right edge of the current card's content; 0 outside cards.
thread_local float g_card_right = 0;
// Cards drawn so far in this frame's page, naming each card's height.
thread_local ImGuiID g_card_index = 0;

ImFont* font_of(FontId id) {
    ImFont* f = font_for(ImGui::GetCurrentContext(), id);
    return f ? f : ImGui::GetFont();
}

constexpr float ROW_HEIGHT = 46;

}  // namespace

PageDrawer page_drawer(SettingsPage page) {
    switch (page) {
        case SettingsPage::General: return general_page;
        case SettingsPage::Wheel: return wheel_page;
        case SettingsPage::Appearance: return appearance_page;
        case SettingsPage::Saving: return saving_page;
        case SettingsPage::Converters: return converters_page;
        case SettingsPage::Editors: return editors_page;
        case SettingsPage::AiApps: return ai_apps_page;
        case SettingsPage::Help: return help_page;
    }
    return general_page;
}

float row_width() {
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (g_card_right <= 0) return avail;
    return std::clamp(g_card_right - ImGui::GetCursorScreenPos().x, 1.0f, avail);
}

void next_in_row(float width, float spacing) {
    const float right = g_card_right > 0 ? g_card_right : ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine(0, spacing);
}

float button_width(ImGuiContext* gui, std::string_view label, FontId font) {
    return measure_text(gui, label, font, 0).width + ImGui::GetStyle().FramePadding.x * 2;
}

void space(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0, std::max(points - spacing, 0.0f)));
}

void wrapped_text(std::string_view text, FontId font_id, Color color, float wrap_width) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    note_text(gui, text, font_id.family);
    ImFont* font = font_of(font_id);
    const float width = wrap_width > 0 ? wrap_width : row_width();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = font->CalcTextSizeA(font_id.size, FLT_MAX, width, text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(font, font_id.size, at, toolkit_color(color), text.data(), text.data() + text.size(),
                                        width);
    ImGui::Dummy(ImVec2(std::min(size.x, width), size.y));
}

void section_heading(PageContext& page, TextKey key) {
    space(18);
    wrapped_text(ui_text(page.language, key), {FontFamily::Bold, 13}, page.palette.text_weak);
    space(6);
}

void begin_page_cards() { g_card_index = 0; }

// The card's fill is drawn first, as high as the card was last frame, so
// that what the card holds may split its own draw channels.
Card::Card(PageContext& page, CardStyle style) : page_(page), style_(style) {
    start_ = ImGui::GetCursorScreenPos();
    width_ = std::max(ImGui::GetContentRegionAvail().x, 64.0f);
    inner_width_ = width_ - 2 * style_.margin;
    g_card_rows = 0;
    g_card_right = start_.x + width_ - style_.margin;
    id_ = ImGui::GetID("##card") + g_card_index++;
    const float height = ImGui::GetStateStorage()->GetFloat(id_, 0);
    if (height > 0) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end(start_.x + width_, start_.y + height);
        dl->AddRectFilled(start_, end, toolkit_color(page_.palette.surface), style_.radius);
        dl->AddRect(start_, end, toolkit_color(page_.palette.tint_strong), style_.radius, 0, 1.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(start_.x + style_.margin, start_.y + style_.top));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(inner_width_);
}

Card::~Card() {
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(inner_width_, 0));
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + style_.bottom;
    const float height = bottom - start_.y;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (storage->GetFloat(id_, 0) != height) {
        storage->SetFloat(id_, height);
        if (KitState* kit = kit_state()) kit->repaint_now = true;
    }
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(width_, height));
    space(4);
    g_card_rows = 0;
    g_card_right = 0;
}

void row_divider(PageContext& page) {
    if (g_card_rows++ == 0) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = row_width();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x + width, at.y), toolkit_color(page.palette.tint_strong),
                                        1.0f);
}

void card_row(PageContext& page, std::string_view label, Size2 control, const std::function<void()>& draw) {
    row_divider(page);
    ImGuiContext* gui = ImGui::GetCurrentContext();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = row_width();
    const float label_room = std::max(width - control.width - 16, 40.0f);
    note_text(gui, label, BODY_FONT.family);
    ImFont* font = font_of(BODY_FONT);
    const ImVec2 text =
        font->CalcTextSizeA(BODY_FONT.size, FLT_MAX, label_room, label.data(), label.data() + label.size());
    const float height = std::max({ROW_HEIGHT, text.y + 16, control.height + 8});
    const float cy = at.y + height / 2;
    ImGui::GetWindowDrawList()->AddText(font, BODY_FONT.size, ImVec2(at.x, cy - text.y / 2), toolkit_color(page.palette.text),
                                        label.data(), label.data() + label.size(), label_room);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - control.width, cy - control.height / 2));
    draw();
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, height));
}

bool radio_row(PageContext& page, const char* id, std::string_view label, bool selected) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(row_width(), 40.0f);
    note_text(gui, label, BODY_FONT.family);
    ImFont* font = font_of(BODY_FONT);
    const float wrap = width - 30;
    const ImVec2 text = font->CalcTextSizeA(BODY_FONT.size, FLT_MAX, wrap, label.data(), label.data() + label.size());
    const float height = std::max(text.y + 12, 32.0f);
    const Response r = sense_area(id, ImVec2(width, height));
    const float hover = animate_bool(r.id, r.hovered, HOVER_SECONDS);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = at.y + height / 2;
    const ImVec2 mark(at.x + 10, cy);
    const Palette& p = page.palette;
    if (selected) {
        dl->AddCircleFilled(mark, 9, toolkit_color(p.accent), 32);
        dl->AddCircleFilled(mark, 3.5f, toolkit_color(p.on_accent), 16);
    } else {
        dl->AddCircleFilled(mark, 9, toolkit_color(p.control), 32);
        dl->AddCircle(mark, 8.5f, toolkit_color(scale_color(p.text_weak, 0.5f + 0.5f * hover)), 32, 1.0f);
    }
    dl->AddText(font, BODY_FONT.size, ImVec2(at.x + 30, cy - text.y / 2), toolkit_color(p.text), label.data(),
                label.data() + label.size(), wrap);
    return r.clicked;
}

}  // namespace zk
