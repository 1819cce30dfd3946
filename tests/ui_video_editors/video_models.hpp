#pragma once
// What the video editors' tests share: a preview whose probe answer the
// test sends (no FFmpeg runs: frame requests fail at once), updates until a
// condition holds, and facts of a clip of a given size and length.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ops/params/schema.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/media/video_preview.hpp"

namespace zk::test {

struct FakeProbe {
    std::optional<Sender<Answer<MediaFacts>>> sender;
    std::unique_ptr<VideoPreview> preview;

    explicit FakeProbe(const std::filesystem::path& input = "/clips/clip.mp4") {
        auto [tx, rx] = make_channel<Answer<MediaFacts>>();
        sender.emplace(std::move(tx));
        preview = std::make_unique<VideoPreview>(input, ToolInventory{}, nullptr, [] { return 0.0; }, std::move(rx));
    }
    void answer(Answer<MediaFacts> facts) {
        sender->send(std::move(facts));
        sender.reset();
    }
};

inline MediaFacts clip_facts(double duration, std::optional<double> rate = 25.0, std::uint32_t w = 1920,
                             std::uint32_t h = 1080, bool sound = true) {
    MediaFacts f;
    f.duration = duration;
    f.frame_rate = rate;
    f.size = std::pair{w, h};
    f.has_video = true;
    f.has_audio = sound;
    if (sound) f.audio_codec = "aac";
    return f;
}

struct ModelContext {
    Palette palette{};
    Settings settings{};
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }
};

// The job's edit as its JSON object ({"edit": NAME, ...}); the message when
// the build failed.
inline nlohmann::json job_json(const BuiltJob& job) {
    if (!job) return {{"failed", job.error()}};
    const auto& edit = dynamic_cast<const EditJob&>(**job).edit();
    nlohmann::json out = std::visit([](const auto& record) { return param_json(record); }, edit);
    out["edit"] = std::string(edit_name(edit));
    return out;
}

// Calls `update` until `done` holds, at most 10 s.
template <class Update, class Done>
bool updated_until(Update update, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace zk::test
