#include "ui/media/video_preview.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/media/frame_grab.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/runner.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

namespace {

constexpr double REPAINT_WAITING = 0.05;

std::optional<double> sooner(std::optional<double> a, double b) {
    return a ? std::min(*a, b) : b;
}

}  // namespace

std::vector<std::string> playback_args(const std::filesystem::path& input, double position, double rate) {
    std::vector<std::string> args{"-v", "error", "-ss", seek_seconds_text(position)};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    for (std::string_view a : {"-an", "-sn", "-vf"}) args.emplace_back(a);
    args.push_back(fmt::format("fps={:.3f},{}", rate, fit_scale_filter(PLAYBACK_FRAME_SIDE)));
    for (std::string_view a : {"-f", "image2pipe", "-c:v", "bmp", "-"}) args.emplace_back(a);
    return args;
}

VideoPlayback::~VideoPlayback() {
    child.kill_group();
    (void)child.wait();
    frames.drop();
    if (reader.joinable()) reader.join();
    held.reset();
    audio.reset();
}

PaceStep take_due_frames(std::optional<TimedFrame>& held, StreamReceiver<TimedFrame>& frames, double clock) {
    PaceStep step;
    for (;;) {
        std::optional<TimedFrame> next;
        if (held) {
            next = std::move(held);
            held.reset();
        } else {
            switch (frames.try_take(next)) {
                case StreamTake::Value: break;
                case StreamTake::Empty: return step;
                case StreamTake::Closed:
                    step.ended = !step.show;
                    return step;
            }
        }
        if (next->time > clock) {
            step.repaint_in = std::max(0.0, std::min(next->time - clock, 0.05));
            held = std::move(next);
            return step;
        }
        step.show = std::move(next);  // an earlier due frame is dropped
    }
}

namespace {

bool is_picture(const std::filesystem::path& input) { return input_kind_of(input) == InputKind::Image; }

Receiver<Answer<MediaFacts>> probe_for(const std::filesystem::path& input, const ToolInventory& tools) {
    if (!is_picture(input)) return media_probe_worker(input, tools);
    auto [sender, receiver] = make_channel<Answer<MediaFacts>>();
    sender.send(MediaFacts{});
    return std::move(receiver);
}

}  // namespace

VideoPreview::VideoPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, NowFn now)
    : VideoPreview(input, tools, audio, std::move(now), probe_for(input, tools)) {}

VideoPreview::VideoPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, NowFn now,
                           Receiver<Answer<MediaFacts>> probe)
    : input_(std::move(input)), tools_(std::move(tools)), audio_(audio), now_(std::move(now)) {
    probe_ = PendingResult(std::move(probe));
    if (!is_picture(input_)) request_frame_at(0.0);
}

const MediaFacts* VideoPreview::facts() const {
    return probe_.answer && *probe_.answer ? &**probe_.answer : nullptr;
}

const std::string* VideoPreview::probe_failure() const {
    return probe_.answer && !*probe_.answer ? &probe_.answer->error() : nullptr;
}

double VideoPreview::duration() const {
    const auto* f = facts();
    return f && f->duration ? *f->duration : 0.0;
}

double VideoPreview::frame_time() const {
    const auto* f = facts();
    return f && f->frame_rate && *f->frame_rate > 0.0 ? 1.0 / *f->frame_rate : 0.04;
}

double VideoPreview::playback_rate() const {
    const auto* f = facts();
    return f && f->frame_rate && *f->frame_rate > 0.0 ? std::min(*f->frame_rate, 30.0) : 25.0;
}

std::pair<float, float> VideoPreview::aspect() const {
    const auto* f = facts();
    if (f && f->size && f->size->first > 0 && f->size->second > 0)
        return {static_cast<float>(f->size->first), static_cast<float>(f->size->second)};
    return {16.0f, 9.0f};
}

int VideoPreview::step_size(bool shift) const {
    if (!shift) return 1;
    const auto* f = facts();
    if (!f || !f->frame_rate || !(*f->frame_rate > 0.0)) return 25;
    return static_cast<int>(std::lround(1.0 / frame_time()));
}

void VideoPreview::show(Picture picture) {
    frame_ = std::move(picture);
    ++frame_serial_;
}

