#pragma once
// The split editor without its drawing: the split times (ascending, no two
// closer than two frames, none that near either end), equal clips, removal
// by a right click near a point's line, and the `video_split` job.
#include <cstdint>
#include <vector>

#include "ui/editor/video/video_model.hpp"

namespace zk {

inline constexpr std::uint32_t SPLIT_EQUAL_LEAST = 2;
inline constexpr std::uint32_t SPLIT_EQUAL_MOST = 50;
inline constexpr float SPLIT_REMOVE_REACH = 8;

class SplitModel : public VideoEditorModel {
public:
    SplitModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools)
        : VideoEditorModel("split", std::move(preview), std::move(input), std::move(tools)) {}
    explicit SplitModel(const EditorStart& start) : VideoEditorModel("split", start) {}

    TextKey title_key() const override { return 159; }
    TextKey apply_key() const override { return 160; }
    // Points kept from before are no clips of a file without a picture.
    bool ready() const override { return video_facts() && !points_.empty(); }
    void reset() override;
    void autoapply_prepare() override;
    BuiltJob build_job(const EditorContext& context) const override;

    const std::vector<double>& points() const { return points_; }
    std::uint32_t equal_count() const { return equal_count_; }
    // Two frame durations.
    double min_gap() const;

    // False (and nothing changes) when t is too near an end or a point.
    bool add_point(double t);
    void add_at_playhead() { add_point(preview().position()); }
    void set_equal_count(std::uint32_t n);
    void set_equal_clips();
    void clear() { points_.clear(); }
    // A right click at x on the span from left to right: the points whose
    // lines lie within 8 px go.
    void remove_near(float x, float left, float right);

private:
    std::vector<double> points_;
    std::uint32_t equal_count_ = 2;
};

}  // namespace zk
