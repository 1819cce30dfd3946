/*
 * Draws the crop window each frame: the picture with its crop canvas on top, and below it a panel
 * of controls that pass the user's choices to the crop model. The model owns the crop state; this
 * side keeps only the uploaded texture, the place the picture was last drawn and the panel's
 * measured height. Controls are drawn after the picture, so a change made there shows in the
 * picture on the next frame. A turn or flip marks the preview stale, and the next draw uploads it
 * again.
 */
#include "ui/editor/crop/crop_editor.hpp"

#include <cmath>
#include <string>

#include "ui/editor/crop/crop_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/social_presets.hpp"

namespace zk {
namespace {

struct RatioChip {
    std::uint32_t w, h;
};
constexpr RatioChip RATIO_CHIPS[] = {{1, 1}, {16, 9}, {9, 16}, {4, 3}, {3, 4}};
// A quarter of a unit per pixel dragged, so four pixels change a number by one.
constexpr float DRAG_SPEED = 0.25f;

// The window over a CropModel. Its texture, screen rectangle and panel height are view state that
// is rebuilt while drawing and does not enter the job.
class CropEditor final : public ModelEditor<CropModel> {
public:
    explicit CropEditor(const EditorStart& start) : ModelEditor(start) {}

    void ui(const EditorContext& context) override;

private:
    void options(const EditorContext& context);
    void aspect_chips(const Palette& palette, Language language);
    void size_row(const Palette& palette, Language language);
    void rotate_row(const Palette& palette, Language language);

