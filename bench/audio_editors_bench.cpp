// Drives the audio editors' slow reads for bench/audio_editors.sh:
//   zk_audio_editors_bench measure  FILE   the normalize editor's loudness measurement
//   zk_audio_editors_bench waveform FILE   an audio editor's model from start to its waveform shown
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/process/process.hpp"
#include "ui/editor/audio/bitrate_model.hpp"
#include "ui/workers/workers.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    if (argc != 3) {
        std::fprintf(stderr, "usage: zk_audio_editors_bench measure|waveform FILE\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::filesystem::path file = argv[2];
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    if (mode == "measure") {
        // The editor's own worker, waited for as the window would.
        auto receiver = loudness_worker(file, tools);
        std::optional<LoudnessAnswer> got;
        while (receiver.try_receive(got) == Receive::Empty) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!got || !*got) {
            std::fprintf(stderr, "zk_audio_editors_bench: %s\n", got ? got->error().c_str() : "no answer");
            return 1;
        }
        std::printf("I %.1f LUFS\n", (*got)->integrated);
        return 0;
    }
    BitrateModel model(file, tools, nullptr);
    AudioPreview& preview = model.preview();
    while (preview.status().status == AudioStatus::Loading) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (preview.status().status != AudioStatus::None) return 1;
    std::printf("%zu peak pairs\n", preview.peaks().size());
    return 0;
}
