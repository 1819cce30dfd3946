#pragma once
// The subtitles editor without its drawing: the chosen subtitle file read
// into cues (ASS and SSA keep their own styling), the letter size of plain
// files, the cue due at a time and the `video_subtitles` job.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/subtitle/subtitle.hpp"
#include "ui/editor/video/video_model.hpp"

namespace zk {

struct SubtitleFile {
    std::filesystem::path path;
    std::vector<Cue> cues;  // empty for styled files
    bool styled = false;    // ASS or SSA
};

// The file read and checked: key 27 when it cannot be read, 200 when it is
// not UTF-8 (a byte-order mark is allowed).
std::expected<SubtitleFile, TextKey> load_subtitle_file(const std::filesystem::path& path);

// The first cue in file order that shows at `ms` (its end excluded).
const Cue* cue_at(const std::vector<Cue>& cues, std::uint64_t ms);
// The playhead in whole milliseconds, negative times as 0.
std::uint64_t cue_time_of(double seconds);

inline constexpr std::int32_t SUBTITLE_SIZE_START = 24;
inline constexpr std::int32_t SUBTITLE_SIZE_LEAST = 8;
inline constexpr std::int32_t SUBTITLE_SIZE_MOST = 72;
// Letter sizes are points of a picture 288 lines high.
inline constexpr float SUBTITLE_SIZE_LINES = 288;

class SubtitlesModel : public VideoEditorModel {
public:
    // The files as the factory takes them: the video (empty when none was
    // given), then the first subtitle file when there is one.
    SubtitlesModel(std::unique_ptr<VideoPreview> preview, std::filesystem::path video,
                   std::optional<std::filesystem::path> subtitle, ToolInventory tools);
    explicit SubtitlesModel(const EditorStart& start);

    TextKey title_key() const override { return 189; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    // A file picked in the dialog: it replaces the one before, or the
    // failure drops it.
    void choose_file(const std::filesystem::path& path);

    const std::optional<SubtitleFile>& subtitle() const { return subtitle_; }
    std::optional<TextKey> load_error() const { return load_error_; }
    std::int32_t size = SUBTITLE_SIZE_START;

private:
    std::optional<SubtitleFile> subtitle_;
    std::optional<TextKey> load_error_;
};

}  // namespace zk