    // Empty until the first loaded picture is uploaded; the preset section borrows it for
    // thumbnails.
    std::optional<TextureHandle> preview_;

public:
    // Screen rectangle from the last frame that drew the picture, read from outside through
    // crop_picture_on_screen.
    std::optional<CanvasRect> shown;
    // Only a first guess; ui replaces it with the height it measures.
    float panel_height_ = 250;
};

void CropEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    // Polling comes first because the model sets its working size and crop rectangle here once the
    // picture arrives, and the drawing below uses both.
    const PicturePreview* loaded = model_.poll(kit_repaint());
    // The picture gets what the panel leaves, but at least 200 pixels: 700 available with a panel
    // of 250 gives 450, while 400 available still gives 200.
    const float area_h = std::max(ImGui::GetContentRegionAvail().y - panel_height_, 200.0f);
    if (auto message = picture_message(model_.picture(), context.language)) {
        message_panel(palette.text_weak, palette.surface, *message, area_h);
    } else if (loaded) {
        // The upload is done only when the turned preview changed or no texture exists yet, as
        // turning and uploading the picture every frame would be wasteful.
        if (model_.preview_stale || !preview_) {
            set_texture_image(preview_, "crop", model_.turned_preview());
            model_.preview_stale = false;
        }
        const PreviewPlacement at = show_preview_image(**preview_, model_.working_width(), model_.working_height(),
                                                       area_h, palette.surface);
        shown = CanvasRect{at.min.x, at.min.y, at.max.x, at.max.y};
        const AspectLock lock = model_.aspect_constraint();
        crop_canvas(at.response, CanvasRect{at.min.x, at.min.y, at.max.x, at.max.y}, at.scale, model_.crop_rect(),
                    model_.working_width(), model_.working_height(), lock.lock, lock.ratio, palette.accent);
    }
    // The panel's height is known only after it is drawn, so it is measured here and used to size
    // the picture in the next frame.
    const float before = ImGui::GetCursorPosY();
    ImGui::Dummy(ImVec2(0, 8));
    options(context);
    const float moved = ImGui::GetCursorPosY() - before + ImGui::GetStyle().ItemSpacing.y;
    // The one pixel tolerance keeps tiny differences from asking for repaints without end. A
    // larger change, such as the custom ratio row appearing, is redrawn at once.
    if (std::abs(moved - panel_height_) > 1) {
        panel_height_ = moved;
        if (KitState* kit = kit_state()) kit->repaint_now = true;
    }
}

void CropEditor::options(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language language = context.language;
    // The controls are drawn but take no input until the model has a picture and a working size.
    ImGui::BeginDisabled(!model_.ready());
    // The column is widened for every label before the first row is drawn, so that the rows line
    // up from the first frame.
    for (TextKey key : {TextKey(29), TextKey(318), TextKey(33), TextKey(34)}) widen_label_column(ui_text(language, key));

    labelled_row(ui_text(language, 29), palette);
    aspect_chips(palette, language);

    labelled_row(ui_text(language, 318), palette);
    ImGui::BeginGroup();
    // Stays empty for any aspect other than a preset, so no preset is marked as chosen then.
    std::optional<std::size_t> current;
    if (const auto* preset = std::get_if<CropPreset>(&model_.aspect())) current = preset->index;
    // The thumbnails reuse the texture of the main picture; before its upload there are none.
    std::optional<ShownTexture> thumbs;
    if (preview_)
        thumbs = ShownTexture{(*preview_)->id(), float((*preview_)->width()), float((*preview_)->height())};
    if (auto picked = social_presets_section(palette, language, model_.platform(), current, thumbs))
        model_.choose_preset(*picked);
    ImGui::EndGroup();

    // These fields exist only while the custom aspect is chosen. The limits of 1 to 100 match the
    // clamp in set_custom_ratio.
    if (std::holds_alternative<CropCustom>(model_.aspect())) {
        labelled_row("", palette);
        std::uint32_t w = model_.custom_width(), h = model_.custom_height();
        const std::uint32_t least = 1, most = 100;
        ImGui::SetNextItemWidth(70);
        bool changed = ImGui::DragScalar("##custom-w", ImGuiDataType_U32, &w, DRAG_SPEED, &least, &most, "%u",
                                         ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(":");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70);
        // The |= always evaluates its right side, so the height field is drawn even when the width
        // has just changed; a short-circuiting || would skip it for that frame.
        changed |= ImGui::DragScalar("##custom-h", ImGuiDataType_U32, &h, DRAG_SPEED, &least, &most, "%u",
                                     ImGuiSliderFlags_AlwaysClamp);
        if (changed) model_.set_custom_ratio(w, h);
    }
    size_row(palette, language);
    rotate_row(palette, language);
    ImGui::EndDisabled();
}

void CropEditor::aspect_chips(const Palette& palette, Language language) {
    ImGui::BeginGroup();
    const CropAspect& aspect = model_.aspect();
    auto chip = [&](std::string_view label, const CropAspect& value, bool first) {
        wrap_before_chip(label, first);
        // The kind of aspect must match as well as its numbers, so a square social preset does not
        // light up the 1:1 chip.
        if (choice_row(label, aspect == value, palette).clicked) model_.choose_aspect(value);
    };
    chip(ui_text(language, 30), CropFree{}, true);
    chip(ui_text(language, 31), CropOriginal{}, false);
    for (const RatioChip& r : RATIO_CHIPS)
        chip(std::to_string(r.w) + ":" + std::to_string(r.h), CropRatio{r.w, r.h}, false);
    chip(ui_text(language, 32), CropCustom{}, false);
    ImGui::EndGroup();
}

void CropEditor::size_row(const Palette& palette, Language language) {
    labelled_row(ui_text(language, 33), palette);
    // The fields edit local copies, and the model's rectangle changes only through typed_size.
    const PixelRect r = model_.pixel_rect();
    std::uint32_t w = r.w, h = r.h;
    const std::uint32_t least = 1;
    // The working size is 0 before the picture is loaded; the floor of 1 keeps the upper limit
    // from falling below the lower one.
    const std::uint32_t most_w = std::max<std::uint32_t>(1, std::uint32_t(model_.working_width()));
    const std::uint32_t most_h = std::max<std::uint32_t>(1, std::uint32_t(model_.working_height()));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("W");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    const bool w_changed = ImGui::DragScalar("##crop-w", ImGuiDataType_U32, &w, DRAG_SPEED, &least, &most_w, "%u",
                                             ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted("H");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    const bool h_changed = ImGui::DragScalar("##crop-h", ImGuiDataType_U32, &h, DRAG_SPEED, &least, &most_h, "%u",
                                             ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted("px");
    // The last argument says which side leads when the aspect is locked. If both fields report a
    // change, the width wins.
    if (w_changed || h_changed) model_.typed_size(w, h, w_changed);
}

void CropEditor::rotate_row(const Palette& palette, Language language) {
    labelled_row(ui_text(language, 34), palette);
    // Pairs each button with the model method it calls, so one loop can draw and handle all of
    // them.
    struct Turn {
        IconGlyph glyph;
        TextKey text;
        void (CropModel::*intent)();
    };
    const Turn turns[] = {{10, 13, &CropModel::rotate_left},
                          {9, 6, &CropModel::rotate_right},
                          {11, 35, &CropModel::flip_horizontally},
                          {33, 36, &CropModel::flip_vertically}};
    for (const Turn& t : turns) {
        // The text key differs for each entry and so gives each button its own id.
        ImGui::PushID(t.text);
        if (icon_button(t.glyph, ui_text(language, t.text), false, palette).clicked) {
            (model_.*t.intent)();
            // The picture was already drawn earlier in this frame, so another frame is needed to
            // show the turn.
            if (KitState* kit = kit_state()) kit->repaint_now = true;
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    // Ends the line that the SameLine after the last button left open.
    ImGui::NewLine();
}

}  // namespace

std::optional<CanvasRect> crop_picture_on_screen(const Editor& editor) {
    // The cast gives null for any other kind of editor, which then yields no rectangle.
    const auto* view = dynamic_cast<const CropEditor*>(&editor);
    return view ? view->shown : std::nullopt;
}

std::unique_ptr<Editor> make_crop_editor(const EditorStart& start) { return std::make_unique<CropEditor>(start); }

}  // namespace zk
