#include "ui/kit/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/text.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {
namespace {

ImFont* font_or_default(FontId id) {
    ImFont* f = font_for(ImGui::GetCurrentContext(), id);
    return f ? f : ImGui::GetFont();
}

ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap = 0) {
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

ImVec2 button_natural_size(std::string_view label) {
    const ImVec2 t = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return {t.x + pad.x * 2, t.y + pad.y * 2};
}


Response standard_button(std::string_view label, Size2 least) {
    const std::string text(label);
    const ImVec2 natural = button_natural_size(label);
    const Size2 size = at_least({natural.x, natural.y}, least);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(size.width, size.height));
    return item_response(clicked);
}

}  // namespace

FontScope::FontScope(FontId id, std::string_view text) {
    note_text(ImGui::GetCurrentContext(), text, id.family);
    ImFont* font = font_or_default(id);
    ImGui::PushFont(font);
    // The nearest font until the atlas holds this size.
    ImGui::SetWindowFontScale(id.size / (font->FontSize * font->Scale));
}

FontScope::~FontScope() {
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

Response item_response(bool clicked) {
    Response r;
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    r.clicked = clicked;
    r.pressed = ImGui::IsItemActive();
    r.dragging = r.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    if (r.dragging) r.drag_delta = ImGui::GetIO().MouseDelta;
    if (r.hovered)
        if (KitState* kit = kit_state()) kit->pointing_hand = true;
    return r;
}

ImU32 toolkit_color(Color c) { return to_toolkit_color(c); }

Response sense_area(const char* id, ImVec2 size) {
    const bool clicked = ImGui::InvisibleButton(id, size);
    return item_response(clicked);
}

float animate_bool(ImGuiID id, bool target, float duration_seconds) {
    KitState* kit = kit_state();
    if (!kit) return target ? 1.0f : 0.0f;
    return kit->animations.animate(id, target, duration_seconds, ImGui::GetTime());
}

Response bold_button(std::string_view label, Color fill, Color label_color) {
    FontScope font({FontFamily::Bold, 14}, label);
    ImGui::PushStyleColor(ImGuiCol_Button, toolkit_color(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toolkit_color(mix_colors(fill, label_color, 0.12f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, toolkit_color(mix_colors(fill, label_color, 0.24f)));
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(label_color));
    Response r = standard_button(label, {0, TALL_BUTTON_HEIGHT});
    ImGui::PopStyleColor(4);
    return r;
}

Response tall_button(std::string_view label) {
    note_text(ImGui::GetCurrentContext(), label, FontFamily::Proportional);
    return standard_button(label, {0, TALL_BUTTON_HEIGHT});
}

Response icon_button(IconGlyph glyph, std::string_view tooltip, bool active, const Palette& palette) {
    return icon_button_sized(glyph, tooltip, active, palette, ICON_BUTTON_LEAST, ICON_BUTTON_GLYPH_SIZE);
}

Response icon_button_sized(IconGlyph glyph, std::string_view tooltip, bool active, const Palette& palette, Size2 least,
                           float glyph_size) {
    const std::string label = icon_utf8(glyph) + "##" + std::string(tooltip);
    int colors = 0;
    if (active) {
        ImGui::PushStyleColor(ImGuiCol_Button, toolkit_color(palette.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toolkit_color(mix_colors(palette.accent, WHITE, 0.12f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, toolkit_color(mix_colors(palette.accent, BLACK, 0.12f)));
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.on_accent));
        colors = 4;
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text));
        colors = 1;
    }
    Response r;
    {
        FontScope font({FontFamily::Icons, glyph_size}, label);
        r = standard_button(label, least);
    }
    ImGui::PopStyleColor(colors);
    if (r.hovered && !tooltip.empty()) {
        note_text(ImGui::GetCurrentContext(), tooltip, FontFamily::Proportional);
        const std::string tip(tooltip);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    return r;
}

Response copy_button(std::string_view text, std::string_view label, std::string_view label_copied, bool large,
                     const Palette& palette) {
    const std::string key = "copied" + std::string(text);
    const ImGuiID id = ImGui::GetID(key.c_str());
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const double now = ImGui::GetTime();
    const float clicked_at = storage->GetFloat(id, -1e9f);
    const bool copied = copy_button_copied(now, clicked_at);
    const std::string_view shown = copied ? label_copied : label;

    const float label_size = large ? 14.0f : 12.5f;
    const FontId font_id{FontFamily::Proportional, label_size};
    note_text(ImGui::GetCurrentContext(), shown, FontFamily::Proportional);
    ImFont* font = font_or_default(font_id);
    const ImVec2 label_extent = text_size(font, label_size, shown);
    const CopyButtonMetrics m = copy_button_metrics(large, copied, label_extent.x);

    ImGui::PushID(key.c_str());
    Response r = sense_area("##copy", ImVec2(m.width, m.height));
    ImGui::PopID();
    r.id = id;
    const float hover = animate_bool(ImGui::GetID((key + "hover").c_str()), r.hovered, HOVER_SECONDS);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, toolkit_color(hover_fill(palette, hover)), m.radius);
    dl->AddRect(r.min, r.max, toolkit_color(palette.tint_strong), m.radius, 0, 1.0f);
    const float cy = (r.min.y + r.max.y) / 2;
    if (copied) {
        paint_icon(*dl, ICON_DONE, r.min.x + m.margin + 6, cy, 13, palette.good);
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.3);
    }
    const std::string s(shown);
    dl->AddText(font, label_size, ImVec2(r.min.x + m.label_x, cy - label_extent.y / 2), toolkit_color(palette.text),
                s.c_str());
    if (r.clicked) {
        const std::string copy(text);
        ImGui::SetClipboardText(copy.c_str());
        storage->SetFloat(id, static_cast<float>(now));
        r.changed = true;
    }
    return r;
}

namespace {
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}
}  // namespace

