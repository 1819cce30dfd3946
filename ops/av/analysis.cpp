// The two passes over the sound before a job is built: its loudness and its
// peaks.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/media/encoding.hpp"
#include "core/media/frame_grab.hpp"
#include "core/media/file_memo.hpp"
#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_run.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// Decoding a whole sound takes a small share of its length; hours of sound
// still finish far inside this.
constexpr std::chrono::milliseconds ANALYSIS_LIMIT{60 * 60 * 1000};
constexpr std::size_t PIECE = 65536;

EngineResult<std::string> analysis_report(const ToolInventory& tools, std::vector<std::string> args,
                                          const CancelFlag& cancel) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    ToolCapture limits;
    limits.timeout = ANALYSIS_LIMIT;
    auto run = capture_tool(*tools.ffmpeg, std::move(args), cancel, limits);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->end == CaptureEnd::Cancelled) return std::unexpected(EngineError::cancelled());
    if (run->end == CaptureEnd::TimedOut)
        return std::unexpected(EngineError::tool_failed("FFmpeg", "the sound could not be read within 60 minutes"));
    std::string text = utf8_lossy(run->err);
    if (!run->status.success()) return std::unexpected(ffmpeg_error_from_output(text));
    return text;
}

}  // namespace

namespace {
constexpr std::string_view SILENCE_MESSAGE = "there is no sound in this file";
constexpr std::string_view TOO_LITTLE_MESSAGE =
    "too little sound to measure its loudness: the measurement needs at least 0.4 s of sound";
}  // namespace

bool is_silence_error(const EngineError& error) {
    const EngineError silence = product_error(std::string(SILENCE_MESSAGE));
    return error.kind == silence.kind && error.tool == silence.tool && error.text == silence.text;
}

std::optional<Loudness> loudness_from_report(std::string_view report) {
    const auto at = report.rfind("Summary:");
    std::string_view summary = at == std::string_view::npos ? report : report.substr(at);
    auto i = find_prefixed_value(summary, "I:");
    auto lra = find_prefixed_value(summary, "LRA:");
    auto peak = find_prefixed_value(summary, "Peak:");
    auto threshold = find_prefixed_value(summary, "Threshold:");
    if (!i || !lra || !peak || !threshold) return std::nullopt;
    return Loudness{*i, *lra, *peak, *threshold};
}

namespace {

EngineResult<std::string> meter_report(const ToolInventory& tools, const fs::path& input, const CancelFlag& cancel) {
    // framelog=verbose keeps the per-frame lines out of the report at the
    // default log level (FFmpeg 5.1 knows no "quiet").
    std::vector<std::string> args{"-hide_banner", "-nostats", "-nostdin"};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    for (const char* a : {"-vn", "-af", "ebur128=peak=true:framelog=verbose", "-f", "null", "-"}) args.emplace_back(a);
    return analysis_report(tools, std::move(args), cancel);
}

}  // namespace

EngineResult<double> written_true_peak(const ToolInventory& tools, const fs::path& path, const CancelFlag& cancel) {
    auto report = TRY(meter_report(tools, path, cancel));
    const auto at = report.rfind("Summary:");
    if (at == std::string::npos) return std::unexpected(ffmpeg_error_from_output(report));
    const std::string_view summary = std::string_view(report).substr(at);
    if (auto peak = find_prefixed_value(summary, "Peak:")) return *peak;
    // Silence reads "Peak: -inf dBFS".
    if (summary.find("Peak:") != std::string_view::npos) return -std::numeric_limits<double>::infinity();
    return std::unexpected(ffmpeg_error_from_output(report));
}

EngineResult<Loudness> measure_loudness(const ToolInventory& tools, const fs::path& input, const CancelFlag& cancel) {
    // The normalize window measured the file its Apply normalizes.
    static FileMemo<Loudness> measured;
    if (auto known = measured.find(input)) return *known;
    auto report = TRY(meter_report(tools, input, cancel));
    auto loudness = loudness_from_report(report);
    if (!loudness) return std::unexpected(ffmpeg_error_from_output(report));
    // The meter's floor: digital silence reads -70 with a peak of -inf. Sound
    // that reads -70 all the same made no block of the meter: shorter than
    // 0.4 s, or fainter than -70 LUFS all along.
    if (!(loudness->integrated > -70.0)) {
        if (std::isfinite(loudness->true_peak)) return std::unexpected(product_error(std::string(TOO_LITTLE_MESSAGE)));
        return std::unexpected(product_error(std::string(SILENCE_MESSAGE)));
    }
    if (!std::isfinite(loudness->integrated) || !std::isfinite(loudness->range) ||
        !std::isfinite(loudness->true_peak) || !std::isfinite(loudness->threshold))
        return std::unexpected(ffmpeg_error_from_output(report));
    measured.keep(input, *loudness);
    return *loudness;
}

