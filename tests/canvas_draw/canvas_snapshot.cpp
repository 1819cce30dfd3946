// Draws the editors' shared pieces in one window and writes the first
// settled frame as a PNG (ZENTARUKO_SNAPSHOT), then closes:
//   canvas_snapshot dark|light
// A 300 x 200 "picture" at scale 1 with the crop canvas (locked drag shown
// with the thirds), a second one with three areas (the ellipse selected),
// the preset chips with Instagram chosen and its cards, two document rows
// and two clip rows.
#include <imgui.h>

#include <cstdio>
#include <string_view>

#include "platform/timing/timing.hpp"
#include "tests/canvas_draw/canvas_scene.hpp"
#include "ui/kit/editor_rows.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/social_presets.hpp"
#include "ui/kit/window.hpp"

namespace {

using namespace zk;
using namespace zk::test;

void picture(ImDrawList& dl, const CanvasRect& r) {
    // Two bands of colour so that the dimming shows on both.
    dl.AddRectFilledMultiColor(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), IM_COL32(70, 150, 220, 255),
                               IM_COL32(230, 200, 90, 255), IM_COL32(230, 200, 90, 255), IM_COL32(70, 150, 220, 255));
}

class CanvasSnapshot final : public WindowApp {
public:
    explicit CanvasSnapshot(bool dark) : palette_(canvas_scene_palette(dark)), snapshot_(snapshot_options()) {}

    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        install_fonts(gui, CjkKind::Other);
        if ((snapshot_ && kit_state(gui)->snapshot_written) || ++frames_ > 300) window.close();
        window.repaint_after(0);
        begin_window_frame(gui, FrameSettings{palette_, 0, std::nullopt}, [&] {
            ImDrawList& dl = *ImGui::GetWindowDrawList();
            ImGui::SetCursorScreenPos(ImVec2(CROP_PICTURE.left, CROP_PICTURE.top));
            const Response crop_area = sense_area("##crop", ImVec2(CROP_PICTURE.width(), CROP_PICTURE.height()));
            picture(dl, CROP_PICTURE);
            crop_canvas(crop_area, CROP_PICTURE, 1, crop_, CROP_PICTURE.width(), CROP_PICTURE.height(), false, 1,
                        palette_.accent);

            ImGui::SetCursorScreenPos(ImVec2(AREA_PICTURE.left, AREA_PICTURE.top));
            const Response area = sense_area("##areas", ImVec2(AREA_PICTURE.width(), AREA_PICTURE.height()));
            picture(dl, AREA_PICTURE);
            area_list_canvas(area, AREA_PICTURE, 1, areas_, outlines_, NewAreaKind::Rectangle, selection_,
                             AREA_PICTURE.width(), AREA_PICTURE.height(), palette_.accent);

            ImGui::SetCursorScreenPos(ImVec2(PRESETS_AT.x, PRESETS_AT.y));
            ImGui::BeginGroup();
            ImGui::PushItemWidth(380);
            ImGui::BeginChild("presets", ImVec2(380, 120));
            social_presets_section(palette_, Language::English, chosen_, 1, std::nullopt);
            ImGui::EndChild();
            ImGui::EndGroup();

            ImGui::SetCursorScreenPos(ImVec2(ROWS_AT.x, ROWS_AT.y));
            ImGui::BeginChild("rows", ImVec2(380, 170));
            SwapRequest request;
            document_row(0, 2, "/docs/report.pdf", "12 pages", palette_, Language::English, request);
            document_row(1, 2, "/docs/annex.pdf", "3 pages", palette_, Language::English, request);
            clip_row(0, 2, "/clips/intro.mp4", std::nullopt, std::nullopt, palette_, Language::English, request);
            clip_row(1, 2, "/clips/outro.mp4", std::nullopt, std::string_view("Can't open this file"), palette_,
                     Language::English, request);
            ImGui::EndChild();
        });
        if (snapshot_ && frames_ > 6) request_snapshot(*snapshot_, gui);
    }

private:
    Palette palette_;
    std::optional<SnapshotOptions> snapshot_;
    int frames_ = 0;
    CanvasRect crop_ = SCENE_CROP;
    std::vector<CanvasRect> areas_ = scene_areas();
    std::vector<AreaOutline> outlines_ = scene_outlines();
    std::optional<std::size_t> selection_ = SCENE_SELECTION;
    std::optional<SocialPlatform> chosen_ = SocialPlatform::Instagram;
};

}  // namespace

int main(int argc, char** argv) {
    fix_start_instant();
    start_ui_font_read();
    const bool dark = argc < 2 || std::string_view(argv[1]) != "light";
    WindowOptions options;
    options.title = "Canvas snapshot";
    options.app_id = "zentaruko-canvas-snapshot";
    options.inner_size = {CANVAS_SCENE_WIDTH, CANVAS_SCENE_HEIGHT};
    options.resizable = false;
    const auto result = run_window(options, [&](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        return std::make_unique<CanvasSnapshot>(dark);
    });
    if (!result) {
        std::fprintf(stderr, "canvas_snapshot: %s\n", result.error().text.c_str());
        return 1;
    }
    return 0;
}
