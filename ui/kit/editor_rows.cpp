#include "ui/kit/editor_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace zk {
namespace {

constexpr FontId ROW_TEXT{FontFamily::Proportional, 14};
constexpr IconGlyph GLYPH_DOCUMENT = 3;
constexpr IconGlyph GLYPH_MOVE_UP = 67;
constexpr IconGlyph GLYPH_MOVE_DOWN = 68;
constexpr float GAP = 8;

struct RowFrame {
    ImVec2 start;
    float width;
    float height;
    float cy() const { return start.y + height / 2; }
};

RowFrame begin_row(std::size_t i, float least_height) {
    ImGui::PushID(int(i));
    return {ImGui::GetCursorScreenPos(), std::max(1.0f, ImGui::GetContentRegionAvail().x), least_height};
}

void end_row(const RowFrame& row) {
    ImGui::SetCursorScreenPos(row.start);
    ImGui::Dummy(ImVec2(row.width, row.height));
    ImGui::PopID();
}

void tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const std::string s(text);
    ImGui::SetTooltip("%s", s.c_str());
}

// A small triangle pointing up or down, centred in the last item: the
// interface fonts have no geometric shapes, so the buttons' marks are drawn.
void paint_arrow(bool up) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, w = 5, h = 4.5f;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    if (up)
        dl.AddTriangleFilled(ImVec2(cx, cy - h), ImVec2(cx + w, cy + h), ImVec2(cx - w, cy + h), color);
    else
        dl.AddTriangleFilled(ImVec2(cx - w, cy - h), ImVec2(cx + w, cy - h), ImVec2(cx, cy + h), color);
}

constexpr float TEXT_BUTTON_W = 32, TEXT_BUTTON_H = 26, BUTTON_SPACE = 4;

// The detail text from x up to the move buttons, cut off there; the whole
// text shows as a tooltip over it when it is cut.
void detail_before_buttons(ImDrawList& dl, const RowFrame& row, float x, std::string_view detail, Color color) {
    const float end = row.start.x + row.width - 2 * TEXT_BUTTON_W - BUTTON_SPACE - GAP;
    if (end <= x) return;
    const ImVec2 a(x, row.start.y), b(end, row.start.y + row.height);
    dl.PushClipRect(a, b, true);
    const float width = paint_text_left(dl, x, row.cy(), detail, ROW_TEXT, color);
    dl.PopClipRect();
    if (x + width > end && ImGui::IsMouseHoveringRect(a, b)) {
        const std::string s(detail);
        ImGui::SetTooltip("%s", s.c_str());
    }
}

// The two text buttons at the row's right end.
void text_move_buttons(const RowFrame& row, std::size_t i, std::size_t n, Language language, SwapRequest& request) {
    constexpr float W = TEXT_BUTTON_W, H = TEXT_BUTTON_H, SPACE = BUTTON_SPACE;
    const float down_x = row.start.x + row.width - W, up_x = down_x - SPACE - W;
    ImGui::SetCursorScreenPos(ImVec2(up_x, row.cy() - H / 2));
    ImGui::BeginDisabled(!can_move_up(i));
    if (ImGui::Button("##up", ImVec2(W, H))) request_move_up(request, i);
    paint_arrow(true);
    tooltip(ui_text(language, TEXT_MOVE_UP));
    ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(ImVec2(down_x, row.cy() - H / 2));
    ImGui::BeginDisabled(!can_move_down(i, n));
    if (ImGui::Button("##down", ImVec2(W, H))) request_move_down(request, i, n);
    paint_arrow(false);
    tooltip(ui_text(language, TEXT_MOVE_DOWN));
    ImGui::EndDisabled();
}

void icon_move_buttons(const RowFrame& row, std::size_t i, std::size_t n, const Palette& palette, Language language,
                        SwapRequest& request) {
    const float w = ICON_BUTTON_LEAST.width, h = ICON_BUTTON_LEAST.height, space = 4;
    const float down_x = row.start.x + row.width - w, up_x = down_x - space - w;
    ImGui::SetCursorScreenPos(ImVec2(up_x, row.cy() - h / 2));
    ImGui::BeginDisabled(!can_move_up(i));
    if (icon_button(GLYPH_MOVE_UP, ui_text(language, TEXT_MOVE_UP), false, palette).clicked) request_move_up(request, i);
    ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(ImVec2(down_x, row.cy() - h / 2));
    ImGui::BeginDisabled(!can_move_down(i, n));
    if (icon_button(GLYPH_MOVE_DOWN, ui_text(language, TEXT_MOVE_DOWN), false, palette).clicked)
        request_move_down(request, i, n);
    ImGui::EndDisabled();
}

}  // namespace

void document_row(std::size_t i, std::size_t n, const std::filesystem::path& path, std::string_view detail,
                  const Palette& palette, Language language, SwapRequest& request) {
    const RowFrame row = begin_row(i, 30);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    float x = row.start.x;
    x += paint_text_left(dl, x, row.cy(), std::to_string(i + 1), ROW_TEXT, palette.text_weak) + GAP;
    paint_icon(dl, GLYPH_DOCUMENT, x + 9, row.cy(), 18, palette.text_weak);
    x += 18 + GAP;
    x += paint_text_left(dl, x, row.cy(), row_file_name(path), ROW_TEXT, palette.text) + GAP;
    if (!detail.empty()) detail_before_buttons(dl, row, x, detail, palette.text_weak);
    text_move_buttons(row, i, n, language, request);
    end_row(row);
}

void clip_row(std::size_t i, std::size_t n, const std::filesystem::path& path,
              const std::optional<ShownTexture>& thumbnail, const std::optional<std::string_view>& error,
              const Palette& palette, Language language, SwapRequest& request) {
    const RowFrame row = begin_row(i, 40);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    float x = row.start.x;
    paint_centered_text(dl, x + 8, row.cy(), std::to_string(i + 1), ROW_TEXT, palette.text_weak);
    x += 16 + GAP;
    if (thumbnail && thumbnail->id) {
        const ThumbFit fit = clip_thumb_fit(thumbnail->width, thumbnail->height);
        const ImVec2 a(x + (64 - fit.width) / 2, row.cy() - fit.height / 2);
        dl.AddImage(thumbnail->id, a, ImVec2(a.x + fit.width, a.y + fit.height));
    } else {
        paint_centered_text(dl, x + 32, row.cy(), "\u2026", ROW_TEXT, palette.text_weak);
    }
    x += 64 + GAP;
    x += paint_text_left(dl, x, row.cy(), row_file_name(path), ROW_TEXT, palette.text) + GAP;
    if (error) paint_text_left(dl, x, row.cy(), *error, ROW_TEXT, palette.bad);
    icon_move_buttons(row, i, n, palette, language, request);
    end_row(row);
}

}  // namespace zk
