// Draws the overlay's content over a window of one colour, as a compositor
// shows the see-through wheel over the window behind it, and writes the
// first settled frame as a PNG (ZENTARUKO_SNAPSHOT), then closes.
//   overlay_snapshot dark|light floating|solid RRGGBB wheel|card
// wheel: a PNG's rings, the Convert tab selected; card: the failure card.
// The default wheel scale, one pixel per point.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/support/snapshot_window.hpp"
#include "tests/ui_overlay/overlay_scene.hpp"
#include "ui/overlay/content.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    if (argc < 5) return std::fprintf(stderr, "usage: overlay_snapshot dark|light floating|solid RRGGBB wheel|card\n"), 2;
    test::OverlayScene scene;
    scene.dark = std::string_view(argv[1]) != "light";
    scene.floating = std::string_view(argv[2]) != "solid";
    scene.card = std::string_view(argv[4]) == "card";
    const unsigned long rgb = std::strtoul(argv[3], nullptr, 16);
    const Color backdrop{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
    OverlayApp app = test::overlay_scene_app(scene);
    return test::run_snapshot_window("overlay_snapshot", test::OVERLAY_SCENE_SCALE, "Overlay snapshot", [&] {
        return std::make_unique<test::SnapshotApp>(
            test::overlay_scene_palette(scene), backdrop, [&](Painter& painter, Animations& animations) {
                // Far past the fade-in: the content at full opacity.
                draw_overlay_content(painter, app, ContentFrame{app.shown_at + 10, std::nullopt, &animations, 1});
            });
    });
}
