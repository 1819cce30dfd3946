#include "ui/editor/window/editor_app.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/shell/shell.hpp"
#include "platform/timing/timing.hpp"
#include "ui/workers/workers.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

namespace {
constexpr FontId BODY{FontFamily::Proportional, 14};
constexpr FontId LINK{FontFamily::Bold, 13.5f};
constexpr float BODY_MARGIN = 16;  // on every side of the body

// The editor window's spacing over the shared style.
void editor_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(14, 6);
    style.ScrollbarSize = 8;
    style.ScrollbarRounding = 4;
    style.GrabMinSize = 12;
    style.FrameRounding = 8;
}

// Text in one line, cut at `width`; true when it was cut.
bool clipped_text(ImDrawList& dl, ImVec2 at, float width, std::string_view text, FontId font_id, Color colour) {
    note_text(ImGui::GetCurrentContext(), text, font_id.family);
    ImFont* font = font_for(ImGui::GetCurrentContext(), font_id);
    if (!font || text.empty()) return false;
    const float w = font->CalcTextSizeA(font_id.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    dl.PushClipRect(at, ImVec2(at.x + std::max(width, 0.0f), at.y + font_id.size * 2), true);
    dl.AddText(font, font_id.size, at, toolkit_color(colour), text.data(), text.data() + text.size());
    dl.PopClipRect();
    return w > width;
}

float text_width(std::string_view text, FontId font_id) {
    return measure_text(ImGui::GetCurrentContext(), text, font_id, 0).width;
}
}  // namespace

std::optional<std::string> progress_percent(const Progress& progress) {
    if (progress.is_busy()) return std::nullopt;
    return fmt::format("{}%", static_cast<int>(std::lround(std::clamp(progress.fraction, 0.0f, 1.0f) * 100)));
}

std::optional<std::pair<float, float>> busy_segment(double t) {
    const double s = t * 0.7;
    const float x = static_cast<float>((s - std::floor(s)) * 1.3);
    const float from = std::max(x - 0.3f, 0.0f), to = std::min(x, 1.0f);
    if (to <= from) return std::nullopt;
    return std::pair{from, to};
}

EditorApp::EditorApp(ImGuiContext* gui, std::unique_ptr<Editor> editor, EditorAppStart start, const Clock& clock,
                     std::optional<SnapshotOptions> snapshot, std::shared_ptr<int> exit_code)
    : gui_(gui),
      model_(std::move(editor), std::move(start), clock),
      snapshot_(std::move(snapshot)),
      exit_code_(std::move(exit_code)) {}

void EditorApp::frame(WindowFrame& window) {
    const Language language = model_.language();
    install_fonts(gui_, language);
    start_up_steps(window);

    if (!window_fitted_) {
        const auto monitor = window.monitor_size();
        const auto inner = window.inner_size();
        if (monitor && inner) {
            if (auto p = fit_to_monitor(monitor->width, monitor->height, inner->width, inner->height)) {
                window.set_inner_size({p->width, p->height});
                window.set_position({p->x, p->y});
            }
            window_fitted_ = true;
        }
    }
    switch (model_.raise_step()) {
    case RaiseStep::KeepOnTop:
        window.set_always_on_top(true);
        window.focus();
        window.repaint_after(250);
        break;
    case RaiseStep::BackToNormal:
        window.set_always_on_top(false);
        log_timing("window no longer kept on top");
        break;
    case RaiseStep::Done: break;
    }
    if (model_.receive_job_messages()) window.repaint_after(100);

    const Palette& palette = model_.palette();
    begin_window_frame(gui_, FrameSettings{palette, 0, palette.window}, [&] {
        editor_style();
        header(palette, language);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float body_height = std::max(display.y - EDITOR_HEADER_HEIGHT - EDITOR_FOOTER_HEIGHT, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(BODY_MARGIN, BODY_MARGIN));
        const ImGuiWindowFlags body_flags =
            ImGuiWindowFlags_AlwaysUseWindowPadding |
            (model_.editor().scrolls() ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
        ImGui::SetCursorPos(ImVec2(0, EDITOR_HEADER_HEIGHT));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_color(palette.window));
        ImGui::BeginChild("body", ImVec2(display.x, body_height), false, body_flags);
        ImGui::PopStyleVar();
        // The toolkit clips a scrolling area at its edges, not at its margin:
        // content scrolled past the margin would run up to the header and
        // the footer.
        const ImVec2 at = ImGui::GetWindowPos();
        ImGui::PushClipRect(ImVec2(at.x, at.y + BODY_MARGIN), ImVec2(at.x + display.x, at.y + body_height - BODY_MARGIN),
                            true);
        ImGui::BeginDisabled(model_.running());
        model_.editor().ui(model_.context());
        ImGui::EndDisabled();
        ImGui::PopClipRect();
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::SetCursorPos(ImVec2(0, display.y - EDITOR_FOOTER_HEIGHT));
        footer(palette, language);
    });
    if (model_.help_open() &&
        editor_intro_card(pictures_, model_.tool_id(), model_.editor().title_key(), palette, language))
        model_.set_help_open(false);

    const AutoapplyStep step = model_.autoapply_step(request_repaint);
    if (step.repaint_ms) window.repaint_after(step.repaint_ms);
    if (step.snapshot && snapshot_) request_snapshot(*snapshot_, gui_);
    if (step.exit_code) {
        *exit_code_ = *step.exit_code;
        window.close();
    }
    // A documentation run ends once its picture is written.
    const KitState* kit = kit_state(gui_);
    if (snapshot_ && snapshot_->taken && kit && kit->snapshot_written) {
        *exit_code_ = model_.reported_code().value_or(0);
        window.close();
    }
}

