#include "ui/kit/media_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ui/media/range_track.hpp"

namespace zk {

namespace {

constexpr TextKey TEXT_LOADING = 26;
constexpr TextKey TEXT_CANT_OPEN = 27;
constexpr TextKey TEXT_NO_VIDEO = 127;
constexpr TextKey TEXT_PREVIOUS_FRAME = 132;
constexpr TextKey TEXT_NEXT_FRAME = 133;
constexpr TextKey TEXT_PLAY_PAUSE = 134;
constexpr TextKey TEXT_NO_SOUND = 170;
constexpr IconGlyph GLYPH_PLAY = 34;
constexpr IconGlyph GLYPH_PAUSE = 35;
constexpr IconGlyph GLYPH_PREVIOUS = 36;
constexpr IconGlyph GLYPH_NEXT = 37;

ImVec2 at(float x, float y) { return ImVec2(x, y); }

// The typed texts of the time fields that have focus, by widget id.
std::unordered_map<ImGuiID, std::string>& typed_texts() {
    static std::unordered_map<ImGuiID, std::string> texts;
    return texts;
}

bool pointer_seeks(const Response& response) {
    return (response.clicked || response.dragging) && ImGui::IsMousePosValid();
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

void status_box(std::string_view text, const Palette& palette, float height) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(min, at(min.x + width, min.y + height), toolkit_color(palette.surface), 10);
    // Each line centred on its own.
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    const float line_height = 20;
    float y = min.y + height / 2 - (lines - 1) * line_height / 2;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string_view::npos) to = text.size();
        paint_centered_text(list, min.x + width / 2, y, text.substr(from, to - from), {FontFamily::Proportional, 14},
                            palette.text_weak);
        y += line_height;
        from = to + 1;
    }
}

std::string cant_open(Language language, std::string_view detail) {
    return std::string(ui_text(language, TEXT_CANT_OPEN)) + "\n" + std::string(detail);
}

}  // namespace

void paint_media_shapes(ImDrawList& painter, const MediaShapes& shapes) {
    for (const auto& shape : shapes) {
        if (const auto* f = std::get_if<FillRect>(&shape)) {
            painter.AddRectFilled(at(f->rect.left, f->rect.top), at(f->rect.right, f->rect.bottom),
                                  toolkit_color(f->color), f->radius);
        } else if (const auto* s = std::get_if<StrokeRect>(&shape)) {
            painter.AddRect(at(s->rect.left, s->rect.top), at(s->rect.right, s->rect.bottom), toolkit_color(s->color),
                            s->radius, 0, s->width);
        } else if (const auto* l = std::get_if<LineSegment>(&shape)) {
            painter.AddLine(at(l->x0, l->y0), at(l->x1, l->y1), toolkit_color(l->color), l->width);
        } else if (const auto* c = std::get_if<PushClip>(&shape)) {
            painter.PushClipRect(at(c->rect.left, c->rect.top), at(c->rect.right, c->rect.bottom), true);
        } else {
            painter.PopClipRect();
        }
    }
}

TimeFieldResult time_field(std::string_view id, double value, double max) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImGuiID key = ImGui::GetID("##time");
    auto& texts = typed_texts();
    auto kept = texts.find(key);
    char buffer[64];
    const std::string shown = kept != texts.end() ? kept->second : format_time(value);
    std::strncpy(buffer, shown.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    ImGui::SetNextItemWidth(86);
    ImGui::InputText("##time", buffer, sizeof buffer);
    TimeFieldResult result{false, value};
    if (ImGui::IsItemActive()) {
        texts[key] = buffer;
    } else if (kept != texts.end() || ImGui::IsItemDeactivated()) {
        const std::string typed = buffer;
        texts.erase(key);
        result = time_field_commit(typed, value, max);
    }
    ImGui::PopID();
    return result;
}

WaveformBox waveform_frame(float height, Color fill) {
    const float width = ImGui::GetContentRegionAvail().x;
    WaveformBox box;
    box.response = sense_area("##waveform", ImVec2(width, height));
    ImGui::GetWindowDrawList()->AddRectFilled(box.response.min, box.response.max, toolkit_color(fill), 8);
    box.inner = {box.response.min.x + 10, box.response.min.y, box.response.max.x - 10, box.response.max.y};
    return box;
}

FrameArea video_frame_area(const VideoPreview& preview, float height, Color panel, ImTextureID texture) {
    const float width = ImGui::GetContentRegionAvail().x;
    FrameArea area;
    area.response = sense_area("##frame", ImVec2(width, height));
    const MediaRect box{area.response.min.x, area.response.min.y, area.response.max.x, area.response.max.y};
    const auto [aw, ah] = preview.aspect();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (texture && preview.frame()) {
        list.AddRectFilled(area.response.min, area.response.max, toolkit_color(panel), 10);
        area.frame = fit_frame_rect(box, aw, ah, 20);
        list.AddImage(texture, at(area.frame.left, area.frame.top), at(area.frame.right, area.frame.bottom));
    } else {
        list.AddRectFilled(area.response.min, area.response.max, toolkit_color(Color{20, 20, 20, 255}), 10);
        paint_centered_text(list, (box.left + box.right) / 2, (box.top + box.bottom) / 2, "\u2026",
                            {FontFamily::Proportional, 24}, Color{160, 160, 160, 255});
        area.frame = fit_frame_rect(box, aw, ah, 8);
    }
    return area;
}

