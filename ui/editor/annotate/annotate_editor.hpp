#pragma once
// The annotate editor: marks drawn on one picture with ten tools, selected,
// moved, recoloured, resized, deleted and undone. The marks are kept in the
// form the imaging package draws them, in pixels of the full picture, so the
// preview drawn from the reduced copy is what the edit saves.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/marks/marks.hpp"
#include "ops/params/annotate_params.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/kit/textures.hpp"
#include "ui/texts/icons.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

enum class AnnotateTool : std::uint8_t {
    Arrow,
    Highlighter,
    Text,
    Rectangle,
    Ellipse,
    Draw,
    NumberedLabel,
    Magnifier,
    Callout,
    AddImage,
};

struct AnnotateToolRow {
    AnnotateTool tool;
    IconGlyph glyph;
    TextKey name;
    TextKey hint;
};
extern const std::array<AnnotateToolRow, 10> ANNOTATE_TOOLS;
extern const std::array<Color, 8> ANNOTATE_COLOURS;

inline constexpr std::size_t ANNOTATE_UNDO_CAP = 100;
inline constexpr float ANNOTATE_START_SIZE = 0.004f;
inline constexpr Color ANNOTATE_START_COLOR{0xEF, 0x44, 0x44, 255};
// Before the picture loads the sizes assume this longer side.
inline constexpr float ANNOTATE_UNLOADED_SIDE = 1000;

struct AnnotateDrag {
    enum class Kind : std::uint8_t { Idle, Creating, Moving };
    Kind kind = Kind::Idle;
    std::size_t index = 0;
    Vec2 last;
};

struct MarkBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool empty = false;  // a stroke without points
};
MarkBounds mark_bounds(const MarkDrawing& mark);

// "#rrggbbaa", lower case.
std::string mark_color_text(MarkDrawing::Color color);
// The parameter record of a drawn mark; a placed picture takes `path`.
Mark mark_record(const MarkDrawing& mark, const std::filesystem::path& path = {});

class AnnotateEditor : public Editor {
public:
    using Shared = std::shared_ptr<const Picture>;

    explicit AnnotateEditor(const EditorStart& start);
    // The tests' start: the given picture slot, fonts when they are given.
    AnnotateEditor(std::filesystem::path input, PictureSlot slot,
                   std::optional<Receiver<std::vector<FaceBytes>>> fonts = std::nullopt);

    TextKey title_key() const override { return 49; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 50; }
    bool ready() const override { return picture_.loaded() && !marks_.empty(); }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return false; }
    void ui(const EditorContext& context) override;

    // The picture and the fonts collected without waiting.
    const PicturePreview* poll(const RepaintAfter& repaint);
    // The marks drawn on the preview copy, when the preview is stale and the
    // picture has loaded; the preview is then fresh. The picture is the
    // editor's own until the next call, which draws into the same memory.
    const Picture* render_preview();
    bool preview_stale() const { return stale_; }

    // Pointer intents, in pixels of the full picture.
    void drag_start(Vec2 q);
    void drag_to(Vec2 q);
    void drag_end();
    void click(Vec2 q);
    // Delete or Backspace: the selected mark goes.
    void delete_selected();

    std::optional<std::size_t> hit_test(float x, float y) const;
    void push_undo_snapshot();
    void delete_mark(std::size_t index);
    void undo();

    // Option intents; the colour and size also change the selected mark.
    void set_color(Color color);
    void set_size(float size);
    void set_selected_text(std::string text);
    void choose_tool(AnnotateTool tool);
    // "Add an image" with its chosen file: false, nothing changed, when it
    // does not decode.
    bool add_picture(const std::filesystem::path& path);

    // Line width of new marks: max(1, L x size).
    float line_width() const;
    float longer_side() const;
    ImageAnnotate annotate_edit() const;

    const std::vector<MarkDrawing>& marks() const { return marks_; }
    std::optional<std::size_t> selection() const { return selection_; }
    const AnnotateDrag& drag() const { return drag_; }
    AnnotateTool tool() const { return tool_; }
    Color color() const { return color_; }
    float size() const { return size_; }
    std::size_t undo_depth() const { return undo_stack_.size(); }
    bool placing() const { return placing_picture_ != nullptr; }
    const PictureSlot& picture() const { return picture_; }
    std::string notice() const override { return picture_notice(picture_); }
    // The selected text or callout's text, none for other marks.
    const std::string* selected_text() const;

private:
    MarkDrawing::Color mark_color() const;
    void append_selected(MarkDrawing mark);

    std::optional<std::size_t> selection_;
    std::optional<TextureHandle> preview_texture_;
    AnnotateDrag drag_;
    PictureSlot picture_;
    std::optional<Receiver<std::vector<FaceBytes>>> fonts_receiver_;
    std::optional<std::vector<FaceBytes>> fonts_;
    std::filesystem::path input_;
    ToolInventory tools_;
    std::vector<MarkDrawing> marks_;
    std::vector<std::vector<MarkDrawing>> undo_stack_;
    std::vector<std::pair<Shared, std::filesystem::path>> pictures_;
    Shared placing_picture_;
    Color color_ = ANNOTATE_START_COLOR;
    float size_ = ANNOTATE_START_SIZE;
    AnnotateTool tool_ = AnnotateTool::Arrow;
    bool stale_ = true;
    // While a mark is dragged: the preview with the marks under it, drawn
    // once at the drag's start, so each frame draws only the rest.
    std::optional<Picture> under_drag_;
    MarkFrame frame_;
};

// The annotate window of `zentaruko edit annotate`.
std::unique_ptr<Editor> make_annotate_editor(const EditorStart& start);

}  // namespace zk
