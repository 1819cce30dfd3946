#include "ui/editor/video/resize_mute_models.hpp"

#include <algorithm>

#include "ops/av/av_job.hpp"

namespace zk {

std::optional<Size> ResizeVideoModel::source_size() const {
    const MediaFacts* f = video_facts();
    if (!f || !f->size) return std::nullopt;
    return Size{f->size->first, f->size->second};
}

std::optional<double> ResizeVideoModel::update() {
    auto repaint = VideoEditorModel::update();
    if (height_ == 0)
        if (auto size = source_size()) height_ = size->h;
    return repaint;
}

std::expected<Size, std::string> ResizeVideoModel::result_size() const {
    const auto source = source_size();
    if (!source) return std::unexpected(std::string("the picture size is not known"));
    auto size = video_resize_size(source->w, source->h, std::nullopt, height_);
    if (!size) return std::unexpected(size.error().display());
    return *size;
}

bool ResizeVideoModel::ready() const {
    const auto source = source_size();
    return source && height_ != 0 && height_ != source->h && result_size().has_value();
}

void ResizeVideoModel::reset() {
    const auto source = source_size();
    height_ = source ? source->h : 0;
}

void ResizeVideoModel::autoapply_prepare() {
    const auto source = source_size();
    height_ = source ? source->h / 2 : 120;
}

void ResizeVideoModel::type_height(std::uint32_t h) { height_ = std::clamp(h, VIDEO_SIDE_LEAST, VIDEO_SIDE_MOST); }

BuiltJob ResizeVideoModel::build_job(const EditorContext& context) const {
    VideoResize resize;
    resize.height = height_;
    return submit(context, Edit{resize});
}

BuiltJob MuteModel::build_job(const EditorContext& context) const { return submit(context, Edit{VideoMute{}}); }

}  // namespace zk
