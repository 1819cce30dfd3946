#include "ui/editor/audio/visualizer_editor.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ops/av/av_run.hpp"
#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/visualizer_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/kit/segmented_switch.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_STYLE = 40;
constexpr TextKey TEXT_COLOR = 43;
constexpr TextKey TEXT_ANIMATED = 230;
constexpr TextKey TEXT_STILL = 231;
constexpr TextKey TEXT_SHAPE = 232;
constexpr Color VEIL{0, 0, 0, 178};

struct ShapeChoice {
    Shape shape;
    TextKey name;
    std::string_view ratio;
};
constexpr std::array<ShapeChoice, 3> SHAPES{{
    {Shape::Landscape, 89, "16:9"},
    {Shape::Portrait, 88, "9:16"},
    {Shape::Square, 87, "1:1"},
}};

const std::array<Color, 6> SWATCHES{Color{0xEF, 0x44, 0x44, 255}, VISUALIZER_ORANGE, Color{0xFA, 0xCC, 0x15, 255},
                                    Color{0x22, 0xC5, 0x5E, 255}, Color{0x3B, 0x82, 0xF6, 255},
                                    Color{0xA8, 0x55, 0xF7, 255}};

// A row label for a control as tall as the row itself, which starts at
// the row's top.
void tall_row(std::string_view label, const Palette& palette) {
    const float top = ImGui::GetCursorScreenPos().y;
    labelled_row(label, palette);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
}

class VisualizerEditor final : public ModelEditor<VisualizerModel> {
public:
    VisualizerEditor(const EditorStart& start, AudioOutputHost* audio) : ModelEditor(start, audio) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        AudioPreview& preview = model_.preview();
        repaint_within(preview.poll_audio_preview());

        const float h = std::max(ImGui::GetContentRegionAvail().y - 210, 200.0f);
        if (show_audio_status(preview, palette, language, h)) return;
        if (model_.picture_wanted() || !picture_) set_texture_image(picture_, "visualizer", model_.make_picture());
        const PictureSize full = shape_size(model_.shape());
        const PreviewPlacement shown = show_preview_image(**picture_, float(full.width), float(full.height), h, palette.surface);
        if (const auto from = model_.veil_from()) {
            const float x = shown.min.x + (shown.max.x - shown.min.x) * float(*from);
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, shown.min.y), shown.max, toolkit_color(VEIL));
        }
        seek_audio_from_pointer(preview, shown.response, shown.min.x, shown.max.x);
        if (model_.animated()) play_row(preview, palette, language);
        ImGui::Dummy(ImVec2(0, 6));

        for (TextKey key : {TEXT_STYLE, TEXT_SHAPE, TEXT_COLOR}) widen_label_column(ui_text(language, key));
        tall_row(ui_text(language, TEXT_STYLE), palette);
        std::uint8_t animated = model_.animated() ? 1 : 0;
        const SwitchOptions styles{{{1, ui_text(language, TEXT_ANIMATED)}, {0, ui_text(language, TEXT_STILL)}}};
        if (segmented_switch("visualizer-style", animated, styles, palette)) model_.set_animated(animated == 1);

        tall_row(ui_text(language, TEXT_SHAPE), palette);
        for (const ShapeChoice& choice : SHAPES) {
            const std::string label = std::string(ui_text(language, choice.name)) + " \u00b7 " + std::string(choice.ratio);
            if (choice_row(label, model_.shape() == choice.shape, palette).clicked) model_.set_shape(choice.shape);
            ImGui::SameLine();
        }
        ImGui::NewLine();

        tall_row(ui_text(language, TEXT_COLOR), palette);
        Color color = model_.color();
        if (option_row(color, SWATCHES, palette.text)) model_.set_color(color);
    }

private:
    std::optional<TextureHandle> picture_;
};

}  // namespace

std::unique_ptr<Editor> make_visualizer_editor_on(const EditorStart& start, AudioOutputHost* audio) {
    return std::make_unique<VisualizerEditor>(start, audio);
}

std::unique_ptr<Editor> make_visualizer_editor(const EditorStart& start) {
    return make_visualizer_editor_on(start, &default_audio_host());
}

}  // namespace zk
