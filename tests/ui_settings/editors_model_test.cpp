// The Editors page's grouping, search and grid.
#include <gtest/gtest.h>

#include <set>

#include "ui/settings_window/editors_model.hpp"

namespace zk {
namespace {

std::vector<std::string_view> ids(const std::vector<const Action*>& actions) {
    std::vector<std::string_view> out;
    for (const Action* a : actions) out.push_back(a->id);
    return out;
}

Action editor_taking(std::span<const InputKind> kinds) {
    static const OpenEditor editor{"x", {}, std::nullopt};
    Action a{"edit.x", "crop", kinds, std::nullopt, Ring::Tools, editor, ""};
    return a;
}

TEST(EditorsPage, Groups) {
    static constexpr InputKind image[] = {InputKind::Image};
    static constexpr InputKind image_pdf[] = {InputKind::Image, InputKind::Pdf};
    static constexpr InputKind document[] = {InputKind::Document};
    static constexpr InputKind audio[] = {InputKind::Audio};
    EXPECT_EQ(editor_group(editor_taking(image)), EditorGroup::Images);
    EXPECT_EQ(editor_group(editor_taking(image_pdf)), EditorGroup::AnyFile);
    EXPECT_EQ(editor_group(editor_taking(document)), std::nullopt);
    EXPECT_EQ(editor_group(editor_taking(audio)), EditorGroup::Audio);

    // Every catalogue editor that has a group is listed once, in catalogue order.
    std::set<std::string_view> seen;
    for (const auto& row : EDITOR_GROUPS)
        for (const Action* a : editors_in(row.group, "", Language::English)) EXPECT_TRUE(seen.insert(a->id).second);
    for (const Action& a : ACTION_CATALOGUE)
        if (a.open_editor() && editor_group(a)) EXPECT_TRUE(seen.contains(a.id)) << a.id;
    EXPECT_FALSE(seen.empty());
}

TEST(EditorsPage, Search) {
    EXPECT_EQ(editor_query("  CrOp \t"), "crop");
    EXPECT_EQ(editor_query(" ÉDIT "), "édit");
    const auto all = editors_in(EditorGroup::Images, "", Language::English);
    const auto plain = editors_in(EditorGroup::Images, editor_query("crop"), Language::English);
    EXPECT_EQ(ids(editors_in(EditorGroup::Images, editor_query("  CROP  "), Language::English)), ids(plain));
    EXPECT_FALSE(plain.empty());
    EXPECT_LT(plain.size(), all.size());
    for (const Action* a : plain) EXPECT_TRUE(editor_matches_query("crop", Language::English, *a));
    // A query of video editors finds nothing among the audio ones.
    const auto video = editors_in(EditorGroup::Video, editor_query("Trim video"), Language::English);
    EXPECT_FALSE(video.empty());
    EXPECT_TRUE(editors_in(EditorGroup::Audio, editor_query("Trim video"), Language::English).empty());
}

TEST(EditorsPage, Grid) {
    const struct {
        float width;
        int columns;
        float tile;
    } cases[] = {{200, 2, 93}, {514, 2, 250}, {528, 2, 257}, {778, 3, 250}, {1500, 5, 288}, {3000, 5, 588}};
    for (const auto& c : cases) {
        const EditorGrid grid = editor_grid(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_EQ(grid.tile_width, c.tile) << c.width;
    }
    EXPECT_EQ(tile_picture_height(257), 161);  // 160.625
    EXPECT_EQ(tile_picture_height(252), 158);  // 157.5 rounds up
}

}  // namespace
}  // namespace zk