std::optional<double> VideoPreview::update_video_preview() {
    std::optional<double> repaint;
    if (probe_.poll()) repaint = REPAINT_WAITING;
    if (probe_.answer && !problem_started_) {
        problem_started_ = true;
        const std::string failure = *probe_.answer ? std::string() : probe_.answer->error();
        problem_ = PendingResult(start_worker<std::optional<FileProblem>>(
            [path = input_, failure] { return media_file_problem(path, failure); }));
    }
    if (problem_.waiting() && problem_.poll()) repaint = sooner(repaint, REPAINT_WAITING);

    if (strip_ == Strip::NotStarted) {
        const auto* f = facts();
        if (f && f->has_video && f->duration) {
            const double d = *f->duration;
            strip_answer_ = PendingResult(start_worker<std::vector<Picture>>([path = input_, tools = tools_, d] {
                auto keys = grab_video_thumbnails(tools, path, THUMBNAIL_COUNT, d, THUMBNAIL_HEIGHT, true);
                if (keys && keys->size() >= THUMBNAIL_COUNT) return std::move(*keys);
                auto all = grab_video_thumbnails(tools, path, THUMBNAIL_COUNT, d, THUMBNAIL_HEIGHT, false);
                return all ? std::move(*all) : std::vector<Picture>{};
            }));
            strip_ = Strip::Waiting;
        }
    }
    if (strip_ == Strip::Waiting) {
        if (strip_answer_.poll()) {
            repaint = sooner(repaint, REPAINT_WAITING);
        } else {
            if (strip_answer_.answer && !strip_answer_.answer->empty()) thumbnails_ = std::move(*strip_answer_.answer);
            strip_answer_.answer.reset();
            strip_ = Strip::Done;
        }
    }

    if (frame_request_.waiting() || frame_request_.answer) {
        if (frame_request_.poll()) {
            repaint = sooner(repaint, REPAINT_WAITING);
        } else {
            if (frame_request_.answer) {
                // A failed request keeps the old picture.
                if (*frame_request_.answer) show(std::move(**frame_request_.answer));
            }
            frame_request_.answer.reset();
            if (queued_seek_) {
                const double t = *queued_seek_;
                queued_seek_.reset();
                request_frame_at(t);
                repaint = sooner(repaint, REPAINT_WAITING);
            }
        }
    }

    if (playback_) {
        const double clock = playback_->start_position + (now_() - playback_->started_at) * rate;
        PaceStep step = take_due_frames(playback_->held, playback_->frames, clock);
        if (step.show) {
            position_ = std::min(step.show->time, duration());
            show(std::move(step.show->picture));
        }
        if (step.ended) {
            playback_.reset();
            position_ = duration();
        } else {
            repaint = sooner(repaint, step.repaint_in);
        }
    }
    return repaint;
}

void VideoPreview::request_frame_at(double t) {
    if (frame_request_.waiting()) {
        queued_seek_ = t;
        return;
    }
    frame_request_ = PendingResult(start_worker<Answer<Picture>>([path = input_, tools = tools_, t]() -> Answer<Picture> {
        auto picture = grab_video_frame(tools, path, t, SEEK_FRAME_SIDE);
        if (!picture) return std::unexpected(picture.error().message());
        return std::move(*picture);
    }));
}

void VideoPreview::stop_frame_stream() {
    playback_.reset();
}

void VideoPreview::seek_video(double t) {
    stop_frame_stream();
    const double d = std::max(duration(), 0.0);
    position_ = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, d);
    request_frame_at(position_);
}

void VideoPreview::seek_from_pointer(float pointer_x, float left, float right) {
    if (!(right > left)) return seek_video(0.0);
    seek_video(std::clamp(static_cast<double>(pointer_x - left) / (right - left), 0.0, 1.0) * duration());
}

void VideoPreview::step_video_frames(int n) {
    const double f = frame_time();
    const double k = std::round(position_ / f);
    seek_video(std::max((n + k) * f, 0.0));
}

bool VideoPreview::start_playback() {
    if (!tools_.ffmpeg) return false;
    const double rate_fps = playback_rate();
    ProcessSpec launch = make_tool_command(*tools_.ffmpeg, playback_args(input_, position_, rate_fps), false);
    launch.err = StdioMode::Null;
    auto child = start_process(launch);
    if (!child || !child->stdout_pipe().valid()) return false;
    auto p = std::make_unique<VideoPlayback>();
    auto [sender, receiver] = make_stream_channel<TimedFrame>(FRAME_CHANNEL_CAPACITY);
    p->frames = std::move(receiver);
    auto pipe = std::make_unique<FdByteSource>(std::move(child->stdout_pipe()));
    p->child = std::move(*child);
    p->reader = std::thread(frame_stream_reader, std::move(pipe), std::max(position_, 0.0), rate_fps, std::move(sender));
    const auto* f = facts();
    if (audio_ && f && f->has_audio && std::abs(rate - 1.0) < 1e-9)
        p->audio = AudioPlayer::start(*audio_, tools_, input_, position_, std::nullopt, no_sample_hook);
    p->started_at = now_();
    p->start_position = position_;
    playback_ = std::move(p);
    return true;
}

void VideoPreview::toggle_video_playback() {
    if (playback_) {
        playback_.reset();
        request_frame_at(position_);
        return;
    }
    if (position_ >= duration() - frame_time()) position_ = 0.0;
    start_playback();
}

}  // namespace zk
