/*
 * Turns one set of background choices into two results: a frame drawn on a small working copy for
 * the preview, and an edit in percent for the saved picture. Sizes stay fractions until they meet
 * a concrete side length, so both results keep the same proportions. Changes only raise a dirty
 * flag; the per-frame step collects finished work and starts at most one background run at a time.
 * It has to be called repeatedly, as nothing else here polls the workers.
 */
#include "ui/editor/background/background_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "codec/codec.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

const std::array<Color, 9> BACKGROUND_COLOURS{{
    {0xF8, 0xF8, 0xF6, 255},
    {0xF2, 0xC9, 0x4C, 255},
    {0xA3, 0xCF, 0x4C, 255},
    {0x4A, 0xA0, 0x68, 255},
    {0x40, 0x97, 0x8C, 255},
    {0x68, 0xCA, 0xDA, 255},
    {0x3E, 0x63, 0xD6, 255},
    {0x1E, 0x29, 0x48, 255},
    {0x7C, 0x3A, 0xED, 255},
}};

std::uint32_t fraction_pixels(float fraction, std::uint32_t longer_side) {
    // 0.08 of 720 is 57.6 and gives 58. A NaN fails the test below and gives 0, and the upper
    // limit keeps the conversion to 32 bits defined.
    const double r = std::round(double(fraction) * double(longer_side));
    return r > 0 ? static_cast<std::uint32_t>(std::min(r, 4294967295.0)) : 0;
}

Color gradient_color_at(const std::vector<RgbaColor>& stops, float t) {
    if (stops.empty()) return WHITE;
    if (stops.size() == 1) return {stops[0][0], stops[0][1], stops[0][2], 255};
    const float at = std::clamp(t, 0.0f, 1.0f) * float(stops.size() - 1);
    // With three stops and t = 0.75, at is 1.5, so stops 1 and 2 are mixed half and half. At t = 1
    // the limit picks the last pair with weight 1, so i + 1 stays inside the list. The early
    // returns matter here, because size() - 2 would wrap for fewer than two stops.
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(at), stops.size() - 2);
    const auto& a = stops[i];
    const auto& b = stops[i + 1];
    return mix_colors({a[0], a[1], a[2], 255}, {b[0], b[1], b[2], 255}, at - float(i));
}

FrameDesign frame_spec_for(const BackgroundValues& values, std::uint32_t longer_side, const Picture* background) {
    FrameDesign design;
    switch (values.fill) {
    case BackgroundFill::Gradient: {
        auto gradients = frame_gradients();
        const std::size_t i = std::min<std::size_t>(values.gradient, gradients.size() - 1);
        design.background.fill = FrameBackground::Gradient{std::move(gradients[i])};
        break;
    }
    case BackgroundFill::Color:
        design.background.fill = FrameBackground::Color{{values.color.r, values.color.g, values.color.b, 255}};
        break;
    case BackgroundFill::Image:
        // Without a picture the image fill falls back to white, the same choice image_frame_for
        // makes without a path.
        if (background)
            design.background.fill =
                FrameBackground::Image{background->clone(), fraction_pixels(values.blur, longer_side)};
        else
            design.background.fill = FrameBackground::Color{{255, 255, 255, 255}};
        break;
    }
    if (values.ratio) {
        design.has_ratio = true;
        // 16:9 becomes about 1.778; the second number must not be zero.
        design.ratio = static_cast<float>(double(values.ratio->first) / double(values.ratio->second));
    }
    design.padding = fraction_pixels(values.padding, longer_side);
    design.corners = fraction_pixels(values.corners, longer_side);
    design.shadow = fraction_pixels(values.shadow, longer_side);
    return design;
}

