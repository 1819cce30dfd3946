/*
 * Reads, converts and writes pictures by passing them between the per-format decoders and
 * encoders. A file is read whole, its format is told from its first bytes or else its extension,
 * and decode_as picks the decoder; the result is turned upright where the caller wants that.
 * convert_picture tries the cheapest way first: rows in strips, then a JPEG's own planes for WebP,
 * then the full decode, where an upright JPEG can still go into a PDF undecoded. Failures travel
 * as CodecError, while damage that a decoder got past is handed back beside the result.
 */
#include "codec/codec.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "codec/image_pdf.hpp"
#include "codec/strips.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

using namespace codec_detail;

// Only the Image kind uses detail in its sentence, and Io passes on the system's own text.
std::string CodecError::message() const {
    switch (kind) {
        case CodecErrorKind::Image: return fmt::format("not an image this build can read ({})", detail);
        case CodecErrorKind::Io: return io.text;
        case CodecErrorKind::NoOutputFormat: return "cannot tell the output format";
        case CodecErrorKind::NoPictureData: return "the file holds no picture data";
    }
    return detail;
}

CodecError CodecError::image(std::string detail) { return {CodecErrorKind::Image, std::move(detail), {}}; }
CodecError CodecError::from_io(IoError err) { return {CodecErrorKind::Io, {}, std::move(err)}; }
CodecError CodecError::no_output_format() { return {CodecErrorKind::NoOutputFormat, {}, {}}; }
CodecError CodecError::no_picture_data() { return {CodecErrorKind::NoPictureData, {}, {}}; }

namespace {

// A file's bytes as the decoders read them.
Bytes bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// Unknown has no decoder and falls through to the error, so a file that neither its bytes nor its
// extension could place is refused here and not earlier.
CodecResult<Decoded> decode_as(SourceFormat format, Bytes data) {
    switch (format) {
        case SourceFormat::Png: return decode_png(data);
        case SourceFormat::Jpeg: return decode_jpeg(data);
        case SourceFormat::WebP: return decode_webp(data);
        case SourceFormat::Bmp: return decode_bmp(data);
        case SourceFormat::Tiff: return decode_tiff(data);
        case SourceFormat::Gif: return decode_gif(data);
        case SourceFormat::Ico: return decode_ico(data);
        case SourceFormat::Tga: return decode_tga(data);
        case SourceFormat::Pnm: return decode_pnm(data);
        case SourceFormat::Farbfeld: return decode_farbfeld(data);
        case SourceFormat::Exr: return decode_exr(data);
        case SourceFormat::Avif: return decode_avif(data);
        case SourceFormat::Unknown: break;
    }
    return std::unexpected(CodecError::image("the image format could not be determined"));
}

// Carries one file through the stages: read_picture_file fills bytes and format, and decoded stays
// empty until decode_read or a caller fills it. Views made by bytes_of point into bytes, so they
// are taken anew after a Read has been moved and must not be used once bytes changes.
struct Read {
    std::string bytes;  // the whole file: pictures are decoded from memory
    SourceFormat format = SourceFormat::Unknown;
    Decoded decoded;
};

// The file's bytes and its format, not decoded yet.
CodecResult<Read> read_picture_file(const std::filesystem::path& path, bool by_extension_only) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(CodecError::from_io(bytes.error()));
    Read r;
    r.bytes = std::move(*bytes);
    const Bytes data = bytes_of(r.bytes);
    // The content goes before the name, so a PNG called photo.jpg is decoded as PNG. A file
    // shorter than 16 bytes hands over what it has, since a span may not be cut longer than it is.
    // The extension is the fallback, and the only way to reach TGA, which has no signature in
    // sniff_format.
    r.format = by_extension_only ? SourceFormat::Unknown : sniff_format(data.first(std::min<std::size_t>(16, data.size())));
    if (r.format == SourceFormat::Unknown) r.format = source_format_of_extension(ascii_lower(extension_of(path)));
    return r;
}

