/*
 * Draws the redact window over a `RedactModel`: the covered preview with the area canvas on it,
 * then the option rows. Controls that alter the covering go through the model, which marks the
 * preview stale, and the next frame that shows the picture rebuilds the texture. The picture's
 * height is what the options left free when the last frame measured them, so a change in their
 * height settles one frame later.
 */
#include "ui/editor/redact/redact_editor.hpp"

#include <array>
#include <cmath>
#include <string>

#include "ui/editor/redact/redact_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {
namespace {

constexpr std::array<Color, 3> SWATCHES{{{0x00, 0x00, 0x00, 255}, {0xff, 0xff, 0xff, 255}, {0xef, 0x44, 0x44, 255}}};

class RedactEditor final : public ModelEditor<RedactModel> {
public:
    explicit RedactEditor(const EditorStart& start) : ModelEditor(start) {}

    void ui(const EditorContext& context) override;

private:
    void options(const Palette& palette, Language language);

    std::optional<TextureHandle> preview_;
    // The height of the space and the options under the picture, as the
    // last frame measured it.
    float below_picture_ = 190;

public:
    // Empty until the picture is first drawn; `redact_picture_on_screen` reads it from outside.
    std::optional<CanvasRect> shown;
};

void RedactEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const PicturePreview* loaded = model_.poll(kit_repaint());
    // The options take what they need: the picture gets the rest, so that
    // the hint under them stays in view.
    const float area_h = std::max(ImGui::GetContentRegionAvail().y - below_picture_, 200.0f);
    if (auto message = picture_message(model_.picture(), context.language)) {
        message_panel(palette.text_weak, palette.surface, *message, area_h);
    } else if (loaded) {
        // The flag is lowered before the canvas runs, so an area changed further down raises it
        // again for the next frame.
        if (model_.preview_stale || !preview_) {
            set_texture_image(preview_, "redact", model_.preview_picture());
            model_.preview_stale = false;
        }
        // The full picture's size, not the preview's, sets the scale, so the canvas works in
        // full-picture pixels even when the texture is smaller.
        const float w = float(loaded->full_width), h = float(loaded->full_height);
        const PreviewPlacement at = show_preview_image(**preview_, w, h, area_h, palette.surface);
        shown = CanvasRect{at.min.x, at.min.y, at.max.x, at.max.y};
        AreaList list = model_.area_list();
        std::optional<std::size_t>& selection = list.selection;
        if (area_list_canvas(at.response, CanvasRect{at.min.x, at.min.y, at.max.x, at.max.y}, at.scale, list.areas,
                             list.outlines, model_.shape(), selection, w, h, palette.accent))
            model_.areas_changed();
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The cursor rests one item spacing below the last item. Taking that off here and again after
    // the options measures from the picture's bottom edge to the last option's bottom edge.
    const float picture_end = ImGui::GetCursorPosY() - spacing;
    ImGui::Dummy(ImVec2(0, 8));
    options(palette, context.language);
    const float below = ImGui::GetCursorPosY() - spacing - picture_end;
    // The half-pixel tolerance keeps tiny differences from asking for frames without end. A real
    // change, such as the blur note appearing, asks for one more frame at the new height.
    if (std::abs(below - below_picture_) > 0.5f) {
        below_picture_ = below;
        if (KitState* kit = kit_state()) repaint_after(*kit, 0);
    }
}

void RedactEditor::options(const Palette& palette, Language language) {
    ImGui::BeginDisabled(!model_.picture().loaded());
    // The labels are offered before the first row is drawn so that the rows share one width. The
    // Color label counts even while Blur hides its row, so the column does not shift with the
    // style.
    for (TextKey key : {TextKey(40), TextKey(43), TextKey(268)}) widen_label_column(ui_text(language, key));

    labelled_row(ui_text(language, 40), palette);
    ImGui::PushID("style");
    if (choice_row(ui_text(language, 41), !model_.blur(), palette).clicked) model_.choose_style(false);
    ImGui::SameLine();
    const Response blur = choice_row(ui_text(language, 42), model_.blur(), palette);
    if (blur.clicked) model_.choose_style(true);
    if (blur.hovered) ImGui::SetTooltip("%s", std::string(ui_text(language, BLUR_KEEPS_TEXT_KEY)).c_str());
    ImGui::PopID();
    if (auto note = model_.style_note()) {
        // The note is indented past the label column to line up with the choices; the same amount
        // must be taken back below.
        ImGui::Indent(label_column_width() + ImGui::GetStyle().ItemSpacing.x);
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
        ImGui::TextWrapped("%s", std::string(ui_text(language, *note)).c_str());
        ImGui::PopStyleColor();
        ImGui::Unindent(label_column_width() + ImGui::GetStyle().ItemSpacing.x);
    }

    // Read after the clicks above, so the Color row comes or goes in the same frame as the style.
    if (!model_.blur()) {
        labelled_row(ui_text(language, 43), palette);
        // The row edits a copy; the model takes the choice through `choose_color`, which makes it
        // opaque and marks the preview stale.
        Color color = model_.color();
        if (option_row(color, SWATCHES, palette.accent)) model_.choose_color(color);
    }

    labelled_row(ui_text(language, 268), palette);
    ImGui::PushID("shape");
    const std::pair<NewAreaKind, TextKey> shapes[] = {
        {NewAreaKind::Rectangle, 53}, {NewAreaKind::Ellipse, 54}, {NewAreaKind::Freehand, 267}};
    for (const auto& [kind, key] : shapes) {
        if (choice_row(ui_text(language, key), model_.shape() == kind, palette).clicked) model_.choose_shape(kind);
        ImGui::SameLine();
    }
    // Ends the line that the last shape's `SameLine` left open.
    ImGui::NewLine();
    ImGui::PopID();

    ImGui::BeginDisabled(!model_.can_remove());
    if (ImGui::Button(std::string(ui_text(language, 46)).c_str())) model_.remove_selected();
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextWrapped("%s", std::string(ui_text(language, 45)).c_str());
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
}

}  // namespace

std::optional<CanvasRect> redact_picture_on_screen(const Editor& editor) {
    // The cast gives null for another kind of editor, which becomes the empty answer.
    const auto* view = dynamic_cast<const RedactEditor*>(&editor);
    return view ? view->shown : std::nullopt;
}

std::unique_ptr<Editor> make_redact_editor(const EditorStart& start) {
    return std::make_unique<RedactEditor>(start);
}

}  // namespace zk
