/*
 * Keeps the choices for turning a sound into a picture of bars and derives both the on-screen copy
 * and the job from them. The setters mark the copy as outdated only when a value really changes,
 * and drawing it clears that mark and notes which waveform version was used. Playback state is
 * read from the shared audio preview, which also decides how much of the picture is veiled.
 */
#include "ui/editor/audio/visualizer_model.hpp"

#include <algorithm>

#include "ops/av/av_run.hpp"

namespace zk {

VisualizerModel::VisualizerModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                                 std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)) {}

VisualizerModel::VisualizerModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                                 AudioSources sources)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(sources)) {}

VisualizerModel::VisualizerModel(const EditorStart& start, AudioOutputHost* audio)
    : VisualizerModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

bool VisualizerModel::ready() const { return has_sound() && preview_.status().status == AudioStatus::None; }

void VisualizerModel::reset() {
    shape_ = Shape::Landscape;
    animated_ = true;
    color_ = VISUALIZER_ORANGE;
    picture_wanted_ = true;
    preview_.stop();
    preview_.set_position(0.0);
}

BuiltJob VisualizerModel::build_job(const EditorContext& context) const {
    AudioVisualize visualize;
    visualize.shape = shape_;
    visualize.color = color_to_hex(color_);
    visualize.still = !animated_;
    return submit(context, Edit{visualize});
}

void VisualizerModel::set_shape(Shape shape) {
    if (shape != shape_) picture_wanted_ = true;
    shape_ = shape;
}

void VisualizerModel::set_color(Color color) {
    // Bars are opaque: a see-through pick keeps its hue.
    if (color.a != 255 && color.a != 0) {
        // The division undoes premultiplied alpha: red 100 at alpha 128 becomes 100 * 255 / 128 =
        // 199. The limit keeps a channel larger than its alpha from wrapping in eight bits, and
        // the test above keeps alpha 0 out of the divisor.
        auto straight = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, c * 255 / color.a)); };
        color = Color{straight(color.r), straight(color.g), straight(color.b), 255};
    }
    color.a = 255;
    if (color != color_) picture_wanted_ = true;
    color_ = color;
}

void VisualizerModel::set_animated(bool animated) {
    if (animated != animated_) preview_.stop();
    animated_ = animated;
}

Picture VisualizerModel::make_picture() {
    const PictureSize full = shape_size(shape_);
    // 720 px on the shorter side: 1280 x 720, 720 x 1280 or 720 x 720.
    const double scale = 720.0 / std::min(full.width, full.height);
    const auto w = static_cast<std::uint32_t>(full.width * scale);
    const auto h = static_cast<std::uint32_t>(full.height * scale);
    picture_wanted_ = false;
    picture_version_ = preview_.shown_version();
    // The bar argument comes from the full width, not from w: a full width of 1920 gives 120,
    // where the reduced 1280 would give 80.
    return draw_waveform_bars(preview_.shown_peaks(), w, h, full.width / 16, Rgb{color_.r, color_.g, color_.b}, 1.0f);
}

std::optional<double> VisualizerModel::veil_from() const {
    if (!animated_) return std::nullopt;
    if (!(preview_.position() > 0.0) && preview_.playback_mode() != 1) return std::nullopt;
    const double d = duration();
    // Position 3 of 12 seconds gives 0.25. An unknown length veils from the left edge instead of
    // dividing by zero.
    return d > 0 ? std::clamp(preview_.position() / d, 0.0, 1.0) : 0.0;
}

}  // namespace zk
