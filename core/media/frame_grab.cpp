#include "core/media/frame_grab.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/media/file_memo.hpp"
#include "core/media/media_facts.hpp"
#include "core/runner/runner.hpp"

namespace zk {

namespace {

constexpr std::string_view FFMPEG = "FFmpeg";
// FFmpeg's pipe is made as large as this and read up to this much at a
// time, so that a reader that fell behind catches up in one call.
constexpr std::size_t SAMPLE_PIECE = 1u << 20;
constexpr std::size_t ERROR_KEEP = 16u << 10;
// A piece being read hands on its pairs 30 s of sound at a time.
constexpr std::size_t PART_BINS = 3000;

std::vector<std::string> with_input(std::vector<std::string> head, const std::filesystem::path& input) {
    for (auto& a : ffmpeg_input_args(input)) head.push_back(std::move(a));
    return head;
}

void append(std::vector<std::string>& args, std::initializer_list<std::string_view> more) {
    for (auto a : more) args.emplace_back(a);
}

EngineError failed_run(const CapturedRun& run) {
    if (run.end == CaptureEnd::TimedOut) return EngineError::tool_failed(std::string(FFMPEG), "timed out");
    return ffmpeg_error_from_output(run.err);
}

}  // namespace

std::optional<std::uint32_t> bmp_stream_length(std::span<const std::uint8_t> head) {
    if (head.size() < 6) return std::nullopt;
    return std::uint32_t{head[2]} | std::uint32_t{head[3]} << 8 | std::uint32_t{head[4]} << 16 |
           std::uint32_t{head[5]} << 24;
}

EngineResult<Picture> decode_frame_image(std::span<const std::uint8_t> bytes) {
    // The header's size is checked first so that a damaged header cannot
    // make the decoder ask for more than the limit.
    auto size = picture_size_of(bytes, "bmp");
    if (!size) return std::unexpected(EngineError::tool_failed(std::string(FFMPEG), size.error().message()));
    if (std::uint64_t{size->width} * size->height * 4 > FRAME_BYTES_LIMIT)
        return std::unexpected(EngineError::tool_failed(
            std::string(FFMPEG), fmt::format("the picture of {}x{} pixels is too large", size->width, size->height)));
    auto decoded = decode_bmp_bytes(bytes);
    if (!decoded) return std::unexpected(EngineError::tool_failed(std::string(FFMPEG), decoded.error().message()));
    return to_rgba8(std::move(*decoded));
}

std::vector<Picture> split_bmp_stream(std::span<const std::uint8_t> bytes) {
    std::vector<Picture> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto length = bmp_stream_length(bytes.subspan(at));
        if (!length || *length < 6 || *length > FRAME_BYTES_LIMIT || *length > bytes.size() - at) break;
        auto picture = decode_frame_image(bytes.subspan(at, *length));
        if (!picture) break;
        out.push_back(std::move(*picture));
        at += *length;
    }
    return out;
}

std::string fit_scale_filter(std::uint32_t side) {
    return fmt::format("scale='min({0},iw)':'min({0},ih)':force_original_aspect_ratio=decrease:flags=bilinear", side);
}

std::string seek_seconds_text(double seconds) {
    return fmt::format("{:.3f}", seconds > 0.0 ? seconds : 0.0);
}

std::vector<std::string> grab_video_frame_args(const std::filesystem::path& input, double seconds,
                                               std::uint32_t side) {
    auto args = with_input({"-v", "error", "-ss", seek_seconds_text(seconds)}, input);
    append(args, {"-an", "-sn", "-frames:v", "1", "-vf"});
    args.push_back(fit_scale_filter(side));
    append(args, {"-f", "image2pipe", "-c:v", "bmp", "-"});
    return args;
}

EngineResult<Picture> grab_video_frame(const ToolInventory& tools, const std::filesystem::path& input,
                                       double seconds, std::uint32_t side) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found(std::string(FFMPEG)));
    CancelFlag never{false};
    ToolCapture limits;
    limits.err_tail = ERROR_KEEP;
    limits.out_limit = FRAME_BYTES_LIMIT;
    limits.stop_at_out_limit = true;
    auto run = capture_tool(*tools.ffmpeg, grab_video_frame_args(input, seconds, side), never, limits);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->out.empty() || run->end != CaptureEnd::Exited) return std::unexpected(failed_run(*run));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(run->out.data());
    return decode_frame_image({bytes, run->out.size()});
}

std::vector<std::string> grab_video_thumbnails_args(const std::filesystem::path& input, std::uint32_t count,
                                                    double duration, std::uint32_t height, bool key_frames_only) {
    std::vector<std::string> head{"-v", "error"};
    if (key_frames_only) append(head, {"-skip_frame", "nokey"});
    auto args = with_input(std::move(head), input);
    append(args, {"-an", "-sn", "-vf"});
    const double rate = std::max(count, 1u) / std::max(duration, 0.04);
    args.push_back(fmt::format("fps={:.6f},scale=-2:{}:flags=bilinear", rate, height));
    args.emplace_back("-frames:v");
    args.push_back(fmt::format("{}", count));
    append(args, {"-f", "image2pipe", "-c:v", "bmp", "-"});
    return args;
}

