#include "ui/editor/crop_video/crop_video_model.hpp"

#include <algorithm>
#include <cmath>

#include "ops/params/video_params.hpp"

namespace zk {

namespace {
std::uint32_t floor_even(std::uint32_t v) { return v & ~1u; }
}  // namespace

std::optional<float> CropVideoChoice::lock() const {
    if (preset && *preset < SOCIAL_PRESETS.size()) {
        const SocialPreset& p = SOCIAL_PRESETS[*preset];
        // The preset is the size after turning: an odd turn swaps its sides.
        return turn % 2 == 1 ? float(p.height) / float(p.width) : float(p.width) / float(p.height);
    }
    if (ratio && ratio->b > 0) return float(ratio->a) / float(ratio->b);
    return std::nullopt;
}

void CropVideoChoice::refit(float width, float height) {
    const CanvasRect whole{0, 0, width, height};
    const std::optional<float> r = lock();
    rect = r ? fit_aspect_rect(whole, width, height, *r) : whole;
    space = {width, height};
}

void CropVideoChoice::choose_ratio(std::optional<CropRatioPair> chosen, float width, float height) {
    ratio = chosen;
    preset.reset();
    refit(width, height);
}

void CropVideoChoice::choose_preset(std::size_t index, float width, float height) {
    if (index >= SOCIAL_PRESETS.size()) return;
    preset = index;
    refit(width, height);
}

void CropVideoChoice::rotate_left(float width, float height) {
    turn = std::uint8_t((turn + 3) % 4);
    if (preset) refit(width, height);
}

void CropVideoChoice::rotate_right(float width, float height) {
    turn = std::uint8_t((turn + 1) % 4);
    if (preset) refit(width, height);
}

void CropVideoChoice::typed_size(std::uint32_t typed_w, std::uint32_t typed_h, bool width_changed, float width,
                                 float height) {
    if (!rect) refit(width, height);
    const PixelRect at = pixel_crop_rect(*rect, width, height);
    float fw = float(typed_w), fh = float(typed_h);
    if (const std::optional<float> r = lock()) {
        if (width_changed) fh = fw / *r;
        else fw = *r * fh;
        const float s = std::min({width / fw, height / fh, 1.0f});
        fw *= s;
        fh *= s;
    } else {
        fw = std::min(fw, width);
        fh = std::min(fh, height);
    }
    const float left = std::min(float(floor_even(at.x)), width - fw);
    const float top = std::min(float(floor_even(at.y)), height - fh);
    rect = CanvasRect{left, top, left + fw, top + fh};
    space = {width, height};
}

std::pair<std::uint32_t, std::uint32_t> CropVideoChoice::shown_size(float width, float height) const {
    const PixelRect r = rect ? pixel_crop_rect(*rect, width, height) : PixelRect{};
    return {std::max(floor_even(r.w), 2u), std::max(floor_even(r.h), 2u)};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> CropVideoChoice::result_size() const {
    if (!preset || *preset >= SOCIAL_PRESETS.size()) return std::nullopt;
    return std::pair{floor_even(SOCIAL_PRESETS[*preset].width), floor_even(SOCIAL_PRESETS[*preset].height)};
}

void CropVideoChoice::reset(float width, float height) {
    ratio.reset();
    preset.reset();
    platform.reset();
    turn = 0;
    refit(width, height);
}

CropVideoModel::CropVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input,
                               ToolInventory tools)
    : VideoEditorModel("crop_video", std::move(preview), std::move(input), std::move(tools)) {}

CropVideoModel::CropVideoModel(const EditorStart& start)
    : CropVideoModel(make_video_preview(start), start.files.front(), start.tools) {}

bool CropVideoModel::fitted_to_video() const {
    return video_facts() && choice_.rect && choice_.space == preview().aspect();
}

bool CropVideoModel::ready() const { return fitted_to_video(); }

std::optional<double> CropVideoModel::update() {
    std::optional<double> repaint = VideoEditorModel::update();
    if (video_facts() && !fitted_to_video()) choice_.refit(picture_width(), picture_height());
    return repaint;
}

void CropVideoModel::reset() { choice_.reset(picture_width(), picture_height()); }

void CropVideoModel::autoapply_prepare() {
    if (choice_.platform) return;
    choice_.platform = SOCIAL_PLATFORMS.front();
    choice_.preset = 1;  // the portrait post, 1080 x 1350
    choice_.refit(picture_width(), picture_height());
}

BuiltJob CropVideoModel::build_job(const EditorContext& context) const {
    // A rectangle in the stand-in size would cut the wrong part of the video.
    if (!fitted_to_video()) return std::unexpected(std::string());
    const PixelRect r = pixel_crop_rect(*choice_.rect, picture_width(), picture_height());
    VideoCrop crop;
    crop.area = Area{r.x, r.y, r.w, r.h};
    crop.turn = std::uint32_t(choice_.turn % 4) * 90;
    if (auto size = choice_.result_size()) crop.size = Size{size->first, size->second};
    return submit(context, Edit{crop});
}

}  // namespace zk
