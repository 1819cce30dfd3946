#pragma once
// The editor window: a header with "How it works", the editor's body, and
// a footer with Reset, the apply button (Cancel while a job runs) and the
// job's status; the intro card over it; the automatic apply and the
// documentation snapshot.
#include <functional>
#include <memory>
#include <optional>

#include "ui/editor/framework/app_model.hpp"
#include "ui/editor/window/intro_card.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/window.hpp"

namespace zk {

class EditorApp final : public WindowApp {
public:
    EditorApp(ImGuiContext* gui, std::unique_ptr<Editor> editor, EditorAppStart start, const Clock& clock,
              std::optional<SnapshotOptions> snapshot, std::shared_ptr<int> exit_code);
    void frame(WindowFrame& window) override;

    EditorAppModel& model() { return model_; }
    // Runs `work` once, on the window's thread, when the window has been
    // shown, the editor's start-up workers have answered and a frame with
    // their answers has been shown: the window's own background work waits
    // for the editor's first view.
    void after_first_view(std::function<void()> work) { after_first_view_ = std::move(work); }

private:
    // The start-up timing lines, and the work left for after the first view.
    void start_up_steps(WindowFrame& window);
    void header(const Palette& palette, Language language);
    void footer(const Palette& palette, Language language);
    void status(const Palette& palette, Language language, float right, float left, float centre_y);
    // The "Show" link ending at `right`; gives its width.
    float show_link(const Palette& palette, Language language, const std::filesystem::path& path, float right,
                    float centre_y);

    ImGuiContext* gui_;
    EditorAppModel model_;
    std::optional<SnapshotOptions> snapshot_;
    std::shared_ptr<int> exit_code_;
    IntroPictures pictures_;
    bool window_fitted_ = false;
    bool window_shown_ = false;
    bool picture_shown_ = false;
    std::function<void()> after_first_view_;
    std::optional<std::uint64_t> answered_at_frame_;  // frames shown when the last worker answered
};

// Footer heights and the header's, in points.
inline constexpr float EDITOR_HEADER_HEIGHT = 44;
inline constexpr float EDITOR_FOOTER_HEIGHT = 60;

// "42%" for a fraction; none while busy.
std::optional<std::string> progress_percent(const Progress& progress);
// The moving segment of a busy bar at toolkit time t: from..to of the width,
// none when it is empty.
std::optional<std::pair<float, float>> busy_segment(double t);

}  // namespace zk