EngineResult<std::vector<Picture>> grab_video_thumbnails(const ToolInventory& tools,
                                                         const std::filesystem::path& input, std::uint32_t count,
                                                         double duration, std::uint32_t height,
                                                         bool key_frames_only) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found(std::string(FFMPEG)));
    CancelFlag never{false};
    ToolCapture limits;
    limits.err_tail = ERROR_KEEP;
    limits.out_limit = FRAME_BYTES_LIMIT;
    limits.stop_at_out_limit = true;
    auto run = capture_tool(*tools.ffmpeg,
                            grab_video_thumbnails_args(input, count, duration, height, key_frames_only), never,
                            limits);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(run->out.data());
    auto pictures = split_bmp_stream({bytes, run->out.size()});
    if (pictures.empty() && !(run->end == CaptureEnd::Exited && run->status.success()))
        return std::unexpected(failed_run(*run));
    return pictures;
}

std::vector<std::string> waveform_peaks_args(const std::filesystem::path& input) {
    auto args = with_input({"-v", "error"}, input);
    // Without flushing after every packet FFmpeg writes whole 32 KiB
    // buffers: a 10-minute sound crosses the pipe in about a thousand
    // writes instead of tens of thousands.
    append(args, {"-vn", "-ac", "2", "-ar", "8000", "-flush_packets", "0", "-f", "f32le", "-"});
    return args;
}

WaveformReader::WaveformReader() : buffer_(new float[SAMPLE_PIECE / sizeof(float)]) {}

std::span<std::uint8_t> WaveformReader::space() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer_.get());
    return {bytes + carried_, SAMPLE_PIECE - carried_};
}

void WaveformReader::commit(std::size_t bytes) {
    // The samples are little-endian, as the machine is, and were read in
    // place: no copy is made of them.
    const std::size_t total = carried_ + std::min(bytes, SAMPLE_PIECE - carried_);
    const std::size_t whole = total / sizeof(float);
    add_peak_samples(bins_, {buffer_.get(), whole});
    carried_ = total - whole * sizeof(float);
    auto* at = reinterpret_cast<std::uint8_t*>(buffer_.get());
    if (carried_ > 0) std::memmove(at, at + whole * sizeof(float), carried_);
}

void WaveformReader::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto room = space();
        const std::size_t n = std::min(room.size(), bytes.size());
        std::memcpy(room.data(), bytes.data(), n);
        commit(n);
        bytes = bytes.subspan(n);
    }
}

bool WaveformReader::any() const {
    return !bins_.bins[0].empty() || bins_.frames_in_bin > 0 || bins_.next_channel > 0;
}

WaveformPeaks WaveformReader::finish() {
    if (bins_.frames_in_bin > 0 || bins_.next_channel > 0) flush_peak_bins(bins_);
    return WaveformPeaks{std::move(bins_.bins)};
}

namespace {

// Each new stretch of PART_BINS pairs, from the piece's own bin 0.
using PieceProgress = std::function<void(std::size_t first, std::vector<std::vector<std::pair<float, float>>>)>;

void report_progress(const WaveformReader& reader, std::size_t& sent, const PieceProgress& progress, bool last) {
    if (!progress) return;
    const auto& bins = reader.bins();
    const std::size_t made = bins.empty() ? 0 : bins.front().size();
    if (made < sent + (last ? 1 : PART_BINS)) return;
    std::vector<std::vector<std::pair<float, float>>> part;
    for (const auto& c : bins) part.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(std::min(sent, c.size())), c.end());
    progress(sent, std::move(part));
    sent = made;
}

EngineResult<WaveformPeaks> read_waveform(const std::filesystem::path& ffmpeg, std::vector<std::string> args,
                                          const PieceProgress& progress = {}) {
    auto child = start_process(make_tool_command(ffmpeg, std::move(args), false));
    if (!child) return std::unexpected(EngineError::from_io(child.error()));
    // Both pipes are read as they fill, so that FFmpeg never waits on a full
    // error pipe while the samples are taken.
    // A larger pipe lets FFmpeg run ahead instead of waiting on every 64 KiB.
    (void)::fcntl(child->stdout_pipe().get(), F_SETPIPE_SZ, static_cast<int>(SAMPLE_PIECE));
    WaveformReader reader;
    std::size_t sent = 0;
    std::string err;
    char err_piece[4096];
    pollfd fds[2] = {{child->stdout_pipe().get(), POLLIN, 0}, {child->stderr_pipe().get(), POLLIN, 0}};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto room = reader.space();
            const ssize_t n = i == 0 ? ::read(fds[i].fd, room.data(), room.size())
                                     : ::read(fds[i].fd, err_piece, sizeof err_piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open_pipes;
                continue;
            }
            if (i == 0) {
                reader.commit(static_cast<std::size_t>(n));
                report_progress(reader, sent, progress, false);
            } else {
                err.append(err_piece, static_cast<std::size_t>(n));
                if (err.size() > 2 * ERROR_KEEP) err.erase(0, err.size() - ERROR_KEEP);
            }
        }
    }
    auto status = child->wait();
    const bool clean = status && status->success();
    if (!clean && !reader.any()) return std::unexpected(ffmpeg_error_from_output(err));
    report_progress(reader, sent, progress, true);
    return reader.finish();
}

}  // namespace

