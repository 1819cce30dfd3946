#pragma once
// What the picture editors' model tests share: a loaded picture slot, a
// failed one, and the context a job is built in.
#include <gtest/gtest.h>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/workers/workers.hpp"

namespace zk::test {

inline PictureSlot loaded_slot(std::uint32_t w, std::uint32_t h) {
    PictureSlot slot;
    slot.state = make_picture_preview(noise_picture(w, h));
    return slot;
}

inline PictureSlot failed_slot(std::string message) {
    PictureSlot slot;
    slot.state = PictureSlot::Failed{std::move(message)};
    return slot;
}

struct EditorTest : TempDirTest {
    EnvGuard env;
    Settings settings = default_settings();
    Palette palette;
    void SetUp() override { env.set("XDG_STATE_HOME", (dir / "state").string()); }
    EditorContext context() const { return {palette, settings, Language::English}; }
};

}  // namespace zk::test