ImageFrame image_frame_for(const BackgroundValues& values, const std::optional<std::filesystem::path>& background_path) {
    ImageFrame edit;
    switch (values.fill) {
    // The saved edit counts gradients from 1, while values.gradient is an index from 0.
    case BackgroundFill::Gradient: edit.gradient = values.gradient + 1; break;
    case BackgroundFill::Color: edit.color = color_to_hex(values.color); break;
    case BackgroundFill::Image:
        if (background_path) edit.image = *background_path;
        else edit.color = "#ffffff";
        break;
    }
    // Fractions become percent: a padding of 0.08 is saved as 8.
    edit.blur = values.blur * 100;
    edit.padding = values.padding * 100;
    edit.corners = values.corners * 100;
    edit.shadow = values.shadow * 100;
    if (values.ratio) edit.ratio = fmt::format("{}:{}", values.ratio->first, values.ratio->second);
    return edit;
}

BackgroundEditor::BackgroundEditor(const EditorStart& start)
    : picture_(PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools))),
      input_(start.files.front()), tools_(start.tools) {}

BackgroundEditor::BackgroundEditor(std::filesystem::path input, PictureSlot slot)
    : picture_(std::move(slot)), input_(std::move(input)) {}

void BackgroundEditor::reset() {
    values_ = BackgroundValues{};
    // background_path_ keeps its old value, which has no effect while the fill is not Image;
    // use_background_picture sets path and fill together.
    background_picture_.reset();
    dirty_ = true;
}

BuiltJob BackgroundEditor::build_job(const EditorContext& context) const {
    if (!picture_.loaded()) return std::unexpected(std::string());
    return submit_job(context, Edit{image_frame_for(values_, background_path_)}, {input_}, tools_);
}

std::uint32_t BackgroundEditor::longer_side() const {
    const PicturePreview* loaded = picture_.loaded();
    return loaded ? std::max(loaded->full_width, loaded->full_height) : BACKGROUND_UNLOADED_SIDE;
}

bool BackgroundEditor::use_background_picture(const std::filesystem::path& path) {
    auto loaded = load_oriented_picture(path);
    if (!loaded) return false;
    // The preview works from this reduced picture, while the saved edit names the file by its
    // path, so both are set in the same call.
    background_picture_ = std::make_shared<const Picture>(frame_backdrop(loaded->picture));
    background_path_ = path;
    values_.fill = BackgroundFill::Image;
    dirty_ = true;
    return true;
}

void BackgroundEditor::start_preview() {
    // Sizes are taken from the working copy, not from longer_side(): the pixels must fit the
    // picture that is drawn here.
    const std::uint32_t side = std::max(working_copy_->width, working_copy_->height);
    auto design = std::make_shared<FrameDesign>(frame_spec_for(values_, side, background_picture_.get()));
    PreviewRun run;
    // The worker shares ownership of the copy and the design, so the editor may change its values
    // or drop its own pointers while the run goes on. A failed frame comes back as an empty
    // picture, which step() recognises by its zero width.
    run.receiver.emplace(start_worker<Picture>([copy = working_copy_, design]() -> Picture {
        auto framed = draw_frame(*copy, *design);
        return framed ? std::move(*framed) : Picture{};
    }));
    preview_worker_ = std::move(run);
    ++previews_started_;
}

std::optional<Picture> BackgroundEditor::step(const RepaintAfter& repaint) {
    const PicturePreview* loaded = poll_picture(picture_, repaint);
    if (!loaded) return std::nullopt;
    if (!working_copy_)
        working_copy_ = std::make_shared<const Picture>(fit_picture(loaded->preview.clone(), BACKGROUND_WORKING_SIDE));
    std::optional<Picture> arrived;
    if (preview_worker_) {
        arrived = poll_preview(*preview_worker_, repaint);
        // A picture, or a channel closed without one, ends the run.
        if (arrived || !preview_worker_->receiver) preview_worker_.reset();
        if (arrived && arrived->width == 0) arrived.reset();
    }
    // Changes made during a run leave dirty_ set, so any number of them leads to one further run
    // with the latest values. That run can start in the same step that collected the previous one,
    // so the returned picture may already be behind the values.
    if (dirty_ && !preview_worker_) {
        start_preview();
        dirty_ = false;
    }
    return arrived;
}

}  // namespace zk
