#pragma once
// The crop video editor without its drawing: the crop rectangle in the
// frame's pixels, the ratio or social-media lock (a preset's size is the
// size after turning), typed sizes, quarter turns and the `video_crop` job.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/catalog/catalog.hpp"
#include "ui/canvas/crop.hpp"
#include "ui/canvas/presets.hpp"
#include "ui/editor/video/video_model.hpp"

namespace zk {

struct CropRatioPair {
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    bool operator==(const CropRatioPair&) const = default;
};

// The choices of the panel over a picture of `width` x `height` pixels.
struct CropVideoChoice {
    std::optional<std::size_t> preset;  // into SOCIAL_PRESETS
    std::optional<SocialPlatform> platform;
    std::optional<CanvasRect> rect;
    std::optional<CropRatioPair> ratio;  // none: "Free"
    std::uint8_t turn = 0;               // quarter turns clockwise
    // The picture size `rect` was laid out in: a rectangle chosen in the
    // stand-in size before the probe told the real one is laid out again.
    std::pair<float, float> space{0, 0};

    // The width / height the rectangle keeps, or none.
    std::optional<float> lock() const;
    void refit(float width, float height);
    void choose_ratio(std::optional<CropRatioPair> ratio, float width, float height);
    void choose_preset(std::size_t index, float width, float height);
    void rotate_left(float width, float height);
    void rotate_right(float width, float height);
    // The W and H fields; `width_changed` tells which one was typed.
    void typed_size(std::uint32_t w, std::uint32_t h, bool width_changed, float width, float height);
    // The size fields show whole even pixels, at least 2.
    std::pair<std::uint32_t, std::uint32_t> shown_size(float width, float height) const;
    // The preset's size rounded down to even, when one is chosen.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> result_size() const;
    void reset(float width, float height);
};

class CropVideoModel : public VideoEditorModel {
public:
    CropVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools);
    explicit CropVideoModel(const EditorStart& start);

    TextKey title_key() const override { return 145; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;

    // The preview's step; the whole picture becomes the rectangle once the
    // probe has answered, and a rectangle chosen before (the automatic
    // apply's preset) is fitted again to the real size. Gives the delay of
    // the next repaint wanted.
    std::optional<double> update();

    CropVideoChoice& choice() { return choice_; }
    const CropVideoChoice& choice() const { return choice_; }
    // The probed size, else 16 x 9.
    float picture_width() const { return preview().aspect().first; }
    float picture_height() const { return preview().aspect().second; }

private:
    // Whether the rectangle is laid out in the probed picture.
    bool fitted_to_video() const;

    CropVideoChoice choice_;
};

}  // namespace zk
