// One annotate frame while a mark is dragged: the move and the preview
// redrawn with every mark on the 1600-pixel copy, as the window does on each
// frame of a drag.
//   annotate_bench [ROUNDS] [MARKS] [KIND]
// Prints the median and the 95th percentile in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/parallel_rows.hpp"
#include "ui/editor/annotate/annotate_editor.hpp"

namespace {

zk::Picture noise(std::uint32_t w, std::uint32_t h) {
    zk::Picture p = zk::Picture::allocate(w, h, 4);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels.data()[i] = static_cast<std::uint8_t>(rng() | 3);
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels.data()[i] = 255;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int count = std::max(argc > 2 ? std::atoi(argv[2]) : 50, 1);
    // A third argument keeps to one kind: the place in the list below.
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    zk::set_pixel_threads(1);

    // A 2400 x 1800 photo: its preview copy is 1600 x 1200.
    zk::PictureSlot slot;
    slot.state = zk::make_picture_preview(noise(2400, 1800));
    auto [sender, receiver] = zk::make_channel<std::vector<zk::FaceBytes>>();
    sender.send(zk::text_mark_fonts());
    zk::AnnotateEditor editor("photo.png", std::move(slot), std::move(receiver));
    editor.poll({});

    // Ten marks of each kind but pictures, spread over the picture.
    const zk::AnnotateTool tools[] = {zk::AnnotateTool::Arrow,     zk::AnnotateTool::Rectangle,
                                      zk::AnnotateTool::Ellipse,   zk::AnnotateTool::Draw,
                                      zk::AnnotateTool::Highlighter, zk::AnnotateTool::Text,
                                      zk::AnnotateTool::NumberedLabel, zk::AnnotateTool::Callout,
                                      zk::AnnotateTool::Magnifier};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(50, 2300), y(50, 1700);
    // A press on a mark would move it: each try starts where none is.
    for (int i = 0; editor.marks().size() < static_cast<std::size_t>(count) && i < 100 * count; ++i) {
        const zk::AnnotateTool tool =
            only >= 0 ? tools[static_cast<std::size_t>(only) % std::size(tools)] : tools[editor.marks().size() % std::size(tools)];
        editor.choose_tool(tool);
        const zk::Vec2 at{x(rng), y(rng)};
        if (editor.hit_test(at.x, at.y)) continue;
        if (tool == zk::AnnotateTool::Text || tool == zk::AnnotateTool::NumberedLabel) {
            editor.click(at);
            continue;
        }
        editor.drag_start(at);
        for (int s = 1; s <= 8; ++s) editor.drag_to({at.x + 15.0f * float(s), at.y + 9.0f * float(s)});
        editor.drag_end();
    }
    if (editor.marks().size() < static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "annotate_bench: only %zu marks were made\n", editor.marks().size());
        return 1;
    }
    editor.render_preview();

    // The drag of the newest mark (the usual one: just made), then of the
    // oldest, under all the others.
    for (const bool newest : {true, false}) {
        const zk::MarkBounds b = zk::mark_bounds(newest ? editor.marks().back() : editor.marks().front());
        zk::Vec2 p{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        if (editor.hit_test(p.x, p.y) != (newest ? editor.marks().size() - 1 : 0)) p = {b.left, b.top};
        editor.drag_start(p);
        std::vector<double> ms;
        std::uint64_t checksum = 14695981039346656037u;
        for (int i = 0; i < rounds; ++i) {
            const auto start = std::chrono::steady_clock::now();
            p = {p.x + (i % 40 < 20 ? 3.0f : -3.0f), p.y + 1.0f};
            editor.drag_to(p);
            auto frame = editor.render_preview();
            const auto end = std::chrono::steady_clock::now();
            // FNV-1a of every frame's pixels, to compare drawings between builds.
            if (frame)
                for (std::size_t k = 0; k < frame->pixels.size(); ++k)
                    checksum = (checksum ^ frame->pixels.data()[k]) * 1099511628211u;
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        editor.drag_end();
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2], p95 = ms[ms.size() * 95 / 100];
        std::printf("annotate frame, %s of %zu marks dragged on a 1600 x 1200 preview: median %.2f ms, p95 %.2f ms; "
                    "goal 16 ms (goal / median %.2f) [frames' hash %016llx]\n",
                    newest ? "newest" : "oldest", editor.marks().size(), median, p95, 16.0 / median, static_cast<unsigned long long>(checksum));
    }
    return 0;
}
