#include "ui/editor/resize/resize_model.hpp"

#include <algorithm>
#include <cmath>

#include "ui/editor/framework/job.hpp"

namespace zk {

namespace {
std::uint32_t side_within(double v) {
    if (!(v >= 1)) return 1;
    return std::uint32_t(std::min(std::round(v), double(RESIZE_LARGEST)));
}
}  // namespace

ResizeModel::ResizeModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools)
    : picture_(std::move(picture)), input_(std::move(input)), tools_(std::move(tools)) {}

ResizeModel::ResizeModel(const EditorStart& start)
    : ResizeModel(PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools)), start.files.front(),
                  start.tools) {}

std::uint32_t ResizeModel::full_width() const { return picture_.loaded() ? picture_.loaded()->full_width : 0; }
std::uint32_t ResizeModel::full_height() const { return picture_.loaded() ? picture_.loaded()->full_height : 0; }

const PicturePreview* ResizeModel::poll(const RepaintAfter& repaint) {
    const PicturePreview* loaded = poll_picture(picture_, repaint);
    if (loaded && target_width_ == 0) target_width_ = loaded->full_width;
    return loaded;
}

bool ResizeModel::ready() const {
    return picture_.loaded() && target_width_ != 0 && target_width_ != full_width();
}

void ResizeModel::reset() { target_width_ = full_width(); }

void ResizeModel::autoapply_prepare() {
    const std::uint32_t w = full_width();
    target_width_ = picture_.loaded() ? w - w / 2 : 1;
}

std::uint32_t ResizeModel::scale_width(std::uint32_t percent) const {
    return side_within(double(percent) / 100.0 * double(full_width()));
}

void ResizeModel::typed_width(std::uint32_t width) { target_width_ = std::clamp(width, 1u, RESIZE_LARGEST); }

std::uint32_t ResizeModel::shown_height() const {
    if (full_width() == 0) return 1;
    const double h = std::round(double(target_width_) / double(full_width()) * double(full_height()));
    return std::max<std::uint32_t>(1, std::uint32_t(std::min(h, double(UINT32_MAX))));
}

void ResizeModel::typed_height(std::uint32_t height) {
    if (full_height() == 0) return;
    target_width_ = side_within(double(height) / double(full_height()) * double(full_width()));
}

BuiltJob ResizeModel::build_job(const EditorContext& context) const {
    ImageResize resize;
    resize.width = target_width_;
    return submit_job(context, Edit{resize}, {input_}, tools_);
}

}  // namespace zk
