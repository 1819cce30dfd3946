#pragma once
// The visualizer editor without its drawing: the shape, the bar colour and
// animated video or still image, the small copy of the picture the edit
// will make (drawn again after a change of shape or colour), the veil over
// what has not played yet, and the `audio_visualize` job.
#include <optional>
#include <string>

#include "codec/picture.hpp"
#include "ops/params/audio_params.hpp"
#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

inline constexpr Color VISUALIZER_ORANGE{0xF9, 0x73, 0x16, 255};

class VisualizerModel : public AudioEditorModel {
public:
    VisualizerModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    VisualizerModel(const EditorStart& start, AudioOutputHost* audio);
    VisualizerModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, AudioSources sources);

    TextKey title_key() const override { return 228; }
    EditorSize window_size() const override { return {620, 720}; }
    TextKey apply_key() const override { return 229; }
    // The waveform must be there: the picture is made from it.
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    Shape shape() const { return shape_; }
    Color color() const { return color_; }
    bool animated() const { return animated_; }
    void set_shape(Shape shape);
    void set_color(Color color);
    // Stops the sound: a still image has none to play.
    void set_animated(bool animated);

    // Whether the shown picture is out of date (none made yet, the shape
    // or colour changed since, or more of the waveform was read).
    bool picture_wanted() const { return picture_wanted_ || picture_version_ != preview_.shown_version(); }
    // The copy 720 px on its shorter side with the bars of the full size
    // (of the waveform read so far); the wish is met.
    Picture make_picture();

    // From where (0..1 of the width) the picture is veiled: only an animated
    // one, once it played or the playhead moved.
    std::optional<double> veil_from() const;

private:
    Color color_ = VISUALIZER_ORANGE;
    Shape shape_ = Shape::Landscape;
    bool animated_ = true;
    bool picture_wanted_ = true;
    std::size_t picture_version_ = 0;
};

}  // namespace zk
