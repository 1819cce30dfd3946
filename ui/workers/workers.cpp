#include "ui/workers/workers.hpp"

#include <atomic>
#include <limits>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "codec/resample.hpp"
#include "core/error/engine_error.hpp"
#include "ops/av/av_run.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/pdf_edits/pdf_edits.hpp"
#include "ops/picture_input/picture_input.hpp"

namespace zk {

std::optional<std::string> not_a_regular_file_text(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return std::nullopt;
    return EngineError::not_a_regular_file(path).message();
}

std::string pdf_read_failure_text(const EngineError& error, const std::filesystem::path& path) {
    if (error.kind != EngineErrorKind::ToolFailed) return error.message();
    std::string_view text = error.text;
    if (const std::string named = path.string() + ": "; text.starts_with(named)) text.remove_prefix(named.size());
    return std::string(text);
}

namespace {
std::atomic<std::size_t> g_workers_running{0};
}  // namespace

std::size_t workers_running() { return g_workers_running.load(); }

void count_worker(int change) {
    if (change > 0) g_workers_running.fetch_add(std::size_t(change));
    else g_workers_running.fetch_sub(std::size_t(-change));
}

Picture fit_picture(Picture picture, std::uint32_t side) {
    picture = to_rgba8(std::move(picture));
    if (picture.width <= side && picture.height <= side) return picture;
    std::uint32_t w = 0, h = 0;
    fit_within(picture.width, picture.height, side, side, w, h);
    return resize_picture(picture, w, h, ResizeFilter::Triangle);
}

PicturePreview make_picture_preview(Picture full) {
    PicturePreview out;
    out.full_width = full.width;
    out.full_height = full.height;
    out.preview = fit_picture(std::move(full), PREVIEW_SIDE);
    return out;
}

namespace {
EditResult<LoadedPicture> read_any_picture(const std::filesystem::path& path, const ToolInventory& tools) {
    const CancelFlag never{false};
    return load_picture_file(path, tools, never);
}
}  // namespace

PictureAnswer read_picture_preview(const std::filesystem::path& path, const ToolInventory& tools) {
    // A big photo is decoded straight at about the preview's size where its
    // format allows: its full pixels are never held.
    if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
    if (!check_input_file(path)) return std::unexpected(check_input_file(path).error().display());
    if (auto reduced = load_reduced_picture(path, PREVIEW_SIDE)) {
        PicturePreview out;
        out.full_width = reduced->full.width;
        out.full_height = reduced->full.height;
        out.preview = fit_picture(std::move(reduced->loaded.picture), PREVIEW_SIDE);
        out.damage = std::move(reduced->loaded.damage);
        return out;
    }
    auto picture = read_any_picture(path, tools);
    if (!picture) return std::unexpected(picture.error().display());
    PicturePreview out = make_picture_preview(std::move(picture->picture));
    out.damage = std::move(picture->damage);
    return out;
}

Receiver<PictureAnswer> picture_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<PictureAnswer>(
        [path = std::move(path), tools = std::move(tools)] { return read_picture_preview(path, tools); });
}

CollageAnswer read_collage_pictures(const std::vector<std::filesystem::path>& paths, const ToolInventory& tools) {
    std::vector<Picture> pictures;
    for (const auto& path : paths) {
        if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
        // As for a preview: a big photo is decoded at about the slot's size.
        if (auto reduced = load_reduced_picture(path, COLLAGE_SIDE)) {
            pictures.push_back(fit_picture(std::move(reduced->loaded.picture), COLLAGE_SIDE));
            continue;
        }
        auto picture = read_any_picture(path, tools);
        if (!picture) return std::unexpected(fmt::format("{}: {}", path.string(), picture.error().display()));
        pictures.push_back(fit_picture(std::move(picture->picture), COLLAGE_SIDE));
    }
    return pictures;
}

Receiver<CollageAnswer> collage_pictures_worker(std::vector<std::filesystem::path> paths, ToolInventory tools) {
    return start_worker<CollageAnswer>(
        [paths = std::move(paths), tools = std::move(tools)] { return read_collage_pictures(paths, tools); });
}

Receiver<PageSizesAnswer> page_sizes_worker(std::filesystem::path path) {
    return start_worker<PageSizesAnswer>([path = std::move(path)]() -> PageSizesAnswer {
        if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
        auto sizes = read_page_sizes(path);
        if (!sizes) return std::unexpected(pdf_read_failure_text(sizes.error(), path));
        return std::move(*sizes);
    });
}

