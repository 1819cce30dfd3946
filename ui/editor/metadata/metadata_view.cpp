// The metadata editor's body: the file choice and search, the grouped
// entry list with its fields and Remove buttons, the note and the two
// removal buttons.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "ui/canvas/reorder.hpp"
#include "ui/editor/metadata/metadata_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {
constexpr IconGlyph GLYPH_REMOVE = 39;
constexpr float ROW_HEIGHT = 26;
constexpr float REMOVE_GLYPH_SIZE = 15;

ImU32 col(Color c) { return toolkit_color(c); }

void muted_text(std::string_view text, const Palette& palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
}

void muted_label(std::string_view text, const Palette& palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

struct RowActions {
    std::optional<std::size_t> remove;
};

void metadata_rows(MetadataEditor& editor, std::size_t file_index, MetadataListing& listing, const Palette& palette,
                   Language language, RowActions& actions) {
    if (listing.entries.empty()) {
        muted_label(ui_text(language, 338), palette);
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float label_w = std::min(avail / 3, 190.0f);
    const float value_w =
        std::max(avail - label_w - spacing - (listing.read_only() ? 0.0f : 40.0f + spacing) - 2, 60.0f);
    const std::string lowered = lowered_search(editor.search);
    std::optional<MetadataGroup> previous;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        MetadataEntry& entry = listing.entries[i];
        if (!metadata_entry_matches(entry, lowered)) continue;
        if (!previous || !(*previous == entry.group)) {
            if (previous) ImGui::Separator();
            muted_label(metadata_group_heading(entry.group, language), palette);
            previous = entry.group;
        }
        note_text(ImGui::GetCurrentContext(), entry.key, FontFamily::Proportional);
        note_text(ImGui::GetCurrentContext(), entry.value, FontFamily::Proportional);
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const std::string key = entry.key + ":";
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
        ImGui::PushClipRect(row, ImVec2(row.x + label_w, row.y + 48), true);
        ImGui::TextUnformatted(key.c_str());
        ImGui::PopClipRect();
        ImGui::PopStyleColor();
        ImGui::SameLine(0, 0);
        ImGui::SetCursorScreenPos(ImVec2(row.x + label_w + spacing, row.y));
        if (!entry.editable || listing.read_only()) {
            ImGui::AlignTextToFramePadding();
            ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                                ImVec2(ImGui::GetCursorScreenPos().x + value_w, row.y + ROW_HEIGHT), true);
            ImGui::TextUnformatted(entry.value.c_str());
            ImGui::PopClipRect();
        } else {
            const bool lines = entry.value.find('\n') != std::string::npos;
            std::string value = entry.value;
            if (text_field("##value", value, value_w, lines ? 48 : ROW_HEIGHT, lines))
                editor.set_value(file_index, i, std::move(value));
        }
        if (!listing.read_only()) {
            ImGui::SameLine();
            ImGui::SetCursorScreenPos(ImVec2(row.x + label_w + spacing + value_w + spacing, row.y));
            // Narrow padding and the row's height: the button keeps to its
            // 40-point room and inside its row.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
            if (icon_button_sized(GLYPH_REMOVE, ui_text(language, 345), false, palette, {40, ROW_HEIGHT},
                                  REMOVE_GLYPH_SIZE)
                    .clicked &&
                !actions.remove)
                actions.remove = i;
            ImGui::PopStyleVar();
        }
        ImGui::SetCursorScreenPos(row);
        ImGui::Dummy(ImVec2(avail, entry.value.find('\n') != std::string::npos ? 48 : ROW_HEIGHT));
        ImGui::PopID();
    }
}
}  // namespace

void MetadataEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language lang = context.language;
    if (poll_listings())
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.05);
    if (files.empty()) return;
    selected = std::min(selected, files.size() - 1);

    if (files.size() == 1) {
        ImGui::AlignTextToFramePadding();
        muted_label(row_file_name(files.front().path), palette);
    } else {
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 220 - 16, 120.0f));
        if (ImGui::BeginCombo("##metadata-file", row_file_name(files[selected].path).c_str())) {
            for (std::size_t i = 0; i < files.size(); ++i)
                if (ImGui::Selectable(fmt::format("{}##{}", row_file_name(files[i].path), i).c_str(), i == selected))
                    selected = i;
            ImGui::EndCombo();
        }
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 220));
    const std::string hint(ui_text(lang, 337));
    text_field("##metadata-search", search, 220, 0, false, hint.c_str());

    ImGui::Dummy(ImVec2(0, 6));
    const float box = std::max(ImGui::GetContentRegionAvail().y - 90, 200.0f);
    MetadataFile& file = files[selected];
    if (const auto* failed = std::get_if<MetadataFile::Failed>(&file.listing)) {
        message_panel(palette.text_weak, palette.surface,
                      fmt::format("{}\n{}", ui_text(lang, 27), failed->message), box);
        return;
    }
    MetadataListing* listing = file.present();
    if (!listing) {
        message_panel(palette.text_weak, palette.surface, ui_text(lang, 26), box);
        return;
    }
    RowActions actions;
    ImGui::BeginChild("metadata-rows", ImVec2(0, box), false);
    metadata_rows(*this, selected, *listing, palette, lang, actions);
    ImGui::EndChild();
    if (actions.remove) remove_entry(selected, *actions.remove);

    ImGui::Separator();
    if (listing->read_only()) {
        muted_text(ui_text(lang, 350), palette);
        return;
    }
    muted_text(ui_text(lang, files.size() == 1 ? 348 : 349), palette);
    if (ImGui::Button(std::string(ui_text(lang, 346)).c_str())) remove_all_metadata();
    ImGui::SameLine();
    if (ImGui::Button(std::string(ui_text(lang, 347)).c_str())) remove_camera_data();
}

}  // namespace zk
