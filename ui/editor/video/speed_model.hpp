#pragma once
// The speed editor without its drawing: the factor (a quarter to four
// times) from the slider over its base-2 logarithm, which snaps to the
// presets, or from a preset; the pitch switch; the `video_speed` job. The
// preview plays at the factor, silently unless it is 1.
#include <array>
#include <string>

#include "ui/editor/video/video_model.hpp"

namespace zk {

inline constexpr std::array<double, 6> SPEED_PRESETS{0.25, 0.5, 1, 1.5, 2, 4};
inline constexpr double SPEED_SNAP = 0.06;

// "0.25×", "1.5×", "2×".
std::string speed_text(double factor);
// The slider at x (log2 of the factor): the first preset within 0.06, else
// 2^x in hundredths.
double speed_from_slider(double x);

class SpeedModel : public VideoEditorModel {
public:
    SpeedModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools)
        : VideoEditorModel("speed", std::move(preview), std::move(input), std::move(tools)) {}
    explicit SpeedModel(const EditorStart& start) : VideoEditorModel("speed", start) {}

    TextKey title_key() const override { return 146; }
    bool ready() const override;
    void reset() override;
    void autoapply_prepare() override { factor_ = 2.0; }
    BuiltJob build_job(const EditorContext& context) const override;

    double factor() const { return factor_; }
    bool keep_pitch() const { return keep_pitch_; }
    bool preset_selected(double preset) const;

    void slide(double x) { choose(speed_from_slider(x)); }
    void choose(double factor);
    void set_keep_pitch(bool keep) { keep_pitch_ = keep; }

private:
    double factor_ = 1.0;
    bool keep_pitch_ = true;
};

}  // namespace zk
