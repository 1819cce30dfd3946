// The background editor's frame: the preview, then the options.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/editor/background/background_editor.hpp"
#include "ui/editor/framework/open_dialog.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {
constexpr IconGlyph GLYPH_PICTURE = 58;
constexpr float SWATCH_CELL = 36;
constexpr float SWATCH_RADIUS = 11;
// The 2-pixel stroke around radius 14 covers about 13 to 15, which leaves a gap around the disc of
// radius 11 and stays within the cell's half width of 18.
constexpr float RING_RADIUS = 14;
constexpr int DISC_SEGMENTS = 32;

// Does nothing when there is no kit state.
void repaint_later(std::uint32_t ms) {
    if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
}

// A disc whose colour runs along the top-left to bottom-right diagonal.
void gradient_disc(ImDrawList& list, ImVec2 c, float radius, const std::vector<RgbaColor>& stops) {
    const auto color_at = [&](float x, float y) {
        // The centre gives 0.5, and offsets of -10 and +10 on both axes give 0 and 1. On a disc of
        // radius 11 the sum of the offsets reaches about 15.6 either way, so t runs from about
        // 0.11 to 0.89. The divisor is fixed and does not follow the radius.
        return toolkit_color(gradient_color_at(stops, ((y - c.y) + (x - c.x)) / 40 + 0.5f));
    };
    // The white texel leaves the vertex colours unchanged when the texture is multiplied in.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // The reservation must match what is written below: 32 triangles with 96 indices, and 33
    // vertices, one for the centre and 32 on the rim.
    list.PrimReserve(DISC_SEGMENTS * 3, DISC_SEGMENTS + 1);
    // Read after the reservation, which may restart the index count, and before the first vertex,
    // which advances it.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    list.PrimWriteVtx(c, uv, color_at(c.x, c.y));
    for (int i = 0; i < DISC_SEGMENTS; ++i) {
        const float a = 2 * std::numbers::pi_v<float> * float(i) / DISC_SEGMENTS;
        const ImVec2 p{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        list.PrimWriteVtx(p, uv, color_at(p.x, p.y));
    }
    for (int i = 0; i < DISC_SEGMENTS; ++i) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + i));
        // The remainder closes the fan: the last triangle, i = 31, returns to the first rim
        // vertex.
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (i + 1) % DISC_SEGMENTS));
    }
}

// A slider over the fraction with the full picture's pixels beside it.
bool fraction_row(const char* id, std::string_view label, float& value, float most, std::uint32_t longer_side,
                  const Palette& palette) {
    labelled_row(label, palette);
    bool changed = false;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(toolkit_color(palette.text_weak)));
    // The pixel text is formatted before the slider runs, so during a drag it shows the value the
    // frame began with. A value of 0.08 on a side of 4000 reads "320 px".
    form_row([&](float) {
        Response r = float_slider(id, value, 0, most, "");
        changed = r.changed;
        return r;
    }, fmt::format("{} px", fraction_pixels(value, longer_side)));
    ImGui::PopStyleColor();
    return changed;
}
}  // namespace

void BackgroundEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    // Leaves 260 pixels for the options: 700 available gives a preview of 440, and below 460 the
    // height stays at 200.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 260, 200.0f);
    // Runs before anything is drawn, so the message and ready() below reflect what was collected
    // in this frame. The texture is replaced only when a new picture arrives, so the old preview
    // stays visible while a worker runs.
    if (auto arrived = step(repaint_later)) set_texture_image(preview_texture_, "background", *arrived);
    if (auto message = picture_message(picture_, context.language)) {
        message_panel(palette.text_weak, palette.surface, *message, height);
    } else if (preview_texture_) {
        Texture& texture = **preview_texture_;
        show_preview_image(texture, float(texture.width()), float(texture.height()), height, palette.surface);
    } else {
        message_panel(palette.text_weak, palette.surface, "", height);
    }
    ImGui::Dummy(ImVec2(0, 8));

    ImGui::BeginDisabled(!ready());
    // The option rows are their own height apart, with no spacing between.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const auto text = [&](TextKey key) { return ui_text(context.language, key); };
    // All labels are measured before the first row, including blur (42), whose row shows only with
    // the image fill; the column therefore keeps its width when that row appears.
    for (TextKey key : {71, 73, 74, 75, 42, 76}) widen_label_column(text(key));

    // The gradients and "Use an image".
    labelled_row(text(71), palette);
    // The loop below indexes this list up to BACKGROUND_GRADIENT_COUNT, so it must hold at least
    // that many entries.
    const auto gradients = frame_gradients();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    for (std::uint32_t i = 0; i < BACKGROUND_GRADIENT_COUNT; ++i) {
        // Every cell uses the same name, so the index is what tells their ids apart.
        ImGui::PushID(static_cast<int>(i));
        const Response cell = sense_area("gradient", ImVec2(SWATCH_CELL, SWATCH_CELL));
        ImGui::PopID();
        const ImVec2 c{(cell.min.x + cell.max.x) / 2, (cell.min.y + cell.max.y) / 2};
        gradient_disc(list, c, SWATCH_RADIUS, gradients[i]);
        if (values_.fill == BackgroundFill::Gradient && values_.gradient == i)
            list.AddCircle(c, RING_RADIUS, toolkit_color(palette.text), 0, 2);
        if (cell.clicked) {
            // edit_values() has marked the preview as outdated, so the next line can write to
            // values_ directly.
            edit_values().fill = BackgroundFill::Gradient;
            values_.gradient = i;
        }
        ImGui::SameLine(0, 0);
    }
    // A cancelled dialog gives no path and changes nothing. This frame's step() has already run,
    // so a repaint is requested for the next one to start the preview.
    if (icon_button(GLYPH_PICTURE, text(72), values_.fill == BackgroundFill::Image, palette).clicked)
        if (auto path = choose_picture_file(); path && use_background_picture(*path)) repaint_later(0);

    // The plain colours and the custom colour button.
    labelled_row("", palette);
    for (std::size_t i = 0; i < BACKGROUND_COLOURS.size(); ++i) {
        const Color c = BACKGROUND_COLOURS[i];
        ImGui::PushID(static_cast<int>(i));
        const bool chosen = values_.fill == BackgroundFill::Color && values_.color == c;
        if (color_swatch(c, chosen, palette.text).clicked) {
            edit_values().fill = BackgroundFill::Color;
            values_.color = c;
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    const Color start = values_.fill == BackgroundFill::Color ? values_.color : BACKGROUND_CUSTOM_START;
    const ImVec4 f = ImGui::ColorConvertU32ToFloat4(toolkit_color(start));
    float rgb[3] = {f.x, f.y, f.z};
    if (ImGui::ColorEdit3("##background-custom", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        // Rounding brings an unchanged channel back to its byte: 62 / 255 * 255 may land just
        // under 62, and truncation would then give 61.
        const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        edit_values().fill = BackgroundFill::Color;
        values_.color = {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
    }

    const std::uint32_t side = longer_side();
    // Copied after the swatches above, so a fill or colour picked in this frame is kept when the
    // copy is written back. The sliders work on the copy because calling edit_values() every frame
    // would start previews without end.
    BackgroundValues v = values_;
    bool changed = fraction_row("##padding", text(73), v.padding, 0.4f, side, palette);
    // The |= operator evaluates its right side in any case, so each row is drawn even after an
    // earlier one changed.
    changed |= fraction_row("##corners", text(74), v.corners, 0.15f, side, palette);
    changed |= fraction_row("##shadow", text(75), v.shadow, 0.1f, side, palette);
    if (values_.fill == BackgroundFill::Image) changed |= fraction_row("##blur", text(42), v.blur, 0.1f, side, palette);
    if (changed) edit_values() = v;

    labelled_row(text(76), palette);
    using Shape = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const std::pair<std::string, Shape> shapes[] = {
        {std::string(text(77)), std::nullopt}, {"1:1", std::pair{1u, 1u}}, {"16:9", std::pair{16u, 9u}},
        {"9:16", std::pair{9u, 16u}}, {"4:5", std::pair{4u, 5u}}};
    for (const auto& [label, shape] : shapes) {
        ImGui::PushID(label.c_str());
        // A click on the ratio already chosen is ignored and starts no new preview.
        if (choice_row(label, values_.ratio == shape, palette).clicked && values_.ratio != shape)
            edit_values().ratio = shape;
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImGui::NewLine();
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
}

std::unique_ptr<Editor> make_background_editor(const EditorStart& start) { return std::make_unique<BackgroundEditor>(start); }

}  // namespace zk
