#pragma once
// The redact editor without its drawing: areas in the full picture's
// pixels with their outlines, the style (an opaque colour or a blur), the
// live preview made by the edit's own covering, and the `image_redact` job.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/canvas/areas.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

// The line under the Style row while Blur is chosen: a blur softens, it
// does not hide small text.
inline constexpr TextKey BLUR_KEEPS_TEXT_KEY = 540;

// "#" and red, green, blue and alpha as lower-case hexadecimal pairs.
std::string redact_color_text(Color color);
// The colour made opaque: a translucent cover would leave what it covers
// readable. A premultiplied colour gets back the colour it was made from.
Color opaque_cover(Color color);

// The preview-size copy with every area covered, each box scaled by
// preview width / full width.
Picture redact_preview(const Picture& preview, std::uint32_t full_width, const std::vector<CanvasRect>& areas,
                       const std::vector<AreaOutline>& outlines, bool blur, Color color);

class RedactModel : public EditorModel {
public:
    RedactModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools);
    explicit RedactModel(const EditorStart& start);

    TextKey title_key() const override { return 38; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 39; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return false; }

    const PicturePreview* poll(const RepaintAfter& repaint) { return poll_picture(picture_, repaint); }
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }

    void choose_style(bool blur);
    void choose_color(Color color);
    void choose_shape(NewAreaKind shape) { shape_ = shape; }
    bool can_remove() const { return selection_ && *selection_ < areas_.size(); }
    void remove_selected();
    // The canvas changed an area: the preview is made again.
    void areas_changed() { preview_stale = true; }
    // The note the Style row shows, none for Solid.
    std::optional<TextKey> style_note() const;

    Picture preview_picture() const;
    bool preview_stale = true;

    // The lists the canvas works on.
    AreaList area_list() { return {areas_, outlines_, selection_}; }
    const std::vector<CanvasRect>& areas() const { return areas_; }
    const std::vector<AreaOutline>& outlines() const { return outlines_; }
    std::optional<std::size_t> selection() const { return selection_; }
    Color color() const { return color_; }
    bool blur() const { return blur_; }
    NewAreaKind shape() const { return shape_; }

private:
    std::optional<std::size_t> selection_;
    PictureSlot picture_;
    std::filesystem::path input_;
    ToolInventory tools_;
    std::vector<CanvasRect> areas_;
    std::vector<AreaOutline> outlines_;
    Color color_ = BLACK;
    bool blur_ = false;
    NewAreaKind shape_ = NewAreaKind::Rectangle;
};

}  // namespace zk
