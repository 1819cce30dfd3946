#include "ui/editor/video/subtitles_editor.hpp"

#include <string>

#include "ui/canvas/reorder.hpp"
#include "ui/editor/framework/open_dialog.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/video/subtitles_model.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/fonts.hpp"

namespace zk {
namespace {

class SubtitlesEditor final : public VideoModelEditor<SubtitlesModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 210; }
    void over_frame(const FrameArea& area, const Palette&) override { draw_cue(area.frame); }
    void controls(const Palette& palette, Language language) override;
    void draw_cue(const MediaRect& picture);
    void file_row(const Palette& palette, Language language);
};

void SubtitlesEditor::controls(const Palette& palette, Language language) {
    ImGui::Dummy(ImVec2(0, 4));

    for (TextKey key : {TextKey(197), TextKey(201)}) widen_label_column(ui_text(language, key));
    file_row(palette, language);
    const auto& subtitle = model_.subtitle();
    if (!subtitle || !subtitle->styled) {
        labelled_row(ui_text(language, 201), palette);
        // The number shows in the readout only.
        form_row(
            [&](float) {
                const bool changed =
                    ImGui::SliderInt("##size", &model_.size, SUBTITLE_SIZE_LEAST, SUBTITLE_SIZE_MOST, "");
                Response r = item_response(false);
                r.changed = changed;
                return r;
            },
            std::to_string(model_.size));
    }
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    const TextKey note = model_.load_error().value_or(TextKey(199));
    ImGui::TextWrapped("%s", std::string(ui_text(language, note)).c_str());
    ImGui::PopStyleColor();
    handle_video_keys(model_.preview(), palette, language, true);
}

void SubtitlesEditor::draw_cue(const MediaRect& picture) {
    const auto& subtitle = model_.subtitle();
    if (!subtitle) return;
    const Cue* cue = cue_at(subtitle->cues, cue_time_of(model_.preview().position()));
    if (!cue) return;
    const float height = picture.bottom - picture.top;
    const FontId font_id{FontFamily::Proportional, float(model_.size) * height / SUBTITLE_SIZE_LINES};
    ImGuiContext* gui = ImGui::GetCurrentContext();
    note_text(gui, cue->text, font_id.family);
    ImFont* font = font_for(gui, font_id);
    if (!font) return;
    const Size2 size = measure_text(gui, cue->text, font_id, 0);
    const float x = (picture.left + picture.right) / 2 - size.width / 2;
    const float y = picture.bottom - 0.06f * height - size.height;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const char* begin = cue->text.data();
    const char* end = begin + cue->text.size();
    for (const ImVec2 d : {ImVec2(-1, -1), ImVec2(1, -1), ImVec2(-1, 1), ImVec2(1, 1)})
        list.AddText(font, font_id.size, ImVec2(x + d.x, y + d.y), IM_COL32(0, 0, 0, 255), begin, end);
    list.AddText(font, font_id.size, ImVec2(x, y), IM_COL32(255, 255, 255, 255), begin, end);
}

void SubtitlesEditor::file_row(const Palette& palette, Language language) {
    labelled_row(ui_text(language, 197), palette);
    if (ImGui::Button(std::string(ui_text(language, 198)).c_str())) {
        // Subtitles mostly lie beside their video.
        std::error_code ec;
        const std::filesystem::path video = std::filesystem::absolute(model_.input(), ec);
        const OpenDialogRequest request{"Subtitles", {"srt", "vtt", "ass", "ssa"}, false,
                                        ec ? std::nullopt : std::optional(video.parent_path())};
        if (auto chosen = run_open_dialog(request); chosen && *chosen && !(*chosen)->empty()) model_.choose_file((*chosen)->front());
    }
    if (const auto& subtitle = model_.subtitle()) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const std::string name = row_file_name(subtitle->path);
        note_text(ImGui::GetCurrentContext(), name, FontFamily::Proportional);
        ImGui::TextUnformatted(name.c_str());
    }
}

}  // namespace

std::unique_ptr<Editor> make_subtitles_editor(const EditorStart& start) {
    return std::make_unique<SubtitlesEditor>(start);
}

}  // namespace zk
