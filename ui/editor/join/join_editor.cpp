#include "ui/editor/join/join_editor.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/join/join_model.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/editor_rows.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/textures.hpp"

namespace zk {
namespace {

class JoinEditor final : public ModelEditor<JoinModel> {
public:
    explicit JoinEditor(const EditorStart& start) : ModelEditor(start) {}

    void ui(const EditorContext& context) override;

    bool loaded = false;

private:
    std::map<std::uint64_t, TextureHandle> thumbnails_;  // by clip id
};

void weak_text(std::string_view text, const Palette& palette, bool wrapped) {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    if (wrapped) ImGui::TextWrapped("%s", std::string(text).c_str());
    else ImGui::TextUnformatted(std::string(text).c_str());
    ImGui::PopStyleColor();
}

void JoinEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    if (model_.poll())
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.05);
    weak_text(ui_text(context.language, 152), palette, false);
    ImGui::Dummy(ImVec2(0, 4));

    auto& clips = model_.clips();
    SwapRequest request;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_color(palette.surface));
    for (std::size_t i = 0; i < clips.size(); ++i) {
        JoinClip& clip = clips[i];
        if (clip.picture) {
            thumbnails_[clip.id] = load_texture("join" + std::to_string(clip.id), *clip.picture);
            clip.picture.reset();
        }
        std::optional<ShownTexture> shown;
        if (auto it = thumbnails_.find(clip.id); it != thumbnails_.end())
            shown = ShownTexture{it->second->id(), float(it->second->width()), float(it->second->height())};
        const std::optional<std::string> message = clip.card_message(context.language);
        std::optional<std::string_view> error;
        if (message) error = *message;
        ImGui::PushID(static_cast<int>(clip.id));
        ImGui::BeginChild("card", ImVec2(0, 40 + 20), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
        clip_row(i, clips.size(), clip.path, shown, error, palette, context.language, request);
        ImGui::EndChild();
        // 6 points between cards instead of the item spacing.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 6);
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    model_.apply(request);
    loaded = std::none_of(clips.begin(), clips.end(), [](const JoinClip& c) { return c.loader || c.picture; });
    ImGui::Dummy(ImVec2(0, 4));
    weak_text(ui_text(context.language, 155), palette, true);
}

}  // namespace

std::unique_ptr<Editor> make_join_editor(const EditorStart& start) { return std::make_unique<JoinEditor>(start); }

bool join_cards_loaded(const Editor& editor) {
    const auto* view = dynamic_cast<const JoinEditor*>(&editor);
    return view && view->loaded;
}

}  // namespace zk
