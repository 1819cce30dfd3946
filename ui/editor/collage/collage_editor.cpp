#include "ui/editor/collage/collage_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ui/canvas/reorder.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

CollageValues collage_start_values(std::size_t count) {
    CollageValues v;
    v.order.resize(count);
    std::iota(v.order.begin(), v.order.end(), std::size_t{0});
    v.columns = count >= 5 ? 3 : 2;
    return v;
}

std::uint32_t collage_preview_pixels(std::uint32_t value, std::uint32_t width) {
    if (width == 0) return 0;
    return static_cast<std::uint32_t>(std::llround(double(value) * COLLAGE_PREVIEW_WIDTH / double(width)));
}

CollageDesign collage_preview_design(const CollageValues& values) {
    CollageDesign design;
    design.layout = static_cast<CollageDesign::Layout>(values.layout);
    design.columns = values.columns;
    design.width = COLLAGE_PREVIEW_WIDTH;
    const std::uint64_t h = values.ratio.first == 0 ? 1
                                                    : std::uint64_t(COLLAGE_PREVIEW_WIDTH) * values.ratio.second /
                                                          values.ratio.first;
    design.height = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(h, 1, 1u << 15));
    design.spacing = collage_preview_pixels(values.spacing, values.width);
    design.corners = collage_preview_pixels(values.corners, values.width);
    design.background = {values.background.r, values.background.g, values.background.b, 255};
    design.whole = values.whole;
    return design;
}

ImageCollage image_collage_for(const CollageValues& values) {
    ImageCollage edit;
    edit.layout = static_cast<CollageLayout>(values.layout);
    edit.columns = values.columns;
    edit.ratio = fmt::format("{}:{}", values.ratio.first, values.ratio.second);
    edit.width = values.width;
    edit.whole = values.whole;
    edit.spacing = values.spacing;
    edit.corners = values.corners;
    edit.background = color_to_hex(values.background);
    return edit;
}

std::uint32_t collage_column_limit(std::size_t count) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(count, 1));
}

CollageEditor::CollageEditor(const EditorStart& start)
    : CollageEditor(start.files, collage_pictures_worker(start.files, start.tools)) {
    tools_ = start.tools;
}

CollageEditor::CollageEditor(std::vector<std::filesystem::path> inputs, Receiver<CollageAnswer> loader)
    : loader_(std::move(loader)), inputs_(std::move(inputs)), values_(collage_start_values(inputs_.size())) {}

void CollageEditor::reset() {
    values_ = collage_start_values(inputs_.size());
    stale_ = true;
}

BuiltJob CollageEditor::build_job(const EditorContext& context) const {
    if (!ready()) return std::unexpected(std::string());
    return submit_job(context, Edit{image_collage_for(values_)}, ordered_paths(), tools_);
}

void CollageEditor::swap_places(std::size_t i, std::size_t j) {
    if (apply_swap(values_.order, SwapRequest{std::pair{i, j}})) stale_ = true;
}

std::vector<std::filesystem::path> CollageEditor::ordered_paths() const {
    std::vector<std::filesystem::path> out;
    const auto* loaded = std::get_if<Loaded>(&pictures_);
    for (std::size_t i : values_.order) {
        if (loaded && i < loaded->pictures.size()) out.push_back(loaded->pictures[i].first);
        else if (i < inputs_.size()) out.push_back(inputs_[i]);
    }
    return out;
}

std::optional<Picture> CollageEditor::step(const RepaintAfter& repaint) {
    if (loader_) {
        std::optional<CollageAnswer> answer;
        switch (loader_->try_receive(answer)) {
        case Receive::Value:
            if (*answer) {
                Loaded loaded;
                for (std::size_t i = 0; i < answer->value().size() && i < inputs_.size(); ++i)
                    loaded.pictures.emplace_back(inputs_[i], std::move(answer->value()[i]));
                pictures_ = std::move(loaded);
            } else {
                pictures_ = Failed{std::move(answer->error())};
            }
            loader_.reset();
            break;
        case Receive::Empty:
            if (repaint) repaint(50);
            break;
        case Receive::Closed: loader_.reset(); break;
        }
    }
    const auto* loaded = std::get_if<Loaded>(&pictures_);
    if (!loaded || !stale_) return std::nullopt;
    stale_ = false;
    std::vector<Picture> ordered;
    for (std::size_t i : values_.order)
        if (i < loaded->pictures.size()) ordered.push_back(loaded->pictures[i].second.clone());
    auto made = make_collage(ordered, collage_preview_design(values_));
    if (!made) return std::nullopt;
    ++previews_drawn_;
    return std::move(*made);
}

}  // namespace zk
