#pragma once
// The Editors page apart from drawing: the editors of the action catalogue
// by the kind of file they take, the search over their texts, and the grid.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

enum class EditorGroup : std::uint8_t { Images, Video, Audio, Pdf, AnyFile };
struct EditorGroupRow {
    EditorGroup group;
    TextKey heading;
};
inline constexpr std::array<EditorGroupRow, 5> EDITOR_GROUPS = {{
    {EditorGroup::Images, 331},
    {EditorGroup::Video, 332},
    {EditorGroup::Audio, 333},
    {EditorGroup::Pdf, 334},
    {EditorGroup::AnyFile, 335},
}};

// The group of an editor row: one accepted kind picks its group, two or
// more make it "Any file"; other rows (or kinds) have none.
std::optional<EditorGroup> editor_group(const Action& action);
// The search text trimmed and lower-cased.
std::string editor_query(std::string_view search);
// The editor's title (its label when it has no texts) and description.
std::string_view editor_title(const Action& action, Language language);
std::string_view editor_description(const Action& action, Language language);
// An empty query matches; else it lies in the title, the description or
// the label, each lower-cased.
bool editor_matches_query(std::string_view query, Language language, const Action& action);
// The editors of the group matching the query, in catalogue order.
std::vector<const Action*> editors_in(EditorGroup group, std::string_view query, Language language);

struct EditorGrid {
    int columns = 2;
    float tile_width = 0;
};
// floor((width + 14) / 264) columns held to 2..5, 14 points apart.
EditorGrid editor_grid(float width);
// The tile's picture height: w * 0.625, rounded.
float tile_picture_height(float tile_width);

}  // namespace zk
