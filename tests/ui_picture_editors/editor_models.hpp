#pragma once
// What the picture editors' model tests share: a picture slot that has
// already loaded, a context to build jobs with, and a built job as the
// edit object it runs ({"edit": NAME, ...its parameters}).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ops/params/schema.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/editor/framework/workers.hpp"

namespace zk::test {

inline PictureSlot loaded_slot(Picture preview, std::uint32_t full_width, std::uint32_t full_height) {
    auto [sender, receiver] = make_channel<PictureAnswer>();
    sender.send(PicturePreview{std::move(preview), full_width, full_height});
    return PictureSlot::waiting_for(std::move(receiver));
}
// A slot whose preview keeps the full picture's proportions, at most 64 wide.
inline PictureSlot loaded_slot(std::uint32_t full_width, std::uint32_t full_height) {
    const std::uint32_t w = std::min<std::uint32_t>(full_width, 64);
    const std::uint32_t h = std::max<std::uint32_t>(1, std::uint32_t(double(full_height) * w / full_width));
    return loaded_slot(noise_picture(w, h), full_width, full_height);
}
// A slot still waiting: its sender is kept by the caller.
struct PendingSlot {
    Sender<PictureAnswer> sender;
    PictureSlot slot;
};
inline PendingSlot pending_slot() {
    auto [sender, receiver] = make_channel<PictureAnswer>();
    return {std::move(sender), PictureSlot::waiting_for(std::move(receiver))};
}

inline const RepaintAfter NO_REPAINT = [](std::uint32_t) {};

struct ModelContext {
    Palette palette{};
    Settings settings{};
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }
};

// The job's edit as its JSON object; the message when the build failed.
inline nlohmann::json job_json(const BuiltJob& job) {
    if (!job) return {{"failed", job.error()}};
    const auto* edit_job = dynamic_cast<const EditJob*>(job->get());
    if (!edit_job) return {{"failed", "not an edit job"}};
    nlohmann::json out = std::visit([](const auto& record) { return param_json(record); }, edit_job->edit());
    out["edit"] = std::string(edit_name(edit_job->edit()));
    return out;
}

}  // namespace zk::test
