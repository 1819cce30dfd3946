#pragma once
// What the audio editors' tests share: the fake sound device played dry,
// sound files made by FFmpeg, previews waited for, the edit a built job
// runs and the energy of one frequency.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "platform/process/process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/editor_jobs.hpp"
#include "tests/support/fake_audio_host.hpp"
#include "tests/support/fed_sound.hpp"
#include "ui/media/audio_preview.hpp"

namespace zk::test {

// Device buffers of `frames` stereo float frames until `finished` says so
// (a minute at most); the samples played, interleaved.
template <class Finished>
std::vector<float> drain(FakeAudioHost& host, Finished finished, std::size_t frames = 4800) {
    std::vector<float> played, buffer(2 * frames);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished() && std::chrono::steady_clock::now() < until) {
        host.callback(buffer.data(), buffer.size() * sizeof(float));
        played.insert(played.end(), buffer.begin(), buffer.end());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return played;
}

// FFmpeg's output file from the arguments before it; fails the test when
// FFmpeg does.
inline std::filesystem::path ffmpeg_make(const std::filesystem::path& out, std::vector<std::string> args) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-y", out.string()});
    const RunResult r = run(argv, {ErrTo::Out});
    EXPECT_EQ(r.code, 0) << r.out;
    return out;
}

inline ToolInventory ffmpeg_tools() {
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    return tools;
}

// Polls until the preview has answered (or a minute has passed).
inline void wait_for(AudioPreview& preview) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview.status().status == AudioStatus::Loading && std::chrono::steady_clock::now() < until) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    preview.poll_audio_preview();
}

// The record of the edit job, or null (a failed build, another job).
template <class Record>
const Record* job_record(const BuiltJob& job) {
    const auto* edit_job = job ? dynamic_cast<const EditJob*>(job->get()) : nullptr;
    return edit_job ? std::get_if<Record>(&edit_job->edit()) : nullptr;
}

// The share of the signal's energy at `frequency` (Goertzel, over a whole
// number of its periods).
inline double energy_share_at(const std::vector<float>& x, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (float v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1, s1 = s0;
        total += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (double(x.size()) * total) : 0;
}

}  // namespace zk::test
