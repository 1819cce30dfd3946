// WebP through libwebp: lossless writing unless a lossy quality is asked
// for, so a round trip keeps every pixel.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "codec/parallel_rows.hpp"
#include "codec/webp_library.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

// Effort on libwebp's scale from 0, fastest, to 6, smallest. Both still-picture lossy paths use
// it; lossless writing takes its effort from a preset and animations set their own.
constexpr int WEBP_METHOD = 2;

// Meant for a status already known to be a failure: VP8_STATUS_OK would fall into the default and
// read as "decoding failed".
const char* vp8_status_text(VP8StatusCode code) {
    switch (code) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "decoding failed";
    }
}

// Also called directly with VP8_ENC_ERROR_BAD_DIMENSION by the still encoders, so a picture
// refused early gives the same message as one refused by libwebp itself.
const char* encode_error_text(WebPEncodingError e) {
    switch (e) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is larger than 16383 pixels on a side";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GiB";
        default: return "encoding failed";
    }
}

// Walks the container only and decodes no pixels. A file that can't be parsed and a file without
// an EXIF chunk both give 1, the upright orientation, so callers never see an error from here.
std::uint32_t webp_exif(Bytes data) {
    WebPData wd{data.data(), data.size()};
    WebPDemuxer* demux = webp_demux_library().WebPDemuxInternal(&wd, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
    if (!demux) return 1;
    std::uint32_t orientation = 1;
    WebPChunkIterator it;
    // Chunk numbers start at 1, so this asks for the first EXIF chunk. Its bytes are used before
    // the iterator and the demuxer are released, and the iterator goes first because it belongs to
    // the demuxer.
    if (webp_demux_library().WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        orientation = exif_orientation_of(Bytes(it.chunk.bytes, it.chunk.size));
        webp_demux_library().WebPDemuxReleaseChunkIterator(&it);
    }
    webp_demux_library().WebPDemuxDelete(demux);
    return orientation;
}

// The first frame of an animation, composed on the canvas.
CodecResult<Decoded> decode_animation(Bytes data) {
    WebPData wd{data.data(), data.size()};
    WebPAnimDecoderOptions opts;
    webp_demux_library().WebPAnimDecoderOptionsInitInternal(&opts, WEBP_DEMUX_ABI_VERSION);
    // The canvas always comes out as four bytes a pixel, which is why the picture below has 4
    // channels whether or not the file declares alpha.
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPAnimDecoder* dec = webp_demux_library().WebPAnimDecoderNewInternal(&wd, &opts, WEBP_DEMUX_ABI_VERSION);
    if (!dec) return std::unexpected(CodecError::image("WebP: the animation could not be read"));
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int ts = 0;
    // The decoder owns the memory frame points to, so it must stay alive until the pixels are
    // copied. The end time in ts is required by the call but not used here.
    if (!webp_demux_library().WebPAnimDecoderGetInfo(dec, &info) || !webp_demux_library().WebPAnimDecoderGetNext(dec, &frame, &ts)) {
        webp_demux_library().WebPAnimDecoderDelete(dec);
        return std::unexpected(CodecError::image("WebP: the animation could not be read"));
    }
    Decoded out;
    // Reports how many frames the file has although only the first is decoded, and at least 1.
    out.frames = std::max<std::uint32_t>(info.frame_count, 1);
    out.picture = Picture::allocate(info.canvas_width, info.canvas_height, 4);
    // The length comes from the destination while the decoder's canvas is packed at width * 4
    // bytes a row, so the two match only if the allocated picture has no row padding.
    std::memcpy(out.picture.pixels.data(), frame, out.picture.pixels.size());
    webp_demux_library().WebPAnimDecoderDelete(dec);
    out.exif_orientation = webp_exif(data);
    return out;
}

// Encodes the filled picture, which it frees.
CodecResult<std::string> encode_into_memory(const WebPConfig& config, WebPPicture& pic) {
    // The encoder hands its output to the callback in pieces, and custom_ptr is how the callback
    // finds this growing buffer. The writer is local, so the picture must not be encoded again
    // after this returns.
    WebPMemoryWriter writer;
    webp_library().WebPMemoryWriterInit(&writer);
    pic.writer = webp_library().WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const int ok = webp_library().WebPEncode(&config, &pic);
    const WebPEncodingError err = pic.error_code;
    // Freed before the result is looked at, so success and failure both release it and callers can
    // return this function's result directly.
    webp_library().WebPPictureFree(&pic);
    if (!ok) {
        webp_library().WebPMemoryWriterClear(&writer);
        return std::unexpected(CodecError::image(fmt::format("WebP: {}", encode_error_text(err))));
    }
    // The bytes are copied out first because clearing the writer frees the buffer they sit in.
    std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
    webp_library().WebPMemoryWriterClear(&writer);
    return bytes;
}

}  // namespace

