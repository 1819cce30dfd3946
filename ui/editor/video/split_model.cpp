#include "ui/editor/video/split_model.hpp"

#include <algorithm>
#include <cmath>

#include "ops/av/av_job.hpp"
#include "ui/media/range_track.hpp"

namespace zk {

void SplitModel::reset() {
    points_.clear();
    equal_count_ = 2;
}

void SplitModel::autoapply_prepare() {
    if (points_.empty()) add_point(preview().duration() * 0.5);
}

double SplitModel::min_gap() const { return 2 * preview().frame_time(); }

bool SplitModel::add_point(double t) {
    const double gap = min_gap();
    if (!(gap < t && t < preview().duration() - gap)) return false;
    for (double p : points_)
        if (!(std::abs(p - t) > gap)) return false;
    points_.push_back(t);
    std::sort(points_.begin(), points_.end());
    return true;
}

void SplitModel::set_equal_count(std::uint32_t n) { equal_count_ = std::clamp(n, SPLIT_EQUAL_LEAST, SPLIT_EQUAL_MOST); }

void SplitModel::set_equal_clips() { points_ = equal_cut_points(preview().duration(), equal_count_); }

void SplitModel::remove_near(float x, float left, float right) {
    const double duration = preview().duration();
    std::erase_if(points_, [&](double p) { return std::abs(time_to_x(left, right, p, duration) - x) <= SPLIT_REMOVE_REACH; });
}

BuiltJob SplitModel::build_job(const EditorContext& context) const {
    VideoSplit split;
    split.at = points_;
    return submit(context, Edit{split});
}

}  // namespace zk
