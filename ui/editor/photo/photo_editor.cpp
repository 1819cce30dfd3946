/*
 * Draws the photo adjustment form: a preview on top, then a compare button, a black and white
 * button and grouped sliders. The model owns the values and the pictures. Each call to ui() first
 * steps the model, uploads whichever pictures the step returned, and then passes the user's input
 * back to it, so a change made by a control reaches the preview in a later frame. The two textures
 * persist between frames, because a step may return no new picture.
 */
#include "ui/editor/photo/photo_editor.hpp"

#include <string>

#include "ui/editor/photo/photo_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {
namespace {

constexpr IconGlyph RESET_GLYPH = 49;
constexpr float RESET_SIDE = 20;

// The reset glyph in a cell of a slider row's height, its name as hover text.
bool reset_glyph(std::string_view tooltip, const Palette& palette) {
    // The id is the same for each row, so the caller must push an id of its own around the call.
    const bool clicked = ImGui::InvisibleButton("##reset", ImVec2(RESET_SIDE, RESET_SIDE));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    paint_icon(*ImGui::GetWindowDrawList(), RESET_GLYPH, (a.x + b.x) / 2, (a.y + b.y) / 2, 15,
               hovered ? palette.text : palette.text_weak);
    if (hovered) ImGui::SetTooltip("%s", std::string(tooltip).c_str());
    return clicked;
}

class PhotoEditor final : public ModelEditor<PhotoModel> {
public:
    explicit PhotoEditor(const EditorStart& start) : ModelEditor(start) {}

    void ui(const EditorContext& context) override;

private:
    void sliders(const Palette& palette, Language language);

    std::optional<TextureHandle> adjusted_;
    std::optional<TextureHandle> original_;
};

void PhotoEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language language = context.language;
    // The preview takes 45 percent of the height but at least 220 points: 1000 gives 450, while
    // 400 would give 180 and is raised to 220.
    const float box = std::max(0.45f * ImGui::GetContentRegionAvail().y, 220.0f);
    PhotoFrame frame = model_.step(kit_repaint());
    if (auto message = picture_message(model_.picture(), language)) {
        message_panel(palette.text_weak, palette.surface, *message, box);
    } else {
        if (frame.original) set_texture_image(original_, "photo-original", *frame.original);
        if (frame.adjusted) {
            set_texture_image(adjusted_, "photo", *frame.adjusted);
            // The picture goes back to the model once the texture is set. It has been moved from,
            // so frame.adjusted must not be read after this.
            model_.give_back(std::move(*frame.adjusted));
        }
        // The original also stands in until the first adjusted picture arrives.
        std::optional<TextureHandle>& shown = model_.comparing() || !adjusted_ ? original_ : adjusted_;
        if (shown)
            show_preview_image(**shown, float((*shown)->width()), float((*shown)->height()), box, palette.surface);
    }

    const bool loaded = model_.ready();
    ImGui::BeginDisabled(!loaded);
    ImGui::Button(std::string(ui_text(language, 102)).c_str());
    // Comparing lasts as long as the button is held, so the click result is unused. IsItemActive()
    // refers to the last item, so it must directly follow the button.
    const bool held = loaded && ImGui::IsItemActive();
    if (held != model_.comparing()) {
        model_.set_comparing(held);
        // The preview above was already drawn with the old state, so another frame is requested at
        // once, and only when the state flips.
        if (KitState* kit = kit_state()) kit->repaint_now = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(std::string(ui_text(language, 103)).c_str())) model_.black_and_white();
    if (model_.comparing()) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        row_label(ui_text(language, 31), palette);
    }
    ImGui::EndDisabled();

    ImGui::BeginDisabled(!loaded);
    sliders(palette, language);
    ImGui::EndDisabled();
}

void PhotoEditor::sliders(const Palette& palette, Language language) {
    for (std::size_t g = 0; g < SLIDER_GROUP_KEYS.size(); ++g) {
        ImGui::Dummy(ImVec2(0, 4));
        row_label(ui_text(language, SLIDER_GROUP_KEYS[g]), palette);
        // Every group opens a table with the same name, and the group index keeps their ids apart.
        ImGui::PushID(int(g));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
        if (ImGui::BeginTable("##sliders", 4, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, 112);
            ImGui::TableSetupColumn("slider", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 72);
            ImGui::TableSetupColumn("reset", ImGuiTableColumnFlags_WidthFixed, RESET_SIDE);
            for (std::size_t i : SLIDER_ROWS) {
                const AdjustSlider& s = ADJUST_SLIDERS[i];
                // SLIDER_ROWS sets the order of rows within a group; sliders of other groups are
                // skipped.
                if (std::size_t(s.group) != g) continue;
                ImGui::PushID(int(i));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                const std::string name(ui_text(language, s.name));
                const ImVec2 cell = ImGui::GetCursorScreenPos();
                // Cuts a long name off at the column width of 112 so that it cannot run into the
                // slider.
                ImGui::PushClipRect(cell, ImVec2(cell.x + 112, cell.y + 20), true);
                ImGui::TextUnformatted(name.c_str());
                ImGui::PopClipRect();
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(-1);
                float v = model_.value(i);
                // The empty format hides the number on the slider itself, as the next column shows
                // it.
                if (ImGui::SliderFloat("##v", &v, s.least, s.most, "")) model_.set_value(i, v);
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
                // Reads the value from the model again, so a change made by the slider just above
                // shows in the same frame.
                ImGui::TextUnformatted(slider_value_text(i, model_.value(i)).c_str());
                ImGui::PopStyleColor();
                ImGui::TableNextColumn();
                if (reset_glyph(ui_text(language, 21), palette)) model_.reset_value(i);
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar(2);
        ImGui::PopID();
    }
}

}  // namespace

std::unique_ptr<Editor> make_photo_editor(const EditorStart& start) { return std::make_unique<PhotoEditor>(start); }

}  // namespace zk
