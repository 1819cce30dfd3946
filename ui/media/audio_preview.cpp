#include "ui/media/audio_preview.hpp"

#include <algorithm>

namespace zk {

AudioPreview::AudioPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                           std::optional<std::string> refusal)
    : input_(std::move(input)), tools_(std::move(tools)), audio_(audio), refusal_(std::move(refusal)) {
    if (refusal_) return;
    probe_ = PendingResult(media_probe_worker(input_, tools_));
    waveform_receiver_ = waveform_worker(input_, tools_);
}

AudioPreview::AudioPreview(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                           AudioSources sources)
    : input_(std::move(input)), tools_(std::move(tools)), audio_(audio),
      waveform_receiver_(std::move(sources.waveform)), probe_(std::move(sources.probe)) {}

const MediaFacts* AudioPreview::facts() const {
    return probe_.answer && *probe_.answer ? &**probe_.answer : nullptr;
}

double AudioPreview::duration() const {
    // What decodes is the length: a damaged or cut file's header may claim
    // minutes that are not there. A whole file decodes a little past its
    // length (the encoder's padding, the last 10 ms pair), and the edits
    // take times within the length the file states.
    const auto* f = facts();
    const std::optional<double> stated = f ? f->duration : std::nullopt;
    if (const auto* w = waveform(); w && !w->channels.empty() && !w->channels.front().empty()) {
        const double decoded = static_cast<double>(w->channels.front().size()) * 0.01;
        return stated ? std::min(decoded, *stated) : decoded;
    }
    return stated.value_or(0.0);
}

std::optional<double> AudioPreview::poll_audio_preview() {
    std::optional<double> repaint;
    if (probe_.poll()) repaint = 0.05;
    while (waveform_receiver_) {
        std::optional<WaveformNews> got;
        const Receive r = waveform_receiver_->try_receive(got);
        if (r == Receive::Empty) {
            repaint = 0.05;
            break;
        }
        if (r == Receive::Value) {
            if (auto* part = std::get_if<WaveformPart>(&*got)) {
                take_part(std::move(*part));
                continue;
            }
            waveform_ = std::move(std::get<WaveformAnswer>(*got));
        }
        waveform_receiver_.reset();
    }
    if (player_) {
        position_ = std::min(player_->position(), duration());
        if (player_->finished()) {
            player_.reset();
            mode_ = 0;
        } else {
            repaint = 0.0;
        }
    }
    return repaint;
}

AudioStatusText AudioPreview::status() const {
    if (refusal_) return {AudioStatus::CantOpen, *refusal_};
    const std::string* wave_failed = waveform_ && !*waveform_ ? &waveform_->error() : nullptr;
    // The probe decides first: the waveform of a file without sound fails
    // before the probe says there is none.
    if (!probe_.answer) {
        if (wave_failed && !probe_.waiting()) return {AudioStatus::CantOpen, *wave_failed};
        return {AudioStatus::Loading, {}};
    }
    if (!*probe_.answer) return {AudioStatus::CantOpen, probe_.answer->error()};
    if (!facts()->has_audio) return {AudioStatus::NoSound, {}};
    if (wave_failed) return {AudioStatus::CantOpen, *wave_failed};
    if (!waveform_) return {AudioStatus::Loading, {}};
    return {};
}

const std::vector<PeakPair>& AudioPreview::peaks() {
    if (peaks_) return *peaks_;
    const auto* ready = waveform();
    if (!ready) return no_peaks_;
    peaks_ = merge_channel_peaks(ready->channels);
    return *peaks_;
}

const WaveformPeaks* AudioPreview::waveform() const { return waveform_ && *waveform_ ? &**waveform_ : nullptr; }

bool AudioPreview::waveform_filling() const {
    return parts_ > 0 && status().status == AudioStatus::Loading && facts() && facts()->has_audio;
}

const std::vector<PeakPair>& AudioPreview::shown_peaks() {
    if (waveform() || !waveform_filling()) return peaks();
    if (!partial_peaks_) partial_peaks_ = merge_channel_peaks(partial_.channels);
    return *partial_peaks_;
}

const WaveformPeaks* AudioPreview::shown_waveform() const {
    if (const auto* whole = waveform()) return whole;
    return waveform_filling() ? &partial_ : nullptr;
}

void AudioPreview::take_part(WaveformPart part) {
    if (partial_.channels.size() < part.channels.size()) partial_.channels.resize(part.channels.size());
    for (std::size_t c = 0; c < part.channels.size(); ++c) {
        const auto& from = part.channels[c];
        auto& to = partial_.channels[c];
        to.resize(std::max({to.size(), part.total, part.first + from.size()}), std::pair{0.0f, 0.0f});
        std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(part.first));
    }
    ++parts_;
    partial_peaks_.reset();
}

void AudioPreview::set_position(double seconds) { position_ = std::clamp(seconds, 0.0, std::max(0.0, duration())); }

void AudioPreview::play_audio_from(std::uint32_t mode, double start, std::optional<double> end, SampleHook hook) {
    player_.reset();
    std::optional<AudioPlayer> next;
    if (audio_) next = AudioPlayer::start(*audio_, tools_, input_, start, end, std::move(hook));
    player_ = std::move(next);
    mode_ = player_ ? mode : 0;
    position_ = start;
}

double AudioPreview::play_start() const { return position_ >= duration() - 0.05 ? 0.0 : position_; }

void AudioPreview::toggle_play() {
    if (playing()) {
        stop();
        return;
    }
    play_audio_from(1, play_start(), std::nullopt, no_sample_hook);
}

void AudioPreview::stop() {
    player_.reset();
    mode_ = 0;
}

void AudioPreview::seek_from_pointer(float pointer_x, float left, float right) {
    stop();
    position_ = x_to_time(left, right, pointer_x, duration());
}

}  // namespace zk
