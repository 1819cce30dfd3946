#include "ui/editor/redact_video/redact_video_editor.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ui/editor/redact_video/redact_video_model.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/media/range_track.hpp"

namespace zk {
namespace {

constexpr std::array<Color, 3> SWATCHES{{{0x00, 0x00, 0x00, 255}, {0xff, 0xff, 0xff, 255}, {0xef, 0x44, 0x44, 255}}};
constexpr Color BLUR_STAND_IN{170, 170, 170, 170};
constexpr float TRACK_ROW = 30, TRACK_HEIGHT = 22, NUMBER_WIDTH = 22;

class RedactVideoEditor final : public VideoModelEditor<RedactVideoModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    // Up to four tracks show; more scroll.
    std::size_t shown_rows() const { return std::min<std::size_t>(model_.boxes().boxes.size(), 4); }
    float reserve() const override { return 250 + TRACK_ROW * float(shown_rows()); }
    void over_frame(const FrameArea& area, const Palette& palette) override;
    void controls(const Palette& palette, Language language) override;
    void style_row(const Palette& palette, Language language);
    void track_row(std::size_t i, const Palette& palette, Language language);
};

void RedactVideoEditor::controls(const Palette& palette, Language language) {

    widen_label_column(ui_text(language, 40));
    style_row(palette, language);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextUnformatted(std::string(ui_text(language, 168)).c_str());
    ImGui::PopStyleColor();
    const float list_height = std::max(TRACK_ROW * float(shown_rows()), 24.0f);
    ImGui::BeginChild("redactions", ImVec2(0, list_height), false);
    // Rows of exactly TRACK_ROW: no item spacing between them, so that four
    // fill the list without a scrollbar.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (std::size_t i = 0; i < model_.boxes().boxes.size(); ++i) track_row(i, palette, language);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    if (model_.boxes().boxes.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
        ImGui::TextWrapped("%s", std::string(ui_text(language, 45)).c_str());
        ImGui::PopStyleColor();
    }
    const Filmstrip strip = video_filmstrip(model_.preview(), textures_, palette.surface);
    seek_video_from_pointer(model_.preview(), strip.response, strip.span.left, strip.span.right);
    handle_video_keys(model_.preview(), palette, language, true);
}

void RedactVideoEditor::over_frame(const FrameArea& area, const Palette& palette) {
    RedactBoxes& b = model_.boxes();
    const float pw = model_.picture_width(), ph = model_.picture_height();
    const MediaRect& f = area.frame;
    const float scale = (f.right - f.left) / pw;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const double now = model_.preview().position();
    for (std::size_t i = 0; i < b.boxes.size(); ++i) {
        if (!b.active_at(i, now)) continue;
        const CanvasRect& r = b.boxes[i];
        list.AddRectFilled(ImVec2(f.left + r.left * scale, f.top + r.top * scale),
                           ImVec2(f.left + r.right * scale, f.top + r.bottom * scale),
                           toolkit_color(b.blur ? BLUR_STAND_IN : b.color));
    }
    const std::size_t before = b.boxes.size();
    const std::optional<std::size_t> selected_before = b.selected;
    area_list_canvas(area.response, CanvasRect{f.left, f.top, f.right, f.bottom}, scale, b.boxes, b.outlines,
                     NewAreaKind::Rectangle, b.selected, pw, ph, palette.accent);
    b.canvas_ran(before, selected_before, model_.preview().duration());
}

void RedactVideoEditor::style_row(const Palette& palette, Language language) {
    RedactBoxes& b = model_.boxes();
    labelled_row(ui_text(language, 40), palette);
    ImGui::PushID("style");
    if (choice_row(ui_text(language, 41), !b.blur, palette).clicked) b.blur = false;
    if (model_.can_blur()) {
        ImGui::SameLine();
        if (choice_row(ui_text(language, 42), b.blur, palette).clicked) b.blur = true;
    }
    if (!b.blur) {
        ImGui::SameLine(0, 12 + ImGui::GetStyle().ItemSpacing.x);
        option_row(b.color, SWATCHES, palette.text);
    }
    ImGui::PopID();
}

void RedactVideoEditor::track_row(std::size_t i, const Palette& palette, Language language) {
    RedactBoxes& b = model_.boxes();
    const double duration = model_.preview().duration();
    ImGui::PushID(static_cast<int>(i));
    const float row_top = ImGui::GetCursorScreenPos().y;
    const std::string number = std::to_string(i + 1);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float x0 = ImGui::GetCursorScreenPos().x;
    paint_text_left(list, x0, row_top + TRACK_ROW / 2, number, {FontFamily::Proportional, 13}, palette.text_weak);
    ImGui::SetCursorScreenPos(ImVec2(x0 + NUMBER_WIDTH, row_top + (TRACK_ROW - TRACK_HEIGHT) / 2));
    const float track_width = std::max(ImGui::GetContentRegionAvail().x, 10.0f);
    const Response track = sense_area("##track", ImVec2(track_width, TRACK_HEIGHT));
    const float left = track.min.x, width = track.max.x - track.min.x;

    const CanvasPointer pointer = canvas_pointer(track);
    if (pointer.drag_started) {
        const std::optional<Vec2> at = pointer.press_origin ? pointer.press_origin : pointer.position;
        if (at) b.track_press(i, at->x, left, width, duration);
    }
    if (pointer.dragging && pointer.position)
        b.track_drag(i, pointer.position->x, left, width, duration, model_.preview().frame_time());
    if (pointer.drag_stopped) b.track_release();
    if (pointer.clicked) b.selected = i;

    list.AddRectFilled(track.min, track.max, toolkit_color(palette.surface), 4);
    const TimeSpan s = b.spans[i];
    const float xf = time_to_x(left, left + width, s.from, duration);
    const float xt = time_to_x(left, left + width, s.to, duration);
    Color bar = palette.accent;
    if (b.selected != i) bar = scale_color(bar, 0.55f);
    list.AddRectFilled(ImVec2(xf, track.min.y + 2), ImVec2(xt, track.max.y - 2), toolkit_color(bar), 4);
    for (float gx : {xf + 3, xt - 3})
        list.AddLine(ImVec2(gx, track.min.y + 6), ImVec2(gx, track.max.y - 6), IM_COL32(255, 255, 255, 255), 2);
    paint_centered_text(list, (xf + xt) / 2, (track.min.y + track.max.y) / 2, ui_text_n(language, 169, i + 1),
                        {FontFamily::Proportional, 11}, palette.on_accent);
    const float xp = time_to_x(left, left + width, model_.preview().position(), duration);
    list.AddLine(ImVec2(xp, track.min.y), ImVec2(xp, track.max.y), toolkit_color(palette.text), 1);
    ImGui::SetCursorScreenPos(ImVec2(x0, row_top + TRACK_ROW));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

}  // namespace

std::unique_ptr<Editor> make_redact_video_editor(const EditorStart& start) {
    return std::make_unique<RedactVideoEditor>(start);
}

}  // namespace zk