void EditorApp::start_up_steps(WindowFrame& window) {
    const KitState* kit = kit_state(gui_);
    if (!kit) return;
    if (!window_shown_ && kit->frames_presented > 0) {
        window_shown_ = true;
        log_timing("window shown");
    }
    if (!picture_shown_ && kit->picture_frames_presented > 0) {
        picture_shown_ = true;
        log_timing("picture shown");
    }
    if (!after_first_view_ || !window_shown_) return;
    // The frames after the last answer came have drawn what it brought.
    if (workers_running() > 0) {
        answered_at_frame_.reset();
        window.repaint_after(100);
        return;
    }
    if (!answered_at_frame_) answered_at_frame_ = kit->frames_presented;
    if (kit->frames_presented <= *answered_at_frame_) {
        window.repaint_after(20);
        return;
    }
    const auto work = std::exchange(after_first_view_, nullptr);
    work();
}

void EditorApp::header(const Palette& palette, Language language) {
    const float width = ImGui::GetIO().DisplaySize.x;
    const std::string_view label = ui_text(language, 269);
    const float pill_w = text_width(label, LINK) + 50, pill_h = 30;
    const float x = width - 16 - pill_w;
    const float y = 8 + (EDITOR_HEADER_HEIGHT - 14 - pill_h) / 2;
    ImGui::SetCursorPos(ImVec2(x, y));
    const Response r = sense_area("help-bar-link", ImVec2(pill_w, pill_h));
    const float hover = animate_bool(r.id, r.hovered, 0.12f);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    Color fill = palette.accent;
    const float alpha = 0.14f + 0.12f * hover;
    fill = Color{std::uint8_t(fill.r * alpha), std::uint8_t(fill.g * alpha), std::uint8_t(fill.b * alpha),
                 std::uint8_t(255 * alpha)};
    dl.AddRectFilled(r.min, r.max, toolkit_color(fill), 15);
    const float cy = (r.min.y + r.max.y) / 2;
    dl.AddCircleFilled(ImVec2(r.min.x + 17, cy), 9, toolkit_color(palette.accent));
    paint_centered_text(dl, r.min.x + 17, cy, "?", {FontFamily::Bold, 12}, palette.on_accent);
    const Size2 text = measure_text(gui_, label, LINK, 0);
    if (ImFont* font = font_for(gui_, LINK))
        dl.AddText(font, LINK.size, ImVec2(r.min.x + 33, cy - text.height / 2), toolkit_color(palette.accent), label.data(),
                   label.data() + label.size());
    if (r.clicked) model_.set_help_open(true);
}

void EditorApp::footer(const Palette& palette, Language language) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float top = display.y - EDITOR_FOOTER_HEIGHT;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddLine(ImVec2(0, top), ImVec2(display.x, top), toolkit_color(palette.line), 1);
    const float row_top = top + 12, row_h = EDITOR_FOOTER_HEIGHT - 24;

    ImGui::SetCursorScreenPos(ImVec2(16, row_top));
    ImGui::BeginDisabled(model_.running());
    const std::string reset(ui_text(language, 21));
    if (ImGui::Button(reset.c_str(), ImVec2(0, row_h))) model_.reset();
    ImGui::EndDisabled();
    const float left = ImGui::GetItemRectMax().x + 8;

    const bool running = model_.running();
    const std::string label(ui_text(language, running ? 23 : model_.editor().apply_key()));
    const float button_w = text_width(label, BODY) + 28;
    const float button_x = display.x - 16 - button_w;
    ImGui::SetCursorScreenPos(ImVec2(button_x, row_top));
    ImGui::PushID("footer-action");
    if (running) {
        if (ImGui::Button(label.c_str(), ImVec2(button_w, row_h))) model_.cancel_job();
    } else {
        ImGui::BeginDisabled(!model_.editor().ready());
        ImGui::PushStyleColor(ImGuiCol_Button, toolkit_color(palette.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toolkit_color(mix_colors(palette.accent, WHITE, 0.12f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, toolkit_color(mix_colors(palette.accent, BLACK, 0.12f)));
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.on_accent));
        if (ImGui::Button(label.c_str(), ImVec2(button_w, row_h))) model_.apply(request_repaint);
        ImGui::PopStyleColor(4);
        ImGui::EndDisabled();
    }
    ImGui::PopID();
    status(palette, language, button_x - 8, left, row_top + row_h / 2);
}

