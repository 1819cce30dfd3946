/*
 * Makes the smaller copy of a picture, video, audio file or PDF and hands back the path it was
 * placed at. compress_media works out the byte target and branches on the kind of input. Video and
 * audio become one FFmpeg run whose arguments are built up front, since a known duration turns the
 * target into a bit rate. Pictures and PDFs cannot be calculated that way, so they are tried: a
 * picture by searching quality and then size, a PDF by running Ghostscript steps until one fits.
 * The PDF steps are ordered beforehand from what the document's pictures weigh. A target is aimed
 * at, not promised: when nothing fits, a result over it is still delivered.
 */
#include "core/compress/compress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/engine/run_one.hpp"
#include "core/media/encoding.hpp"
#include "core/output/naming.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "core/runner/runner.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// The test is written as !(v > 0.0) so that NaN gives 0 along with zero and negative values. The
// upper literal rounds to 2^64 as a double, so each value the cast could not hold is caught before
// it, where the conversion would be undefined.
std::uint64_t to_u64_saturating(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Bits per second that spread the target over the duration, with 4 % kept
// back for the container.
std::uint64_t bitrate_for(std::uint64_t target, double duration) {
    // A target of 10,000,000 bytes over 100 seconds gives 800,000 bits a second, and 768,000 after
    // the 4 %. The floor of 0.1 seconds keeps a zero duration from dividing by zero.
    return to_u64_saturating(static_cast<double>(target) * 8.0 / std::max(duration, 0.1) * 0.96);
}

EngineError codec_failure(const CodecError& e) { return product_error(e.message()); }

void append(std::vector<std::string>& args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
}

// An animated GIF through FFmpeg, twice: as a GIF of fewer colours and as
// an animated WebP; the smaller is kept.
EngineResult<fs::path> compress_gif_animation(const ToolInventory& inventory, const fs::path& input,
                                              const fs::path& out_folder, const LoadedPicture& loaded,
                                              const CompressOptions& options, const CancelFlag& cancel,
                                              const ProgressFn& progress) {
    // Both attempts are written to a work folder first, so only the winner is published under the
    // final name.
    auto work = create_work_dir(out_folder);
    if (!work) return std::unexpected(EngineError::from_io(work.error()));
    TempPaths temps;
    temps.add(*work);
    std::uint32_t w = 0, h = 0;
    compress_picture_size(loaded.picture.width, loaded.picture.height, options.picture_size, w, h);
    // The filter ends in a comma so that it can stand directly before the palette graph. It stays
    // empty when the size does not change, which leaves the graph valid without it.
    const std::string scale = w != loaded.picture.width || h != loaded.picture.height
                                  ? fmt::format("scale={}:{}:flags=lanczos,", w, h)
                                  : std::string();
    const std::string colours = options.strong ? "64" : "128";
    // The frames are split in two: one copy builds a single palette for the whole animation, the
    // other is drawn with it. stats_mode=diff favours the colours of the parts that change between
    // frames.
    const std::vector<std::string> gif_args = {
        "-i", "{in}", "-filter_complex",
        scale + "split[a][b];[a]palettegen=max_colors=" + colours + ":stats_mode=diff[p];[b][p]paletteuse=dither=bayer",
        "{out}"};
    std::vector<std::string> webp_args = {"-i", "{in}"};
    // Here the scale filter stands alone, so its trailing comma is cut off; FFmpeg would otherwise
    // expect another filter after it.
    if (!scale.empty()) webp_args.insert(webp_args.end(), {"-vf", scale.substr(0, scale.size() - 1)});
    webp_args.insert(webp_args.end(), {"-c:v", "libwebp_anim", "-lossless", "0", "-q:v", options.strong ? "50" : "75",
                                       "-loop", "0", "{out}"});
    std::optional<fs::path> best;
    std::uint64_t best_size = 0;
    // A run that fails ends the function, even if the other format has already been written.
    for (const auto& [args, ext] : {std::pair{gif_args, "gif"}, std::pair{webp_args, "webp"}}) {
        const ToolJob job = compress_tool_job(input, args, ext, ToolKind::FFmpeg, std::nullopt,
                                              std::string(COMPRESSED_SUFFIX));
        auto made = TRY(run_tool_job(job, *work, inventory, cancel, progress));
        std::error_code ec;
        const std::uint64_t size = fs::file_size(made, ec);
        // A result whose size cannot be read is passed over. The comparison is strict and the GIF
        // comes first, so at equal sizes the GIF is kept.
        if (!ec && (!best || size < best_size)) best = made, best_size = size;
    }
    if (!best) return std::unexpected(product_error("no animation was written"));
    // The extension comes from the winning file and not from the input, as a GIF may leave here as
    // a WebP.
    auto published = publish_unique_file(*best, out_folder, file_stem_or_file(input), COMPRESSED_SUFFIX,
                                         lower_extension(*best));
    if (!published) return std::unexpected(EngineError::from_io(published.error()));
    return *published;
}

// A picture of several frames or pages keeps them all: an animated GIF
// stays animated (GIF or WebP, the smaller), an animated WebP and a TIFF's
// pages are re-encoded in their own format. Formats that cannot keep them
// here (an animated PNG) are refused as the picture edits refuse them.
EngineResult<fs::path> compress_frames(const ToolInventory& inventory, const fs::path& input, const fs::path& out_folder,
                                       const LoadedPicture& loaded, const CompressOptions& options,
                                       const CancelFlag& cancel, const ProgressFn& progress) {
    if (loaded.source_format == ImageFormat::Gif)
        return compress_gif_animation(inventory, input, out_folder, loaded, options, cancel, progress);
    if (loaded.source_format != ImageFormat::WebP && loaded.source_format != ImageFormat::Tiff)
        return std::unexpected(product_error(single_picture_refusal(input, loaded)));
    // Works from the width and height it is handed, not from loaded.picture, so frames or pages of
    // different sizes would each get their own result.
    const FrameFit fit = [&](std::uint32_t w, std::uint32_t h) {
        std::uint32_t fw = 0, fh = 0;
        compress_picture_size(w, h, options.picture_size, fw, fh);
        return std::pair{fw, fh};
    };
    // Everything is encoded in memory before produce_output is called, so a codec error returns
    // before any output is begun.
    auto bytes = recompress_frames(input, options.strong ? 60 : 80, fit);
    if (!bytes) return std::unexpected(codec_failure(bytes.error()));
    return produce_output(out_folder, file_stem_or_file(input), COMPRESSED_SUFFIX, lower_extension(input),
                          [&](const fs::path& work) -> EngineResult<void> {
                              if (auto w = write_file(work, *bytes); !w)
                                  return std::unexpected(EngineError::from_io(w.error()));
                              return {};
                          });
}

// Turns a single-frame picture into a JPEG, or a PNG if it has transparency, whatever format it
// came in. Without a target it is encoded once; with one, quality is searched first and pixels are
// given up only when no quality fits.
EngineResult<fs::path> compress_picture(const ToolInventory& inventory, const fs::path& input,
                                        const fs::path& out_folder, std::uint64_t input_size,
                                        const CompressOptions& options, const CancelFlag& cancel,
                                        const ProgressFn& progress) {
    auto loaded = load_oriented_picture(input);
    if (!loaded) return std::unexpected(codec_failure(loaded.error()));
    if (loaded->frames > 1) return compress_frames(inventory, input, out_folder, *loaded, options, cancel, progress);
    // Only the pixels are moved out. The damage text in loaded is still read after the output is
    // made, so loaded has to live until then.
    Picture picture = std::move(loaded->picture);
    {
        // The picture-size option is applied before the transparency test and the flattening, so
        // both see the pixels that will be encoded. An unchanged size skips the resampling, which
        // would only soften the picture.
        std::uint32_t w = 0, h = 0;
        compress_picture_size(picture.width, picture.height, options.picture_size, w, h);
        if (w != picture.width || h != picture.height) picture = resize_lanczos3(picture, w, h);
    }
    // JPEG has no alpha channel, so one transparent pixel is enough to choose PNG. An opaque PNG
    // therefore comes out as a .jpg.
    const bool png = has_transparent_pixel(picture);
    const ImageFormat format = png ? ImageFormat::Png : ImageFormat::Jpeg;
    // Flattened once here, so no attempt copies the pixels again.
    if (!png) picture = flatten_on_white(std::move(picture));
    // Used for a run without a target and for each PNG attempt. The JPEG search picks its own
    // qualities and ignores it.
    const std::uint8_t start_quality = options.strong ? 60 : 80;
    const auto target = target_bytes(options, input_size);

    // Reads picture by reference, so after each shrink in search it encodes the smaller pixels.
    auto encode = [&](std::uint8_t quality) -> EngineResult<std::string> {
        auto bytes = encode_picture_bytes(picture, format, quality);
        if (!bytes) return std::unexpected(codec_failure(bytes.error()));
        return std::move(*bytes);
    };
    // The outer loop walks down through picture sizes, and the inner one looks for the best JPEG
    // quality at the current size. It changes picture as it goes, so it can run only once.
    auto search = [&]() -> EngineResult<std::string> {
        if (!target) return encode(start_quality);
        for (int shrinks = 0;;) {
            if (format == ImageFormat::Jpeg) {
                std::optional<std::string> found;
                // Bisection over qualities 20 to 95, relying on size growing with quality. It
                // starts at 57; if that fits it tries 76, and if 76 is too big, 66. The 76
                // possible values take at most seven encodes.
                int low = 20, high = 95;
                while (low <= high) {
                    const int mid = low + (high - low) / 2;
                    auto bytes = encode(static_cast<std::uint8_t>(mid));
                    if (!bytes) return bytes;
                    if (bytes->size() <= *target) {
                        found = std::move(*bytes);
                        low = mid + 1;
                    } else {
                        high = mid - 1;
                    }
                }
                // The last fitting encode is the highest quality that fits.
                if (found) return std::move(*found);
            } else {
                // PNG gets one attempt a size, with no search over quality. An encoding error
                // leaves by the same return as a fit.
                auto bytes = encode(start_quality);
                if (!bytes || bytes->size() <= *target) return bytes;
            }
            // Below 32 pixels on the short side further shrinking is pointless, so the lowest
            // quality is delivered even if it misses the target.
            if (std::min(picture.width, picture.height) < 32) return encode(20);
            std::uint32_t w = 0, h = 0;
            // Each round keeps four fifths of a side: 1000 x 500 becomes 800 x 400, about 64 % of
            // the pixels.
            fit_within(picture.width, picture.height, std::max(1u, picture.width * 4 / 5),
                       std::max(1u, picture.height * 4 / 5), w, h);
            picture = resize_lanczos3(picture, w, h);
            // Bounds the work. Eight sizes are searched, the starting one and seven smaller; the
            // eighth shrink, at about 17 % of the starting sides, is encoded at quality 20 without
            // a search or a check against the target.
            if (++shrinks == 8) return encode(20);
        }
    };
    // The search runs inside the callback, but the extension is settled before it. That holds
    // because format does not change while the picture shrinks.
    auto made = produce_output(out_folder, file_stem_or_file(input), COMPRESSED_SUFFIX, png ? "png" : "jpg",
                               [&](const fs::path& work) -> EngineResult<void> {
                                   auto bytes = TRY(search());
                                   if (auto w = write_file(work, bytes); !w)
                                       return std::unexpected(EngineError::from_io(w.error()));
                                   return {};
                               });
    // What a damaged input lost stays with the result, as a conversion's does.
    if (made && !loaded->damage.empty()) record_job_note_texts(*made, std::span(&loaded->damage, 1));
    return made;
}

// Runs Ghostscript one step at a time into a work folder and publishes the smallest result. That
// may still be over the target when no step reached it.
EngineResult<fs::path> compress_pdf(const ToolInventory& inventory, const fs::path& input, const fs::path& out_folder,
                                    std::uint64_t input_size, const CompressOptions& options,
                                    const CancelFlag& cancel, const ProgressFn& progress) {
    // Ghostscript would make blank pages of a locked PDF and of a broken or
    // empty page tree, and exit 0. The one reading also gives the pages its
    // output must keep and the pictures' weight.
    auto opened = load_pdf_unless_refused(input);
    if (!opened) return std::unexpected(opened.error());
    std::error_code ec;
    fs::create_directories(out_folder, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    // Created exclusively: a folder already at the name is never reused.
    auto work_folder = create_work_dir(out_folder);
    if (!work_folder) return std::unexpected(EngineError::from_io(work_folder.error()));
    TempPaths temps;
    temps.add(*work_folder);

    // The percentage form of the target is taken from the input's size on disk, the same figure
    // the prediction starts from.
    const auto target = target_bytes(options, input_size);
    const std::vector<PdfStep> steps = pdf_steps(options);
    // One run in the typical case: the step is chosen from what the
    // pictures weigh, and the next runs only when that one missed.
    std::vector<std::size_t> order{0};
    // Without a target only step 0 runs, so nothing is measured. If the reading succeeded but left
    // no document, the share is marked unmeasured, which makes pdf_step_order return the steps in
    // turn.
    if (target && steps.size() > 1)
        order = pdf_step_order(steps, *opened ? measure_pdf_pictures(**opened, input_size)
                                              : PdfPictureShare{input_size, {}, false},
                               *target);
    std::optional<std::size_t> pages;
    // The page count has to be copied out before the reset below, which drops the loaded document
    // so that it is not held in memory while Ghostscript runs.
    if (*opened) pages = (*opened)->pages.size();
    opened->reset();

    std::optional<fs::path> best;
    std::uint64_t best_size = 0;
    for (const std::size_t i : order) {
        ToolJob job = compress_tool_job(input, pdf_step_args(steps[i]), "pdf", ToolKind::Ghostscript, std::nullopt,
                                        std::string(COMPRESSED_SUFFIX));
        job.input_pages = pages;
        const fs::path result = TRY(run_tool_job(job, *work_folder, inventory, cancel, progress));
        const std::uint64_t size = fs::file_size(result, ec);
        // An unreadable size counts as the largest possible. Such a result is kept only while
        // there is nothing better, and it does not pass for one that met the target.
        const std::uint64_t measured = ec ? std::numeric_limits<std::uint64_t>::max() : size;
        if (!best || measured < best_size) best = result, best_size = measured;
        // Without a target the first result is final. With one, the loop goes on only after a
        // miss.
        if (!target || measured <= *target) break;
        // Asked between steps so that a cancel does not start another Ghostscript run.
        if (cancel.load()) return std::unexpected(EngineError::cancelled());
    }
    // A cancel once the last run had ended still counts: nothing is placed.
    if (cancel.load()) return std::unexpected(EngineError::cancelled());
    if (!best) return std::unexpected(product_error("no Ghostscript step ran"));
    auto published = publish_unique_file(*best, out_folder, file_stem_or_file(input), COMPRESSED_SUFFIX, "pdf");
    if (!published) return std::unexpected(EngineError::from_io(published.error()));
    return *published;
}

}  // namespace

// Megabytes are decimal: 8 means 8,000,000 bytes. As a percentage, 50 of a 3,000,000 byte input is
// 1,500,000. A value of zero or less gives a target of 0 bytes, which is not the same as having no
// target.
std::optional<std::uint64_t> target_bytes(const CompressOptions& options, std::uint64_t input_size) {
    switch (options.target_kind) {
        case TargetKind::Megabytes: return to_u64_saturating(options.target_value * 1'000'000.0);
        case TargetKind::Percent: return to_u64_saturating(options.target_value * static_cast<double>(input_size) / 100.0);
        case TargetKind::None: break;
    }
    return std::nullopt;
}

void compress_picture_size(std::uint32_t w, std::uint32_t h, std::uint32_t picture_size, std::uint32_t& out_w,
                           std::uint32_t& out_h) {
    // Set first, so that whatever matches no case below comes back unchanged. A 1200 x 800 picture
    // with a longest side of 1920 is one such: this option does not enlarge.
    out_w = w, out_h = h;
    // Half is rounded up by subtracting the rounded-down half: 5 gives 3, and 1 stays 1, so a side
    // does not reach zero.
    if (picture_size == 1)
        fit_within(w, h, w - w / 2, h - h / 2, out_w, out_h);
    else if (picture_size > 1 && std::max(w, h) > picture_size)
        fit_within(w, h, picture_size, picture_size, out_w, out_h);
}

EngineResult<std::uint64_t> encode_and_measure(const Picture& picture, const fs::path& path, ImageFormat format,
                                               std::uint8_t quality) {
    // The encoder is given a clone, which leaves the caller's picture usable for another attempt
    // at a different quality.
    if (auto done = encode_image(picture.clone(), path, format, quality); !done)
        return std::unexpected(codec_failure(done.error()));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    return size;
}

// With both a duration and a target the video gets a bit rate; if either is missing it gets a
// fixed quality level, and the final size is whatever comes of it.
std::vector<std::string> video_compress_args(const ToolInventory& inventory, const std::optional<MediaFacts>& facts,
                                             const CompressOptions& options, std::optional<std::uint64_t> target) {
    const std::uint64_t audio = options.strong ? 96000 : 128000;
    std::vector<std::string> args = {"-i", "{in}"};
    // Scales only downwards when the height is known, and regardless when it is not. The -2 lets
    // FFmpeg work out the width and round it to an even number, which yuv420p needs.
    if (options.video_height) {
        const bool no_size = !facts || !facts->size;
        if (no_size || options.video_height < facts->size->second)
            append(args, {"-vf", fmt::format("scale=-2:{}", options.video_height)});
    }
    // Encoders are preferred in the order libx264, h264_mf, mpeg4. The last is used without asking
    // the inventory, so it is the fallback.
    const auto& caps = inventory.capabilities;
    const bool x264 = has_capability(caps, "libx264");
    const bool mf = !x264 && has_capability(caps, "h264_mf");
    if (facts && facts->duration && target) {
        const std::uint64_t total = bitrate_for(*target, *facts->duration);
        // The audio's share comes off the total first; the comparison guards the unsigned
        // subtraction from wrapping. 768,000 in all less 128,000 leaves 640,000 for the video. A
        // total of 100,000 would leave nothing and is raised to 80,000, so a very small target is
        // overshot.
        std::uint64_t v = total > audio ? total - audio : 0;
        if (v <= 80000) v = 80000;
        // Peaks may reach one and a half times the average, evened out over a buffer of two
        // seconds' worth: 640,000 gives a maxrate of 960,000 and a bufsize of 1,280,000.
        if (x264)
            append(args, {"-c:v", "libx264", "-preset", "medium", "-b:v", std::to_string(v), "-maxrate",
                          std::to_string(v * 3 / 2), "-bufsize", std::to_string(v * 2)});
        else if (mf)
            append(args, {"-c:v", "h264_mf", "-rate_control", "cbr", "-b:v", std::to_string(v)});
        else
            append(args, {"-c:v", "mpeg4", "-b:v", std::to_string(v)});
    } else if (x264) {
        // CRF runs backwards: the higher number is the smaller, poorer file. The same goes for
        // -q:v with mpeg4 below.
        append(args, {"-c:v", "libx264", "-crf", options.strong ? "30" : "26", "-preset", "medium"});
    } else if (mf) {
        const auto mf_args = h264_mf_args(options.strong ? 40 : 60);
        args.insert(args.end(), mf_args.begin(), mf_args.end());
    } else {
        append(args, {"-c:v", "mpeg4", "-q:v", options.strong ? "9" : "5"});
    }
    // yuv420p is the pixel format players widely accept. faststart moves the index to the front of
    // the MP4, so playback can begin before the whole file has arrived.
    append(args, {"-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    // Unknown facts count as having sound, so a file that could not be probed still gets its audio
    // settings.
    if (!facts || facts->has_audio) append(args, {"-c:a", "aac", "-b:a", std::to_string(audio)});
    // Has to come last: FFmpeg applies options to the file named after them.
    args.emplace_back("{out}");
    return args;
}

// The input's extension picks the encoder, so MP3, Ogg and Opus stay what they are, and anything
// else, WAV or FLAC included, becomes AAC in an .m4a.
AudioCompressPlan audio_compress_plan(const fs::path& input, const std::optional<MediaFacts>& facts,
                                      const CompressOptions& options, std::optional<std::uint64_t> target) {
    std::uint64_t bitrate = options.strong ? 80000 : 128000;
    // The clamp keeps the rate within 24,000 to 320,000. 1,000,000 bytes over 400 seconds works
    // out at 19,200 and is raised to 24,000, so that file lands above its target.
    if (facts && facts->duration && target) bitrate = std::clamp<std::uint64_t>(bitrate_for(*target, *facts->duration), 24000, 320000);
    const std::string ext = lower_extension(input);
    AudioCompressPlan plan;
    std::string encoder = "aac";
    plan.ext = "m4a";
    if (ext == "mp3") encoder = "libmp3lame", plan.ext = "mp3";
    else if (ext == "ogg" || ext == "oga") encoder = "libvorbis", plan.ext = "ogg";
    else if (ext == "opus") encoder = "libopus", plan.ext = "opus";
    // -vn drops any picture stream, such as embedded cover art.
    plan.args = {"-i", "{in}", "-vn", "-c:a", encoder, "-b:a", std::to_string(bitrate), "{out}"};
    return plan;
}

// Without a target there is one step and it is final. With one, the list runs from mildest to
// harshest, and pdf_step_order depends on that order to find the gentlest step that fits. The
// strong option starts at 96 dpi and so leaves out the two mildest.
std::vector<PdfStep> pdf_steps(const CompressOptions& options) {
    const bool target = options.target_kind != TargetKind::None;
    if (options.strong) {
        if (target) return {{"/screen", 96}, {"/screen", 72}, {"/screen", 50}};
        return {{"/screen", 96}};
    }
    if (target) return {{"/printer", 300}, {"/ebook", 150}, {"/screen", 96}, {"/screen", 72}, {"/screen", 50}};
    return {{"/ebook", 150}};
}

std::vector<std::string> pdf_step_args(const PdfStep& step) {
    std::vector<std::string> args = {"-sDEVICE=pdfwrite", fmt::format("-dPDFSETTINGS={}", step.preset),
                                     "-dCompatibilityLevel=1.6"};
    // Ghostscript keeps separate settings for colour, grey and one-bit pictures, so each kind
    // needs the resolution set. They follow -dPDFSETTINGS to override the preset's own values.
    for (const char* kind : {"Color", "Gray", "Mono"}) {
        args.push_back(fmt::format("-dDownsample{}Images=true", kind));
        args.push_back(fmt::format("-d{}ImageResolution={}", kind, step.dpi));
    }
    // The input goes last because Ghostscript handles its arguments in order. -o also implies
    // batch mode without pauses, so the run ends by itself.
    append(args, {"-o", "{out}", "{in}"});
    return args;
}

namespace {

// The pictures under a resource dictionary, through forms (a few levels
// deep), each object once; `dpi` takes a picture to fill the page.
void gather_pictures(QPDFObjectHandle resources, double page_w_in, double page_h_in, int depth,
                     std::set<QPDFObjGen>& seen, std::vector<PdfPictureFacts>& out) {
    // The depth limit ends the recursion for forms nested too deeply. A missing dictionary simply
    // adds nothing.
    if (depth > 8 || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const auto& key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        // An object already seen is skipped: a logo on fifty pages is stored once in the file and
        // must weigh once. Its dpi then comes from the first page that shows it.
        if (!x.isStream() || (x.isIndirect() && !seen.insert(x.getObjGen()).second)) continue;
        QPDFObjectHandle dict = x.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
            gather_pictures(dict.getKey("/Resources"), page_w_in, page_h_in, depth + 1, seen, out);
            continue;
        }
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height"), length = dict.getKey("/Length");
        // A picture without usable figures is left out of the list. Its bytes are then counted by
        // predicted_pdf_size as part of the rest, which no step shrinks.
        if (!w.isInteger() || !h.isInteger() || !length.isInteger() || length.getIntValue() < 0) continue;
        PdfPictureFacts f;
        f.bytes = static_cast<std::uint64_t>(length.getIntValue());
        f.pixels = static_cast<double>(w.getIntValue()) * static_cast<double>(h.getIntValue());
        // The axis with the higher resolution decides. 2550 x 3300 pixels on a page of 8.5 x 11
        // inches gives 300 on both.
        f.dpi = std::max(static_cast<double>(w.getIntValue()) / page_w_in, static_cast<double>(h.getIntValue()) / page_h_in);
        QPDFObjectHandle filter = dict.getKey("/Filter");
        // A filter array of one entry means the same as the bare name. A longer chain stays an
        // array and so does not count as JPEG.
        if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
        f.jpeg = filter.isNameAndEquals("/DCTDecode");
        QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
        // An image mask is one bit a sample by definition and may leave out /BitsPerComponent, so
        // the mask flag is asked first.
        f.mono = dict.getKey("/ImageMask").isBool() ? dict.getKey("/ImageMask").getBoolValue()
                                                   : bits.isInteger() && bits.getIntValue() == 1;
        out.push_back(f);
    }
}

}  // namespace

PdfPictureShare measure_pdf_pictures(const LoadedPdf& pdf, std::uint64_t file_bytes) {
    PdfPictureShare share;
    share.file_bytes = file_bytes;
    // qpdf reports damage by throwing. A half-gathered list would make the predictions wrong, so
    // it is emptied and marked unmeasured, and the caller falls back to trying every step.
    try {
        // Shared by all pages, so that a picture used on several of them is counted once in the
        // document.
        std::set<QPDFObjGen> seen;
        for (const QPDFObjGen& id : pdf.pages) {
            QPDFObjectHandle page = page_dict_inherited(*pdf.doc, id);
            // Page sizes are in points, 72 to the inch. The floor of one point keeps an empty page
            // box from causing a division by zero.
            const auto [w, h] = page_size(page);
            gather_pictures(page.getKey("/Resources"), std::max(w, 1.0f) / 72.0, std::max(h, 1.0f) / 72.0, 0, seen,
                            share.pictures);
        }
    } catch (const std::exception&) {
        share.pictures.clear();
        share.measured = false;
    }
    return share;
}

PdfPictureShare measure_pdf_pictures(const fs::path& input) {
    std::error_code ec;
    std::uint64_t file_bytes = fs::file_size(input, ec);
    if (ec) file_bytes = 0;
    auto pdf = load_pdf_pages(input);
    if (!pdf) return PdfPictureShare{file_bytes, {}, false};
    return measure_pdf_pictures(*pdf, file_bytes);
}

// Take a 1,200,000 byte file with one 300 dpi picture that is not JPEG, of 1,000,000 bytes and
// 3,000,000 pixels. At /ebook and 150 dpi a quarter of the pixels stay, and the picture is put at
// the smaller of 250,000 and 82,500 bytes. With the other 200,000 bytes that predicts 282,500.
double predicted_pdf_size(const PdfPictureShare& share, const PdfStep& step) {
    // Bytes a pixel of a picture re-encoded at the preset's quality: those
    // of a noisy photo, the most a picture takes.
    const double per_pixel = step.preset == "/printer" ? 0.31 : 0.11;
    double stored = 0, made = 0;
    for (const PdfPictureFacts& f : share.pictures) {
        stored += static_cast<double>(f.bytes);
        // At a step of 150 dpi the limit is 225, so a 200 dpi picture keeps all its pixels. Both
        // sides are squared in the next line because the resolution falls along width and height
        // alike.
        const bool down = step.dpi > 0 && f.dpi > 1.5 * step.dpi;
        const double kept = down ? (step.dpi / f.dpi) * (step.dpi / f.dpi) : 1.0;
        // One-bit pictures and JPEGs that are not downsampled are scaled from their stored bytes
        // alone. For the others the per-pixel estimate is capped by those bytes, so no picture is
        // predicted to grow.
        if (f.mono || (f.jpeg && !down)) made += static_cast<double>(f.bytes) * kept;
        else made += std::min(static_cast<double>(f.bytes) * kept, f.pixels * kept * per_pixel);
    }
    // The pictures can add up to more than the file, for instance when its size could not be read
    // and stands at 0. The floor keeps the rest from going negative.
    const double rest = std::max(0.0, static_cast<double>(share.file_bytes) - stored);
    return rest + made;
}

// Returns indexes into steps, rising and without repeats, so the caller moves only towards harsher
// settings.
std::vector<std::size_t> pdf_step_order(const std::vector<PdfStep>& steps, const PdfPictureShare& share,
                                        std::uint64_t target) {
    if (!share.measured) {
        std::vector<std::size_t> every(steps.size());
        for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
        return every;
    }
    // Without this an empty list would still yield index 0, a step that does not exist.
    if (steps.empty()) return {};
    std::vector<double> predicted;
    for (const PdfStep& step : steps) predicted.push_back(predicted_pdf_size(share, step));
    std::size_t first = 0;
    while (first < steps.size() && predicted[first] > static_cast<double>(target)) ++first;
    // No step is expected to fit, so the one predicted smallest goes first. Of equal predictions
    // min_element takes the earliest, which is the milder.
    if (first == steps.size())
        first = static_cast<std::size_t>(std::min_element(predicted.begin(), predicted.end()) - predicted.begin());
    // With a target of 1,000,000 and predictions of 3,000,000, 900,000, 880,000, 500,000 and
    // 400,000, the order is 1, 3, 4. Step 2 is passed over because 880,000 is not below 97 % of
    // 900,000, which is 873,000.
    std::vector<std::size_t> order{first};
    // A later step is worth a run only where it is expected to shrink what
    // the one before it left.
    for (std::size_t i = first + 1; i < steps.size(); ++i)
        if (predicted[i] < 0.97 * predicted[order.back()]) order.push_back(i);
    return order;
}

// The way in for all kinds. The facts matter only to video and audio; pictures and PDFs are read
// afresh by their own functions.
EngineResult<fs::path> compress_media(const ToolInventory& inventory, const fs::path& input, const fs::path& out_folder,
                                      std::uint64_t input_size, const std::optional<MediaFacts>& facts,
                                      const CompressOptions& options, const CancelFlag& cancel,
                                      const ProgressFn& progress) {
    const InputKind kind = input_kind_of(input);
    const auto target = target_bytes(options, input_size);
    const std::optional<double> duration = facts ? facts->duration : std::nullopt;
    switch (kind) {
        case InputKind::Image:
            return compress_picture(inventory, input, out_folder, input_size, options, cancel, progress);
        case InputKind::Video: {
            // Video comes out as MP4 whatever the input's container was, matching the H.264 or
            // MPEG-4 and AAC streams the arguments ask for.
            const ToolJob job = compress_tool_job(input, video_compress_args(inventory, facts, options, target), "mp4",
                                                  ToolKind::FFmpeg, duration, std::string(COMPRESSED_SUFFIX));
            return run_tool_job(job, out_folder, inventory, cancel, progress);
        }
        case InputKind::Audio: {
            AudioCompressPlan plan = audio_compress_plan(input, facts, options, target);
            // Only plan.args is moved from, so plan.ext can still be read in the same call.
            const ToolJob job = compress_tool_job(input, std::move(plan.args), plan.ext, ToolKind::FFmpeg, duration,
                                                  std::string(COMPRESSED_SUFFIX));
            return run_tool_job(job, out_folder, inventory, cancel, progress);
        }
        case InputKind::Pdf: return compress_pdf(inventory, input, out_folder, input_size, options, cancel, progress);
        default: break;
    }
    return std::unexpected(product_error(fmt::format("{} files cannot be compressed", input_kind_name(kind))));
}

}  // namespace zk