std::vector<std::string> waveform_piece_args(const std::filesystem::path& input, double from,
                                             std::optional<double> length) {
    std::vector<std::string> head{"-v", "error", "-ss", fmt::format("{:.3f}", from)};
    if (length) {
        head.emplace_back("-t");
        head.push_back(fmt::format("{:.3f}", *length));
    }
    auto args = with_input(std::move(head), input);
    append(args, {"-vn", "-ac", "2", "-ar", "8000", "-flush_packets", "0", "-f", "f32le", "-"});
    return args;
}

namespace {

FileMemo<WaveformPeaks>& waveforms_read() {
    static FileMemo<WaveformPeaks> memo;
    return memo;
}

EngineResult<WaveformPeaks> read_whole_waveform(const ToolInventory& tools, const std::filesystem::path& input,
                                                const WaveformPartHook& on_part);

}  // namespace

std::optional<WaveformPeaks> waveform_read_before(const std::filesystem::path& input) {
    return waveforms_read().find(input);
}

// An editor's Apply that needs the peaks (visualizer, automatic trim,
// shorter pauses) takes the ones its window read.
EngineResult<WaveformPeaks> waveform_peaks(const ToolInventory& tools, const std::filesystem::path& input,
                                           const WaveformPartHook& on_part) {
    auto peaks = read_whole_waveform(tools, input, on_part);
    if (peaks) waveforms_read().keep(input, *peaks);
    return peaks;
}

namespace {

EngineResult<WaveformPeaks> read_whole_waveform(const ToolInventory& tools, const std::filesystem::path& input,
                                                const WaveformPartHook& on_part) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found(std::string(FFMPEG)));
    // A long sound is decoded in whole-second pieces side by side: decoding
    // is the whole cost, and one FFmpeg uses one core for it.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t pieces = cores < 2 ? 1 : std::clamp<std::size_t>(cores / 2, 2, 4);
    std::optional<double> claimed;
    if (pieces > 1)
        if (auto facts = media_stream_info(tools, input); facts && facts->duration) claimed = facts->duration;
    if (!claimed || *claimed < 60.0) return read_waveform(*tools.ffmpeg, waveform_peaks_args(input));

    const double piece = std::ceil(*claimed / static_cast<double>(pieces));
    // Pieces are joined in order, each full piece at exactly its length in
    // bins; a piece that ends early is where the sound ends.
    const std::size_t full = static_cast<std::size_t>(std::llround(piece * 100.0));
    const std::size_t total = static_cast<std::size_t>(std::llround(*claimed * 100.0));
    std::mutex part_lock;
    std::vector<std::optional<EngineResult<WaveformPeaks>>> got(pieces);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < pieces; ++i)
        workers.emplace_back([&, i] {
            // The last piece reads on to whatever end the sound has.
            const std::optional<double> length = i + 1 < pieces ? std::optional(piece) : std::nullopt;
            PieceProgress progress;
            if (on_part)
                progress = [&, i](std::size_t first, std::vector<std::vector<std::pair<float, float>>> bins) {
                    // A piece may decode a pair past its length: the next one's.
                    const std::size_t keep = i + 1 < pieces ? full - std::min(full, first) : SIZE_MAX;
                    for (auto& c : bins) c.resize(std::min(c.size(), keep));
                    std::lock_guard lock(part_lock);
                    on_part(WaveformPart{i * full + first, total, std::move(bins)});
                };
            got[i] = read_waveform(*tools.ffmpeg, waveform_piece_args(input, piece * static_cast<double>(i), length),
                                   progress);
        });
    for (auto& w : workers) w.join();

    WaveformPeaks joined;
    for (std::size_t i = 0; i < pieces; ++i) {
        auto& r = *got[i];
        if (!r) {
            if (i == 0) return std::unexpected(std::move(r.error()));
            break;
        }
        if (joined.channels.size() < r->channels.size()) joined.channels.resize(r->channels.size());
        std::size_t count = 0;
        for (const auto& c : r->channels) count = std::max(count, c.size());
        const bool last = i + 1 == pieces || count + 2 < full;
        const std::size_t keep = last ? count : full;
        for (std::size_t c = 0; c < r->channels.size(); ++c) {
            auto& bins = r->channels[c];
            bins.resize(keep, bins.empty() ? std::pair{0.0f, 0.0f} : bins.back());
            joined.channels[c].insert(joined.channels[c].end(), bins.begin(), bins.end());
        }
        if (last) break;
    }
    return joined;
}

}  // namespace

}  // namespace zk
