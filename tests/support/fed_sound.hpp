#pragma once
// A preview's sources fed by the test: a sound's facts and its waveform
// sent part by part, as a long file's worker would.
#include <optional>
#include <utility>
#include <vector>

#include "ui/media/audio_preview.hpp"

namespace zk::test {

// A 4 s sound (400 pairs, or of no known length) whose facts are sent at once and whose waveform
// the test sends: `sources` go to the model, once.
struct FedSound {
    explicit FedSound(std::optional<double> duration = 4.0) {
        auto [p, probe_rx] = make_channel<MediaAnswer>();
        auto [w, wave_rx] = make_channel<WaveformNews>();
        probe.emplace(std::move(p));
        wave.emplace(std::move(w));
        sources.emplace(AudioSources{std::move(probe_rx), std::move(wave_rx)});
        MediaFacts facts;
        facts.duration = duration;
        facts.has_audio = true;
        probe->send(facts);
    }
    AudioSources take() { return std::move(*sources); }
    // `count` pairs of ±`level` from pair `first` (the right channel at
    // `right` times that).
    void part(std::size_t first, std::size_t count, float level, float right = 1.0f) {
        const std::vector<std::pair<float, float>> pairs(count, {-level, level});
        const std::vector<std::pair<float, float>> other(count, {-level * right, level * right});
        wave->send(WaveformPart{first, 400, {pairs, other}});
    }
    void whole(std::size_t count, float level) {
        const std::vector<std::pair<float, float>> pairs(count, {-level, level});
        wave->send(WaveformAnswer{WaveformPeaks{{pairs, pairs}}});
    }
    std::optional<Sender<MediaAnswer>> probe;
    std::optional<Sender<WaveformNews>> wave;
    std::optional<AudioSources> sources;
};

}  // namespace zk::test
