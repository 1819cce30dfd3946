#include "ui/texts/tool_texts.hpp"

#include <algorithm>
#include <utility>

#include "ui/texts/text_data.hpp"

namespace zk {
namespace {

// Catalogue keys whose label is a text of the table.
constexpr std::pair<std::string_view, TextKey> LABEL_KEYS[] = {
    {"act.copy_path", 8},        {"act.reveal", 9},
    {"act.terminal", 10},        {"act.copy_to", 11},
    {"act.move_to", 12},         {"act.zip", 18},
    {"act.extract", 19},         {"tool.rotate_cw", 6},
    {"tool.pdf_grayscale", 14},  {"tool.denoise", 15},
    {"tool.split_pdf", 16},      {"edit.normalize", 7},
    {"edit.merge_pdf", 17},      {"edit.crop", 20},
    {"edit.crop_video", 20},     {"edit.redact", 37},
    {"edit.redact_video", 37},   {"edit.redact_pdf", 37},
    {"edit.annotate", 48},       {"edit.background", 68},
    {"edit.collage", 78},        {"edit.photo", 99},
    {"edit.trim_video", 125},    {"edit.trim_audio", 125},
    {"edit.speed", 141},         {"edit.split", 142},
    {"edit.frames", 143},        {"edit.join", 144},
    {"edit.resize", 181},        {"edit.resize_video", 181},
    {"edit.mute", 182},          {"edit.subtitles", 183},
    {"edit.fade", 184},          {"edit.bitrate", 185},
    {"edit.bleep", 233},         {"edit.channels", 234},
    {"edit.visualizer", 235},    {"edit.organize_pdf", 248},
    {"edit.compress", 351},      {"edit.metadata", 352},
};

constexpr TextKey UPDATE_AVAILABLE = 360;
constexpr TextKey UPDATE_DONE = 362;
constexpr TextKey UPDATE_TITLE = 372;

const text_data::EditorTexts* editor_texts(Language language, std::string_view key) {
    const auto* begin = std::begin(text_data::EDITOR_KEYS);
    const auto* end = std::end(text_data::EDITOR_KEYS);
    const auto* it = std::lower_bound(begin, end, key);
    if (it == end || *it != key) return nullptr;
    return &text_data::EDITOR_TEXTS[static_cast<std::size_t>(language)][it - begin];
}

}  // namespace

std::optional<ToolTexts> tool_texts(Language language, std::string_view key) {
    const auto* e = editor_texts(language, key);
    if (!e) return std::nullopt;
    return ToolTexts{e->title, e->description};
}

std::span<const std::string_view> editor_highlights(Language language, std::string_view key) {
    const auto* e = editor_texts(language, key);
    if (!e) return {};
    return e->highlights;
}

std::optional<std::span<const std::string_view>> editor_steps(Language language, std::string_view key) {
    const auto* e = editor_texts(language, key);
    if (!e) return std::nullopt;
    return std::span<const std::string_view>(e->steps, e->step_count);
}

std::string_view action_label(Language language, std::string_view key, std::optional<std::string_view> own_label) {
    if (own_label && !own_label->empty()) return *own_label;
    for (const auto& [label_key, text] : LABEL_KEYS)
        if (label_key == key) return ui_text(language, text);
    return "?";
}

UpdateNoticeTexts update_notice_texts(LanguageSetting setting, std::string_view version) {
    const Language language = ui_language(setting);
    return {ui_text_filled(language, UPDATE_AVAILABLE, "{v}", version),
            ui_text_filled(language, UPDATE_DONE, "{v}", version), ui_text(language, UPDATE_TITLE)};
}

}  // namespace zk
