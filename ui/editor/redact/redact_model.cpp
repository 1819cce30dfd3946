/*
 * Holds the areas to cover with their style and colour, and turns them into a covered preview or
 * an edit job. `areas_` and `outlines_` run in parallel: an index means the same area in both, so
 * adding and removing must touch both. Preview and job round boxes with the same helper, but the
 * preview first scales them to its own size while the job keeps full-picture pixels. Changes that
 * affect the covering raise `preview_stale`, which the drawing side lowers once it has made a new
 * texture.
 */
#include "ui/editor/redact/redact_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/cover/cover.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

namespace {

// Rounded, halves away from zero, held to least..u32 max.
std::uint32_t whole(double v, std::uint32_t least) {
    // The negated test also catches NaN, which fails every comparison and must not reach the
    // integer cast. With least 0, -3.2 gives 0; with least 1, 0.4 gives 1 and 2.5 gives 3.
    if (!(v >= double(least))) return least;
    return std::uint32_t(std::min(std::round(v), double(UINT32_MAX)));
}

// Only a free outline carries points, and they pass through unscaled even where the caller scales
// the box.
CoverOutline cover_outline(const AreaOutline& outline) {
    CoverOutline out;
    switch (outline.kind) {
    case OutlineKind::Rect: out.kind = CoverOutline::Kind::Rect; break;
    case OutlineKind::Ellipse: out.kind = CoverOutline::Kind::Ellipse; break;
    case OutlineKind::Free:
        out.kind = CoverOutline::Kind::Free;
        for (const Vec2 p : outline.points) out.points.push_back({p.x, p.y});
        break;
    }
    return out;
}

}  // namespace

std::string redact_color_text(Color c) { return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a); }

Color opaque_cover(Color c) {
    if (c.a == 255) return c;
    // Zero alpha leaves no colour to recover and would divide by zero below.
    if (c.a == 0) return BLACK;
    auto straight = [&](std::uint8_t v) {
        // Red 64 at alpha 128 gives 127.5 and rounds to 128. A channel above its alpha would pass
        // 255, so 200 at alpha 100 is held from 510 to 255.
        return std::uint8_t(std::min(255L, std::lround(double(v) * 255.0 / double(c.a))));
    };
    return {straight(c.r), straight(c.g), straight(c.b), 255};
}

Picture redact_preview(const Picture& preview, std::uint32_t full_width, const std::vector<CanvasRect>& areas,
                       const std::vector<AreaOutline>& outlines, bool blur, Color color) {
    // Covers a clone, because the loaded preview must stay uncovered for the next call to start
    // from.
    Picture out = to_rgba8(preview.clone());
    // A preview 900 wide of a picture 3600 wide gives 0.25, so a left edge of 400 lands on 100.
    // The same factor serves both axes; an unknown width of 0 means no scaling.
    const double l = full_width ? double(out.width) / double(full_width) : 1.0;
    const CoverMode mode = blur ? CoverMode::blur() : CoverMode::fill({color.r, color.g, color.b, color.a});
    const std::size_t n = std::min(areas.size(), outlines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const CanvasRect& a = areas[i];
        // Position may be 0, but width and height are at least 1, so a thin area scaled below half
        // a pixel still has a box.
        const CoverBox box{whole(l * a.left, 0), whole(l * a.top, 0), whole(l * (double(a.right) - a.left), 1),
                           whole(l * (double(a.bottom) - a.top), 1)};
        redact_region(out, box, cover_outline(outlines[i]), mode);
    }
    return out;
}

RedactModel::RedactModel(PictureSlot picture, std::filesystem::path input, ToolInventory tools)
    : picture_(std::move(picture)), input_(std::move(input)), tools_(std::move(tools)) {}

RedactModel::RedactModel(const EditorStart& start)
    : RedactModel(PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools)), start.files.front(),
                  start.tools) {}

bool RedactModel::ready() const { return picture_.loaded() && !areas_.empty(); }

void RedactModel::reset() {
    areas_.clear();
    outlines_.clear();
    selection_.reset();
    blur_ = false;
    shape_ = NewAreaKind::Rectangle;
    color_ = BLACK;
    preview_stale = true;
}

