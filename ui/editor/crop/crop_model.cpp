/*
 * Keeps the state of one crop: quarter turns, flips, the chosen aspect and a crop rectangle
 * measured in the picture as turned. Nothing can be cropped until a poll finds the picture loaded
 * and sets the working size. Every later change of turn, flip or aspect fits the rectangle anew,
 * so a hand-made crop does not survive one. The preview and the job are both derived from the same
 * turn and flips, which keeps what is shown in line with what is saved.
 */
#include "ui/editor/crop/crop_model.hpp"

#include <algorithm>

#include "ops/picture_edits/picture_edits.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

CropModel::CropModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools)
    : picture_(std::move(picture)), input_(std::move(input)), tools_(std::move(tools)) {}

// Starts loading the first file at once; start.files must not be empty, since front() has no
// meaning on an empty list.
CropModel::CropModel(const EditorStart& start)
    : CropModel(PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools)), start.files.front(),
                start.tools) {}

bool CropModel::ready() const {
    return picture_.loaded() && !(working_width_ == 0 && working_height_ == 0);
}

const PicturePreview* CropModel::poll(const RepaintAfter& repaint) {
    const PicturePreview* loaded = poll_picture(picture_, repaint);
    // A working size of 0 by 0 means not set up yet, so this runs once when the picture arrives
    // and leaves the user's crop alone on later polls.
    if (loaded && working_width_ == 0 && working_height_ == 0) {
        set_working_size();
        reset_crop_rect();
    }
    return loaded;
}

void CropModel::set_working_size() {
    const PicturePreview* loaded = picture_.loaded();
    if (!loaded) return;
    // One or three quarter turns swap the sides: 4000 by 3000 becomes 3000 by 4000. Flips leave
    // the size unchanged.
    const bool odd = turn_ % 2 == 1;
    working_width_ = float(odd ? loaded->full_height : loaded->full_width);
    working_height_ = float(odd ? loaded->full_width : loaded->full_height);
}

void CropModel::reset() {
    platform_.reset();
    aspect_ = CropFree{};
    flip_h_ = flip_v_ = false;
    turn_ = 0;
    preview_stale = true;
    // The size must follow the cleared turn before the rectangle is fitted to it. The custom ratio
    // numbers are kept.
    set_working_size();
    reset_crop_rect();
}

AspectLock CropModel::aspect_constraint() const {
    struct Visit {
        const CropModel& m;
        AspectLock operator()(const CropFree&) const { return {}; }
        // Uses the turned size, so a 4000 by 3000 picture locks to 1.33 upright and to 0.75 after
        // a quarter turn.
        AspectLock operator()(const CropOriginal&) const { return {true, m.working_width_ / m.working_height_}; }
        AspectLock operator()(const CropRatio& r) const { return {true, float(r.w) / float(r.h)}; }
        AspectLock operator()(const CropCustom&) const {
            return {true, float(std::max(m.custom_width_, 1u)) / float(std::max(m.custom_height_, 1u))};
        }
        AspectLock operator()(const CropPreset& p) const { return {true, float(SOCIAL_PRESETS[p.index].ratio())}; }
    };
    return std::visit(Visit{*this}, aspect_);
}

void CropModel::reset_crop_rect() {
    crop_rect_ = {0, 0, working_width_, working_height_};
    const AspectLock lock = aspect_constraint();
    // A free aspect keeps the whole picture. The size test also keeps a ratio from being fitted
    // before the picture is loaded.
    if (lock.lock && working_width_ > 0 && working_height_ > 0)
        crop_rect_ = fit_aspect_rect(crop_rect_, working_width_, working_height_, lock.ratio);
}

void CropModel::turned_or_mirrored() {
    preview_stale = true;
    set_working_size();
    reset_crop_rect();
}

void CropModel::rotate_left() {
    // Adding 3 modulo 4 is one step back without going below zero: 0 becomes 3, and 3 becomes 2.
    turn_ = std::uint8_t((turn_ + 3) % 4);
    turned_or_mirrored();
}

