#pragma once
// The seven picture edits: the checks of their records in a fixed order, the
// inputs of the picture operations built from them, and the savers. Each
// makes one new file beside nothing it replaces and never changes its input.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <span>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"
#include "imaging/adjust/adjust.hpp"
#include "imaging/collage/collage.hpp"
#include "imaging/cover/cover.hpp"
#include "imaging/frame/frame.hpp"
#include "imaging/marks/marks.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/annotate_params.hpp"
#include "ops/params/image_params.hpp"

namespace zk {

// The records of the edits the catalogue gives to pictures.
template <class R>
concept PictureEditRecord = is_edit_for<R>(edit_kinds::PICTURE);

// The edit on its file (all files for the collage, in order); the runner has
// checked the files, their kinds and the cancel flag. The cancel flag only
// reaches FFmpeg when it reads a picture the codecs do not know.
EditResult<std::filesystem::path> run_picture_edit(const ImageCrop& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageAdjust& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageFrame& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageCollage& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageRedact& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageAnnotate& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);
EditResult<std::filesystem::path> run_picture_edit(const ImageResize& record,
                                                   std::span<const std::filesystem::path> files,
                                                   const std::filesystem::path& out_folder, const EditEnv& env,
                                                   const CancelFlag& cancel);

// The one transform of a crop's turn (clockwise degrees) and its mirrors:
// the turn first, then left to right, then top to bottom; none for no change.
std::optional<Orientation> crop_orientation(std::uint32_t turn, bool flip_h, bool flip_v);

// A width:height shape, both whole numbers above 0.
struct Ratio {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Ratio&) const = default;
};

// "W:H" with white space allowed around the text and each side, each side an
// optional "+" and decimal digits; else the field error on `ratio`.
EditResult<Ratio> read_ratio(std::string_view text);

// The sliders checked in their fixed order (before any picture is read).
EditResult<Adjustments> adjustments_from(const ImageAdjust& record);

// The frame of a photo whose longer side is `longer_side` pixels; a
// background picture is read here.
EditResult<FrameDesign> frame_spec(const ImageFrame& record, std::uint32_t longer_side, const ToolInventory& tools,
                                 const CancelFlag& cancel);

// The collage of `count` pictures, checked before any of them is read.
EditResult<CollageDesign> collage_spec(const ImageCollage& record, std::size_t count);

// One mark as drawn; a placed picture is read here, before the mark's other
// fields are tested.
EditResult<MarkDrawing> mark_drawing(const Mark& mark, const ToolInventory& tools, const CancelFlag& cancel);

// What a picture edit saves its result as: the input's lower-case extension
// when it names a picture format other than PDF, else png.
struct PictureTarget {
    std::string ext;
    ImageFormat format = ImageFormat::Png;
};
PictureTarget picture_target(const std::filesystem::path& input);

// A result of width x height that the target format can hold; checked before
// the work, so that an icon larger than 256 pixels a side (or a WebP past its
// 16383) is refused instead of being made and then lost.
EditResult<void> check_result_size(const PictureTarget& target, std::uint32_t width, std::uint32_t height);

// A picture edit in three steps, so that a preview can render alone: the
// plan checks the parameters against the picture (its size, its format), the
// render makes the pixels, on the picture itself or on a reduced copy of it
// (the plan's pixel measures are scaled to the copy), and the save writes the
// file. `run_picture_edit` is the three in turn, after reading the picture.

// The picture a plan was checked against.
struct PlannedSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PictureTarget target;
};

struct CropPlan {
    static constexpr std::string_view suffix = " (cropped)";
    PlannedSource source;
    std::optional<Orientation> orientation;  // turn and mirrors as one transform
    std::uint32_t turned_width = 0, turned_height = 0;
    Area area;    // in the turned picture
    Size result;  // the area, or the size asked for
};
struct AdjustPlan {
    static constexpr std::string_view suffix = " (edited)";
    PlannedSource source;
    Adjustments adjustments;
};
struct FramePlan {
    static constexpr std::string_view suffix = " (background)";
    PlannedSource source;
    FrameDesign frame;
};
struct RedactPlan {
    static constexpr std::string_view suffix = " (redacted)";
    PlannedSource source;
    std::vector<ShapedArea> areas;
    CoverMode mode;
};
struct AnnotatePlan {
    static constexpr std::string_view suffix = " (annotated)";
    PlannedSource source;
    std::vector<MarkDrawing> drawings;
};
struct ResizePlan {
    static constexpr std::string_view suffix = " (resized)";
    PlannedSource source;
    Size size;
};
struct CollagePlan {
    CollageDesign layout;
};