std::vector<PageCount> read_page_counts(const std::vector<std::filesystem::path>& paths) {
    std::vector<PageCount> counts;
    for (const auto& path : paths) {
        if (auto refused = not_a_regular_file_text(path)) {
            counts.emplace_back(std::unexpected(std::move(*refused)));
            continue;
        }
        auto sizes = read_page_sizes(path);
        if (sizes) counts.emplace_back(sizes->size());
        else counts.emplace_back(std::unexpected(pdf_read_failure_text(sizes.error(), path)));
    }
    return counts;
}

Receiver<std::vector<PageCount>> page_counts_worker(std::vector<std::filesystem::path> paths) {
    return start_worker<std::vector<PageCount>>([paths = std::move(paths)] { return read_page_counts(paths); });
}

PagePicturesAnswer render_all_pages(const std::filesystem::path& path, const ToolInventory& tools, std::uint32_t dpi) {
    static const CancelFlag never{false};
    if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
    auto sizes = read_page_sizes(path);
    if (!sizes) return std::unexpected(pdf_read_failure_text(sizes.error(), path));
    std::vector<Picture> pictures;
    for (std::size_t page = 0; page < sizes->size(); ++page) {
        auto picture = pdf_page_picture(path, page, dpi, tools, never);
        if (!picture) return std::unexpected(picture.error().message());
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

Receiver<PagePicturesAnswer> page_previews_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<PagePicturesAnswer>([path = std::move(path), tools = std::move(tools)] {
        return render_all_pages(path, tools, CARD_DPI);
    });
}

Receiver<PagePictureAnswer> page_render_worker(std::filesystem::path path, std::size_t page, ToolInventory tools) {
    return start_worker<PagePictureAnswer>([path = std::move(path), page, tools = std::move(tools)]() -> PagePictureAnswer {
        static const CancelFlag never{false};
        auto picture = pdf_page_picture(path, page, PAGE_DPI, tools, never);
        if (!picture) return std::unexpected(picture.error().message());
        return std::move(*picture);
    });
}

MediaAnswer read_media_facts(const std::filesystem::path& path, const ToolInventory& tools) {
    if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
    auto facts = media_stream_info(tools, path);
    if (!facts) return std::unexpected(facts.error().message());
    return std::move(*facts);
}

Receiver<MediaAnswer> media_probe_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<MediaAnswer>(
        [path = std::move(path), tools = std::move(tools)] { return read_media_facts(path, tools); });
}

Receiver<WaveformNews> waveform_worker(std::filesystem::path path, ToolInventory tools) {
    return start_sending_worker<WaveformNews>(
        [path = std::move(path), tools = std::move(tools)](Sender<WaveformNews>& sender) {
            auto whole = [&]() -> WaveformAnswer {
                if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
                auto peaks = waveform_peaks(tools, path, [&](WaveformPart part) { sender.send(std::move(part)); });
                if (!peaks) return std::unexpected(peaks.error().message());
                return std::move(*peaks);
            }();
            sender.send(std::move(whole));
        });
}

JoinItemAnswer read_join_item(const std::filesystem::path& path, const ToolInventory& tools) {
    JoinItemAnswer out{read_media_facts(path, tools), std::nullopt};
    if (!out.facts) return out;
    if (auto frame = grab_video_frame(tools, path, 0.0, JOIN_THUMBNAIL_SIDE)) out.thumbnail = std::move(*frame);
    return out;
}

Receiver<JoinItemAnswer> join_item_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<JoinItemAnswer>(
        [path = std::move(path), tools = std::move(tools)] { return read_join_item(path, tools); });
}

std::optional<Picture> read_frame_thumbnail(const std::filesystem::path& path, double seconds,
                                            const ToolInventory& tools) {
    auto frame = grab_video_frame(tools, path, seconds, FRAME_THUMBNAIL_SIDE);
    if (!frame) return std::nullopt;
    return std::move(*frame);
}

Receiver<std::optional<Picture>> frame_thumbnail_worker(std::filesystem::path path, double seconds,
                                                        ToolInventory tools) {
    return start_worker<std::optional<Picture>>([path = std::move(path), seconds, tools = std::move(tools)] {
        return read_frame_thumbnail(path, seconds, tools);
    });
}

