#pragma once
// The frames editor without its drawing: the marked moments in time order,
// each with its thumbnail worker, and the `video_frames` job.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "ui/workers/channel.hpp"
#include "ui/workers/workers.hpp"
#include "ui/editor/video/video_model.hpp"

namespace zk {

// Two marks are never closer than this.
inline constexpr double SAME_MARK = 1e-6;

struct FrameMark {
    std::uint64_t id = 0;  // names its texture in the view
    double time = 0;
    std::optional<Receiver<std::optional<Picture>>> loader;
    std::optional<Picture> picture;  // delivered, waiting for upload
    bool thumbnail_failed = false;
};

// Starts the thumbnail worker of a moment.
using ThumbnailStart = std::function<Receiver<std::optional<Picture>>(double seconds)>;

struct FrameMarks {
    std::vector<FrameMark> marks;  // ascending by time
    std::uint64_t next_id = 1;

    // False when a mark lies within SAME_MARK of `t` already.
    bool add(double t, const ThumbnailStart& start);
    void remove(std::size_t i);
    // Takes the workers' pictures without waiting; true while one is
    // outstanding.
    bool poll();
    std::vector<double> times() const;
};

class FramesModel : public VideoEditorModel {
public:
    // `thumbnails` starts a mark's worker.
    FramesModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools,
                ThumbnailStart thumbnails);
    explicit FramesModel(const EditorStart& start);

    TextKey title_key() const override { return 156; }
    TextKey apply_key() const override { return 157; }
    bool ready() const override;
    void reset() override { marks_.marks.clear(); }
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;

    std::optional<double> update();
    // "Add Frame": a mark at the playhead.
    void add_mark_at_playhead();

    FrameMarks& marks() { return marks_; }
    const FrameMarks& marks() const { return marks_; }

private:
    ThumbnailStart thumbnails_;
    FrameMarks marks_;
};

}  // namespace zk
