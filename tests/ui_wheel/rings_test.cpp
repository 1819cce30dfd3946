#include "ui/wheel/rings.hpp"

#include "ui/texts/icons.hpp"
#include "ui/texts/tool_texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::array IMAGE{InputKind::Image};
constexpr std::array VIDEO{InputKind::Video};
constexpr std::array ARCHIVE{InputKind::Archive};
constexpr std::array ANY{InputKind::Image, InputKind::Video,    InputKind::Audio,        InputKind::Pdf,
                         InputKind::Document, InputKind::Spreadsheet, InputKind::Presentation,
                         InputKind::Subtitle, InputKind::Archive,  InputKind::Other};

ToolRun tool_run(ToolKind tool, std::string_view ext, std::string_view suffix = {},
               BuiltinConverter builtin = BuiltinConverter::None) {
    ToolRun run;
    run.tool = tool;
    run.out_ext = ext;
    run.suffix = suffix;
    run.builtin = builtin;
    return run;
}
ToolRun builtin_picture(std::string_view ext) {
    return tool_run(ToolKind::Builtin, ext, {}, BuiltinConverter::Picture);
}
ToolRun webm() {
    ToolRun run = tool_run(ToolKind::FFmpeg, "webm");
    run.encoder = "libvpx";
    return run;
}
ToolRun join() {
    ToolRun run = tool_run(ToolKind::FFmpeg, "mp4", " (joined)");
    run.multi_input = true;
    return run;
}
OpenEditor editor(std::string_view name, EditorFiles files, std::optional<ToolKind> tool = std::nullopt) {
    OpenEditor e;
    e.editor = name;
    e.file_count = files;
    e.tool = tool;
    return e;
}

// A small catalogue with one row of each kind the ring choice tells apart.
const std::array<Action, 11> FAKE{{
    {"t.png", "image", IMAGE, "PNG", Ring::Convert, builtin_picture("png")},
    {"t.jpg", "image", IMAGE, "JPG", Ring::Convert, builtin_picture("jpg")},
    {"t.tiff", "image", IMAGE, "TIFF", Ring::Convert, builtin_picture("tiff")},
    {"t.webm", "movie", VIDEO, "WEBM", Ring::Convert, webm()},
    {"t.rotate", "rotate", IMAGE, std::nullopt, Ring::Tools,
     tool_run(ToolKind::Builtin, "png", " (rotated)", BuiltinConverter::Rotate)},
    {"t.crop", "crop", IMAGE, std::nullopt, Ring::Tools, editor("crop", EditorFiles::ExactlyOne)},
    {"t.collage", "grid", IMAGE, std::nullopt, Ring::Tools, editor("collage", EditorFiles::TwoOrMore)},
    {"t.join", "join", VIDEO, std::nullopt, Ring::Tools, join()},
    {"t.trim", "cut", VIDEO, std::nullopt, Ring::Tools, editor("trim", EditorFiles::ExactlyOne, ToolKind::FFmpeg)},
    {"t.copy_path", "copy", ANY, std::nullopt, Ring::Actions, FileAction{FileActionKind::CopyPath}},
    {"t.extract", "unzip", ARCHIVE, std::nullopt, Ring::Actions, FileAction{FileActionKind::Extract}},
}};

std::string ids(const RingActions& ring) {
    std::string out;
    for (const Action* a : ring) out += (out.empty() ? "" : " ") + std::string(a->id);
    return out;
}

