#pragma once
// The background editor: one picture on a new canvas with a gradient, a
// plain colour or another picture behind it. Every size is a fraction of the
// picture's longer side, so the preview on the 720-pixel working copy and
// the saved picture look alike; the edit takes them as percent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "imaging/frame/frame.hpp"
#include "ops/params/image_params.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"
#include "ui/kit/textures.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

enum class BackgroundFill : std::uint32_t { Gradient, Color, Image };

inline constexpr std::uint32_t BACKGROUND_WORKING_SIDE = 720;
inline constexpr std::uint32_t BACKGROUND_GRADIENT_COUNT = 9;
// Before the picture loads the "{} px" readouts assume this longer side.
inline constexpr std::uint32_t BACKGROUND_UNLOADED_SIDE = 1000;
inline constexpr Color BACKGROUND_CUSTOM_START{0x3E, 0x63, 0xD6, 255};
extern const std::array<Color, 9> BACKGROUND_COLOURS;

// The values the options edit, in fractions of the longer side.
struct BackgroundValues {
    BackgroundFill fill = BackgroundFill::Gradient;
    Color color = WHITE;
    std::uint32_t gradient = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ratio;
    float blur = 0.03f;
    float padding = 0.08f;
    float corners = 0.02f;
    float shadow = 0.02f;
};

// fraction x longer side, rounded half away from zero; 0 when negative.
std::uint32_t fraction_pixels(float fraction, std::uint32_t longer_side);

// The gradient at t (held to 0..1), linear between neighbouring stops.
Color gradient_color_at(const std::vector<RgbaColor>& stops, float t);

// draw_frame's parameters for a picture whose longer side is `longer_side`;
// the background picture, when given, is copied and blurred by blur pixels.
FrameDesign frame_spec_for(const BackgroundValues& values, std::uint32_t longer_side, const Picture* background);

// The saved edit; `background_path` is read only with the image fill.
ImageFrame image_frame_for(const BackgroundValues& values, const std::optional<std::filesystem::path>& background_path);

class BackgroundEditor : public Editor {
public:
    explicit BackgroundEditor(const EditorStart& start);
    // The tests' start: the given picture slot, no outside tools.
    BackgroundEditor(std::filesystem::path input, PictureSlot slot);

    TextKey title_key() const override { return 69; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 70; }
    bool ready() const override { return picture_.loaded() != nullptr; }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return false; }
    void ui(const EditorContext& context) override;

    // One frame's model work: the picture collected, the working copy made
    // once, the running preview's picture collected (returned) and a new
    // worker started when the values changed and none runs.
    std::optional<Picture> step(const RepaintAfter& repaint);

    const BackgroundValues& values() const { return values_; }
    // Every change goes through here, so that the preview follows.
    BackgroundValues& edit_values() {
        dirty_ = true;
        return values_;
    }
    // "Use an image": the file decoded and reduced; false, with nothing
    // changed, when it does not decode.
    bool use_background_picture(const std::filesystem::path& path);
    bool has_background_picture() const { return background_picture_ != nullptr; }
    // The longer side of the loaded picture, 1000 before it loads.
    std::uint32_t longer_side() const;
    bool preview_running() const { return preview_worker_.has_value(); }
    std::uint32_t previews_started() const { return previews_started_; }
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }
    const Picture* working_copy() const { return working_copy_.get(); }

private:
    void start_preview();

    std::optional<TextureHandle> preview_texture_;
    PictureSlot picture_;
    std::optional<PreviewRun> preview_worker_;
    std::filesystem::path input_;
    ToolInventory tools_;
    std::optional<std::filesystem::path> background_path_;
    BackgroundValues values_;
    std::shared_ptr<const Picture> working_copy_;
    std::shared_ptr<const Picture> background_picture_;
    bool dirty_ = true;
    std::uint32_t previews_started_ = 0;
};

// The background window of `zentaruko edit background`.
std::unique_ptr<Editor> make_background_editor(const EditorStart& start);

}  // namespace zk
