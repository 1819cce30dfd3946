#pragma once
// The crop editor without its drawing: the turn and mirrors, the aspect
// rule, the crop rectangle in the turned picture's pixels, typed sizes and
// the `image_crop` job made from them.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "core/catalog/catalog.hpp"
#include "ops/params/image_params.hpp"
#include "ui/canvas/crop.hpp"
#include "ui/canvas/presets.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

struct CropFree {
    bool operator==(const CropFree&) const = default;
};
struct CropOriginal {
    bool operator==(const CropOriginal&) const = default;
};
struct CropRatio {
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    bool operator==(const CropRatio&) const = default;
};
struct CropCustom {
    bool operator==(const CropCustom&) const = default;
};
struct CropPreset {
    std::size_t index = 0;  // into SOCIAL_PRESETS
    bool operator==(const CropPreset&) const = default;
};
using CropAspect = std::variant<CropFree, CropOriginal, CropRatio, CropCustom, CropPreset>;

struct AspectLock {
    bool lock = false;
    float ratio = 1;
};

// The empty rectangle of a crop that has not started.
inline constexpr CanvasRect EMPTY_CROP_RECT{INFINITY, INFINITY, -INFINITY, -INFINITY};

class CropModel : public EditorModel {
public:
    CropModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools);
    explicit CropModel(const EditorStart& start);

    TextKey title_key() const override { return 28; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return false; }

    // The loader's answer taken; on the first frame with the picture the
    // working size is set and the rectangle starts anew.
    const PicturePreview* poll(const RepaintAfter& repaint);
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }

    void rotate_left();
    void rotate_right();
    void flip_horizontally();
    void flip_vertically();
    // A chip: the aspect, no platform, the rectangle anew.
    void choose_aspect(CropAspect aspect);
    // A social-media card or chip.
    void choose_preset(std::size_t index);
    void set_custom_ratio(std::uint32_t w, std::uint32_t h);
    // The Size fields: `width_changed` tells which of the two was typed.
    void typed_size(std::uint32_t w, std::uint32_t h, bool width_changed);

    AspectLock aspect_constraint() const;
    void reset_crop_rect();
    PixelRect pixel_rect() const { return pixel_crop_rect(crop_rect_, working_width_, working_height_); }

    // The preview copy turned and mirrored as the edit will do it.
    Picture turned_preview() const;
    // Set when the turned preview must be made again; the view clears it.
    bool preview_stale = true;

    const CropAspect& aspect() const { return aspect_; }
    std::optional<SocialPlatform>& platform() { return platform_; }
    std::optional<SocialPlatform> platform() const { return platform_; }
    CanvasRect& crop_rect() { return crop_rect_; }
    const CanvasRect& crop_rect() const { return crop_rect_; }
    float working_width() const { return working_width_; }
    float working_height() const { return working_height_; }
    std::uint32_t custom_width() const { return custom_width_; }
    std::uint32_t custom_height() const { return custom_height_; }
    std::uint8_t turn() const { return turn_; }
    bool flip_h() const { return flip_h_; }
    bool flip_v() const { return flip_v_; }

private:
    void turned_or_mirrored();
    void set_working_size();

    std::optional<SocialPlatform> platform_;
    PictureSlot picture_;
    std::filesystem::path input_;
    ToolInventory tools_;
    CropAspect aspect_ = CropFree{};
    float working_width_ = 0, working_height_ = 0;
    CanvasRect crop_rect_ = EMPTY_CROP_RECT;
    std::uint32_t custom_width_ = 3, custom_height_ = 2;
    bool flip_h_ = false, flip_v_ = false;
    std::uint8_t turn_ = 0;
};

}  // namespace zk