std::vector<std::optional<MediaFacts>> read_compress_probes(const std::vector<std::filesystem::path>& paths,
                                                            const ToolInventory& tools) {
    std::vector<std::optional<MediaFacts>> out;
    for (const auto& path : paths) {
        const InputKind kind = input_kind_of(path);
        std::optional<MediaFacts> facts;
        if (kind == InputKind::Video || kind == InputKind::Audio)
            if (auto probed = media_stream_info(tools, path)) facts = std::move(*probed);
        out.push_back(std::move(facts));
    }
    return out;
}

Receiver<std::vector<std::optional<MediaFacts>>> compress_probe_worker(std::vector<std::filesystem::path> paths,
                                                                      ToolInventory tools) {
    return start_worker<std::vector<std::optional<MediaFacts>>>(
        [paths = std::move(paths), tools = std::move(tools)] { return read_compress_probes(paths, tools); });
}

Receiver<LoudnessAnswer> loudness_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<LoudnessAnswer>([path = std::move(path), tools = std::move(tools)]() -> LoudnessAnswer {
        if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
        const CancelFlag never{false};
        auto loudness = measure_loudness(tools, path, never);
        // Silence is a measurement (nothing to normalise), not a failure.
        if (!loudness && is_silence_error(loudness.error()))
            return Loudness{-std::numeric_limits<double>::infinity(), 0.0, -std::numeric_limits<double>::infinity(),
                            0.0};
        if (!loudness) return std::unexpected(loudness.error().message());
        return *loudness;
    });
}

Receiver<MetadataAnswer> metadata_worker(std::filesystem::path path, ToolInventory tools) {
    return start_worker<MetadataAnswer>([path = std::move(path), tools = std::move(tools)]() -> MetadataAnswer {
        if (auto refused = not_a_regular_file_text(path)) return std::unexpected(std::move(*refused));
        auto listing = read_metadata(tools, path);
        if (!listing) return std::unexpected(listing.error().message());
        return std::move(*listing);
    });
}

Receiver<std::vector<FaceBytes>> annotation_fonts_worker() {
    return start_worker<std::vector<FaceBytes>>([] { return text_mark_fonts(); });
}

Receiver<Picture> photo_adjust_worker(std::shared_ptr<const Picture> source, Adjustments adjustments, Picture spare) {
    // Shared, as the work must be copyable; it runs once.
    return start_worker<Picture>([source = std::move(source), adjustments,
                                  spare = std::make_shared<Picture>(std::move(spare))] {
        return adjust_image(*source, adjustments, std::move(*spare));
    });
}

PictureSlot PictureSlot::waiting_for(Receiver<PictureAnswer> receiver) {
    PictureSlot slot;
    slot.receiver.emplace(std::move(receiver));
    return slot;
}

const PicturePreview* poll_picture(PictureSlot& slot, const RepaintAfter& repaint) {
    if (slot.receiver) {
        std::optional<PictureAnswer> answer;
        switch (slot.receiver->try_receive(answer)) {
        case Receive::Value:
            if (*answer) slot.state = std::move(**answer);
            else slot.state = PictureSlot::Failed{std::move(answer->error())};
            slot.receiver.reset();
            break;
        case Receive::Empty:
            if (repaint) repaint(50);
            break;
        case Receive::Closed: slot.receiver.reset(); break;
        }
    }
    return slot.loaded();
}

std::optional<std::string> picture_message(const PictureSlot& slot, Language language) {
    if (slot.loaded()) return std::nullopt;
    if (const auto* failed = std::get_if<PictureSlot::Failed>(&slot.state))
        return fmt::format("{}\n{}", ui_text(language, 27), failed->message);
    return std::string(ui_text(language, 26));
}

std::string picture_notice(const PictureSlot& slot) {
    const PicturePreview* loaded = slot.loaded();
    return loaded ? loaded->damage : std::string();
}

std::optional<Picture> poll_preview(PreviewRun& run, const RepaintAfter& repaint) {
    if (!run.receiver) return std::nullopt;
    std::optional<Picture> picture;
    switch (run.receiver->try_receive(picture)) {
    case Receive::Value: return picture;
    case Receive::Empty:
        if (repaint) repaint(50);
        return std::nullopt;
    case Receive::Closed: run.receiver.reset(); return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zk