std::uint32_t webp_orientation(Bytes data) { return webp_exif(data); }

// Reads the header first, so the size is checked before any pixel memory is allocated. Animations
// then leave for decode_animation; still pictures are decoded straight into the allocated picture,
// with 4 channels if the header reports alpha and 3 otherwise.
CodecResult<Decoded> decode_webp(Bytes data) {
    WebPBitstreamFeatures f;
    if (VP8StatusCode st = webp_library().WebPGetFeaturesInternal(data.data(), data.size(), &f, WEBP_DECODER_ABI_VERSION); st != VP8_STATUS_OK)
        return std::unexpected(CodecError::image(fmt::format("WebP: {}", vp8_status_text(st))));
    const int channels = f.has_alpha ? 4 : 3;
    TRY(check_decode_size(f.width, f.height, channels));
    if (f.has_animation) return decode_animation(data);
    Decoded out;
    out.picture = Picture::allocate(f.width, f.height, static_cast<std::uint8_t>(channels));
    auto* px = out.picture.pixels.data();
    const auto size = out.picture.pixels.size();
    const int stride = static_cast<int>(out.picture.row_bytes());
    // libwebp gets the buffer size and the stride and returns null if decoding fails, so no second
    // copy of the pixels is needed.
    const bool ok = f.has_alpha ? webp_library().WebPDecodeRGBAInto(data.data(), data.size(), px, size, stride) != nullptr
                                : webp_library().WebPDecodeRGBInto(data.data(), data.size(), px, size, stride) != nullptr;
    if (!ok) return std::unexpected(CodecError::image("WebP: the picture data is damaged"));
    out.exif_orientation = webp_exif(data);
    return out;
}

CodecResult<PictureSize> webp_size(const ByteSource& source) {
    // The features come from the first chunks; with an extended header its
    // canvas is the size even when the bytes given end before the picture.
    auto head = TRY(read_head(source, 65536));
    WebPBitstreamFeatures f;
    if (VP8StatusCode st = webp_library().WebPGetFeaturesInternal(head.data(), head.size(), &f, WEBP_DECODER_ABI_VERSION); st != VP8_STATUS_OK)
        return std::unexpected(CodecError::image(fmt::format("WebP: {}", vp8_status_text(st))));
    // Must come before the casts: a negative width would turn into a huge unsigned one, -1
    // becoming 4294967295.
    if (f.width <= 0 || f.height <= 0) return std::unexpected(CodecError::image("WebP: the picture has no pixels"));
    return PictureSize{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)};
}

// No quality means lossless. A quality above 100 fails libwebp's own configuration check and ends
// as "could not set up the encoder".
CodecResult<std::string> encode_webp(const Picture& picture, std::optional<std::uint8_t> lossy_quality) {
    const bool alpha = picture.has_alpha_channel();
    // Declared outside the call so that it lives as long as p, which may refer to it.
    Picture converted;
    const Picture* p = &as_rgb8(picture, converted);
    WebPConfig config;
    bool configured = false;
    if (lossy_quality) {
        // Initialising fills in the whole configuration, so method, exact and thread_level have to
        // be set after it or they would be overwritten.
        configured = webp_library().WebPConfigInitInternal(&config, WEBP_PRESET_PHOTO, *lossy_quality, WEBP_ENCODER_ABI_VERSION) != 0;
        config.method = WEBP_METHOD;
    } else {
        // The fastest lossless level: a photo's size barely changes with more effort.
        configured = webp_library().WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION) && webp_library().WebPConfigLosslessPreset(&config, 0);
        config.exact = 1;  // keep the colour under fully transparent pixels
    }
    if (!configured) return std::unexpected(CodecError::image("WebP: could not set up the encoder"));
    config.thread_level = 1;
    WebPPicture pic;
    if (!webp_library().WebPPictureInitInternal(&pic, WEBP_ENCODER_ABI_VERSION)) return std::unexpected(CodecError::image("WebP: could not set up the encoder"));
    // Has to be set before the import, along with width and height, because the import allocates
    // and converts according to them. With 1 the pixels are kept as ARGB; with 0 they become YUV
    // 4:2:0, which already loses colour detail and would spoil a lossless file.
    pic.use_argb = lossy_quality ? 0 : 1;
    pic.width = static_cast<int>(p->width);
    pic.height = static_cast<int>(p->height);
    // A side of 16383 passes and 16384 is refused. Nothing has been imported yet, so there is no
    // picture memory to free on this return.
    if (p->width > WEBP_MAX_DIMENSION || p->height > WEBP_MAX_DIMENSION)
        return std::unexpected(CodecError::image(fmt::format("WebP: {}", encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION))));
    const int stride = static_cast<int>(p->row_bytes());
    // alpha was read from the original picture, so the choice of importer relies on as_rgb8
    // keeping four bytes a pixel exactly when it is true.
    const int imported = alpha ? webp_library().WebPPictureImportRGBA(&pic, p->pixels.data(), stride)
                               : webp_library().WebPPictureImportRGB(&pic, p->pixels.data(), stride);
    if (!imported) {
        webp_library().WebPPictureFree(&pic);
        return std::unexpected(CodecError::image("WebP: out of memory"));
    }
    return encode_into_memory(config, pic);
}