bool text_field(const char* id, std::string& text, float width, float height, bool multiline, const char* hint) {
    // The atlas gets the glyphs of what is typed (CJK from its fonts).
    note_text(ImGui::GetCurrentContext(), text, FontFamily::Proportional);
    if (hint) note_text(ImGui::GetCurrentContext(), hint, FontFamily::Proportional);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (multiline)
        return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, ImVec2(width, height), flags,
                                         grow_string, &text);
    ImGui::SetNextItemWidth(width);
    if (hint) return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, grow_string, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, grow_string, &text);
}

Response toggle_switch(bool& value, const Palette& palette) {
    ImGui::PushID(&value);
    Response r = sense_area("##switch", ImVec2(SWITCH_AREA.width, SWITCH_AREA.height));
    if (r.clicked) {
        value = !value;
        r.changed = true;
    }
    const float on = animate_bool(r.id, value, SWITCH_SECONDS);
    const float hover = animate_bool(ImGui::GetID("hover"), r.hovered, HOVER_SECONDS);
    const float press = animate_bool(ImGui::GetID("press"), r.pressed, PRESS_SECONDS);
    ImGui::PopID();
    const SwitchLook look = switch_look(palette, on, hover, press);
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const ImVec2 t0(c.x - SWITCH_TRACK.width / 2, c.y - SWITCH_TRACK.height / 2);
    const ImVec2 t1(c.x + SWITCH_TRACK.width / 2, c.y + SWITCH_TRACK.height / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (on > 0) dl->AddRectFilled(t0, t1, toolkit_color(look.track_fill), 10);
    if (on < 1) dl->AddRect(t0, t1, toolkit_color(look.track_outline), 10, 0, 1.0f);
    dl->AddCircleFilled(ImVec2(t0.x + look.knob_x, c.y), look.knob_radius, toolkit_color(look.knob), 24);
    return r;
}

Response color_swatch(Color color, bool selected, Color ring) {
    const std::string id = "##swatch" + color_to_hex(color) + std::to_string(color.a);
    Response r = sense_area(id.c_str(), ImVec2(SWATCH_AREA.width, SWATCH_AREA.height));
    const float hover = animate_bool(r.id + 1, r.hovered, HOVER_SECONDS);
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, swatch_radius(hover), toolkit_color(color), 32);
    if (selected) dl->AddCircle(c, SWATCH_RING_RADIUS, toolkit_color(ring), 32, 2.0f);
    return r;
}

Response choice_row(std::string_view label, bool selected, const Palette& palette) {
    const FontId font_id{FontFamily::Bold, CHOICE_ROW_LABEL_SIZE};
    note_text(ImGui::GetCurrentContext(), label, FontFamily::Bold);
    ImFont* font = font_or_default(font_id);
    const ImVec2 extent = text_size(font, font_id.size, label);
    const Size2 area = choice_row_area(extent.x);
    const std::string id = "##choice" + std::string(label);
    Response r = sense_area(id.c_str(), ImVec2(area.width, area.height));
    const float hover = animate_bool(r.id, r.hovered, HOVER_SECONDS);
    const Size2 pill = choice_row_pill(extent.x);
    const float cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2;
    const Rect2 p = centered_rect(cx, cy, pill);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x0, p.y0), ImVec2(p.x1, p.y1),
                      toolkit_color(selected ? palette.accent : hover_fill(palette, hover)), CHOICE_ROW_RADIUS);
    paint_centered_text(*dl, cx, cy, label, font_id, selected ? palette.on_accent : palette.text);
    return r;
}

