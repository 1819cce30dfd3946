#pragma once
// What the audio editors' tests share: sound files made by FFmpeg's own
// sources, and a wait for a model's preview to finish loading.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.hpp"
#include "tests/support/editor_jobs.hpp"
#include "tests/support/fake_audio_host.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/media/audio_preview.hpp"

namespace zk::test {

// ffmpeg -f lavfi -i SOURCE [ARGS...] OUT; false when it failed.
inline bool lavfi_sound(const std::filesystem::path& out, const std::string& source,
                        const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    return run(argv).code == 0;
}

// A sine on the left and quieter noise on the right, `seconds` long.
inline std::string sine_and_noise(double seconds) {
    const std::string d = std::to_string(seconds);
    return "sine=frequency=440:duration=" + d + "[l];anoisesrc=a=0.05:duration=" + d + "[r];[l][r]amerge=inputs=2,aformat=channel_layouts=stereo";
}

// Polls until the probe and the waveform have answered (a minute at most).
inline void wait_loaded(AudioPreview& preview) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview.status().status == AudioStatus::Loading && std::chrono::steady_clock::now() < until) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class AudioEditorTest : public TempDirTest {
protected:
    void SetUp() override {
        tools.ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(tools.ffmpeg) << "FFmpeg is needed";
    }
    // A sound made once per test under `name`.
    std::filesystem::path sound(const std::string& name, const std::string& source,
                                const std::vector<std::string>& args = {}) {
        const std::filesystem::path path = dir / name;
        EXPECT_TRUE(lavfi_sound(path, source, args)) << source;
        return path;
    }
    ToolInventory tools;
    FakeAudioHost host;
    ModelContext ctx;
};

}  // namespace zk::test
