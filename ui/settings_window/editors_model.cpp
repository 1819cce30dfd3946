#include "ui/settings_window/editors_model.hpp"

#include <algorithm>
#include <cmath>

#include "platform/text.hpp"
#include "ui/texts/tool_texts.hpp"

namespace zk {

std::optional<EditorGroup> editor_group(const Action& action) {
    if (!action.open_editor()) return std::nullopt;
    if (action.accepts.size() >= 2) return EditorGroup::AnyFile;
    if (action.accepts.size() != 1) return std::nullopt;
    switch (action.accepts.front()) {
        case InputKind::Image: return EditorGroup::Images;
        case InputKind::Video: return EditorGroup::Video;
        case InputKind::Audio: return EditorGroup::Audio;
        case InputKind::Pdf: return EditorGroup::Pdf;
        default: return std::nullopt;
    }
}

std::string editor_query(std::string_view search) { return unicode_lower(trim_unicode_space(search)); }

std::string_view editor_title(const Action& action, Language language) {
    if (auto texts = tool_texts(language, action.id)) return texts->title;
    return action_label(language, action.id, action.label);
}

std::string_view editor_description(const Action& action, Language language) {
    if (auto texts = tool_texts(language, action.id)) return texts->description;
    return {};
}

bool editor_matches_query(std::string_view query, Language language, const Action& action) {
    if (query.empty()) return true;
    for (std::string_view text : {editor_title(action, language), editor_description(action, language),
                                  action_label(language, action.id, action.label)})
        if (unicode_lower(text).find(query) != std::string::npos) return true;
    return false;
}

std::vector<const Action*> editors_in(EditorGroup group, std::string_view query, Language language) {
    std::vector<const Action*> out;
    for (const Action& action : ACTION_CATALOGUE)
        if (editor_group(action) == group && editor_matches_query(query, language, action)) out.push_back(&action);
    return out;
}

EditorGrid editor_grid(float width) {
    const int columns = std::clamp(int(std::floor((width + 14) / 264)), 2, 5);
    return {columns, std::floor((width - float(columns - 1) * 14) / float(columns))};
}

float tile_picture_height(float tile_width) { return std::round(tile_width * 0.625f); }

}  // namespace zk
