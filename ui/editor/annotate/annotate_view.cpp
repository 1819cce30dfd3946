// The annotate editor's frame: the preview with the pointer on it, then the
// tools and options.
#include <algorithm>
#include <cstring>

#include "ui/editor/annotate/annotate_editor.hpp"
#include "ui/editor/framework/open_dialog.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

namespace {
constexpr IconGlyph GLYPH_REMOVE = 39;
constexpr IconGlyph GLYPH_UNDO = 49;

// Takes milliseconds, as `poll` passes them, while the kit counts in seconds: 250 becomes 0.25.
// Without a kit state the request is dropped.
void repaint_later(std::uint32_t ms) {
    if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
}
}  // namespace

// The preview is drawn before the pointer is read, so a mark changed by this frame's pointer
// appears in the picture on the next one, while the selection outline, drawn last, already follows
// it.
void AnnotateEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const auto text = [&](TextKey key) { return ui_text(context.language, key); };
    // Leaves 150 for the tools and options below, but never goes under 200: 700 available gives
    // 550, 300 gives 200.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 150, 200.0f);
    const PicturePreview* loaded = poll(repaint_later);

    if (auto message = picture_message(picture_, context.language)) {
        message_panel(palette.text_weak, palette.surface, *message, height);
    } else if (loaded) {
        // `render_preview` returns a picture only when the preview is stale. Without a texture it
        // has to draw, because the texture is dereferenced just below.
        if (!preview_texture_) stale_ = true;
        if (auto drawn = render_preview()) set_texture_image(preview_texture_, "annotate", *drawn);
        const PreviewPlacement shown = show_preview_image(**preview_texture_, float(loaded->full_width),
                                                          float(loaded->full_height), height, palette.surface);
        // The placement was computed from the full size, not the reduced copy's, so this view
        // converts straight to the pixels the marks are kept in.
        const PictureView view{{shown.min.x, shown.min.y}, shown.scale};
        const CanvasPointer pointer = canvas_pointer(shown.response);
        // A drag is only recognised once the pointer has moved, so the mark starts where the
        // button went down. Start, move and end run in this order because one frame can carry more
        // than one of them.
        if (pointer.drag_started && (pointer.press_origin || pointer.position))
            drag_start(view.to_picture(pointer.press_origin ? *pointer.press_origin : *pointer.position));
        if (pointer.dragging && pointer.position) drag_to(view.to_picture(*pointer.position));
        if (pointer.drag_stopped) drag_end();
        if (pointer.clicked && pointer.position) click(view.to_picture(*pointer.position));
        // Backspace typed into the mark's text field must not delete the mark.
        if (!pointer.typing && pointer.delete_presses + pointer.backspace_presses > 0) delete_selected();

        if (selection_ && *selection_ < marks_.size()) {
            const MarkBounds b = mark_bounds(marks_[*selection_]);
            const Vec2 a = view.to_screen({b.left, b.top}), z = view.to_screen({b.right, b.bottom});
            ImDrawList& list = *ImGui::GetWindowDrawList();
            // The outline sits 4 outside the mark and the clip 8 outside the picture, so a mark
            // touching the edge keeps its whole outline.
            list.PushClipRect(ImVec2(shown.min.x - 8, shown.min.y - 8), ImVec2(shown.max.x + 8, shown.max.y + 8), true);
            list.AddRect(ImVec2(a.x - 4, a.y - 4), ImVec2(z.x + 4, z.y + 4), IM_COL32(255, 255, 255, 180), 3, 0, 1);
            list.PopClipRect();
        }
    }
    ImGui::Dummy(ImVec2(0, 8));

    ImGui::BeginDisabled(loaded == nullptr);
    // The option rows are their own height apart, with no spacing between.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float left = ImGui::GetCursorPosX();
    for (const AnnotateToolRow& row : ANNOTATE_TOOLS) {
        ImGui::PushID(static_cast<int>(row.tool));
        if (icon_button(row.glyph, text(row.name), tool_ == row.tool, palette).clicked) {
            if (row.tool != AnnotateTool::AddImage) choose_tool(row.tool);
            // The dialog held this frame: the next one shows the new tool.
            else if (auto path = choose_picture_file(); path && add_picture(*path)) repaint_later(0);
        }
        ImGui::PopID();
        ImGui::SameLine();
        // Wraps to a new row, back at the first button's x, when less than 44 is left.
        if (ImGui::GetContentRegionAvail().x < 44) {
            ImGui::NewLine();
            ImGui::SetCursorPosX(left);
        }
    }
    ImGui::NewLine();

    Color chosen = color_;
    if (option_row(chosen, ANNOTATE_COLOURS, palette.text)) set_color(chosen);
    ImGui::SameLine();
    ImGui::BeginDisabled(!selection_);
    if (icon_button(GLYPH_REMOVE, text(46), false, palette).clicked) delete_selected();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (icon_button(GLYPH_UNDO, text(60), false, palette).clicked) undo();

    widen_label_column(text(61));
    labelled_row(text(61), palette);
    // The slider works in thousandths of the longer side: a size of 0.004 shows as 4, and its
    // range 1 to 20 stores 0.001 to 0.02.
    float thousandths = size_ * 1000;
    ImGui::SetNextItemWidth(selected_text() ? 160 : std::max(ImGui::GetContentRegionAvail().x, 100.0f));
    if (ImGui::SliderFloat("##size", &thousandths, 1, 20, "")) set_size(thousandths / 1000);
    if (const std::string* current = selected_text()) {
        ImGui::SameLine();
        std::string edited = *current;
        if (text_field("##mark-text", edited, std::max(ImGui::GetContentRegionAvail().x, 40.0f)))
            set_selected_text(std::move(edited));
    }

    // The tool's value is the index, so the table must keep the enum's order: Text is 2 and takes
    // the third row.
    const auto& row = ANNOTATE_TOOLS[static_cast<std::size_t>(tool_)];
    Palette muted = palette;
    muted.text = palette.text_weak;
    ImGui::PushTextWrapPos(0);
    row_label(text(row.hint), muted);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
}

std::unique_ptr<Editor> make_annotate_editor(const EditorStart& start) { return std::make_unique<AnnotateEditor>(start); }

}  // namespace zk
