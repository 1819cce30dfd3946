#pragma once
// Start-up workers: each slow read of an editor (decoding its picture,
// asking FFmpeg about a clip, reading PDF pages) runs once on a detached
// thread of its own and sends its one answer over its own channel; the
// frame loop only polls. Failures arrive as their display text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/media/frame_grab.hpp"
#include "core/media/media_facts.hpp"
#include "core/metadata/metadata.hpp"
#include "imaging/adjust/adjust.hpp"
#include "ops/av/av_job.hpp"
#include "platform/fonts/fonts.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "ui/workers/channel.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

// A folder, a device or a pipe named as an editor's input: the text that
// says so (as a conversion of the wheel does); none for anything else.
std::optional<std::string> not_a_regular_file_text(const std::filesystem::path& path);

// Why a PDF's pages could not be read, as shown beside its name: the cause
// alone, without the tool's name and the path.
std::string pdf_read_failure_text(const EngineError& error, const std::filesystem::path& path);

// How many workers have been started and not yet answered: the window
// leaves its own background work until the editor's first reads are done.
std::size_t workers_running();
void count_worker(int change);

// Runs `work` on a detached thread with the sending end of the channel, for
// a worker that sends several messages; a window that is gone by then drops
// them.
template <class T>
Receiver<T> start_sending_worker(std::function<void(Sender<T>&)> work) {
    auto [sender, receiver] = make_channel<T>();
    count_worker(+1);
    std::thread([work = std::move(work), sender = std::move(sender)]() mutable {
        work(sender);
        count_worker(-1);
    }).detach();
    return std::move(receiver);
}

// Runs `work` on a detached thread and sends its answer.
template <class T>
Receiver<T> start_worker(std::function<T()> work) {
    return start_sending_worker<T>([work = std::move(work)](Sender<T>& sender) { sender.send(work()); });
}

// The longest side of the picture editors' preview.
inline constexpr std::uint32_t PREVIEW_SIDE = 1600;
inline constexpr std::uint32_t COLLAGE_SIDE = 600;

// A picture as the editors show it: a copy that fits the preview box (never
// enlarged) and the size of the full picture, whose pixels are not kept:
// the saving job reads the file again.
struct PicturePreview {
    Picture preview;  // 8-bit RGBA
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::string damage;  // what a damaged file lost; empty when it is whole
};
using PictureAnswer = std::expected<PicturePreview, std::string>;

// The picture scaled down to fit side x side (kept as it is when it fits),
// 8-bit RGBA.
Picture fit_picture(Picture picture, std::uint32_t side);
PicturePreview make_picture_preview(Picture full);

// The file through the picture codecs, else FFmpeg's first frame; the
// codecs' error text when neither reads it.
PictureAnswer read_picture_preview(const std::filesystem::path& path, const ToolInventory& tools);
Receiver<PictureAnswer> picture_worker(std::filesystem::path path, ToolInventory tools);

// Every file in order fitted in 600 x 600, or at the first file that
// neither reader opens "PATH: ERROR" and nothing else.
using CollageAnswer = std::expected<std::vector<Picture>, std::string>;
CollageAnswer read_collage_pictures(const std::vector<std::filesystem::path>& paths, const ToolInventory& tools);
Receiver<CollageAnswer> collage_pictures_worker(std::vector<std::filesystem::path> paths, ToolInventory tools);

using PageSizesAnswer = std::expected<std::vector<PageSize>, std::string>;
Receiver<PageSizesAnswer> page_sizes_worker(std::filesystem::path path);

// Per file: its number of pages or its error text.
using PageCount = std::expected<std::size_t, std::string>;
std::vector<PageCount> read_page_counts(const std::vector<std::filesystem::path>& paths);
Receiver<std::vector<PageCount>> page_counts_worker(std::vector<std::filesystem::path> paths);

// Page pictures through Ghostscript: every page at `dpi` (the organize
// editor's cards), or one page (the redact editor's page on show).
inline constexpr std::uint32_t CARD_DPI = 30;
inline constexpr std::uint32_t PAGE_DPI = 110;
using PagePicturesAnswer = std::expected<std::vector<Picture>, std::string>;
PagePicturesAnswer render_all_pages(const std::filesystem::path& path, const ToolInventory& tools, std::uint32_t dpi);
Receiver<PagePicturesAnswer> page_previews_worker(std::filesystem::path path, ToolInventory tools);
using PagePictureAnswer = std::expected<Picture, std::string>;
Receiver<PagePictureAnswer> page_render_worker(std::filesystem::path path, std::size_t page, ToolInventory tools);

