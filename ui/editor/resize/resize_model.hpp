#pragma once
// The resize editor without its drawing: one target width (the aspect
// ratio is always kept), set by a scale chip, the width or the height, and
// the `image_resize` job made from it.
#include <array>
#include <cstdint>
#include <filesystem>

#include "core/catalog/catalog.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

inline constexpr std::array<std::uint32_t, 5> RESIZE_SCALES{25, 50, 75, 100, 200};
inline constexpr std::uint32_t RESIZE_LARGEST = 16384;

class ResizeModel : public EditorModel {
public:
    ResizeModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools);
    explicit ResizeModel(const EditorStart& start);

    TextKey title_key() const override { return 186; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return false; }

    // The loader's answer taken; the first frame with the picture starts at
    // its own width.
    const PicturePreview* poll(const RepaintAfter& repaint);
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }

    // The width of p percent: rounded (halves up), 1 to 16384.
    std::uint32_t scale_width(std::uint32_t percent) const;
    void choose_scale(std::uint32_t percent) { target_width_ = scale_width(percent); }
    void typed_width(std::uint32_t width);
    // The height the width gives, at least 1.
    std::uint32_t shown_height() const;
    void typed_height(std::uint32_t height);

    std::uint32_t target_width() const { return target_width_; }

private:
    std::uint32_t full_width() const;
    std::uint32_t full_height() const;

    PictureSlot picture_;
    std::filesystem::path input_;
    ToolInventory tools_;
    std::uint32_t target_width_ = 0;
};

}  // namespace zk
