#include "ui/editor/frames/frames_model.hpp"

#include <algorithm>
#include <cmath>

#include "ops/params/video_params.hpp"

namespace zk {

bool FrameMarks::add(double t, const ThumbnailStart& start) {
    for (const FrameMark& m : marks)
        if (std::abs(m.time - t) <= SAME_MARK) return false;
    FrameMark mark;
    mark.id = next_id++;
    mark.time = t;
    mark.loader = start(t);
    marks.push_back(std::move(mark));
    // A handful of marks: an insertion step keeps them in order.
    for (std::size_t i = marks.size() - 1; i > 0 && marks[i - 1].time > marks[i].time; --i)
        std::swap(marks[i - 1], marks[i]);
    return true;
}

void FrameMarks::remove(std::size_t i) {
    if (i < marks.size()) marks.erase(marks.begin() + std::ptrdiff_t(i));
}

bool FrameMarks::poll() {
    bool waiting = false;
    for (FrameMark& m : marks) {
        if (!m.loader) continue;
        std::optional<std::optional<Picture>> got;
        switch (take_answer(m.loader, got)) {
            case Receive::Value:
                if (*got) m.picture = std::move(**got);
                else m.thumbnail_failed = true;
                break;
            case Receive::Closed: m.thumbnail_failed = true; break;
            case Receive::Empty: waiting = true; break;
        }
    }
    return waiting;
}

std::vector<double> FrameMarks::times() const {
    std::vector<double> out;
    for (const FrameMark& m : marks) out.push_back(m.time);
    return out;
}

FramesModel::FramesModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools,
                         ThumbnailStart thumbnails)
    : VideoEditorModel("frames", std::move(preview), std::move(input), std::move(tools)),
      thumbnails_(std::move(thumbnails)) {}

FramesModel::FramesModel(const EditorStart& start)
    : FramesModel(make_video_preview(start), start.files.front(), start.tools,
                  [path = start.files.front(), tools = start.tools](double t) {
                      return frame_thumbnail_worker(path, t, tools);
                  }) {}

bool FramesModel::ready() const {
    // Marks kept from before a failed probe make no frames.
    return !marks_.marks.empty() && video_facts();
}

std::optional<double> FramesModel::update() {
    std::optional<double> repaint = VideoEditorModel::update();
    if (marks_.poll()) repaint = std::min(repaint.value_or(0.05), 0.05);
    return repaint;
}

void FramesModel::add_mark_at_playhead() {
    // The frame at the very end does not exist: the last one stands in.
    const VideoPreview& p = preview();
    double t = p.position();
    const double d = p.duration();
    if (d > 0 && t > d - p.frame_time()) t = std::max(d - p.frame_time(), 0.0);
    marks_.add(t, thumbnails_);
}

void FramesModel::autoapply_prepare() {
    if (!marks_.marks.empty() || !video_facts()) return;
    preview().seek_video(preview().duration() * 0.5);
    add_mark_at_playhead();
}

BuiltJob FramesModel::build_job(const EditorContext& context) const {
    VideoFrames frames;
    frames.at = marks_.times();
    return submit(context, Edit{frames});
}

}  // namespace zk