float EditorApp::show_link(const Palette& palette, Language language, const std::filesystem::path& path, float right,
                           float centre_y) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const std::string_view show = ui_text(language, 25);
    const float sw = text_width(show, BODY);
    ImGui::SetCursorScreenPos(ImVec2(right - sw, centre_y - 10));
    const Response r = sense_area("show-result", ImVec2(sw, 20));
    dl.AddText(font_for(gui_, BODY), BODY.size, ImVec2(right - sw, centre_y - 8), toolkit_color(palette.accent), show.data(),
               show.data() + show.size());
    if (r.clicked) (void)reveal_in_file_manager(path);
    return sw;
}

void EditorApp::status(const Palette& palette, Language language, float right, float left, float centre_y) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float available = std::max(right - left, 0.0f);
    const EditorJobState& job = model_.job();
    if (const auto* running = std::get_if<JobRunning>(&job)) {
        const float w = std::min(available, 220.0f);
        const ImVec2 a(right - w, centre_y - 4), b(right, centre_y + 4);
        dl.AddRectFilled(a, b, toolkit_color(mix_colors(palette.surface, palette.text, 0.14f)), 4);
        if (auto percent = progress_percent(running->progress)) {
            const float f = std::clamp(running->progress.fraction, 0.0f, 1.0f);
            if (f > 0) dl.AddRectFilled(a, ImVec2(a.x + w * f, b.y), toolkit_color(palette.accent), 4);
            const float tw = text_width(*percent, BODY);
            clipped_text(dl, ImVec2(a.x - 8 - tw, centre_y - 8), tw + 1, *percent, BODY, palette.text_weak);
        } else if (auto seg = busy_segment(ImGui::GetTime())) {
            dl.AddRectFilled(ImVec2(a.x + w * seg->first, a.y), ImVec2(a.x + w * seg->second, b.y),
                             toolkit_color(palette.accent), 4);
        }
    } else if (const auto* done = std::get_if<JobDone>(&job)) {
        const float sw = show_link(palette, language, done->path, right, centre_y);
        const std::string saved = done_text(language, *done);
        const float room = std::max(available - sw - 8, 0.0f);
        const float tw = std::min(text_width(saved, BODY), room);
        const ImVec2 at(right - sw - 8 - tw, centre_y - 8);
        // A result with warnings is told in the warning colour.
        const bool cut = clipped_text(dl, at, tw, saved, BODY, done->notes.empty() ? palette.good : palette.bad);
        if (cut && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + tw, at.y + 18))) ImGui::SetTooltip("%s", saved.c_str());
    } else if (std::holds_alternative<JobIdle>(job)) {
        // A warning about the input until the first job.
        const auto words = model_.editor().notice_words();
        const std::string notice = words ? std::string(ui_text(language, *words)) : model_.editor().notice();
        if (!notice.empty()) {
            const float tw = std::min(text_width(notice, BODY), available);
            const ImVec2 at(right - tw, centre_y - 8);
            const bool cut = clipped_text(dl, at, tw, notice, BODY, palette.bad);
            if (cut && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + tw, at.y + 18)))
                ImGui::SetTooltip("%s", notice.c_str());
        }
    } else if (const auto* failed = std::get_if<JobFailed>(&job)) {
        // A batch that failed on some files still offers what it made.
        if (failed->made) {
            const float sw = show_link(palette, language, *failed->made, right, centre_y);
            right -= sw + 8;
        }
        const std::string shown = failure_shown(language, *failed);
        const float tw = std::min(text_width(shown, BODY), std::max(right - left, 0.0f));
        const ImVec2 at(right - tw, centre_y - 8);
        const bool cut = clipped_text(dl, at, tw, shown, BODY, palette.bad);
        if (cut && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + tw, at.y + 18))) ImGui::SetTooltip("%s", shown.c_str());
    }
}

}  // namespace zk
