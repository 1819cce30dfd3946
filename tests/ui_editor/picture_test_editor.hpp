#pragma once
// An editor built only for the tests: it shows its picture through a
// picture slot and saves a copy at half the width with the resize edit.
#include <cstdlib>
#include <chrono>
#include <optional>
#include <thread>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/workers/workers.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/kit_state.hpp"
#include <fmt/format.h>

namespace zk::test {

class PictureTestEditor final : public Editor {
public:
    explicit PictureTestEditor(const EditorStart& start)
        : row_(start.row), file_(start.files.front()), tools_(start.tools),
          slot_(PictureSlot::waiting_for(picture_worker(file_, tools_))) {}

    // ZK_EDITOR_STUCK_DROP: dropping the editor never ends, as a preview
    // waiting for its decoder might; the window's close must not wait.
    ~PictureTestEditor() override {
        if (std::getenv("ZK_EDITOR_STUCK_DROP"))
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }

    TextKey title_key() const override { return row_.title; }
    EditorSize window_size() const override { return row_.size; }
    TextKey apply_key() const override { return row_.apply; }
    bool scrolls() const override { return row_.scrolls; }
    bool ready() const override { return slot_.loaded() != nullptr; }
    BuiltJob build_job(const EditorContext& context) const override {
        ImageResize resize;
        resize.width = std::max<std::uint32_t>(slot_.loaded()->full_width / 2, 1);
        return submit_job(context, Edit{resize}, {file_}, tools_);
    }
    void ui(const EditorContext& context) override {
        const PicturePreview* loaded = poll_picture(slot_, [](std::uint32_t ms) {
            if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
        });
        if (auto message = picture_message(slot_, context.language)) {
            message_panel(context.palette.text_weak, context.palette.surface, *message, 420);
            return;
        }
        // The start bench ends the process once a frame with the picture was shown.
        if (shown_ && std::getenv("ZK_EDITOR_BENCH_EXIT")) std::_Exit(0);
        shown_ = true;
        if (!texture_) set_texture_image(texture_, "picture", loaded->preview);
        show_preview_image(**texture_, float(loaded->preview.width), float(loaded->preview.height), 420,
                           context.palette.surface);
        widen_label_column("Size");
        labelled_row("Size", context.palette);
        ImGui::AlignTextToFramePadding();
        row_label(fmt::format("{} x {}", loaded->full_width, loaded->full_height), context.palette);
    }

private:
    const EditorRow& row_;
    std::filesystem::path file_;
    ToolInventory tools_;
    PictureSlot slot_;
    std::optional<TextureHandle> texture_;
    bool shown_ = false;
};

inline void register_picture_test_editor(std::string_view id) {
    register_editor(id, [](const EditorStart& start) { return std::make_unique<PictureTestEditor>(start); });
}

}  // namespace zk::test
