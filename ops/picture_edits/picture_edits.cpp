#include "ops/picture_edits/picture_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "codec/resample.hpp"
#include "imaging/cover/cover.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/text.hpp"
#include "ops/edit/field_range.hpp"

namespace zk {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t LARGEST_SIDE = 16384;

template <class T>
std::unexpected<EditError> fail(EditResult<T>& r) {
    return std::unexpected(std::move(r.error()));
}

// The picture of an edit that saves one picture in the input's own format.
// A file of several frames or pages is refused: saving would silently keep
// only the first.
EditResult<Picture> load_single_picture(const fs::path& input, const EditEnv& env, const CancelFlag& cancel) {
    auto loaded = load_picture_file(input, env.tools, cancel);
    if (!loaded) return fail(loaded);
    if (loaded->frames > 1) {
        const bool pages = loaded->source_format == ImageFormat::Tiff;
        return std::unexpected(EditError::failed(fmt::format(
            "{}: the file holds {} {}; this edit makes one picture and would keep only the first",
            to_valid_utf8(input.native()), loaded->frames, pages ? "pages" : "frames of an animation")));
    }
    return std::move(loaded->picture);
}

// 8 bits a sample in the picture's own channels: what crop and resize work
// on, since their pixels come out the same in any layout.
Picture eight_bit(Picture p) {
    if (p.type == SampleType::U8) return p;
    const std::uint8_t channels = p.channels;
    return convert_layout(std::move(p), channels);
}

EditError canvas_error(const CanvasError& e) {
    if (e.field.empty()) return EditError::failed("the photo " + e.message);
    return field_error(e.field, e.message);
}

// Turn first, then the left-right mirror, then the top-bottom one, as the
// one transform they make together.
std::optional<Orientation> crop_orientation(std::uint32_t turn, bool flip_h, bool flip_v) {
    // A top-bottom mirror is a half turn after a left-right one.
    const std::uint32_t t = (turn + (flip_v ? 180 : 0)) % 360;
    const bool mirror = flip_h != flip_v;
    switch (t) {
        case 0: return mirror ? std::optional(Orientation::FlipHorizontal) : std::nullopt;
        case 90: return mirror ? Orientation::Transpose : Orientation::Rotate90;
        case 180: return mirror ? Orientation::FlipVertical : Orientation::Rotate180;
        default: return mirror ? Orientation::Transverse : Orientation::Rotate270;
    }
}

Picture cut_out(Picture p, const Area& a) {
    if (a.x == 0 && a.y == 0 && a.w == p.width && a.h == p.height) return p;
    Picture out = Picture::allocate(a.w, a.h, p.channels, p.type);
    const std::size_t pb = p.pixel_bytes();
    for (std::uint32_t y = 0; y < a.h; ++y) std::memcpy(out.row(y), p.row(a.y + y) + pb * a.x, out.row_bytes());
    return out;
}

const fs::path& only(std::span<const fs::path> files) { return files.front(); }

}  // namespace

EditResult<fs::path> run_picture_edit(const ImageCrop& r, std::span<const fs::path> files, const fs::path& out_folder,
                                      const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    auto picture = load_single_picture(input, env, cancel);
    if (!picture) return fail(picture);
    if (r.turn != 0 && r.turn != 90 && r.turn != 180 && r.turn != 270)
        return std::unexpected(field_error("turn", fmt::format("{}: use 0, 90, 180 or 270", r.turn)));
    const bool quarter = r.turn == 90 || r.turn == 270;
    const std::uint32_t tw = quarter ? picture->height : picture->width;
    const std::uint32_t th = quarter ? picture->width : picture->height;
    const Area& a = r.area;
    if (a.w == 0 || a.h == 0 || std::uint64_t(a.x) + a.w > tw || std::uint64_t(a.y) + a.h > th)
        return std::unexpected(
            field_error("area", fmt::format("must fit in the {}x{} picture (after the turn)", tw, th)));
    if (r.size && (r.size->w < 1 || r.size->w > LARGEST_SIDE || r.size->h < 1 || r.size->h > LARGEST_SIDE))
        return std::unexpected(field_error("size", "use 1 to 16384 pixels each way"));
    const Size result = r.size ? *r.size : Size{a.w, a.h};
    const PictureTarget target = picture_target(input);
    if (auto ok = check_result_size(target, result.w, result.h); !ok) return fail(ok);

    Picture p = eight_bit(std::move(*picture));
    if (auto o = crop_orientation(r.turn, r.flip_h, r.flip_v)) p = apply_orientation(std::move(p), *o);
    p = cut_out(std::move(p), a);
    if (result.w != p.width || result.h != p.height) p = resize_picture(p, result.w, result.h, ResizeFilter::Lanczos3);
    return save_picture(input, out_folder, " (cropped)", std::move(p));
}

EditResult<fs::path> run_picture_edit(const ImageAdjust& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    auto adjustments = adjustments_from(r);
    if (!adjustments) return fail(adjustments);
    const fs::path& input = only(files);
    auto picture = load_single_picture(input, env, cancel);
    if (!picture) return fail(picture);
    if (auto ok = check_result_size(picture_target(input), picture->width, picture->height); !ok) return fail(ok);
    return save_picture(input, out_folder, " (edited)", adjust_image(to_rgba8(std::move(*picture)), *adjustments));
}