void CropModel::rotate_right() {
    turn_ = std::uint8_t((turn_ + 1) % 4);
    turned_or_mirrored();
}

void CropModel::flip_horizontally() {
    flip_h_ = !flip_h_;
    turned_or_mirrored();
}

void CropModel::flip_vertically() {
    flip_v_ = !flip_v_;
    turned_or_mirrored();
}

void CropModel::choose_aspect(CropAspect aspect) {
    aspect_ = aspect;
    // A plain aspect belongs to no platform, so the one left by an earlier preset is cleared.
    platform_.reset();
    reset_crop_rect();
}

void CropModel::choose_preset(std::size_t index) {
    // An index past the table is ignored, as aspect_constraint and build_job later use it without
    // a check.
    if (index >= SOCIAL_PRESETS.size()) return;
    aspect_ = CropPreset{index};
    platform_ = SOCIAL_PRESETS[index].platform;
    reset_crop_rect();
}

void CropModel::set_custom_ratio(std::uint32_t w, std::uint32_t h) {
    custom_width_ = std::clamp(w, 1u, 100u);
    custom_height_ = std::clamp(h, 1u, 100u);
    reset_crop_rect();
}

void CropModel::typed_size(std::uint32_t typed_w, std::uint32_t typed_h, bool width_changed) {
    if (!ready()) return;
    const PixelRect at = pixel_rect();
    float w = float(typed_w), h = float(typed_h);
    const AspectLock lock = aspect_constraint();
    if (!lock.lock) {
        w = std::min(w, working_width_);
        h = std::min(h, working_height_);
    } else {
        if (width_changed)
            h = w / lock.ratio;
        else
            w = h * lock.ratio;
        // Shrinks both sides by one factor so the ratio holds, and never enlarges. In a 1920 by
        // 1080 picture locked to 1:1, a typed width of 1500 gives 1500 by 1500, a factor of 0.72
        // and a result of 1080 by 1080.
        const float s = std::min({working_width_ / w, working_height_ / h, 1.0f});
        w *= s;
        h *= s;
    }
    // Keeps the corner where it was unless the new size would cross the edge. A width of 1080 in
    // 1920 allows a left of at most 840, so a crop at 1000 moves back to 840.
    const float left = std::min(working_width_ - w, float(at.x));
    const float top = std::min(working_height_ - h, float(at.y));
    crop_rect_ = {left, top, left + w, top + h};
}

void CropModel::autoapply_prepare() {
    // A platform already chosen means a preset is in place, and it is left alone.
    if (platform_) return;
    // Instagram's portrait post.
    choose_platform(platform_, SocialPlatform::Instagram);
    aspect_ = CropPreset{1};
    reset_crop_rect();
}

Picture CropModel::turned_preview() const {
    const PicturePreview* loaded = picture_.loaded();
    if (!loaded) return {};
    // Works on a clone, so each turn starts from the upright preview and turns do not pile up.
    Picture p = to_rgba8(loaded->preview.clone());
    if (auto orientation = crop_orientation(std::uint32_t(turn_) * 90, flip_h_, flip_v_))
        p = apply_orientation(std::move(p), *orientation);
    return p;
}

BuiltJob CropModel::build_job(const EditorContext& context) const {
    // Without a loaded picture there is no job, and the error text is empty.
    if (!picture_.loaded()) return std::unexpected(std::string());
    const PixelRect r = pixel_rect();
    ImageCrop crop;
    // The area is in pixels of the turned picture, so the turn and flips have to travel with it.
    crop.area = Area{r.x, r.y, r.w, r.h};
    crop.turn = std::uint32_t(turn_) * 90;
    crop.flip_h = flip_h_;
    crop.flip_v = flip_v_;
    // Only a preset fixes the output size in pixels; the other aspects leave it unset.
    if (const auto* preset = std::get_if<CropPreset>(&aspect_))
        crop.size = Size{SOCIAL_PRESETS[preset->index].width, SOCIAL_PRESETS[preset->index].height};
    return submit_job(context, Edit{crop}, {input_}, tools_);
}

}  // namespace zk
