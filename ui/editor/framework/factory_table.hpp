#pragma once
// The 29 editors the `edit` command opens: each one's title, apply text,
// window size, scroll answer and which files it takes; the open-file
// dialog's filter for a catalogue row; and the makers of the editors built
// so far, found by tool id.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/settings/settings.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

enum class EditorTakes : std::uint8_t { FirstFile, AllFiles, VideoAndSubtitle };

struct EditorRow {
    std::string_view id;
    TextKey title;
    TextKey apply;
    EditorSize size;
    bool scrolls = false;
    EditorTakes takes = EditorTakes::FirstFile;
};

inline constexpr std::size_t EDITOR_COUNT = 29;
extern const std::array<EditorRow, EDITOR_COUNT> EDITOR_TABLE;

inline constexpr EditorSize EDITOR_MIN_SIZE{420, 480};

// The row of the id, compared byte for byte; none when unknown.
const EditorRow* find_editor_row(std::string_view id);
// The catalogue row that opens the editor, compared byte for byte.
const Action* find_editor_action(std::string_view id);

// The extensions one file kind offers in the dialog, lower case.
std::span<const std::string_view> dialog_extensions_of(InputKind kind);
// Every accepted kind's extensions, kind after kind in the row's order.
std::vector<std::string> dialog_extensions(const Action& row);

// The files an editor of `takes` uses from the files given: the first, all,
// or the first video followed by the first subtitle file.
bool is_subtitle_file(const std::filesystem::path& path);
std::vector<std::filesystem::path> files_taken(EditorTakes takes, const std::vector<std::filesystem::path>& files);

// What a maker gets to build an editor record.
struct EditorStart {
    const EditorRow& row;
    std::vector<std::filesystem::path> files;  // as taken by the row
    ToolInventory tools;
    Settings settings;
    Language language = Language::English;
};
using EditorMaker = std::function<std::unique_ptr<Editor>(const EditorStart&)>;

// Makes the id's editor from now on (replacing an earlier maker); false for
// an id outside the table.
bool register_editor(std::string_view id, EditorMaker maker);
// The maker of the id, or none while that editor is not built.
const EditorMaker* editor_maker(std::string_view id);

}  // namespace zk
