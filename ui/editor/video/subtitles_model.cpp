#include "ui/editor/video/subtitles_model.hpp"

#include <cmath>

#include "ops/params/video_params.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"

namespace zk {

std::expected<SubtitleFile, TextKey> load_subtitle_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(TextKey(27));
    if (!is_valid_utf8(*bytes)) return std::unexpected(TextKey(200));
    SubtitleFile file;
    file.path = path;
    const std::string ext = lower_extension(path);
    file.styled = ext == "ass" || ext == "ssa";
    if (!file.styled) file.cues = parse_subtitle_cues(*bytes);
    return file;
}

const Cue* cue_at(const std::vector<Cue>& cues, std::uint64_t ms) {
    for (const Cue& cue : cues)
        if (cue.start_ms <= ms && ms < cue.end_ms) return &cue;
    return nullptr;
}

std::uint64_t cue_time_of(double seconds) {
    if (!(seconds > 0)) return 0;
    return std::uint64_t(std::floor(seconds * 1000));
}

SubtitlesModel::SubtitlesModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path video,
                               std::optional<std::filesystem::path> subtitle, ToolInventory tools)
    : VideoEditorModel("subtitles", std::move(preview), std::move(video), std::move(tools)) {
    if (subtitle) choose_file(*subtitle);
}

SubtitlesModel::SubtitlesModel(const EditorStart& start)
    : SubtitlesModel(make_video_preview(start), start.files.front(),
                     start.files.size() > 1 ? std::optional(start.files[1]) : std::nullopt, start.tools) {}

bool SubtitlesModel::ready() const { return subtitle_ && video_facts(); }

void SubtitlesModel::reset() {
    subtitle_.reset();
    load_error_.reset();
    size = SUBTITLE_SIZE_START;
}

void SubtitlesModel::choose_file(const std::filesystem::path& path) {
    auto loaded = load_subtitle_file(path);
    if (loaded) {
        subtitle_ = std::move(*loaded);
        load_error_.reset();
    } else {
        subtitle_.reset();
        load_error_ = loaded.error();
    }
}

BuiltJob SubtitlesModel::build_job(const EditorContext& context) const {
    if (!subtitle_) return std::unexpected(std::string());
    VideoSubtitles edit;
    edit.file = subtitle_->path.string();
    if (!subtitle_->styled) edit.size = std::uint32_t(size);
    return submit(context, Edit{edit});
}

}  // namespace zk