EditResult<fs::path> run_picture_edit(const ImageFrame& r, std::span<const fs::path> files, const fs::path& out_folder,
                                      const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    auto photo = load_single_picture(input, env, cancel);
    if (!photo) return fail(photo);
    auto frame = frame_spec(r, std::max(photo->width, photo->height), env.tools, cancel);
    if (!frame) return fail(frame);
    auto size = frame_canvas_size(photo->width, photo->height, *frame);
    if (!size) return std::unexpected(canvas_error(size.error()));
    if (auto ok = check_result_size(picture_target(input), size->width, size->height); !ok) return fail(ok);
    auto canvas = draw_frame(to_rgba8(std::move(*photo)), *frame);
    if (!canvas) return std::unexpected(canvas_error(canvas.error()));
    return save_picture(input, out_folder, " (background)", std::move(*canvas));
}

EditResult<fs::path> run_picture_edit(const ImageCollage& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    auto layout = collage_spec(r, files.size());
    if (!layout) return fail(layout);
    auto pictures = load_pictures(files, env.tools, cancel);
    if (!pictures) return fail(pictures);
    auto canvas = make_collage(*pictures, *layout);
    if (!canvas) return std::unexpected(canvas_error(canvas.error()));
    pictures->clear();
    return save_collage(files.front(), out_folder, std::move(*canvas));
}

EditResult<fs::path> run_picture_edit(const ImageRedact& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    if (r.areas.empty()) return std::unexpected(field_error("areas", "give at least one area"));
    CoverMode mode = CoverMode::blur();
    if (!r.blur) {
        auto color = parse_color(r.color, "color");
        if (!color) return fail(color);
        mode = CoverMode::fill({color->r, color->g, color->b, color->a});
    }
    const fs::path& input = only(files);
    auto picture = load_single_picture(input, env, cancel);
    if (!picture) return fail(picture);
    const std::uint32_t W = picture->width, H = picture->height;
    // Every area is tested before any is applied: the first failure is the
    // same, and nothing is covered in vain.
    for (const ShapedArea& area : r.areas) {
        if (area.w == 0 || area.h == 0)
            return std::unexpected(field_error("areas", "each area needs a width and a height"));
        if (area.x >= W || area.y >= H)
            return std::unexpected(
                field_error("areas", fmt::format("each area must start in the {}x{} picture", W, H)));
        if (area.outline == Outline::Free && area.points.size() < 3)
            return std::unexpected(field_error("areas", "a free outline needs 3 points or more"));
    }
    if (auto ok = check_result_size(picture_target(input), W, H); !ok) return fail(ok);
    Picture p = to_rgba8(std::move(*picture));
    for (const ShapedArea& area : r.areas) {
        CoverOutline outline;
        outline.kind = area.outline == Outline::Rect      ? CoverOutline::Kind::Rect
                       : area.outline == Outline::Ellipse ? CoverOutline::Kind::Ellipse
                                                          : CoverOutline::Kind::Free;
        if (outline.kind == CoverOutline::Kind::Free) outline.points = area.points;
        redact_region(p, {area.x, area.y, area.w, area.h}, outline, mode);
    }
    return save_picture(input, out_folder, " (redacted)", std::move(p));
}

EditResult<fs::path> run_picture_edit(const ImageAnnotate& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    if (r.marks.empty()) return std::unexpected(field_error("marks", "give at least one mark"));
    std::vector<MarkDrawing> drawings;
    drawings.reserve(r.marks.size());
    bool needs_font = false;
    for (const Mark& mark : r.marks) {
        auto drawing = mark_drawing(mark, env.tools, cancel);
        if (!drawing) return fail(drawing);
        drawings.push_back(std::move(*drawing));
        needs_font = needs_font || std::holds_alternative<mark::Text>(mark.shape) ||
                     std::holds_alternative<mark::Callout>(mark.shape) ||
                     std::holds_alternative<mark::Number>(mark.shape);
    }
    if (needs_font && env.fonts.empty())
        return std::unexpected(
            EditError::failed("no font for the text was found on this computer (install a sans-serif font)"));
    const fs::path& input = only(files);
    auto picture = load_single_picture(input, env, cancel);
    if (!picture) return fail(picture);
    if (auto ok = check_result_size(picture_target(input), picture->width, picture->height); !ok) return fail(ok);
    auto drawn = draw_marks(to_rgba8(std::move(*picture)), drawings, 1.0, env.fonts);
    if (!drawn) {
        const MarkError& e = drawn.error();
        if (e.kind == MarkError::Kind::PlacedPictureTooLarge) return std::unexpected(field_error("marks", e.message()));
        return std::unexpected(EditError::failed(e.message()));
    }
    return save_picture(input, out_folder, " (annotated)", std::move(*drawn));
}

EditResult<fs::path> run_picture_edit(const ImageResize& r, std::span<const fs::path> files,
                                      const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel) {
    const fs::path& input = only(files);
    auto picture = load_single_picture(input, env, cancel);
    if (!picture) return fail(picture);
    const std::uint32_t W = picture->width, H = picture->height;
    EditResult<PixelSize> size;
    if (r.percent) {
        if (r.width || r.height)
            return std::unexpected(field_error("percent", "give `percent`, or `width` and `height`"));
        if (auto fault = range_fault(r, "percent")) return std::unexpected(std::move(*fault));
        size = scaled_size(W, H, *r.percent / 100, LARGEST_SIDE);
    } else {
        size = fit_size(W, H, r.width, r.height, 1, LARGEST_SIDE, LARGEST_SIDE);
    }
    if (!size) return fail(size);
    if (auto ok = check_result_size(picture_target(input), size->w, size->h); !ok) return fail(ok);
    Picture p = eight_bit(std::move(*picture));
    if (size->w != W || size->h != H) p = resize_picture(p, size->w, size->h, ResizeFilter::Lanczos3);
    return save_picture(input, out_folder, " (resized)", std::move(p));
}

}  // namespace zk
