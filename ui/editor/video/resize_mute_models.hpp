#pragma once
// The resize video and mute editors without their drawing. Resize: one
// height (the width follows the proportions), the video's own until
// chosen, set by a chip or the number field, and the size it makes; mute:
// nothing but whether the file has sound to remove.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "ops/params/shared_params.hpp"
#include "ui/editor/video/video_model.hpp"

namespace zk {

inline constexpr std::array<std::uint32_t, 6> VIDEO_HEIGHTS{2160, 1440, 1080, 720, 480, 360};
inline constexpr std::uint32_t VIDEO_SIDE_LEAST = 16;
inline constexpr std::uint32_t VIDEO_SIDE_MOST = 8192;

class ResizeVideoModel : public VideoEditorModel {
public:
    ResizeVideoModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools)
        : VideoEditorModel("resize_video", std::move(preview), std::move(input), std::move(tools)) {}
    explicit ResizeVideoModel(const EditorStart& start) : VideoEditorModel("resize_video", start) {}

    TextKey title_key() const override { return 187; }
    bool ready() const override;
    void reset() override;
    void autoapply_prepare() override;
    BuiltJob build_job(const EditorContext& context) const override;

    // The preview's step; the first frame that knows the picture size
    // starts at the video's own height.
    std::optional<double> update();

    std::uint32_t height() const { return height_; }
    // The video's own size, once the probe gave it.
    std::optional<Size> source_size() const;
    // The size the edit makes, or the rule's message.
    std::expected<Size, std::string> result_size() const;

    void choose_height(std::uint32_t h) { height_ = h; }
    // The number field: kept within 16 .. 8192.
    void type_height(std::uint32_t h);

private:
    std::uint32_t height_ = 0;
};

class MuteModel : public VideoEditorModel {
public:
    MuteModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path input, ToolInventory tools)
        : VideoEditorModel("mute", std::move(preview), std::move(input), std::move(tools)) {}
    explicit MuteModel(const EditorStart& start) : VideoEditorModel("mute", start) {}

    TextKey title_key() const override { return 188; }
    bool ready() const override { return video_facts() && has_sound(); }
    BuiltJob build_job(const EditorContext& context) const override;
};

}  // namespace zk