// Fills in three sample areas, one of each outline kind, unless some exist already. Before the
// picture is loaded, they are laid out for 400 x 300.
void RedactModel::autoapply_prepare() {
    if (!areas_.empty()) return;
    const PicturePreview* loaded = picture_.loaded();
    const float w = loaded ? float(loaded->full_width) : 400, h = loaded ? float(loaded->full_height) : 300;
    areas_.push_back({0.05f * w, 0.08f * h, 0.23f * w, 0.30f * h});
    outlines_.push_back({OutlineKind::Rect, {}});
    areas_.push_back({0.42f * w, 0.12f * h, 0.59f * w, 0.54f * h});
    outlines_.push_back({OutlineKind::Ellipse, {}});
    areas_.push_back({0.74f * w, 0.10f * h, 0.90f * w, 0.36f * h});
    AreaOutline star{OutlineKind::Free, {}};
    // Ten points 36 degrees apart, with the radius alternating between 0.5 and 0.22, make a
    // five-pointed star. Points are fractions of the box: k = 0 gives (0.5, 0), the middle of the
    // top edge.
    for (int k = 0; k < 10; ++k) {
        const double a = k * 36.0 * std::numbers::pi / 180.0;
        const double r = k % 2 == 0 ? 0.5 : 0.22;
        star.points.push_back({float(0.5 + r * std::sin(a)), float(0.5 - r * std::cos(a))});
    }
    outlines_.push_back(std::move(star));
    blur_ = true;
    preview_stale = true;
}

void RedactModel::choose_style(bool blur) {
    blur_ = blur;
    preview_stale = true;
}

void RedactModel::choose_color(Color color) {
    // Made opaque on entry, so the preview shows the same colour the job will write.
    color_ = opaque_cover(color);
    preview_stale = true;
}

void RedactModel::remove_selected() {
    if (!can_remove()) return;
    areas_.erase(areas_.begin() + std::ptrdiff_t(*selection_));
    if (*selection_ < outlines_.size()) outlines_.erase(outlines_.begin() + std::ptrdiff_t(*selection_));
    // Later areas have moved down one index, so the old selection would now point at a neighbour.
    selection_.reset();
    preview_stale = true;
}

std::optional<TextKey> RedactModel::style_note() const {
    if (!blur_) return std::nullopt;
    return BLUR_KEEPS_TEXT_KEY;
}

Picture RedactModel::preview_picture() const {
    const PicturePreview* loaded = picture_.loaded();
    if (!loaded) return {};
    return redact_preview(loaded->preview, loaded->full_width, areas_, outlines_, blur_, color_);
}

BuiltJob RedactModel::build_job(const EditorContext& context) const {
    // Checked before the picture, so a user without areas gets a text to read; a picture not yet
    // loaded refuses with an empty message.
    if (areas_.empty()) return std::unexpected(std::string(ui_text(context.language, 47)));
    if (!picture_.loaded()) return std::unexpected(std::string());
    ImageRedact redact;
    const std::size_t n = std::min(areas_.size(), outlines_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const CanvasRect& a = areas_[i];
        ShapedArea s;
        s.x = whole(a.left, 0);
        s.y = whole(a.top, 0);
        s.w = whole(double(a.right) - a.left, 1);
        s.h = whole(double(a.bottom) - a.top, 1);
        switch (outlines_[i].kind) {
        case OutlineKind::Rect: s.outline = Outline::Rect; break;
        case OutlineKind::Ellipse: s.outline = Outline::Ellipse; break;
        case OutlineKind::Free:
            s.outline = Outline::Free;
            for (const Vec2 p : outlines_[i].points) s.points.push_back({p.x, p.y});
            break;
        }
        redact.areas.push_back(std::move(s));
    }
    redact.blur = blur_;
    // The colour is opaque whatever reached it.
    redact.color = redact_color_text(opaque_cover(color_));
    return submit_job(context, Edit{redact}, {input_}, tools_);
}

}  // namespace zk
