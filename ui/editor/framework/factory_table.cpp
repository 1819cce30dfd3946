#include "ui/editor/framework/factory_table.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace zk {

namespace {
constexpr EditorSize S620x760{620, 760};
using T = EditorTakes;
}  // namespace

const std::array<EditorRow, EDITOR_COUNT> EDITOR_TABLE{{
    {"crop", 28, 22, S620x760, false, T::FirstFile},
    {"redact", 38, 39, S620x760, false, T::FirstFile},
    {"annotate", 49, 50, S620x760, false, T::FirstFile},
    {"background", 69, 70, S620x760, false, T::FirstFile},
    {"collage", 79, 80, S620x760, false, T::AllFiles},
    {"photo", 100, 101, {620, 860}, false, T::FirstFile},
    {"resize", 186, 22, S620x760, false, T::FirstFile},
    {"merge_pdf", 236, 236, {560, 480}, true, T::AllFiles},
    {"organize_pdf", 239, 240, {700, 760}, true, T::FirstFile},
    {"redact_pdf", 192, 39, S620x760, false, T::FirstFile},
    {"compress", 249, 249, {560, 560}, false, T::AllFiles},
    {"metadata", 266, 336, {640, 760}, true, T::AllFiles},
    {"trim_video", 126, 22, S620x760, false, T::FirstFile},
    {"crop_video", 145, 22, S620x760, false, T::FirstFile},
    {"speed", 146, 22, S620x760, false, T::FirstFile},
    {"split", 159, 160, S620x760, false, T::FirstFile},
    {"frames", 156, 157, S620x760, false, T::FirstFile},
    {"redact_video", 167, 39, {620, 820}, false, T::FirstFile},
    {"join", 150, 151, {560, 520}, true, T::AllFiles},
    {"resize_video", 187, 22, S620x760, false, T::FirstFile},
    {"mute", 188, 22, S620x760, false, T::FirstFile},
    {"subtitles", 189, 22, S620x760, false, T::VideoAndSubtitle},
    {"normalize", 171, 172, {600, 720}, false, T::FirstFile},
    {"trim_audio", 218, 22, {640, 480}, false, T::FirstFile},
    {"bleep", 221, 222, {640, 560}, false, T::FirstFile},
    {"channels", 209, 22, {600, 560}, false, T::FirstFile},
    {"visualizer", 228, 229, {620, 720}, false, T::FirstFile},
    {"fade", 190, 22, {600, 560}, false, T::FirstFile},
    {"bitrate", 191, 22, {600, 500}, false, T::FirstFile},
}};

const EditorRow* find_editor_row(std::string_view id) {
    for (const auto& row : EDITOR_TABLE)
        if (row.id == id) return &row;
    return nullptr;
}

const Action* find_editor_action(std::string_view id) {
    for (const auto& action : ACTION_CATALOGUE)
        if (const OpenEditor* e = action.open_editor(); e && e->editor == id) return &action;
    return nullptr;
}

namespace {
constexpr std::string_view PICTURE_EXT[] = {"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico"};
constexpr std::string_view VIDEO_EXT[] = {"mp4", "m4v", "mkv", "webm", "mov", "avi",
                                          "flv", "wmv", "mpg", "mpeg", "ts", "3gp"};
constexpr std::string_view AUDIO_EXT[] = {"mp3", "wav", "flac", "ogg", "oga", "opus",
                                          "m4a", "aac", "wma", "aif", "aiff"};
constexpr std::string_view PDF_EXT[] = {"pdf"};
constexpr std::string_view DOCUMENT_EXT[] = {"doc", "docx", "odt", "rtf", "txt", "md"};
constexpr std::string_view SHEET_EXT[] = {"xls", "xlsx", "xlsm", "ods", "csv", "tsv"};
constexpr std::string_view SLIDES_EXT[] = {"ppt", "pptx", "odp"};
constexpr std::string_view SUBTITLE_EXT[] = {"srt", "vtt"};
constexpr std::string_view ARCHIVE_EXT[] = {"zip", "tar", "gz", "tgz"};
}  // namespace

std::span<const std::string_view> dialog_extensions_of(InputKind kind) {
    switch (kind) {
    case InputKind::Image: return PICTURE_EXT;
    case InputKind::Video: return VIDEO_EXT;
    case InputKind::Audio: return AUDIO_EXT;
    case InputKind::Pdf: return PDF_EXT;
    case InputKind::Document: return DOCUMENT_EXT;
    case InputKind::Spreadsheet: return SHEET_EXT;
    case InputKind::Presentation: return SLIDES_EXT;
    case InputKind::Subtitle: return SUBTITLE_EXT;
    case InputKind::Archive: return ARCHIVE_EXT;
    case InputKind::Other: break;
    }
    return {};
}

std::vector<std::string> dialog_extensions(const Action& row) {
    std::vector<std::string> out;
    for (InputKind kind : row.accepts)
        for (std::string_view ext : dialog_extensions_of(kind)) out.emplace_back(ext);
    return out;
}

bool is_subtitle_file(const std::filesystem::path& path) {
    if (input_kind_of(path) == InputKind::Subtitle) return true;
    const std::string ext = lower_extension(path);
    return ext == "srt" || ext == "vtt" || ext == "ass" || ext == "ssa";
}

std::vector<std::filesystem::path> files_taken(EditorTakes takes, const std::vector<std::filesystem::path>& files) {
    switch (takes) {
    case EditorTakes::AllFiles: return files;
    case EditorTakes::FirstFile: return {files.empty() ? std::filesystem::path() : files.front()};
    case EditorTakes::VideoAndSubtitle: {
        std::vector<std::filesystem::path> out;
        auto video = std::find_if(files.begin(), files.end(), [](const auto& p) { return !is_subtitle_file(p); });
        auto subtitle = std::find_if(files.begin(), files.end(), [](const auto& p) { return is_subtitle_file(p); });
        out.push_back(video != files.end() ? *video : std::filesystem::path());
        if (subtitle != files.end()) out.push_back(*subtitle);
        return out;
    }
    }
    return files;
}

namespace {
std::mutex g_makers_mutex;
std::map<std::string, EditorMaker, std::less<>>& makers() {
    static std::map<std::string, EditorMaker, std::less<>> table;
    return table;
}
}  // namespace

bool register_editor(std::string_view id, EditorMaker maker) {
    if (!find_editor_row(id)) return false;
    std::lock_guard lock(g_makers_mutex);
    makers()[std::string(id)] = std::move(maker);
    return true;
}

const EditorMaker* editor_maker(std::string_view id) {
    std::lock_guard lock(g_makers_mutex);
    auto it = makers().find(id);
    return it == makers().end() ? nullptr : &it->second;
}

}  // namespace zk