std::optional<LoudnormPass> loudnorm_pass_from_report(std::string_view report) {
    const auto open = report.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view json = report.substr(open);
    // Each value is a quoted number: "input_i" : "-32.09",
    auto value = [&](std::string_view key) -> std::optional<double> {
        const std::string quoted = fmt::format("\"{}\"", key);
        auto at = json.find(quoted);
        if (at == std::string_view::npos) return std::nullopt;
        at = json.find('"', json.find(':', at + quoted.size()));
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view rest = json.substr(at + 1);
        const std::string_view text = rest.substr(0, rest.find('"'));
        double v = 0.0;
        const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
        auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
        if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    auto i = value("input_i"), tp = value("input_tp"), lra = value("input_lra"), thresh = value("input_thresh"),
         offset = value("target_offset");
    if (!i || !tp || !lra || !thresh || !offset) return std::nullopt;
    return LoudnormPass{*i, *lra, *tp, *thresh, *offset};
}

EngineResult<LoudnormPass> measure_loudnorm_pass(const ToolInventory& tools, const fs::path& input,
                                                 const AudioNormalize& targets, const CancelFlag& cancel) {
    std::vector<std::string> args{"-hide_banner", "-nostats", "-nostdin"};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    args.emplace_back("-vn");
    args.emplace_back("-af");
    args.push_back(fmt::format("loudnorm=I={}:LRA={}:TP={}:print_format=json", targets.lufs, targets.lra, targets.peak));
    for (const char* a : {"-f", "null", "-"}) args.emplace_back(a);
    auto report = TRY(analysis_report(tools, std::move(args), cancel));
    auto pass = loudnorm_pass_from_report(report);
    if (!pass) return std::unexpected(ffmpeg_error_from_output(report));
    return *pass;
}

void PeakReader::feed(std::string_view bytes) {
    for (char c : bytes) {
        carry_[carried_++] = static_cast<unsigned char>(c);
        if (carried_ < 4) continue;
        carried_ = 0;
        const std::uint32_t bits = std::uint32_t{carry_[0]} | std::uint32_t{carry_[1]} << 8 |
                                   std::uint32_t{carry_[2]} << 16 | std::uint32_t{carry_[3]} << 24;
        add_peak_sample(bins_, std::bit_cast<float>(bits));
    }
}

std::vector<PeakPair> merge_channel_peaks(const std::vector<std::vector<std::pair<float, float>>>& channels) {
    std::size_t longest = 0;
    for (const auto& c : channels) longest = std::max(longest, c.size());
    std::vector<PeakPair> out(longest, PeakPair{0.0f, 0.0f});
    for (const auto& c : channels)
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (!std::isnan(c[i].first)) out[i].low = std::min(out[i].low, c[i].first);
            if (!std::isnan(c[i].second)) out[i].high = std::max(out[i].high, c[i].second);
        }
    return out;
}

std::vector<PeakPair> PeakReader::finish() {
    if (bins_.frames_in_bin > 0 || bins_.next_channel > 0) flush_peak_bins(bins_);
    return merge_channel_peaks(bins_.bins);
}

namespace {

// Reads the samples FFmpeg writes into a named pipe while the tool runner
// waits for FFmpeg. The pipe lives in a private folder of its own.
class PeakPipe {
public:
    static IoResult<PeakPipe> open() {
        auto dir = TRY(create_private_temp_dir("peaks"));
        PeakPipe pipe(dir);
        if (::mkfifo(pipe.path().c_str(), 0600) != 0) return std::unexpected(IoError::from_errno(errno));
        // Non-blocking: no writer has come yet.
        pipe.fd_.reset(::open(pipe.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!pipe.fd_.valid()) return std::unexpected(IoError::from_errno(errno));
        return pipe;
    }
    PeakPipe(PeakPipe&& o) noexcept : dir_(std::exchange(o.dir_, {})), fd_(std::move(o.fd_)) {}
    PeakPipe& operator=(PeakPipe&&) = delete;
    ~PeakPipe() {
        if (!dir_.empty()) remove_temp_paths({dir_});
    }

    fs::path path() const { return dir_ / "samples"; }

    // Runs until FFmpeg has closed the pipe, or `writer_done` is set while
    // nothing is pending (FFmpeg ended without ever opening it). The read end
    // is closed on the way out, so a writer can never block on it.
    void read_all(PeakReader& reader, const std::atomic<bool>& writer_done) {
        read_until_end(reader, writer_done);
        fd_.reset();
    }

private:
    void read_until_end(PeakReader& reader, const std::atomic<bool>& writer_done) {
        std::string buf(PIECE, '\0');
        for (;;) {
            pollfd p{fd_.get(), POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (r < 0 && errno != EINTR) return;
            if (r <= 0) {
                if (writer_done.load()) return;
                continue;
            }
            // Linux reports a hang-up only after a writer has come and gone.
            const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
            if (n > 0) reader.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            else if (n == 0) return;
            else if (errno != EAGAIN && errno != EINTR) return;
        }
    }

    explicit PeakPipe(fs::path dir) : dir_(std::move(dir)) {}
    fs::path dir_;
    UniqueFd fd_;
};

}  // namespace

EngineResult<std::vector<PeakPair>> read_peaks(const ToolInventory& tools, const fs::path& input,
                                               const CancelFlag& cancel) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    if (auto known = waveform_read_before(input)) return merge_channel_peaks(known->channels);
    auto pipe = PeakPipe::open();
    if (!pipe) return std::unexpected(EngineError::from_io(pipe.error()));

    PeakReader reader;
    std::atomic<bool> done{false};
    std::thread consumer([&] { pipe->read_all(reader, done); });
    std::vector<std::string> args{"-v", "error", "-nostdin"};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    for (const char* a : {"-vn", "-ac", "2", "-ar", "8000", "-f", "f32le", "-y"}) args.emplace_back(a);
    args.push_back(ffmpeg_path_arg(pipe->path()));
    auto run = run_tool_process(ToolKind::FFmpeg, *tools.ffmpeg, std::move(args), std::nullopt, cancel, {});
    done.store(true);
    consumer.join();
    // Bins read before a failure are only part of the sound.
    TRY(std::move(run));
    return reader.finish();
}

}  // namespace zk
