/*
 * Keeps the slider values and turns them into a paced live preview and into one edit job. Slider
 * changes only write `values_` and raise `changed_`; `step`, called once per frame, polls the
 * picture, makes the shared source once, takes a finished answer and then starts at most one run.
 * `changed_` falls only when a run starts, so changes made during a run are gathered into the next
 * one. `build_job` reads the same values directly and does not wait for the preview.
 */
#include "ui/editor/photo/photo_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "codec/resample.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

namespace {
using A = Adjustments;
using I = ImageAdjust;
using G = SliderGroup;
}  // namespace

// A row's position is the slider's index: `SLIDER_ROWS` and the named indices below count on this
// order, so moving a row means changing them too.
const std::array<AdjustSlider, SLIDER_COUNT> ADJUST_SLIDERS{{
    {&A::exposure, &I::exposure, 107, G::Light, -3, 3, 0.05f},
    {&A::brightness, &I::brightness, 108, G::Light, -100, 100, 1},
    {&A::contrast, &I::contrast, 109, G::Light, -100, 100, 1},
    {&A::highlights, &I::highlights, 110, G::Light, -100, 100, 1},
    {&A::shadows, &I::shadows, 111, G::Light, -100, 100, 1},
    {&A::whites, &I::whites, 112, G::Light, -100, 100, 1},
    {&A::blacks, &I::blacks, 113, G::Light, -100, 100, 1},
    {&A::gamma, &I::gamma, 114, G::Light, -100, 100, 1},
    {&A::temperature, &I::temperature, 115, G::Color, -100, 100, 1},
    {&A::tint, &I::tint, 116, G::Color, -100, 100, 1},
    {&A::saturation, &I::saturation, 117, G::Color, -100, 100, 1},
    {&A::vibrance, &I::vibrance, 118, G::Color, -100, 100, 1},
    {&A::hue, &I::hue, 119, G::Color, -180, 180, 1},
    {&A::clarity, &I::clarity, 120, G::Detail, -100, 100, 1},
    {&A::sharpness, &I::sharpness, 122, G::Detail, 0, 100, 1},
    {&A::noise_reduction, &I::noise_reduction, 123, G::Detail, 0, 100, 1},
    {&A::grain, &I::grain, 124, G::Detail, 0, 100, 1},
    {&A::dehaze, &I::dehaze, 121, G::Detail, -100, 100, 1},
}};

// Dehaze is stored last but shown second in its group.
const std::array<std::size_t, SLIDER_COUNT> SLIDER_ROWS{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 14, 15, 16};

namespace {
constexpr std::size_t EXPOSURE = 0, SATURATION = 10, VIBRANCE = 11, HUE = 12;
}  // namespace

std::string slider_value_text(std::size_t slider, float value) {
    if (value == 0) value = 0;  // no "-0"
    const char* sign = value < 0 ? "-" : "+";
    const float size = std::abs(value);
    // Exposure is told by its range: its most is 3, while the other rows end at 100 or 180.
    if (ADJUST_SLIDERS[slider].most <= 3) return fmt::format("{}{:.2f} EV", sign, size);
    return fmt::format("{}{}{}", sign, size, slider == HUE ? "°" : "");
}

Picture adjust_source_of(const Picture& preview) {
    std::uint32_t w = 1, h = 1;
    fit_within(preview.width, preview.height, ADJUST_SIDE, ADJUST_SIDE, w, h);
    Picture rgba = converted_layout(preview, 4);
    if (w == rgba.width && h == rgba.height) return rgba;
    return resize_picture(rgba, w, h, ResizeFilter::Triangle);
}

PhotoModel::PhotoModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools, AdjustStarter starter)
    : picture_(std::move(picture)), input_(std::move(input)), tools_(std::move(tools)), starter_(std::move(starter)) {}

// `start.files` must hold at least one file, as its first one is taken unchecked.
PhotoModel::PhotoModel(const EditorStart& start)
    : PhotoModel(PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools)), start.files.front(),
                 start.tools) {}

PhotoFrame PhotoModel::step(const RepaintAfter& repaint) {
    PhotoFrame frame;
    const PicturePreview* loaded = poll_picture(picture_, repaint);
    if (!loaded) return frame;
    if (!source_) {
        // Made once and shared with each job; `frame.original` points into it, so the model keeps
        // ownership.
        source_ = std::make_shared<const Picture>(adjust_source_of(loaded->preview));
        frame.original = source_.get();
    }
    if (run_) {
        frame.adjusted = poll_preview(*run_, repaint);
        // The answer came, or the worker went without one.
        if (frame.adjusted || !run_->receiver) run_.reset();
    }
    // On the frame an answer comes the next job starts, with the values of
    // this moment.
    if (changed_ && !run_) {
        // The exchange leaves an empty picture behind, so the same spare memory is not handed to
        // two jobs.
        run_ = PreviewRun{starter_(source_, values_, std::exchange(spare_, Picture{}))};
        changed_ = false;
        if (repaint) repaint(50);
    }
    return frame;
}

void PhotoModel::set_value(std::size_t slider, float value) {
    const AdjustSlider& s = ADJUST_SLIDERS[slider];
    float v = std::clamp(value, s.least, s.most);
    // Whole steps: k / (1 / step) is the float nearest the step's multiple.
    const float per = std::round(1 / s.step);
    // Exposure's step of 0.05 gives `per` 20, so 0.52 becomes 10.4, rounds to 10 and is stored as
    // 0.5.
    v = std::clamp(std::round(v * per) / per, s.least, s.most);
    // Rounding -0.3 on a whole-step slider yields -0, which is stored as plain 0.
    if (v == 0) v = 0;
    // A drag that stays within one step leaves `changed_` alone and starts no job.
    if (values_.*s.value == v) return;
    values_.*s.value = v;
    changed_ = true;
}

void PhotoModel::black_and_white() {
    values_.*ADJUST_SLIDERS[SATURATION].value = -100;
    values_.*ADJUST_SLIDERS[VIBRANCE].value = 0;
    changed_ = true;
}

void PhotoModel::reset() {
    values_ = Adjustments{};
    changed_ = true;
}

BuiltJob PhotoModel::build_job(const EditorContext& context) const {
    if (!picture_.loaded()) return std::unexpected(std::string());
    ImageAdjust adjust;
    // The member pointers pair each preview value with its job field, so a slider missing from the
    // table would not reach the job.
    for (const AdjustSlider& s : ADJUST_SLIDERS) adjust.*s.field = values_.*s.value;
    return submit_job(context, Edit{adjust}, {input_}, tools_);
}

}  // namespace zk
