#pragma once
// What the picture editors' model tests share: a picture slot that has
// already loaded (the job helpers are shared with the other editors).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/editor_jobs.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/workers/workers.hpp"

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

}  // namespace zk::test