bool notice_card(const Palette& palette, NoticeTone tone, std::string_view message,
                 std::optional<std::string_view> button_label, float width) {
    const Color c = tone_color(palette, tone);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (width <= 0) width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float x0 = start.x + 12, x1 = start.x + width - 12, y0 = start.y + 8;
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);

    bool clicked = false;
    float right = x1;
    float row_height = 18;
    if (button_label) {
        const ImVec2 natural = button_natural_size(*button_label);
        const Size2 size = at_least({natural.x, natural.y}, {0, TALL_BUTTON_HEIGHT});
        ImGui::SetCursorScreenPos(ImVec2(x1 - size.width, y0));
        ImGui::PushID("notice");
        clicked = tall_button(*button_label).clicked;
        ImGui::PopID();
        right = x1 - size.width - 4;
        row_height = std::max(row_height, size.height);
    }
    const float left = tone != NoticeTone::Neutral ? x0 + 16 + 6 : x0;

    // The message flows word by word: prose at 13 points, code at 12.5 in
    // the monospace family.
    const FontId prose{FontFamily::Proportional, 13}, code{FontFamily::Monospace, 12.5f};
    ImFont* prose_font = font_or_default(prose);
    ImFont* code_font = font_or_default(code);
    const float line = 13 * 1.35f;
    // A button taller than a line centres a one-line message beside it.
    const float shift = std::max(0.0f, (row_height - line) / 2);
    if (tone != NoticeTone::Neutral)
        paint_icon(*dl, tone == NoticeTone::Good ? ICON_DONE : ICON_FAILED, x0 + 8, y0 + shift + line / 2, 15, c);
    float x = left, y = y0;
    float bottom = y0;
    for (const MessagePiece& piece : split_backquotes(message)) {
        note_text(ImGui::GetCurrentContext(), piece.text, piece.code ? FontFamily::Monospace : FontFamily::Proportional);
        ImFont* font = piece.code ? code_font : prose_font;
        const float size = piece.code ? code.size : prose.size;
        const auto place = [&](std::string_view word) {
            const float w = text_size(font, size, word).x;
            if (x + w > right && x > left) {
                x = left;
                y += line;
            }
            const float top = y + (y == y0 ? shift : 0) + (13 - size) / 2;
            dl->AddText(font, size, ImVec2(x, top), toolkit_color(palette.text), word.data(), word.data() + word.size());
            x += w;
            bottom = std::max(bottom, y + line);
        };
        for (const std::string_view word : message_wrap_units(piece.text)) {
            if (word == "\n") {
                x = left;
                y += line;
                continue;
            }
            if (text_size(font, size, word).x <= right - left) {
                place(word);
                continue;
            }
            // A word longer than a line (a path) breaks between characters.
            std::size_t from = 0;
            if (x > left && x + text_size(font, size, word.substr(0, utf8_char_at(word, 0).length)).x > right) {
                x = left;
                y += line;
            }
            for (std::size_t at = 0; at < word.size();) {
                const std::size_t next = at + utf8_char_at(word, at).length;
                if (at > from && x + text_size(font, size, word.substr(from, next - from)).x > right) {
                    place(word.substr(from, at - from));
                    x = left;  // the rest starts on the next line
                    y += line;
                    from = at;
                }
                at = next;
            }
            place(word.substr(from));
        }
    }
    const float content = std::max(row_height, bottom - y0);
    const ImVec2 card_max(start.x + width, y0 + content + 8);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, card_max, toolkit_color(notice_fill(palette, tone)), 10);
    dl->AddRect(start, card_max, toolkit_color(notice_outline(palette, tone)), 10, 0, 1.0f);
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, card_max.y - start.y));
    return clicked;
}

void page_notice(const std::optional<PageNotice>& notice, const Palette& palette, std::uint32_t page_shown) {
    if (!notice || notice->page != page_shown) return;
    notice_card(palette, notice->ok ? NoticeTone::Good : NoticeTone::Bad, notice->message, std::nullopt);
    ImGui::Dummy(ImVec2(0, 12));
}

void row_label(std::string_view label, const Palette& palette) {
    FontScope font({FontFamily::Proportional, 14}, label);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text));
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
}

void paint_icon(ImDrawList& painter, IconGlyph glyph, float cx, float cy, float size, Color color) {
    const std::string text = icon_utf8(glyph);
    ImGuiContext* gui = ImGui::GetCurrentContext();
    note_text(gui, text, FontFamily::Icons);
    ImFont* font = font_or_default({FontFamily::Icons, size});
    const ImVec2 extent = text_size(font, size, text);
    if (extent.x <= 0 || extent.y <= 0) return;
    const Rect2 r = centered_rect(cx, cy, {extent.x, extent.y});
    painter.AddText(font, size, ImVec2(r.x0, r.y0), toolkit_color(color), text.c_str());
}

Rect2 paint_centered_text(ImDrawList& painter, float cx, float cy, std::string_view text, FontId font_id,
                          Color color) {
    note_text(ImGui::GetCurrentContext(), text, font_id.family);
    ImFont* font = font_or_default(font_id);
    const ImVec2 extent = text_size(font, font_id.size, text);
    const Rect2 r = centered_rect(cx, cy, {extent.x, extent.y});
    if (!text.empty())
        painter.AddText(font, font_id.size, ImVec2(r.x0, r.y0), toolkit_color(color), text.data(),
                        text.data() + text.size());
    return r;
}

Size2 measure_text(ImGuiContext* gui, std::string_view text, FontId font_id, float wrap_width) {
    note_text(gui, text, font_id.family);
    ImFont* font = font_for(gui, font_id);
    if (!font) return {};
    const ImVec2 extent = text_size(font, font_id.size, text, std::max(0.0f, wrap_width));
    return {extent.x, extent.y};
}

}  // namespace zk