// Encodes planes without going through RGB. It rewrites the caller's planes in place, so they can
// be used only once: a second call would squeeze the range again, taking white from 255 to 235 and
// then to 218. The checks and the setup come first, so a failure there leaves the planes
// untouched.
CodecResult<std::string> encode_webp_yuv420(Yuv420& planes, std::uint8_t quality) {
    if (planes.width > WEBP_MAX_DIMENSION || planes.height > WEBP_MAX_DIMENSION)
        return std::unexpected(CodecError::image(fmt::format("WebP: {}", encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION))));
    WebPConfig config;
    if (!webp_library().WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, quality, WEBP_ENCODER_ABI_VERSION))
        return std::unexpected(CodecError::image("WebP: could not set up the encoder"));
    config.method = WEBP_METHOD;
    config.thread_level = 1;
    WebPPicture pic;
    if (!webp_library().WebPPictureInitInternal(&pic, WEBP_ENCODER_ABI_VERSION)) return std::unexpected(CodecError::image("WebP: could not set up the encoder"));
    pic.use_argb = 0;
    pic.colorspace = WEBP_YUV420;
    pic.width = static_cast<int>(planes.width);
    pic.height = static_cast<int>(planes.height);
    // JPEG holds the full 0-255 range, WebP the video range: 16-235 for
    // brightness, 16-240 for colour.
    std::array<std::uint8_t, 256> luma{}, colour{};
    for (int i = 0; i < 256; ++i) {
        // Adding 127 before dividing by 255 rounds to nearest. Brightness 0 gives 16 and 255 gives
        // 16 + 55972 / 255 = 235. For colour, 255 gives 240 and the neutral 128 gives 16 + 28799 /
        // 255 = 128, so greys stay grey.
        luma[i] = static_cast<std::uint8_t>(16 + (i * 219 + 127) / 255);
        colour[i] = static_cast<std::uint8_t>(16 + (i * 224 + 127) / 255);
    }
    const std::uint32_t cw = planes.chroma_width(), ch = planes.chroma_height();
    // Each byte is replaced using only its own value, so bands of rows don't depend on each other.
    // Only the first w bytes of a row change, not any padding up to the stride. The row is widened
    // before multiplying so that large planes don't overflow 32 bits.
    const auto map_rows = [](std::uint8_t* plane, std::uint32_t stride, std::uint32_t w, std::uint32_t h,
                             const std::array<std::uint8_t, 256>& map) {
        for_row_bands(h, w, [&](std::uint32_t first, std::uint32_t end) {
            for (std::uint32_t row = first; row < end; ++row) {
                std::uint8_t* d = plane + std::size_t(row) * stride;
                for (std::uint32_t x = 0; x < w; ++x) d[x] = map[d[x]];
            }
        });
    };
    map_rows(planes.y.data(), planes.y_stride, planes.width, planes.height, luma);
    // The colour planes are taken as packed, with their width as the stride, and uv_stride below
    // must agree; brightness has a stride of its own.
    map_rows(planes.u.data(), cw, cw, ch, colour);
    map_rows(planes.v.data(), cw, cw, ch, colour);
    // The encoder reads the planes where they are: a picture it did not
    // allocate is not freed by it.
    pic.y = planes.y.data();
    pic.u = planes.u.data();
    pic.v = planes.v.data();
    pic.y_stride = static_cast<int>(planes.y_stride);
    pic.uv_stride = static_cast<int>(cw);
    return encode_into_memory(config, pic);
}

