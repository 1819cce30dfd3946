/*
 * Carries out picture edits in three steps: a plan checks the request against the input's size, a
 * render makes the new pixels, and a run loads the files, calls both and saves the result. A plan
 * keeps its measures in pixels of the input it was made for. The render methods for single photos
 * also accept a copy of another size and scale those measures to it, so one plan can serve a
 * reduced copy as well as the full picture. Failures travel back as EditResult values, and notes
 * on damaged inputs are recorded once the save has succeeded.
 */
#include "ops/picture_edits/picture_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>
#include <utility>

#include "codec/resample.hpp"
#include "core/engine/run_one.hpp"
#include "imaging/cover/cover.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"
#include "ops/edit/field_range.hpp"

namespace zk {

namespace {

namespace fs = std::filesystem;

// Bounds both the size a crop may ask for and the sides of a resize. The crop's error message
// spells the number out, so the two must change together.
constexpr std::uint32_t LARGEST_SIDE = 16384;

// 8 bits a sample in the picture's own channels: what crop and resize work
// on, since their pixels come out the same in any layout.
Picture eight_bit(Picture p) {
    if (p.type == SampleType::U8) return p;
    // Read before the move: the order in which call arguments are evaluated is not fixed, so
    // p.channels inside the call could be read from a picture already moved from.
    const std::uint8_t channels = p.channels;
    return convert_layout(std::move(p), channels);
}

// An empty field means the photo itself is at fault and not a value in the request. The message is
// then joined to "the photo ", so it has to read as the rest of that sentence.
EditError canvas_error(const CanvasError& e) {
    if (e.field.empty()) return EditError::failed("the photo " + e.message);
    return field_error(e.field, e.message);
}

// The area must already lie inside the picture, since nothing is checked here; scaled_area sees to
// that for the crop. An area covering the whole picture returns the input without a copy.
Picture cut_out(Picture p, const Area& a) {
    if (a.x == 0 && a.y == 0 && a.w == p.width && a.h == p.height) return p;
    Picture out = Picture::allocate(a.w, a.h, p.channels, p.type);
    const std::size_t pb = p.pixel_bytes();
    // Copied row by row because the two pictures have different row lengths. With 4-byte pixels
    // and x = 10, each copy starts 40 bytes into the source row.
    for (std::uint32_t y = 0; y < a.h; ++y) std::memcpy(out.row(y), p.row(a.y + y) + pb * a.x, out.row_bytes());
    return out;
}

// Needs at least one file, as front() on an empty span is undefined. Further files are not looked
// at.
const fs::path& only(std::span<const fs::path> files) { return files.front(); }

// The render methods later divide by this width and height, so they must be the ones the rest of
// the plan was checked against.
PlannedSource source_of(const fs::path& input, std::uint32_t width, std::uint32_t height) {
    return {width, height, picture_target(input)};
}

// A measure of the planned picture on a copy FROM pixels across instead of
// TO: rounded, and at least one pixel where it was.
std::uint32_t scaled(std::uint32_t value, std::uint32_t to, std::uint32_t from) {
    if (to == from || from == 0) return value;
    // The product is taken in double, where it cannot wrap as 32 bits would. Going from 2000
    // pixels to 500, a value of 100 becomes 25, and a value of 1 rounds to 0 and is lifted back to
    // 1, so thin areas and edges do not vanish.
    const auto v = static_cast<std::uint32_t>(static_cast<double>(value) * to / from + 0.5);
    return value > 0 && v == 0 ? 1 : v;
}

// The rectangle on the copy, kept inside it.
Area scaled_area(const Area& a, std::uint32_t w, std::uint32_t h, std::uint32_t from_w, std::uint32_t from_h) {
    // Start and length are rounded separately and can together pass the edge. From 10 pixels to 5,
    // x = 1 stays 1 and w = 9 becomes 5, which would end at 6; the limits below cut w to 4. The
    // start is limited first, because the room left for the length is worked out from it.
    Area out{scaled(a.x, w, from_w), scaled(a.y, h, from_h), scaled(a.w, w, from_w), scaled(a.h, h, from_h)};
    out.x = std::min(out.x, w > 0 ? w - 1 : 0);
    out.y = std::min(out.y, h > 0 ? h - 1 : 0);
    out.w = std::max<std::uint32_t>(1, std::min(out.w, w - out.x));
    out.h = std::max<std::uint32_t>(1, std::min(out.h, h - out.y));
    return out;
}

// What damaged inputs lost stays with the result, as a conversion's does.
EditResult<fs::path> with_damage_notes(EditResult<fs::path> made, std::span<const std::string> damage) {
    if (made) record_job_note_texts(*made, damage);
    return made;
}

EditResult<fs::path> with_damage_notes(EditResult<fs::path> made, const std::string& damage) {
    // Views the one string as a list of one, or of none when it is empty, so an undamaged input
    // adds no blank note.
    return with_damage_notes(std::move(made), std::span(&damage, damage.empty() ? 0 : 1));
}

}  // namespace

// The turn comes first and the mirrors act on the turned picture, all folded into one orientation.
// An empty result means there is nothing to do. Turn 90 with flip_v becomes 270 with a mirror, so
// Transverse; both flips without a turn become Rotate180.
std::optional<Orientation> crop_orientation(std::uint32_t turn, bool flip_h, bool flip_v) {
    // A top-bottom mirror is a half turn after a left-right one.
    const std::uint32_t t = (turn + (flip_v ? 180 : 0)) % 360;
    // Two mirrors cancel out and leave just the half turn already added to t.
    const bool mirror = flip_h != flip_v;
    switch (t) {
        // The optional is spelled out because an Orientation and nullopt have no common type for
        // the conditional.
        case 0: return mirror ? std::optional(Orientation::FlipHorizontal) : std::nullopt;
        case 90: return mirror ? Orientation::Transpose : Orientation::Rotate90;
        case 180: return mirror ? Orientation::FlipVertical : Orientation::Rotate180;
        // Stands for 270, but any other angle would land here too. Callers must pass a multiple of
        // 90, which the crop plan checks beforehand.
        default: return mirror ? Orientation::Transverse : Orientation::Rotate270;
    }
}


// Refuses inputs with more than one frame. The damage text is handed over only on success, so
// after an error the caller's string is unchanged.
EditResult<Picture> load_single_picture(const fs::path& input, const EditEnv& env, const CancelFlag& cancel,
                                        std::string& damage) {
    auto loaded = TRY(load_picture_file(input, env.tools, cancel));
    if (loaded.frames > 1) return std::unexpected(EditError::failed(single_picture_refusal(input, loaded)));
    damage = std::move(loaded.damage);
    return std::move(loaded.picture);
}


EditResult<CropPlan> plan_picture_edit(const ImageCrop& r, const fs::path& input, std::uint32_t width,
                                       std::uint32_t height) {
    if (r.turn != 0 && r.turn != 90 && r.turn != 180 && r.turn != 270)
        return std::unexpected(field_error("turn", fmt::format("{}: use 0, 90, 180 or 270", r.turn)));
    // A quarter turn swaps the sides, and the area is given in the turned picture: a 4000x3000
    // photo turned by 90 is checked as 3000x4000.
    const bool quarter = r.turn == 90 || r.turn == 270;
    const std::uint32_t tw = quarter ? height : width;
    const std::uint32_t th = quarter ? width : height;
    const Area& a = r.area;
    // The sums are made in 64 bits. In 32 bits, x = 4294967295 with w = 2 would wrap to 1 and
    // pass.
    if (a.w == 0 || a.h == 0 || std::uint64_t(a.x) + a.w > tw || std::uint64_t(a.y) + a.h > th)
        return std::unexpected(
            field_error("area", fmt::format("must fit in the {}x{} picture (after the turn)", tw, th)));
    if (r.size && (r.size->w < 1 || r.size->w > LARGEST_SIDE || r.size->h < 1 || r.size->h > LARGEST_SIDE))
        return std::unexpected(field_error("size", "use 1 to 16384 pixels each way"));
    // Without a requested size, the cut-out keeps its own pixels and nothing is resampled.
    const Size result = r.size ? *r.size : Size{a.w, a.h};
    CropPlan plan{source_of(input, width, height), crop_orientation(r.turn, r.flip_h, r.flip_v), tw, th, a, result};
    TRY(check_result_size(plan.source.target, result.w, result.h));
    return plan;
}

// The order is fixed by the plan: turn, cut, then resize. The area is measured in the turned
// picture, so cutting first would take the wrong part.
Picture render_picture_edit(const CropPlan& plan, Picture picture) {
    Picture p = eight_bit(std::move(picture));
    if (plan.orientation) p = apply_orientation(std::move(p), *plan.orientation);
    // By now p is turned, so it is compared with the turned sizes and not with the source's own.
    const Area a = scaled_area(plan.area, p.width, p.height, plan.turned_width, plan.turned_height);
    // The result shrinks with the copy. If 4000 pixels were planned to give 1000, a copy 1000
    // across gives 250.
    const Size result{scaled(plan.result.w, p.width, plan.turned_width), scaled(plan.result.h, p.height, plan.turned_height)};
    p = cut_out(std::move(p), a);
    if (result.w != p.width || result.h != p.height) p = resize_picture(p, result.w, result.h, ResizeFilter::Lanczos3);
    return p;
}

EditResult<fs::path> run_picture_edit(const ImageCrop& r, std::span<const fs::path> files, const fs::path& out_folder,
                                      const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    std::string damage;
    // Loading comes before planning because the area can only be checked against the real size.
    auto picture = TRY(load_single_picture(input, env, cancel, damage));
    auto plan = TRY(plan_picture_edit(r, input, picture.width, picture.height));
    return with_damage_notes(
        save_picture_edit(plan, input, out_folder, render_picture_edit(plan, std::move(picture))), damage);
}

// The sliders leave the size alone, so the input's own size is the one checked for the result.
EditResult<AdjustPlan> plan_picture_edit(const ImageAdjust& r, const fs::path& input, std::uint32_t width,
                                         std::uint32_t height) {
    auto adjustments = TRY(adjustments_from(r));
    AdjustPlan plan{source_of(input, width, height), adjustments};
    TRY(check_result_size(plan.source.target, width, height));
    return plan;
}

Picture render_picture_edit(const AdjustPlan& plan, Picture picture) {
    return adjust_image(to_rgba8(std::move(picture)), plan.adjustments);
}

EditResult<fs::path> run_picture_edit(const ImageAdjust& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    // The sliders are checked before the picture is read.
    TRY(adjustments_from(r));
    const fs::path& input = only(files);
    std::string damage;
    auto picture = TRY(load_single_picture(input, env, cancel, damage));
    auto plan = TRY(plan_picture_edit(r, input, picture.width, picture.height));
    return with_damage_notes(
        save_picture_edit(plan, input, out_folder, render_picture_edit(plan, std::move(picture))), damage);
}

// Needs the environment and the cancel flag because a background picture is loaded while planning.
// The plan then owns it, and rendering reads no file for it.
EditResult<FramePlan> plan_picture_edit(const ImageFrame& r, const fs::path& input, std::uint32_t width,
                                        std::uint32_t height, const EditEnv& env, const CancelFlag& cancel) {
    auto frame = TRY(frame_spec(r, std::max(width, height), env.tools, cancel));
    auto size = frame_canvas_size(width, height, frame);
    if (!size) return std::unexpected(canvas_error(size.error()));
    FramePlan plan{source_of(input, width, height), std::move(frame)};
    // The framed size is checked, as padding or a ratio can make it differ from the photo's.
    TRY(check_result_size(plan.source.target, size->width, size->height));
    return plan;
}

EditResult<Picture> render_picture_edit(const FramePlan& plan, Picture picture) {
    const std::uint32_t longer = std::max(picture.width, picture.height);
    const std::uint32_t planned = std::max(plan.source.width, plan.source.height);
    std::optional<FrameDesign> copy;
    // The frame's measures come from the longer side, so only that side decides whether they need
    // scaling. At the planned size the design is used directly and the background picture is not
    // cloned.
    if (longer != planned) {
        // The background picture is copied for the reduced one.
        FrameBackground background;
        std::visit(
            [&](const auto& fill) {
                using F = std::decay_t<decltype(fill)>;
                // The plan is const and may be rendered again, so the background is cloned and not
                // moved out. Its blur is in pixels and is scaled like the other measures; the
                // other fills are copied unchanged.
                if constexpr (std::is_same_v<F, FrameBackground::Image>)
                    background.fill = FrameBackground::Image{fill.picture.clone(), scaled(fill.blur, longer, planned)};
                else background.fill = fill;
            },
            plan.frame.background.fill);
        // The ratio describes a shape and is the same at any size, so only padding, corners and
        // shadow are scaled.
        copy = FrameDesign{std::move(background), plan.frame.has_ratio, plan.frame.ratio,
                         scaled(plan.frame.padding, longer, planned), scaled(plan.frame.corners, longer, planned),
                         scaled(plan.frame.shadow, longer, planned)};
    }
    auto canvas = draw_frame(to_rgba8(std::move(picture)), copy ? *copy : plan.frame);
    if (!canvas) return std::unexpected(canvas_error(canvas.error()));
    return std::move(*canvas);
}

EditResult<fs::path> run_picture_edit(const ImageFrame& r, std::span<const fs::path> files, const fs::path& out_folder,
                                      const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    std::string damage;
    auto photo = TRY(load_single_picture(input, env, cancel, damage));
    // The plan reads the photo's sides, so it has to come before the photo is moved into the
    // render.
    auto plan = TRY(plan_picture_edit(r, input, photo.width, photo.height, env, cancel));
    auto canvas = TRY(render_picture_edit(plan, std::move(photo)));
    return with_damage_notes(save_picture_edit(plan, input, out_folder, std::move(canvas)), damage);
}

// Needs only the number of photos, so a collage request is checked before any of them is read.
EditResult<CollagePlan> plan_picture_edit(const ImageCollage& r, std::size_t count) {
    auto layout = TRY(collage_spec(r, count));
    return CollagePlan{layout};
}

EditResult<Picture> render_picture_edit(const CollagePlan& plan, std::span<const Picture> pictures) {
    auto canvas = make_collage(pictures, plan.layout);
    if (!canvas) return std::unexpected(canvas_error(canvas.error()));
    return std::move(*canvas);
}

EditResult<fs::path> run_picture_edit(const ImageCollage& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    auto plan = TRY(plan_picture_edit(r, files.size()));
    std::vector<std::string> damage;
    auto pictures = TRY(load_pictures(files, env.tools, cancel, &damage));
    auto canvas = TRY(render_picture_edit(plan, pictures));
    // The canvas has pixels of its own, so the source photos are released before saving to keep
    // memory use lower.
    pictures.clear();
    // The first file stands for the whole collage when saving, so the list must not be empty.
    return with_damage_notes(save_picture_edit(plan, files.front(), out_folder, std::move(canvas)), damage);
}

// With blur chosen the colour is not read at all, so it is parsed only for a fill.
EditResult<CoverMode> redact_mode(const ImageRedact& r) {
    if (r.areas.empty()) return std::unexpected(field_error("areas", "give at least one area"));
    if (r.blur) return CoverMode::blur();
    auto color = TRY(parse_color(r.color, "color"));
    return CoverMode::fill({color.r, color.g, color.b, color.a});
}

EditResult<RedactPlan> plan_picture_edit(const ImageRedact& r, const fs::path& input, std::uint32_t W,
                                         std::uint32_t H) {
    auto mode = TRY(redact_mode(r));
    // Every area is tested before any is applied: the first failure is the
    // same, and nothing is covered in vain.
    for (const ShapedArea& area : r.areas) {
        if (area.w == 0 || area.h == 0)
            return std::unexpected(field_error("areas", "each area needs a width and a height"));
        // Only the start has to lie inside. In a picture 100 wide, x = 99 with w = 50 is accepted
        // and x = 100 is not.
        if (area.x >= W || area.y >= H)
            return std::unexpected(
                field_error("areas", fmt::format("each area must start in the {}x{} picture", W, H)));
        if (area.outline == Outline::Free && area.points.size() < 3)
            return std::unexpected(field_error("areas", "a free outline needs 3 points or more"));
    }
    RedactPlan plan{source_of(input, W, H), r.areas, mode};
    TRY(check_result_size(plan.source.target, W, H));
    return plan;
}

Picture render_picture_edit(const RedactPlan& plan, Picture picture) {
    Picture p = to_rgba8(std::move(picture));
    // The areas are covered one after another on the same picture, so where two overlap the later
    // one works on pixels already covered.
    for (const ShapedArea& area : plan.areas) {
        CoverOutline outline;
        outline.kind = area.outline == Outline::Rect      ? CoverOutline::Kind::Rect
                       : area.outline == Outline::Ellipse ? CoverOutline::Kind::Ellipse
                                                          : CoverOutline::Kind::Free;
        if (outline.kind == CoverOutline::Kind::Free) outline.points = area.points;
        // An area may reach past the picture: only its start is kept inside.
        const std::uint32_t x = scaled(area.x, p.width, plan.source.width);
        const std::uint32_t y = scaled(area.y, p.height, plan.source.height);
        // Rounding can carry a valid start just past the edge: x = 999 of 1000 becomes 100 on a
        // copy 100 wide, and is brought back to 99.
        redact_region(p,
                      {std::min(x, p.width - 1), std::min(y, p.height - 1), scaled(area.w, p.width, plan.source.width),
                       scaled(area.h, p.height, plan.source.height)},
                      outline, plan.mode);
    }
    return p;
}

EditResult<fs::path> run_picture_edit(const ImageRedact& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    // Run for its errors alone, so an empty area list or a bad colour is reported before the photo
    // is loaded. The plan builds the mode again.
    TRY(redact_mode(r));
    const fs::path& input = only(files);
    std::string damage;
    auto picture = TRY(load_single_picture(input, env, cancel, damage));
    auto plan = TRY(plan_picture_edit(r, input, picture.width, picture.height));
    return with_damage_notes(
        save_picture_edit(plan, input, out_folder, render_picture_edit(plan, std::move(picture))), damage);
}

// Turns every mark into a drawing before the photo is loaded, and stops at the first one that
// fails. Pictures placed as marks are loaded at this point.
EditResult<std::vector<MarkDrawing>> annotate_drawings(const ImageAnnotate& r, const EditEnv& env,
                                                       const CancelFlag& cancel) {
    if (r.marks.empty()) return std::unexpected(field_error("marks", "give at least one mark"));
    std::vector<MarkDrawing> drawings;
    drawings.reserve(r.marks.size());
    bool needs_font = false;
    for (const Mark& mark : r.marks) {
        drawings.push_back(TRY(mark_drawing(mark, env.tools, cancel)));
        needs_font = needs_font || std::holds_alternative<mark::Text>(mark.shape) ||
                     std::holds_alternative<mark::Callout>(mark.shape) ||
                     std::holds_alternative<mark::Number>(mark.shape);
    }
    // Text, callouts and numbers are the marks that need a font, so a request with none of them
    // works without one. A fault in a mark is reported ahead of a missing font.
    if (needs_font && env.fonts.empty())
        return std::unexpected(
            EditError::failed("no font for the text was found on this computer (install a sans-serif font)"));
    return drawings;
}

// Takes finished drawings in place of the request, whose checks were done by annotate_drawings.
// They are passed by value so that the caller can move them in.
EditResult<AnnotatePlan> plan_picture_edit(std::vector<MarkDrawing> drawings, const fs::path& input,
                                           std::uint32_t width, std::uint32_t height) {
    AnnotatePlan plan{source_of(input, width, height), std::move(drawings)};
    TRY(check_result_size(plan.source.target, width, height));
    return plan;
}

EditResult<Picture> render_picture_edit(const AnnotatePlan& plan, Picture picture, std::span<const FaceBytes> fonts) {
    // Marks are placed in the planned picture's pixels.
    const double scale =
        plan.source.width == 0 ? 1.0 : static_cast<double>(picture.width) / static_cast<double>(plan.source.width);
    // The drawings keep their planned pixels and the scale is handed along: a copy 1000 wide of a
    // photo planned at 4000 gives 0.25. It is taken from the widths alone, and before the picture
    // is moved.
    auto drawn = draw_marks(to_rgba8(std::move(picture)), plan.drawings, scale, fonts);
    if (!drawn) {
        const MarkError& e = drawn.error();
        // A placed picture that is too large is blamed on the `marks` field; other drawing errors
        // are reported as general failures.
        if (e.kind == MarkError::Kind::PlacedPictureTooLarge) return std::unexpected(field_error("marks", e.message()));
        return std::unexpected(EditError::failed(e.message()));
    }
    return std::move(*drawn);
}

EditResult<fs::path> run_picture_edit(const ImageAnnotate& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    auto drawings = TRY(annotate_drawings(r, env, cancel));
    const fs::path& input = only(files);
    std::string damage;
    auto picture = TRY(load_single_picture(input, env, cancel, damage));
    auto plan = TRY(plan_picture_edit(std::move(drawings), input, picture.width, picture.height));
    auto drawn = TRY(render_picture_edit(plan, std::move(picture), env.fonts));
    return with_damage_notes(save_picture_edit(plan, input, out_folder, std::move(drawn)), damage);
}

EditResult<ResizePlan> plan_picture_edit(const ImageResize& r, const fs::path& input, std::uint32_t W,
                                         std::uint32_t H) {
    EditResult<PixelSize> size;
    // A percentage and explicit sides exclude each other. The first is turned into a factor, so 50
    // becomes 0.5, and both ways are held to the same largest side.
    if (r.percent) {
        if (r.width || r.height)
            return std::unexpected(field_error("percent", "give `percent`, or `width` and `height`"));
        if (auto fault = range_fault(r, "percent")) return std::unexpected(std::move(*fault));
        size = scaled_size(W, H, *r.percent / 100, LARGEST_SIDE);
    } else {
        size = fit_size(W, H, r.width, r.height, 1, LARGEST_SIDE, LARGEST_SIDE);
    }
    // Failures from either way of working out the size leave here.
    const PixelSize fitted = TRY(std::move(size));
    ResizePlan plan{source_of(input, W, H), fitted};
    TRY(check_result_size(plan.source.target, fitted.w, fitted.h));
    return plan;
}

Picture render_picture_edit(const ResizePlan& plan, Picture picture) {
    Picture p = eight_bit(std::move(picture));
    // Each side is scaled by its own ratio. A plan from 4000x3000 to 1000x750, given a copy of
    // 2000x1500, makes 500x375.
    const std::uint32_t w = scaled(plan.size.w, p.width, plan.source.width);
    const std::uint32_t h = scaled(plan.size.h, p.height, plan.source.height);
    if (w != p.width || h != p.height) p = resize_picture(p, w, h, ResizeFilter::Lanczos3);
    return p;
}

EditResult<fs::path> run_picture_edit(const ImageResize& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    std::string damage;
    auto picture = TRY(load_single_picture(input, env, cancel, damage));
    // Planned after loading, since a percentage or a fit means nothing without the input's size.
    auto plan = TRY(plan_picture_edit(r, input, picture.width, picture.height));
    return with_damage_notes(
        save_picture_edit(plan, input, out_folder, render_picture_edit(plan, std::move(picture))), damage);
}

}  // namespace zk