CodecResult<void> decode_read(Read& r) {
    r.decoded = TRY(decode_as(r.format, bytes_of(r.bytes)));
    return {};
}

CodecResult<Read> read_picture(const std::filesystem::path& path, bool by_extension_only) {
    auto r = TRY(read_picture_file(path, by_extension_only));
    TRY(decode_read(r));
    return r;
}

CodecResult<void> store_bytes(const std::filesystem::path& path, std::string_view bytes) {
    if (auto written = write_file(path, bytes); !written) return std::unexpected(CodecError::from_io(written.error()));
    return {};
}
}  // namespace

namespace codec_detail {


std::string extension_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // std::filesystem keeps the dot in the extension; source_format_of_extension compares without
    // it.
    return ext.empty() ? ext : ext.substr(1);
}

// Meant to run before pixels are allocated, on sizes a file merely claims. pixel_bytes is the
// memory per pixel and must not be zero, as it divides the limit.
CodecResult<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t pixel_bytes) {
    if (width == 0 || height == 0) return std::unexpected(CodecError::image("the image has no pixels"));
    // Each side is held to the limit first, so the product of the two cannot overflow 64 bits.
    // Dividing the limit instead of multiplying by pixel_bytes avoids a further overflow. At 4
    // bytes a pixel the 512 MiB allow 134217728 pixels: 20000 x 10000 is 200000000 and is refused,
    // 10000 x 10000 passes.
    if (width > DECODE_MEMORY_LIMIT || height > DECODE_MEMORY_LIMIT ||
        width * height > DECODE_MEMORY_LIMIT / pixel_bytes)
        return std::unexpected(CodecError::image("the image needs more memory than the 512 MiB limit"));
    if (width > UINT32_MAX || height > UINT32_MAX)
        return std::unexpected(CodecError::image("the image is too large"));
    return {};
}