using MediaAnswer = std::expected<MediaFacts, std::string>;
MediaAnswer read_media_facts(const std::filesystem::path& path, const ToolInventory& tools);
Receiver<MediaAnswer> media_probe_worker(std::filesystem::path path, ToolInventory tools);

// Per file: the facts of a video or sound file, nothing for the rest or
// when the probe fails.
std::vector<std::optional<MediaFacts>> read_compress_probes(const std::vector<std::filesystem::path>& paths,
                                                            const ToolInventory& tools);
Receiver<std::vector<std::optional<MediaFacts>>> compress_probe_worker(std::vector<std::filesystem::path> paths,
                                                                      ToolInventory tools);

using WaveformAnswer = std::expected<WaveformPeaks, std::string>;
// What the waveform worker sends: the parts of a long sound as they are
// read, then last the whole waveform or the failure's text.
using WaveformNews = std::variant<WaveformPart, WaveformAnswer>;
Receiver<WaveformNews> waveform_worker(std::filesystem::path path, ToolInventory tools);

// The side limits of the thumbnails FFmpeg is asked for, so that only small
// pictures cross the pipe.
inline constexpr std::uint32_t JOIN_THUMBNAIL_SIDE = 120;
inline constexpr std::uint32_t FRAME_THUMBNAIL_SIDE = 160;

// A join row: the clip's facts or their error text, and its first frame
// when the probe succeeded and the grab did too.
struct JoinItemAnswer {
    MediaAnswer facts;
    std::optional<Picture> thumbnail;
};
JoinItemAnswer read_join_item(const std::filesystem::path& path, const ToolInventory& tools);
Receiver<JoinItemAnswer> join_item_worker(std::filesystem::path path, ToolInventory tools);

// The frame at `seconds`, or nothing when the grab failed (the editor keeps
// its placeholder).
std::optional<Picture> read_frame_thumbnail(const std::filesystem::path& path, double seconds,
                                            const ToolInventory& tools);
Receiver<std::optional<Picture>> frame_thumbnail_worker(std::filesystem::path path, double seconds,
                                                        ToolInventory tools);

using LoudnessAnswer = std::expected<Loudness, std::string>;
Receiver<LoudnessAnswer> loudness_worker(std::filesystem::path path, ToolInventory tools);

using MetadataAnswer = std::expected<FileMetadata, std::string>;
Receiver<MetadataAnswer> metadata_worker(std::filesystem::path path, ToolInventory tools);

// The faces text marks may be drawn with, in order of preference; an empty
// list when none loads.
Receiver<std::vector<FaceBytes>> annotation_fonts_worker();

// The adjusted copy of the shared source picture, written into `spare` when
// it is a picture of the source's size.
Receiver<Picture> photo_adjust_worker(std::shared_ptr<const Picture> source, Adjustments adjustments, Picture spare);

// Asks the window for another frame after this many milliseconds.
using RepaintAfter = std::function<void(std::uint32_t ms)>;

// A one-picture editor's picture: pending, failed for good, or loaded.
struct PictureSlot {
    struct Pending {};
    struct Failed {
        std::string message;
    };
    std::optional<Receiver<PictureAnswer>> receiver;
    std::variant<Pending, Failed, PicturePreview> state = Pending{};

    static PictureSlot waiting_for(Receiver<PictureAnswer> receiver);
    const PicturePreview* loaded() const { return std::get_if<PicturePreview>(&state); }
};

// Takes the worker's answer without waiting (a repaint after 50 ms while
// none came); the loaded picture, or none.
const PicturePreview* poll_picture(PictureSlot& slot, const RepaintAfter& repaint);
// What stands in for the picture: "Loading…", or "Can't open this file",
// a line feed and the message; none once loaded.
std::optional<std::string> picture_message(const PictureSlot& slot, Language language);
// What the loaded picture's file lost, for the editor's notice.
std::string picture_notice(const PictureSlot& slot);

// A preview worker's pending picture (the background and photo editors).
struct PreviewRun {
    std::optional<Receiver<Picture>> receiver;
};
// The worker's picture once it came; none while it computes or when its
// channel closed without one (the receiver is then dropped).
std::optional<Picture> poll_preview(PreviewRun& run, const RepaintAfter& repaint);

}  // namespace zk
