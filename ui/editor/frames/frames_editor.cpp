#include "ui/editor/frames/frames_editor.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "ui/editor/crop_video/crop_video_editor.hpp"
#include "ui/editor/frames/frames_model.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/media/time_text.hpp"

namespace zk {
namespace {

constexpr float CARD_W = 96, CARD_H = 64, PLACEHOLDER_H = 54;

class FramesEditor final : public VideoModelEditor<FramesModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 230; }
    void controls(const Palette& palette, Language language) override;
    void header_row(const Palette& palette, Language language);
    // The marks' strip; the index of the mark to remove.
    std::optional<std::size_t> strip(const Palette& palette, Language language);

    std::map<std::uint64_t, TextureHandle> thumbnails_;  // by mark id
};

void FramesEditor::controls(const Palette& palette, Language language) {
    position_slider(model_.preview());
    handle_video_keys(model_.preview(), palette, language, false);
    ImGui::Separator();
    header_row(palette, language);
    if (auto removed = strip(palette, language)) {
        thumbnails_.erase(model_.marks().marks[*removed].id);
        model_.marks().remove(*removed);
    }
}

void FramesEditor::header_row(const Palette& palette, Language language) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextUnformatted(ui_text_n(language, 129, model_.marks().marks.size()).c_str());
    ImGui::PopStyleColor();
    const std::string add(ui_text(language, 158));
    const float width = ImGui::CalcTextSize(add.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Button(add.c_str())) model_.add_mark_at_playhead();
}

std::optional<std::size_t> FramesEditor::strip(const Palette& palette, Language language) {
    std::optional<std::size_t> removed;
    auto& marks = model_.marks().marks;
    const float height = CARD_H + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y * 2 +
                         ImGui::GetStyle().ScrollbarSize + 8;
    ImGui::BeginChild("marks", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        FrameMark& mark = marks[i];
        if (mark.picture) {
            thumbnails_[mark.id] = load_texture("pick" + std::to_string(mark.id), *mark.picture);
            mark.picture.reset();
        }
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(mark.id));
        ImGui::BeginGroup();
        if (auto it = thumbnails_.find(mark.id); it != thumbnails_.end()) {
            Texture& t = *it->second;
            const float scale = std::min(CARD_W / float(t.width()), CARD_H / float(t.height()));
            if (image_button("thumb", t, ImVec2(float(t.width()) * scale, float(t.height()) * scale)).clicked)
                model_.preview().seek_video(mark.time);
        } else {
            const Response cell = sense_area("##waiting", ImVec2(CARD_W, PLACEHOLDER_H));
            ImDrawList& list = *ImGui::GetWindowDrawList();
            list.AddRectFilled(cell.min, cell.max, toolkit_color(palette.surface), 6);
            paint_centered_text(list, (cell.min.x + cell.max.x) / 2, (cell.min.y + cell.max.y) / 2, "\u2026",
                                {FontFamily::Proportional, 18}, palette.text_weak);
        }
        ImFont* mono = font_for(ImGui::GetCurrentContext(), {FontFamily::Monospace, 12.5f});
        if (mono) ImGui::PushFont(mono);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(format_time(mark.time).c_str());
        if (mono) ImGui::PopFont();
        ImGui::SameLine();
        if (ImGui::SmallButton("\u00d7")) removed = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(ui_text(language, 46)).c_str());
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::EndChild();
    return removed;
}

}  // namespace

std::unique_ptr<Editor> make_frames_editor(const EditorStart& start) { return std::make_unique<FramesEditor>(start); }

}  // namespace zk
