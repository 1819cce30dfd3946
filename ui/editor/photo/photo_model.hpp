#pragma once
// The photo editor without its drawing: eighteen slider values, the paced
// live preview (one adjust worker at a time, always ending on the latest
// values), "Hold to compare", "Black & white" and the `image_adjust` job.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/catalog/catalog.hpp"
#include "imaging/adjust/adjust.hpp"
#include "ops/params/image_params.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

enum class SliderGroup : std::uint8_t { Light, Color, Detail };

struct AdjustSlider {
    float Adjustments::*value;
    float ImageAdjust::*field;
    TextKey name;
    SliderGroup group;
    float least, most, step;
};

// In the order of the values; `SLIDER_ROWS` is the order they are shown in.
inline constexpr std::size_t SLIDER_COUNT = 18;
extern const std::array<AdjustSlider, SLIDER_COUNT> ADJUST_SLIDERS;
extern const std::array<std::size_t, SLIDER_COUNT> SLIDER_ROWS;
inline constexpr std::array<TextKey, 3> SLIDER_GROUP_KEYS{104, 105, 106};

// "+0.50 EV" for exposure, "+25", "-180°" for hue, "+0" at rest.
std::string slider_value_text(std::size_t slider, float value);

// The picture the previews are made from: the loaded preview fitted in
// 900 x 900, enlarged when smaller.
inline constexpr std::uint32_t ADJUST_SIDE = 900;
Picture adjust_source_of(const Picture& preview);

// Starts one adjust job, to be written into the spare picture when it fits;
// the default is `photo_adjust_worker`.
using AdjustStarter = std::function<Receiver<Picture>(std::shared_ptr<const Picture>, Adjustments, Picture)>;

// What one frame's step brings for the textures.
struct PhotoFrame {
    const Picture* original = nullptr;  // the unadjusted source, made this frame
    std::optional<Picture> adjusted;    // the answer that came this frame
};

class PhotoModel : public EditorModel {
public:
    PhotoModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools,
               AdjustStarter starter = photo_adjust_worker);
    explicit PhotoModel(const EditorStart& start);

    TextKey title_key() const override { return 100; }
    EditorSize window_size() const override { return {620, 860}; }
    TextKey apply_key() const override { return 101; }
    bool ready() const override { return picture_.loaded() != nullptr; }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return false; }

    // Once per frame: the picture slot polled, the source made once, the
    // running job's answer taken and, when the values changed since the
    // last job started and none runs, the next job started with them.
    PhotoFrame step(const RepaintAfter& repaint);
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }

    void set_value(std::size_t slider, float value);
    void reset_value(std::size_t slider) { set_value(slider, 0); }
    void black_and_white();
    void set_comparing(bool held) { comparing_ = held; }
    // An answer whose texture is made: the next job writes into its memory
    // instead of faulting in fresh pages.
    void give_back(Picture shown) { spare_ = std::move(shown); }

    float value(std::size_t slider) const { return values_.*ADJUST_SLIDERS[slider].value; }
    const Adjustments& values() const { return values_; }
    bool changed() const { return changed_; }
    bool comparing() const { return comparing_; }
    bool adjusting() const { return run_.has_value(); }

private:
    PictureSlot picture_;
    std::optional<PreviewRun> run_;
    std::filesystem::path input_;
    ToolInventory tools_;
    std::shared_ptr<const Picture> source_;
    Picture spare_;
    Adjustments values_;
    bool changed_ = true;
    bool comparing_ = false;
    AdjustStarter starter_;
};

}  // namespace zk