// Needs at most the first 12 bytes, for the marks at offsets 4 and 8; a shorter input simply fails
// the longer comparisons.
SourceFormat sniff_format(Bytes h) {
    auto starts = [&](std::string_view sig, std::size_t at = 0) {
        return h.size() >= at + sig.size() && std::memcmp(h.data() + at, sig.data(), sig.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return SourceFormat::Png;
    if (starts("\xff\xd8\xff")) return SourceFormat::Jpeg;
    if (starts("GIF87a") || starts("GIF89a")) return SourceFormat::Gif;
    if (starts("RIFF") && starts("WEBP", 8)) return SourceFormat::WebP;
    // The length is given because the signature holds a zero byte, where a plain literal would be
    // cut off and match too much.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return SourceFormat::Tiff;
    if (starts("BM")) return SourceFormat::Bmp;
    if (starts(std::string_view("\0\0\1\0", 4))) return SourceFormat::Ico;
    if (starts("farbfeld")) return SourceFormat::Farbfeld;
    if (starts("\x76\x2f\x31\x01")) return SourceFormat::Exr;
    if (starts("ftypavif", 4) || starts("ftypavis", 4)) return SourceFormat::Avif;
    if (h.size() >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7') return SourceFormat::Pnm;
    return SourceFormat::Unknown;
}

// Expects the extension in lower case and without its dot, as read_picture_file prepares it.
SourceFormat source_format_of_extension(std::string_view e) {
    if (e == "png") return SourceFormat::Png;
    if (e == "jpg" || e == "jpeg" || e == "jfif" || e == "jpe") return SourceFormat::Jpeg;
    if (e == "webp") return SourceFormat::WebP;
    if (e == "bmp" || e == "dib") return SourceFormat::Bmp;
    if (e == "tif" || e == "tiff") return SourceFormat::Tiff;
    if (e == "gif") return SourceFormat::Gif;
    if (e == "ico") return SourceFormat::Ico;
    if (e == "tga" || e == "icb" || e == "vda" || e == "vst") return SourceFormat::Tga;
    if (e == "pbm" || e == "pgm" || e == "ppm" || e == "pnm" || e == "pam") return SourceFormat::Pnm;
    if (e == "ff") return SourceFormat::Farbfeld;
    if (e == "exr") return SourceFormat::Exr;
    if (e == "avif") return SourceFormat::Avif;
    return SourceFormat::Unknown;
}

ImageFormat image_format_of_source(SourceFormat f) {
    switch (f) {
        case SourceFormat::Png: return ImageFormat::Png;
        case SourceFormat::Jpeg: return ImageFormat::Jpeg;
        case SourceFormat::WebP: return ImageFormat::WebP;
        case SourceFormat::Bmp: return ImageFormat::Bmp;
        case SourceFormat::Tiff: return ImageFormat::Tiff;
        case SourceFormat::Gif: return ImageFormat::Gif;
        case SourceFormat::Ico: return ImageFormat::Ico;
        case SourceFormat::Avif: return ImageFormat::Avif;
        // TGA, PNM, farbfeld, EXR and unknown sources have no output format of their own. A
        // request to keep the source's format then ends in no_output_format.
        default: return ImageFormat::None;
    }
}

}  // namespace codec_detail

CodecResult<LoadedPicture> load_oriented_picture(const std::filesystem::path& path) {
    auto read = TRY(read_picture(path, false));
    LoadedPicture out;
    // The stored orientation is kept in the answer although the picture is already turned, so a
    // caller must not apply it again.
    out.source_format = image_format_of_source(read.format);
    out.orientation = orientation_from_exif_value(read.decoded.exif_orientation);
    out.frames = read.decoded.frames;
    out.damage = std::move(read.decoded.damage);
    out.picture = std::move(read.decoded.picture);
    if (out.orientation) out.picture = apply_orientation(std::move(out.picture), *out.orientation);
    return out;
}

CodecResult<UprightSize> read_upright_picture_size(const std::filesystem::path& path) {
    // Gives the size as seen without going through decode_read: the size comes from
    // read_picture_size and the orientation from the file's bytes. Formats outside the switch keep
    // the value 1, which in EXIF means upright.
    const PictureSize stored = TRY(read_picture_size(path));
    auto read = TRY(read_picture_file(path, false));
    const Bytes data = bytes_of(read.bytes);
    std::uint32_t value = 1;
    switch (read.format) {
        case SourceFormat::Jpeg: value = jpeg_orientation(data); break;
        case SourceFormat::Png: value = png_orientation(data); break;
        case SourceFormat::WebP: value = webp_orientation(data); break;
        case SourceFormat::Tiff: value = tiff_orientation(data); break;
        case SourceFormat::Avif: value = avif_orientation(data); break;
        default: break;
    }
    const auto orientation = orientation_from_exif_value(value);
    // Only turns by a quarter exchange the sides. A stored 4000 x 3000 with EXIF value 6 becomes
    // 3000 x 4000, while value 3, a half turn, leaves the size alone.
    const bool swapped = orientation && swaps_sides(*orientation);
    return UprightSize{swapped ? PictureSize{stored.height, stored.width} : stored, stored};
}

CodecResult<ReducedPicture> load_reduced_picture(const std::filesystem::path& path, std::uint32_t least_side) {
    auto read = TRY(read_picture_file(path, false));
    std::uint32_t full_w = 0, full_h = 0;
    // Only JPEG has a reduced decode here, and it reports the full size through the two
    // references. The other formats are decoded whole, so their picture may be far larger than
    // least_side asks for and its own size is the full one.
    if (read.format == SourceFormat::Jpeg) {
        read.decoded = TRY(decode_jpeg_reduced(bytes_of(read.bytes), least_side, full_w, full_h));
    } else {
        TRY(decode_read(read));
        full_w = read.decoded.picture.width;
        full_h = read.decoded.picture.height;
    }
    ReducedPicture out;
    LoadedPicture& loaded = out.loaded;
    loaded.source_format = image_format_of_source(read.format);
    loaded.orientation = orientation_from_exif_value(read.decoded.exif_orientation);
    loaded.frames = read.decoded.frames;
    loaded.damage = std::move(read.decoded.damage);
    loaded.picture = std::move(read.decoded.picture);
    out.full = {full_w, full_h};
    if (loaded.orientation) {
        loaded.picture = apply_orientation(std::move(loaded.picture), *loaded.orientation);
        // The full size follows the picture's turn, so that both describe the same upright image
        // and can be compared side by side.
        if (swaps_sides(*loaded.orientation)) out.full = {full_h, full_w};
    }
    return out;
}

// The picture is only borrowed, so formats without alpha flatten a clone unless it is already
// 8-bit RGB. quality reaches the JPEG encoder alone; the WebP and AVIF calls here do not take it.
CodecResult<std::string> encode_picture_bytes(const Picture& picture, ImageFormat format, std::uint8_t quality) {
    const bool rgb8 = picture.type == SampleType::U8 && picture.channels == 3;
    switch (format) {
        case ImageFormat::Png: return encode_png(picture);
        case ImageFormat::Jpeg: {
            // Brings a quality outside the range to its nearest end: 0 becomes 1 and 255 becomes
            // 100.
            const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
            return rgb8 ? encode_jpeg(picture, q) : encode_jpeg(flatten_on_white(picture.clone()), q);
        }
        case ImageFormat::WebP: return encode_webp(picture);
        case ImageFormat::Bmp: return rgb8 ? encode_bmp(picture) : encode_bmp(flatten_on_white(picture.clone()));
        case ImageFormat::Tiff: return encode_tiff(picture);
        case ImageFormat::Gif: return encode_gif(picture);
        case ImageFormat::Avif: return encode_avif(picture);
        case ImageFormat::Ico: {
            // An ICO entry stores each side in one byte, with 0 standing for 256, so a larger
            // picture is first resized to fit 256 x 256.
            if (picture.width <= 256 && picture.height <= 256) return encode_ico(picture);
            std::uint32_t w = 0, h = 0;
            fit_within(picture.width, picture.height, 256, 256, w, h);
            return encode_ico(resize_lanczos3(picture, w, h));
        }
        case ImageFormat::Pdf: {
            // flat has to live as long as the PDF is being written, because the writer is given a
            // view of the pixels. For 8-bit RGB it stays empty and the caller's pixels are used
            // without a copy.
            const Picture flat = rgb8 ? Picture() : flatten_on_white(picture.clone());
            const Picture& rgb = rgb8 ? picture : flat;
            auto pdf = write_image_pdf(PdfPicture::pixels(rgb.width, rgb.height, {rgb.pixels.data(), rgb.pixels.size()}));
            if (!pdf) return std::unexpected(CodecError::from_io(pdf.error()));
            return std::move(*pdf);
        }
        case ImageFormat::None: break;
    }
    return std::unexpected(CodecError::no_output_format());
}

CodecResult<void> encode_image(Picture picture, const std::filesystem::path& path, ImageFormat format,
                               std::uint8_t quality) {
    // Formats without alpha are flattened in place of a copy.
    if (format == ImageFormat::Jpeg || format == ImageFormat::Bmp || format == ImageFormat::Pdf)
        picture = flatten_on_white(std::move(picture));
    // PNG and TIFF are written straight to the path, so the encoded file is not first collected in
    // memory as for the formats below.
    if (format == ImageFormat::Png) return write_png(picture, path);
    if (format == ImageFormat::Tiff) return write_tiff(picture, path);
    auto bytes = TRY(encode_picture_bytes(picture, format, quality));
    return store_bytes(path, bytes);
}

namespace {

// A conversion between formats whose decoder gives rows and whose encoder
// takes them: the rows go over strip by strip and the whole picture is
// never held. Nothing when the conversion is not one of those; the whole
// decode then takes it (and tells any failure to open the file).
std::optional<CodecResult<void>> convert_in_strips(const std::filesystem::path& input,
                                                   const std::filesystem::path& output, PictureRequest request,
                                                   std::string& damage) {
    // A rotation needs the whole picture at hand, so only plain conversions qualify.
    if (request.operation != PICTURE_CONVERT) return std::nullopt;
    auto opened = open_with_size(input);
    if (!opened) return std::nullopt;
    std::uint8_t head[16];
    // pread leaves the descriptor's position at the start, so the row reader that takes it over
    // next does not begin 16 bytes in. The extension is not consulted here; a file without a known
    // signature is left to the whole decode.
    const ssize_t got = ::pread(opened->fd.get(), head, sizeof head, 0);
    if (got <= 0) return std::nullopt;
    const SourceFormat format = sniff_format(Bytes(head, static_cast<std::size_t>(got)));
    // With no target the source's format is kept, so a PNG stays a PNG.
    const ImageFormat target = request.target == ImageFormat::None ? image_format_of_source(format) : request.target;
    if (target != ImageFormat::Png && target != ImageFormat::Tiff && target != ImageFormat::Jpeg) return std::nullopt;
    std::unique_ptr<DecoderRows> rows = format == SourceFormat::Jpeg ? jpeg_rows(std::move(opened->fd))
                                        : format == SourceFormat::Png  ? png_rows(std::move(opened->fd))
                                        : format == SourceFormat::Tiff ? tiff_rows(std::move(opened->fd), opened->size)
                                                                       : nullptr;
    // Last point at which the work can be passed on: nothing has been written yet. From here an
    // error is the final answer and is not retried by the whole decode. The descriptor may be gone
    // by now, which does no harm since the other way opens the file by its path.
    if (!rows) return std::nullopt;
    CodecResult<void> done;
    if (target == ImageFormat::Png) {
        done = write_png(*rows, output);
    } else if (target == ImageFormat::Tiff) {
        done = write_tiff(*rows, output);
    } else {
        auto bytes = encode_jpeg(*rows, std::clamp<std::uint8_t>(request.quality, 1, 100));
        done = bytes ? store_bytes(output, *bytes) : CodecResult<void>(std::unexpected(bytes.error()));
    }
    if (done) damage = rows->damage();
    return done;
}

CodecResult<void> convert_picture_to(const std::filesystem::path& input, const std::filesystem::path& output,
                                     PictureRequest request, std::string& damage) {
    // A value means the conversion was taken on, whether it succeeded or failed; only an empty
    // result goes on to the slower ways.
    if (auto streamed = convert_in_strips(input, output, request, damage)) return *streamed;
    auto read = TRY(read_picture_file(input, false));
    const std::uint8_t lossy_quality = std::clamp<std::uint8_t>(request.quality, 1, 100);
    // A photo that was lossy already stays a lossy WebP (a lossless copy of
    // a JPEG is several times the size of its source), made from the
    // JPEG's own planes where they need no turn.
    const bool jpeg_to_webp = request.operation == PICTURE_CONVERT && request.target == ImageFormat::WebP &&
                              read.format == SourceFormat::Jpeg;
    if (jpeg_to_webp) {
        auto planes = TRY(decode_jpeg_yuv420(bytes_of(read.bytes)));
        // Without planes the JPEG goes through the full decode below and is encoded as lossy WebP
        // from its pixels.
        if (planes) {
            read.bytes = std::string();
            auto bytes = TRY(encode_webp_yuv420(*planes, lossy_quality));
            return store_bytes(output, bytes);
        }
    }
    TRY(decode_read(read));
    damage = read.decoded.damage;
    const ImageFormat source = image_format_of_source(read.format);
    const auto orientation = orientation_from_exif_value(read.decoded.exif_orientation);
    Picture picture = std::move(read.decoded.picture);
    // The stored orientation comes first, so that the clockwise turn applies to the picture as it
    // is seen. Turning the stored pixels first would go wrong for mirrored pictures.
    if (orientation) picture = apply_orientation(std::move(picture), *orientation);
    if (request.operation == PICTURE_ROTATE_CLOCKWISE) picture = rotate_clockwise(picture);

    ImageFormat format = request.target;
    if (format == ImageFormat::None) format = source;
    if (format == ImageFormat::None) return std::unexpected(CodecError::no_output_format());

    // The JPEG bytes go into the PDF as they are: no second lossy pass. The
    // file was read once already, so its bytes are at hand.
    if (format == ImageFormat::Pdf && request.operation == PICTURE_CONVERT && source == ImageFormat::Jpeg && !orientation) {
        const Bytes jpeg = bytes_of(read.bytes);
        const auto components = jpeg_component_count(jpeg);
        // One component is grey and three are colour. Any other count, such as the four of a CMYK
        // JPEG, goes on to the route through flattened RGB pixels.
        if (components == 1 || components == 3) {
            auto pdf = write_image_pdf(PdfPicture::jpeg(picture.width, picture.height, jpeg));
            if (!pdf) return std::unexpected(CodecError::from_io(pdf.error()));
            return store_bytes(output, *pdf);
        }
    }
    // The file's bytes are given up from here on, so a branch that needs the source file must
    // stand above this line.
    read.bytes = std::string();
    if (jpeg_to_webp) {
        // This call passes the quality on; encode_image would reach the WebP encoder without it.
        auto bytes = TRY(encode_webp(picture, lossy_quality));
        return store_bytes(output, bytes);
    }
    return encode_image(std::move(picture), output, format, request.quality);
}

}  // namespace

CodecResult<std::vector<std::string>> convert_picture(const std::filesystem::path& input,
                                                      const std::filesystem::path& output, PictureRequest request) {
    // The note reaches the caller only when the conversion succeeds, and the list then holds no
    // entry or exactly one.
    std::string damage;
    TRY(convert_picture_to(input, output, request, damage));
    if (damage.empty()) return std::vector<std::string>{};
    return std::vector<std::string>{std::move(damage)};
}

std::string single_picture_refusal(const std::filesystem::path& input, const LoadedPicture& loaded) {
    // Frames count as pages for TIFF and as an animation for all else. A TIFF with 3 frames gives
    // `the file holds 3 pages`.
    const bool pages = loaded.source_format == ImageFormat::Tiff;
    return fmt::format("{}: the file holds {} {}; this edit makes one picture and would keep only the first",
                       to_valid_utf8(input.native()), loaded.frames, pages ? "pages" : "frames of an animation");
}

CodecResult<std::string> recompress_frames(const std::filesystem::path& input, std::uint8_t quality,
                                           const FrameFit& fit) {
    auto read = TRY(read_picture_file(input, false));
    const std::uint8_t q = std::clamp<std::uint8_t>(quality, 1, 100);
    // Only WebP and TIFF can be rewritten with all their frames. Other formats, GIF among them,
    // are refused rather than reduced to one picture.
    if (read.format == SourceFormat::WebP) return recompress_webp_animation(bytes_of(read.bytes), q, fit);
    if (read.format == SourceFormat::Tiff) return recompress_tiff_pages(bytes_of(read.bytes), q, fit);
    return std::unexpected(CodecError::no_output_format());
}

CodecResult<Picture> decode_bmp_bytes(std::span<const std::uint8_t> bytes) {
    auto decoded = TRY(decode_bmp(bytes));
    return std::move(decoded.picture);
}

std::optional<Picture> decode_image_file(const std::filesystem::path& path) {
    // Goes by the extension alone, so a PNG named photo.jpg is handed to the JPEG decoder. The
    // reason for a failure is dropped, and the stored orientation is not applied.
    auto read = read_picture(path, true);
    if (!read) return std::nullopt;
    return to_rgba8(std::move(read->decoded.picture));
}

}  // namespace zk