void range_handle_cursor(const Response& response, float left, float right, double start, double end,
                         double duration) {
    if (!response.hovered || !ImGui::IsMousePosValid()) return;
    const float x = ImGui::GetIO().MousePos.x;
    if (response.dragging || nearest_range_handle(left, right, x, start, end, duration))
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

void media_time_label(double position, double duration, const Palette& palette) {
    const std::string text = format_time(position) + " / " + format_time(duration);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void video_time_label(const VideoPreview& preview, const Palette& palette) {
    media_time_label(preview.position(), preview.duration(), palette);
}

void audio_time_label(const AudioPreview& preview, const Palette& palette) {
    media_time_label(preview.position(), preview.duration(), palette);
}

void seek_video_from_pointer(VideoPreview& preview, const Response& response, float left, float right) {
    if (pointer_seeks(response)) preview.seek_from_pointer(ImGui::GetIO().MousePos.x, left, right);
}

void seek_audio_from_pointer(AudioPreview& preview, const Response& response, float left, float right) {
    if (pointer_seeks(response)) preview.seek_from_pointer(ImGui::GetIO().MousePos.x, left, right);
}

void handle_video_keys(VideoPreview& preview, const Palette& palette, Language language, bool space_plays) {
    const float top = ImGui::GetCursorScreenPos().y;
    if (icon_button(GLYPH_PREVIOUS, ui_text(language, TEXT_PREVIOUS_FRAME), false, palette).clicked)
        preview.step_video_frames(-1);
    ImGui::SameLine();
    if (icon_button(preview.playing() ? GLYPH_PAUSE : GLYPH_PLAY, ui_text(language, TEXT_PLAY_PAUSE), false, palette)
            .clicked)
        preview.toggle_video_playback();
    ImGui::SameLine();
    if (icon_button(GLYPH_NEXT, ui_text(language, TEXT_NEXT_FRAME), false, palette).clicked) preview.step_video_frames(1);
    // The position at the right end of the row, on the buttons' middle line.
    const float cy = top + ICON_BUTTON_LEAST.height / 2;
    // Painted, not laid out: a text item on the buttons' line would sit on
    // their text's baseline, below the middle.
    const std::string position = format_time(preview.position()) + " / " + format_time(preview.duration());
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x, width = ImGui::CalcTextSize(position.c_str()).x;
    const ImVec2 at(ImGui::GetCursorScreenPos().x + std::max(room - width, 0.0f), cy - ImGui::GetTextLineHeight() / 2);
    ImGui::GetWindowDrawList()->AddText(at, toolkit_color(palette.text_weak), position.c_str());
    ImGui::NewLine();

    if (ImGui::GetIO().WantTextInput) return;
    const int size = preview.step_size(ImGui::GetIO().KeyShift);
    if (key_pressed(ImGuiKey_LeftArrow)) preview.step_video_frames(-size);
    if (key_pressed(ImGuiKey_RightArrow)) preview.step_video_frames(size);
    if (space_plays && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false)) preview.toggle_video_playback();
}

void inline_row(AudioPreview& preview, const Palette& palette, Language language) {
    if (icon_button(preview.playing() ? GLYPH_PAUSE : GLYPH_PLAY, ui_text(language, TEXT_PLAY_PAUSE), false, palette)
            .clicked)
        preview.toggle_play();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    audio_time_label(preview, palette);
}

bool show_video_status(const VideoPreview& preview, const Palette& palette, Language language, float height) {
    const auto* failed = preview.probe_failure();
    if (!preview.probe_answered() || (failed && !preview.problem_checked())) {
        status_box(ui_text(language, TEXT_LOADING), palette, height);
    } else if (failed) {
        // The file's own state in the user's words, else the reader's.
        const auto problem = preview.file_problem();
        status_box(cant_open(language, problem ? ui_text(language, file_problem_key(*problem)) : *failed), palette,
                   height);
    } else if (!preview.facts()->has_video) {
        status_box(ui_text(language, TEXT_NO_VIDEO), palette, height);
    } else {
        return false;
    }
    return true;
}

bool show_audio_status(const AudioPreview& preview, const Palette& palette, Language language, float height) {
    const AudioStatusText s = preview.status();
    switch (s.status) {
        case AudioStatus::None: return false;
        case AudioStatus::Loading:
            if (preview.waveform_filling()) return false;
            status_box(ui_text(language, TEXT_LOADING), palette, height);
            break;
        case AudioStatus::CantOpen: status_box(cant_open(language, s.detail), palette, height); break;
        case AudioStatus::NoSound: status_box(ui_text(language, TEXT_NO_SOUND), palette, height); break;
    }
    return true;
}

}  // namespace zk