// The checks in the order the edit makes them once the picture is read;
// frame reads its background picture here.
EditResult<CropPlan> plan_picture_edit(const ImageCrop& record, const std::filesystem::path& input,
                                       std::uint32_t width, std::uint32_t height);
EditResult<AdjustPlan> plan_picture_edit(const ImageAdjust& record, const std::filesystem::path& input,
                                         std::uint32_t width, std::uint32_t height);
EditResult<FramePlan> plan_picture_edit(const ImageFrame& record, const std::filesystem::path& input,
                                        std::uint32_t width, std::uint32_t height, const EditEnv& env,
                                        const CancelFlag& cancel);
EditResult<RedactPlan> plan_picture_edit(const ImageRedact& record, const std::filesystem::path& input,
                                         std::uint32_t width, std::uint32_t height);
EditResult<ResizePlan> plan_picture_edit(const ImageResize& record, const std::filesystem::path& input,
                                         std::uint32_t width, std::uint32_t height);
// Annotate's marks are drawn from `annotate_drawings`, made before the picture is read.
EditResult<AnnotatePlan> plan_picture_edit(std::vector<MarkDrawing> drawings, const std::filesystem::path& input,
                                           std::uint32_t width, std::uint32_t height);
EditResult<CollagePlan> plan_picture_edit(const ImageCollage& record, std::size_t count);

// What redact covers with, and the marks of annotate (placed pictures read,
// a font required for text): the checks made before the picture is read.
EditResult<CoverMode> redact_mode(const ImageRedact& record);
EditResult<std::vector<MarkDrawing>> annotate_drawings(const ImageAnnotate& record, const EditEnv& env,
                                                       const CancelFlag& cancel);

Picture render_picture_edit(const CropPlan& plan, Picture picture);
Picture render_picture_edit(const AdjustPlan& plan, Picture picture);
EditResult<Picture> render_picture_edit(const FramePlan& plan, Picture picture);
Picture render_picture_edit(const RedactPlan& plan, Picture picture);
EditResult<Picture> render_picture_edit(const AnnotatePlan& plan, Picture picture, std::span<const FaceBytes> fonts);
Picture render_picture_edit(const ResizePlan& plan, Picture picture);
EditResult<Picture> render_picture_edit(const CollagePlan& plan, std::span<const Picture> pictures);

// A picture read for an edit that saves one picture: a file of several
// frames or pages is refused, as saving would keep only the first. What a
// damaged file lost is set in `damage` (empty when whole).
EditResult<Picture> load_single_picture(const std::filesystem::path& input, const EditEnv& env,
                                        const CancelFlag& cancel, std::string& damage);

// The rendered picture saved as the plan's edit names it, in the input's format.
template <class Plan>
EditResult<std::filesystem::path> save_picture_edit(const Plan&, const std::filesystem::path& input,
                                                    const std::filesystem::path& out_folder, Picture picture);

// "STEM SUFFIX.EXT" in the input's own picture format.
EditResult<std::filesystem::path> save_picture(const std::filesystem::path& input,
                                               const std::filesystem::path& out_folder, std::string_view suffix,
                                               Picture picture);
// "STEM (collage).jpg" after the first input, always JPEG.
EditResult<std::filesystem::path> save_collage(const std::filesystem::path& first_input,
                                               const std::filesystem::path& out_folder, Picture picture);
template <class Plan>
EditResult<std::filesystem::path> save_picture_edit(const Plan&, const std::filesystem::path& input,
                                                    const std::filesystem::path& out_folder, Picture picture) {
    return save_picture(input, out_folder, Plan::suffix, std::move(picture));
}
template <>
inline EditResult<std::filesystem::path> save_picture_edit(const CollagePlan&, const std::filesystem::path& input,
                                                           const std::filesystem::path& out_folder,
                                                           Picture picture) {
    return save_collage(input, out_folder, std::move(picture));
}

// The picture written at quality 92; an encoder's refusal is the product's
// own tool failure holding the encoder's text.
EngineResult<void> encode_picture_file(Picture picture, const std::filesystem::path& path, ImageFormat format);

}  // namespace zk
