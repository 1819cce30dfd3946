// A window that shows every widget of the kit, for the real-window tests and
// the start-up bench. Language: first argument ("en", "ja", "zh-Hans");
// "overlay X Y" the gallery in the overlay's
// window at that point, "media" the media widgets (waveform, trim range,
// playhead, time field and label).
// ZENTARUKO_SNAPSHOT writes the first frame and closes; ZK_GALLERY_FRAMES=N
// closes after N frames shown. ZK_GALLERY_WAKE=1: after many frames of its
// own, a thread hands the window a result and wakes it; the window closes
// once a frame after the one that took the result was drawn.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/timing/timing.hpp"
#include "platform/wake.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/media_view.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/windows.hpp"
#include "gallery_texts.hpp"

namespace {

using namespace zk;

class Gallery final : public WindowApp {
public:
    Gallery(const GalleryTexts& texts, CjkKind cjk) : t_(texts), cjk_(cjk), snapshot_(snapshot_options()) {
        palette_ = palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1.0f, false},
                               DesktopAppearance{});
        if (const char* n = std::getenv("ZK_GALLERY_FRAMES")) frames_ = std::strtoull(n, nullptr, 10);
        wake_test_ = std::getenv("ZK_GALLERY_WAKE") != nullptr;
    }
    ~Gallery() override {
        if (worker_.joinable()) worker_.join();
    }

    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        install_fonts(gui, cjk_);
        if (snapshot_ && snapshot_->taken && kit_state(gui)->snapshot_written) window.close();
        // A frame that starts with a new choice draws it everywhere.
        if (choice_ != drawn_choice_) {
            drawn_choice_ = choice_;
            std::printf("drawn with choice %d\n", choice_);
            std::fflush(stdout);
        }
        if (frames_ > 0) {
            if (kit_state(gui)->frames_presented >= frames_) window.close();
            window.repaint_after(0);
        }
        if (wake_test_) wake_step(window, kit_state(gui)->frames_presented);
        begin_window_frame(gui, FrameSettings{palette_, 16, std::nullopt}, [&] { content(); });
        if (snapshot_) request_snapshot(*snapshot_, gui);
    }

