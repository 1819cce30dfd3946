// Where the picture edits' results go and how they are written.
#include <fmt/format.h>

#include "core/catalog/catalog.hpp"
#include "ops/picture_edits/picture_edits.hpp"

namespace zk {

namespace {

constexpr std::uint8_t PICTURE_QUALITY = 92;

struct SideLimit {
    ImageFormat format;
    const char* name;
    std::uint32_t largest;
};
// What the formats themselves hold; the others hold more than any edit makes.
constexpr SideLimit SIDE_LIMITS[] = {
    {ImageFormat::Ico, "an ICO", 256},
    {ImageFormat::WebP, "a WebP", 16383},
    {ImageFormat::Jpeg, "a JPEG", 65500},
    {ImageFormat::Gif, "a GIF", 65535},
};

EditResult<std::filesystem::path> save_as(const std::filesystem::path& input, const std::filesystem::path& out_folder,
                                          std::string_view suffix, std::string_view ext, ImageFormat format,
                                          Picture picture) {
    return save_via_work_file(input, out_folder, suffix, ext,
                              [&](const std::filesystem::path& work) -> EditResult<void> {
                                  auto written = encode_picture_file(std::move(picture), work, format);
                                  if (!written) return std::unexpected(edit_error_from_engine(written.error()));
                                  return {};
                              });
}

}  // namespace

PictureTarget picture_target(const std::filesystem::path& input) {
    std::string ext = lower_extension(input);
    const ImageFormat format = image_format_of(ext);
    if (format == ImageFormat::None || format == ImageFormat::Pdf) return {"png", ImageFormat::Png};
    return {std::move(ext), format};
}

EditResult<void> check_result_size(const PictureTarget& target, std::uint32_t width, std::uint32_t height) {
    for (const SideLimit& limit : SIDE_LIMITS)
        if (limit.format == target.format && (width > limit.largest || height > limit.largest))
            return std::unexpected(EditError::message(
                fmt::format("the result would be {}x{} pixels, and {} picture holds at most {} pixels a side",
                            width, height, limit.name, limit.largest)));
    return {};
}

EngineResult<void> encode_picture_file(Picture picture, const std::filesystem::path& path, ImageFormat format) {
    auto written = encode_image(std::move(picture), path, format, PICTURE_QUALITY);
    if (!written) return std::unexpected(product_error(written.error().message()));
    return {};
}

EditResult<std::filesystem::path> save_picture(const std::filesystem::path& input,
                                               const std::filesystem::path& out_folder, std::string_view suffix,
                                               Picture picture) {
    const PictureTarget target = picture_target(input);
    return save_as(input, out_folder, suffix, target.ext, target.format, std::move(picture));
}

EditResult<std::filesystem::path> save_collage(const std::filesystem::path& first_input,
                                               const std::filesystem::path& out_folder, Picture picture) {
    // JPEG has no alpha: it is dropped, not blended with white, so a
    // see-through background still shows the pictures on it.
    return save_as(first_input, out_folder, " (collage)", "jpg", ImageFormat::Jpeg,
                   convert_layout(std::move(picture), 3));
}

}  // namespace zk
