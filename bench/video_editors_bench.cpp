// The video editors' bench program.
//   edit TOOL FILE   `zentaruko edit` whose video editor ends the process at
//                    the first window frame after the video's first frame
//                    was drawn (the script times it and reads its memory)
//   seek FILE N      N seeks on the trim editor's preview, spread over the
//                    clip: the median and the largest time from the seek to
//                    the new frame, one decode in flight; then the median of
//                    FFmpeg's own grab of those frames, run alone
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/media/frame_grab.hpp"
#include "core/runner/runner.hpp"
#include "platform/process/process.hpp"
#include "ui/editor/framework/forwarding_editor.hpp"
#include "ui/editor/makers/makers.hpp"
#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/window/make_editor.hpp"
#include "ui/media/video_preview.hpp"

namespace zk {
namespace {

// Forwards to the editor; ends the process once a frame was on show for a
// whole window frame.
class FirstFrameExit final : public ForwardingEditor {
public:
    using ForwardingEditor::ForwardingEditor;
    void ui(const EditorContext& context) override {
        if (shown_) std::_Exit(0);
        inner_->ui(context);
        const VideoPreview* preview = video_editor_preview(*inner_);
        shown_ = preview && preview->frame();
    }

private:
    bool shown_ = false;
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int seeks(const char* file, int n) {
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    VideoPreview p(file, tools, nullptr, now);
    const auto wait = [&](auto done) {
        while (!done()) {
            p.update_video_preview();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    wait([&] { return p.probe_answered() && p.frame() && !p.frame_request_in_flight(); });
    if (!p.facts()) return 1;
    // The thumbnail strip's FFmpeg run first: the seeks are timed alone.
    const double strip_by = now() + 60;
    wait([&] { return !p.thumbnails().empty() || now() > strip_by; });
    std::vector<double> ms, plain;
    const auto at = [&](int i) { return p.duration() * (0.05 + 0.9 * ((i * 7) % n) / std::max(n - 1, 1)); };
    for (int i = 0; i < n; ++i) {
        const auto serial = p.frame_serial();
        const double t0 = now();
        p.seek_video(at(i));
        wait([&] { return p.frame_serial() != serial && !p.frame_request_in_flight(); });
        ms.push_back((now() - t0) * 1000);
    }
    for (int i = 0; i < n; ++i) {
        const double t0 = now();
        auto run = run_capture(make_tool_command(*tools.ffmpeg, grab_video_frame_args(file, at(i), SEEK_FRAME_SIDE), false), {});
        if (!run) return 1;
        plain.push_back((now() - t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(plain.begin(), plain.end());
    std::printf("%.1f %.1f %.1f\n", ms[ms.size() / 2], ms.back(), plain[plain.size() / 2]);
    return 0;
}

}  // namespace
}  // namespace zk

int main(int argc, char** argv) {
    using namespace zk;
    if (argc == 4 && std::string(argv[1]) == "seek") return seeks(argv[2], std::atoi(argv[3]));
    if (argc != 4 || std::string(argv[1]) != "edit") {
        std::fputs("usage: zk_video_editors_bench edit TOOL FILE | seek FILE N\n", stderr);
        return 2;
    }
    for (const BuiltEditor& row : built_editors()) {
        const auto make = row.make;
        register_editor(row.id, [make](const EditorStart& s) -> std::unique_ptr<Editor> {
            auto editor = make(s);
            if (video_editor_preview(*editor)) return std::make_unique<FirstFrameExit>(std::move(editor));
            return editor;
        });
    }
    auto code = make_editor(argv[2], {argv[3]});
    std::fflush(nullptr);
    std::_Exit(code ? *code : 1);
}