TEST(WheelRings, FakeCatalogue) {
    const ToolInventory none;
    ToolInventory ffmpeg;
    ffmpeg.ffmpeg = "/usr/bin/ffmpeg";
    ffmpeg.capabilities = {"libvpx"};
    struct Case {
        std::vector<fs::path> files;
        const ToolInventory* inventory;
        std::string convert, tools, actions;
        std::size_t current;
    };
    const Case cases[] = {
        {{}, &none, "", "", "", 0},
        {{"a.png"}, &none, "t.jpg t.tiff", "t.rotate t.crop", "t.copy_path", 0},
        {{"a.tif"}, &none, "t.png t.jpg", "t.rotate t.crop", "t.copy_path", 0},
        {{"a.JPEG"}, &none, "t.png t.tiff", "t.rotate t.crop", "t.copy_path", 0},
        {{"a.png", "b.png"}, &none, "t.jpg t.tiff", "t.rotate t.collage", "t.copy_path", 0},
        {{"a.png", "b.mp4"}, &ffmpeg, "", "", "t.copy_path", 2},
        {{"a.mp4"}, &none, "", "", "t.copy_path", 2},
        {{"a.mp4"}, &ffmpeg, "t.webm", "t.trim", "t.copy_path", 0},
        {{"a.mp4", "b.mkv"}, &ffmpeg, "t.webm", "t.join", "t.copy_path", 0},
        {{"a.zip"}, &none, "", "", "t.copy_path t.extract", 2},
        {{"notes.xyz"}, &none, "", "", "t.copy_path", 2},
    };
    for (const Case& c : cases) {
        const WheelRings rings = build_rings(c.files, *c.inventory, FAKE);
        const std::string what = c.files.empty() ? "no files" : c.files.front().string();
        EXPECT_EQ(ids(rings.rings[0]), c.convert) << what;
        EXPECT_EQ(ids(rings.rings[1]), c.tools) << what;
        EXPECT_EQ(ids(rings.rings[2]), c.actions) << what;
        EXPECT_EQ(rings.current_ring, c.current) << what;
    }
}

bool offers(const RingActions& ring, std::string_view id) {
    return std::any_of(ring.begin(), ring.end(), [&](const Action* a) { return a->id == id; });
}

TEST(WheelRings, CatalogueOrderAndFormats) {
    const ToolInventory none;
    const std::vector<fs::path> png{"photo.png"};
    const WheelRings rings = build_rings(png, none);
    EXPECT_FALSE(offers(rings.rings[0], "img.png"));
    EXPECT_TRUE(offers(rings.rings[0], "img.jpg"));
    EXPECT_TRUE(offers(rings.rings[0], "img.webp"));
    // Catalogue order is kept within each ring.
    for (const auto& ring : rings.rings)
        for (std::size_t i = 1; i < ring.size(); ++i) EXPECT_LT(ring[i - 1], ring[i]);
    const std::vector<fs::path> tif{"scan.tif"};
    EXPECT_FALSE(offers(build_rings(tif, none).rings[0], "img.tiff"));
    const std::vector<fs::path> jpeg{"photo.jpeg"};
    EXPECT_FALSE(offers(build_rings(jpeg, none).rings[0], "img.jpg"));
}

TEST(WheelRings, ItemsOfTheCurrentRing) {
    const ToolInventory none;
    const std::vector<fs::path> png{"a.png"};
    WheelRings rings = build_rings(png, none, FAKE);
    const std::vector<WheelItem> convert = wheel_items(rings, Language::English);
    ASSERT_EQ(convert.size(), 2U);
    EXPECT_EQ(convert[0].label, "JPG");  // the row's own format label
    EXPECT_EQ(convert[1].label, "TIFF");
    EXPECT_EQ(convert[0].icon, icon_by_name("image"));
    EXPECT_FALSE(convert[0].on_outer_ring);
    EXPECT_FALSE(convert[0].placeholder);
    EXPECT_EQ(convert[0].state, WheelItemState::Idle);

    // The real catalogue's Tools ring for a picture: labels from the text table.
    rings = build_rings(png, none);
    rings.current_ring = 1;
    const std::vector<WheelItem> tools = wheel_items(rings, Language::German);
    ASSERT_EQ(tools.size(), rings.rings[1].size());
    ASSERT_FALSE(tools.empty());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_TRUE(tools[i].on_outer_ring);
        EXPECT_EQ(tools[i].label, action_label(Language::German, rings.rings[1][i]->id, rings.rings[1][i]->label));
        EXPECT_NE(tools[i].label, "?") << rings.rings[1][i]->id;
        EXPECT_EQ(tools[i].icon, icon_by_name(rings.rings[1][i]->icon));
    }

    const std::vector<WheelItem> empty = placeholder_items();
    ASSERT_EQ(empty.size(), 6U);
    for (const WheelItem& it : empty) {
        EXPECT_TRUE(it.placeholder);
        EXPECT_TRUE(it.label.empty());
        EXPECT_EQ(it.icon, FALLBACK_GLYPH);
        EXPECT_FALSE(it.on_outer_ring);
    }
}

}  // namespace
}  // namespace zk