private:
    // Frames of its own first, each unlike the last, so that the settling
    // after the start is long over when the result comes.
    void wake_step(WindowFrame& window, std::uint64_t presented) {
        constexpr std::uint64_t OWN_FRAMES = 40;
        if (presented < OWN_FRAMES) {
            window.repaint_after(0);
            return;
        }
        if (!worker_.joinable()) {
            std::printf("idle\n");
            std::fflush(stdout);
            worker_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                result_ = true;
                wake_window();
            });
        } else if (result_ && !taken_) {
            taken_ = true;
            std::printf("result taken\n");
            std::fflush(stdout);
        } else if (taken_) {
            std::printf("drawn after the result\n");
            std::fflush(stdout);
            window.close();
        }
    }

    void content() {
        if (wake_test_) row_label(taken_ ? "result" : std::to_string(kit_state(ImGui::GetCurrentContext())->frames_presented), palette_);
        if (t_.title.empty()) return media();
        row_label(t_.title, palette_);
        bold_button(t_.apply, palette_.accent, palette_.on_accent);
        ImGui::SameLine();
        tall_button(t_.reset);
        ImGui::SameLine();
        icon_button(ICON_DONE, t_.apply, true, palette_);
        ImGui::SameLine();
        icon_button(ICON_FAILED, t_.reset, false, palette_);
        ImGui::SameLine();
        copy_button("/home/user/picture.png", t_.copy, t_.copied, true, palette_);

        toggle_switch(on_, palette_);
        ImGui::SameLine();
        toggle_switch(off_, palette_);
        ImGui::SameLine();
        color_swatch(Color{0xFF, 0xB4, 0x00, 255}, true, palette_.text);
        ImGui::SameLine(0, 4);
        color_swatch(Color{0x1F, 0x8A, 0xFF, 255}, false, palette_.text);
        ImGui::SameLine(0, 4);
        color_swatch(Color{0x34, 0xC7, 0x59, 255}, false, palette_.text);

        for (int i = 0; i < 3; ++i) {
            if (i) ImGui::SameLine(0, 4);
            if (choice_row(t_.choices[i], choice_ == i, palette_).clicked) {
                choice_ = i;
                std::printf("choice %d\n", i);
                std::fflush(stdout);
            }
        }
        notice_card(palette_, NoticeTone::Good, t_.good, std::nullopt);
        notice_card(palette_, NoticeTone::Bad, t_.bad, t_.retry);
        notice_card(palette_, NoticeTone::Neutral, t_.neutral, std::nullopt);
        page_notice(PageNotice{1, true, std::string(t_.good)}, palette_, 1);

        // The probe line: large text at a fixed place.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint_icon(*dl, ICON_DONE, 60, 590, 36, palette_.accent);
        paint_centered_text(*dl, 400, 590, t_.probe, {FontFamily::Proportional, 40}, palette_.text);
    }

    // A made-up sound: a swelling sine with a quiet middle.
    void media() {
        if (peaks_.empty())
            for (int i = 0; i < 600; ++i) {
                const float a = 0.9f * std::abs(std::sin(i * 0.02f)) * (i > 250 && i < 330 ? 0.1f : 1.0f);
                peaks_.push_back({-a * 0.8f, a});
            }
        row_label("Trim", palette_);
        const WaveformBox box = waveform_frame(110, palette_.surface);
        MediaShapes shapes;
        paint_waveform(shapes, box.inner, peaks_, palette_.accent);
        paint_range_track(shapes, box.inner, 1.5, 4.5, 6.0, palette_.accent);
        paint_playhead(shapes, box.inner, 3.0, 6.0, palette_.text);
        paint_media_shapes(*ImGui::GetWindowDrawList(), shapes);
        auto r = time_field("trim-start", start_, 6.0);
        if (r.changed) start_ = r.value;
        ImGui::SameLine();
        media_time_label(3.0, 6.0, palette_);
        // The range at both ends: the handles stay whole.
        const WaveformBox ends = waveform_frame(60, palette_.surface);
        MediaShapes more;
        paint_range_track(more, ends.inner, 0.0, 6.0, 6.0, palette_.accent);
        paint_media_shapes(*ImGui::GetWindowDrawList(), more);
    }

    std::vector<PeakPair> peaks_;
    double start_ = 1.5;
    const GalleryTexts& t_;
    CjkKind cjk_;
    std::optional<SnapshotOptions> snapshot_;
    Palette palette_;
    bool on_ = true, off_ = false;
    int choice_ = 1;
    int drawn_choice_ = 1;
    bool wake_test_ = false;
    std::thread worker_;
    std::atomic<bool> result_{false};
    bool taken_ = false;
    std::uint64_t frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    fix_start_instant();
    start_ui_font_read();
    const std::string_view lang = argc > 1 ? argv[1] : "en";
    if (lang == "overlay" && argc > 3) {
        // The overlay window's options around this gallery, at a point.
        OverlayRequest request;
        request.at = std::pair(std::atoi(argv[2]), std::atoi(argv[3]));
        OverlayHooks hooks;
        hooks.app_creator = [](const OverlayRequest&, const Settings&, bool) {
            return AppCreator([](CreationContext& context) -> std::unique_ptr<WindowApp> {
                build_font_definitions(context.gui);
                return std::make_unique<Gallery>(gallery_texts("en"), CjkKind::Other);
            });
        };
        auto result = run_overlay_window(request, hooks);
        if (!result) std::fprintf(stderr, "kit_gallery: %s\n", result.error().text.c_str());
        return result ? 0 : 1;
    }
    static const GalleryTexts media_texts{};
    const GalleryTexts& texts = lang == "media" ? media_texts : gallery_texts(lang);
    const CjkKind cjk = lang == "ja" ? CjkKind::Japanese : lang == "zh-Hans" ? CjkKind::Chinese : CjkKind::Other;
    WindowOptions options = settings_window_options();
    options.title = "Kit gallery";
    options.app_id = "zentaruko-gallery";
    auto result = choose_renderer("Kit gallery", options, nullptr, [&] {
        return AppCreator([&](CreationContext& context) -> std::unique_ptr<WindowApp> {
            build_font_definitions(context.gui);
            return std::make_unique<Gallery>(texts, cjk);
        });
    });
    if (!result) {
        std::fprintf(stderr, "kit_gallery: %s\n", result.error().text.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", software_renderer_in_use() ? "software" : "opengl");
    return 0;
}