// Decodes, fits and encodes one frame at a time, so the decoded frames are never all in memory
// together. Each frame is the full composed canvas, so the encoder works out afresh which parts
// changed.
CodecResult<std::string> recompress_webp_animation(Bytes data, std::uint8_t quality, const FrameFit& fit) {
    const auto fail = [](const char* what) { return std::unexpected(CodecError::image(fmt::format("WebP: {}", what))); };
    WebPData wd{data.data(), data.size()};
    WebPAnimDecoderOptions dopts;
    webp_demux_library().WebPAnimDecoderOptionsInitInternal(&dopts, WEBP_DEMUX_ABI_VERSION);
    dopts.color_mode = MODE_RGBA;
    dopts.use_threads = 0;
    // The deleter is the function from the loaded library; decltype only takes the type of the
    // declared one and makes no call to it. Owning the decoder and the encoder this way lets every
    // early return below release them.
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(webp_demux_library().WebPAnimDecoderNewInternal(&wd, &dopts, WEBP_DEMUX_ABI_VERSION),
                                                                            webp_demux_library().WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!dec || !webp_demux_library().WebPAnimDecoderGetInfo(dec.get(), &info)) return fail("the animation could not be read");
    TRY(check_decode_size(info.canvas_width, info.canvas_height, 8));
    const auto [w, h] = fit(info.canvas_width, info.canvas_height);
    WebPAnimEncoderOptions eopts;
    if (!webp_mux_library().WebPAnimEncoderOptionsInitInternal(&eopts, WEBP_MUX_ABI_VERSION)) return fail("the encoder could not start");
    // Carries over the number of repeats, where 0 means for ever, and the background colour.
    eopts.anim_params.loop_count = static_cast<int>(info.loop_count);
    eopts.anim_params.bgcolor = info.bgcolor;
    std::unique_ptr<WebPAnimEncoder, decltype(&WebPAnimEncoderDelete)> enc(
        webp_mux_library().WebPAnimEncoderNewInternal(static_cast<int>(w), static_cast<int>(h), &eopts,
                                                      WEBP_MUX_ABI_VERSION),
        webp_mux_library().WebPAnimEncoderDelete);
    WebPConfig config;
    if (!enc || !webp_library().WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) return fail("the encoder could not start");
    // Replaces the 75 given above, which only served to initialise the configuration.
    config.quality = quality;
    config.method = 4;
    // Each frame starts when the one before ends; the decoder gives ends.
    int start = 0;
    while (webp_demux_library().WebPAnimDecoderHasMoreFrames(dec.get())) {
        // This canvas belongs to the decoder and is reused for the next frame, so the import below
        // has to copy it before the loop goes round.
        std::uint8_t* canvas = nullptr;
        int end = 0;
        if (!webp_demux_library().WebPAnimDecoderGetNext(dec.get(), &canvas, &end)) return fail("a frame could not be read");
        WebPPicture pic;
        if (!webp_library().WebPPictureInitInternal(&pic, WEBP_ENCODER_ABI_VERSION)) return fail("out of memory");
        pic.use_argb = 1;
        pic.width = static_cast<int>(info.canvas_width);
        pic.height = static_cast<int>(info.canvas_height);
        // The picture is imported at canvas size and rescaled only if fit chose another size. It
        // must end up exactly w by h, since the encoder rejects frames that differ from the size
        // it was created with.
        bool ok = webp_library().WebPPictureImportRGBA(&pic, canvas, static_cast<int>(info.canvas_width) * 4) &&
                  ((w == info.canvas_width && h == info.canvas_height) ||
                   webp_library().WebPPictureRescale(&pic, static_cast<int>(w), static_cast<int>(h)));
        ok = ok && webp_mux_library().WebPAnimEncoderAdd(enc.get(), &pic, start, &config);
        // Freed before ok is tested, so a failed frame releases its picture too.
        webp_library().WebPPictureFree(&pic);
        if (!ok) return fail(webp_mux_library().WebPAnimEncoderGetError(enc.get()));
        start = end;
    }
    WebPData out;
    WebPDataInit(&out);
    // The null frame adds no picture but marks when the last one ends. With frame ends at 100 and
    // 250 ms, the frames start at 0 and 100, and this call at 250 gives the last one its 150 ms.
    if (!webp_mux_library().WebPAnimEncoderAdd(enc.get(), nullptr, start, nullptr) || !webp_mux_library().WebPAnimEncoderAssemble(enc.get(), &out))
        return fail(webp_mux_library().WebPAnimEncoderGetError(enc.get()));
    std::string bytes(reinterpret_cast<const char*>(out.bytes), out.size);
    // The assembled file was allocated by libwebp, so it goes back through libwebp's own free once
    // it has been copied.
    webp_library().WebPFree(const_cast<std::uint8_t*>(out.bytes));
    return bytes;
}

}  // namespace zk::codec_detail
