#include "setup/wizard/wizard_rows.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "platform/dialogs/dialogs.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

ImU32 col(Color c) { return toolkit_color(c); }

ImFont* font_of(FontId id) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    ImFont* f = font_for(gui, id);
    return f ? f : ImGui::GetFont();
}

Size2 text_extent(std::string_view text, FontId font, float wrap = 0) {
    return measure_text(ImGui::GetCurrentContext(), text, font, wrap);
}

// Text at the cursor in that font and colour, wrapped to the width left.
void wrapped_text(std::string_view text, FontId font, Color color) {
    FontScope scope(font, text);
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The layout's cursor moved to `bottom`, with the width `width` taken.
void reserve_to(ImVec2 start, float width, float bottom) {
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, std::max(bottom - start.y, 0.0f)));
}

// A line in `color` across the row at y.
void divider(float x0, float x1, float y, Color color) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x0, y), ImVec2(x1, y), col(color), 1.0f);
}

// The text shortened from the left with "…" until it fits the width.
std::string fitted_from_left(std::string_view text, FontId font, float width) {
    if (text_extent(text, font).width <= width) return std::string(text);
    std::string_view rest = text;
    while (!rest.empty()) {
        rest.remove_prefix(1);
        while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
        const std::string shown = "…" + std::string(rest);
        if (text_extent(shown, font).width <= width) return shown;
    }
    return "…";
}

struct StatusRow {
    std::string_view name;
    std::string_view detail;
    std::uint8_t value = 0;
};

void status_row(const InstallerApp& app, const StatusRow& row, float width) {
    const Palette& p = app.palette;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const WizardText word_key = status_word(row.value);
    const std::string_view word = wizard_text(app.language, word_key);
    const Color word_color = row.value == 1 || row.value == 3 ? p.good : row.value == 2 ? p.accent : p.text_weak;
    constexpr FontId WORD{FontFamily::Proportional, 13};
    constexpr FontId NAME{FontFamily::Proportional, 14};
    constexpr FontId DETAIL{FontFamily::Proportional, 11.5f};
    const Size2 word_size = text_extent(word, WORD);
    const float left_width = std::max(width - word_size.width - 12, 0.0f);
    const Rect2 name = paint_text_at(dl, start.x, start.y + 2, row.name, NAME, p.text);
    float bottom = name.y1;
    if (!row.detail.empty()) {
        const std::string detail = fitted_from_left(row.detail, DETAIL, left_width);
        bottom = paint_text_at(dl, start.x, bottom, detail, DETAIL, p.text_weak).y1;
    }
    const float height = std::max(STATUS_ROW_HEIGHT, bottom - start.y + 4);
    paint_text_at(dl, start.x + width - word_size.width, start.y + (height - word_size.height) / 2, word, WORD,
                  word_color);
    reserve_to(start, width, start.y + height);
}

}  // namespace

void wizard_heading(Color color, std::string_view text) {
    wrapped_text(text, HEADING_FONT, color);
    wizard_space(10);
}

void wizard_paragraph(Color color, std::string_view text) {
    wrapped_text(text, PARAGRAPH_FONT, color);
    wizard_space(8);
}

void wizard_note(Color color, std::string_view text) { wrapped_text(text, NOTE_FONT, color); }

void wizard_caption(const Palette& palette, std::string_view text) { wrapped_text(text, CAPTION_FONT, palette.text_weak); }

void wizard_space(float height) {
    if (height <= 0) return;
    // The item spacing is taken off, so that the space is what it says.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(height - spacing, 0.0f));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
}

FontId fitting_font(std::string_view text, FontId font, float width, float least) {
    // Half a point at a time: widths do not shrink in proportion (hinting).
    while (font.size > least && text_extent(text, font).width > width) font.size = std::max(least, font.size - 0.5f);
    return font;
}

Rect2 paint_text_at(ImDrawList& painter, float x, float y, std::string_view text, FontId font, Color color) {
    note_text(ImGui::GetCurrentContext(), text, font.family);
    ImFont* f = font_of(font);
    const ImVec2 size = f->CalcTextSizeA(font.size, FLT_MAX, 0, text.data(), text.data() + text.size());
    painter.AddText(f, font.size, ImVec2(x, y), col(color), text.data(), text.data() + text.size());
    return {x, y, x + size.x, y + size.y};
}

void wizard_card(const Palette& palette, const std::function<void(float width)>& content) {
    constexpr float MARGIN_X = 16, MARGIN_Y = 2, RADIUS = 12;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + MARGIN_X, start.y + MARGIN_Y));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    content(width - 2 * MARGIN_X);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + MARGIN_Y;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, ImVec2(start.x + width, bottom), col(palette.surface), RADIUS);
    dl->AddRect(start, ImVec2(start.x + width, bottom), col(palette.tint_strong), RADIUS, 0, 1.0f);
    dl->ChannelsMerge();
    reserve_to(start, width, bottom);
}

void status_rows(const InstallerApp& app, float width) {
    status_row(app, {"Zentaruko", app.status.installed_version, app.status.version_kind}, width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    divider(at.x, at.x + width, at.y, app.palette.line);
    const std::string_view detail =
        app.status.ffmpeg == FfmpegState::FoundOnThisPc ? std::string_view(app.status.ffmpeg_found_at) : "";
    status_row(app, {"FFmpeg", detail, ffmpeg_status_value(app.status.ffmpeg)}, width);
}

std::size_t option_toggles(InstallerApp& app, float width) {
    struct Option {
        WizardText label;
        bool* value;
    };
    InstallChoices& c = app.choices;
    std::vector<Option> options;
    if (offers_ffmpeg(app)) options.push_back({WizardText::OptionFfmpeg, &c.ffmpeg});
    options.push_back({WizardText::OptionAutostart, &c.autostart});
    options.push_back({WizardText::OptionContextMenu, &c.context_menu});
    options.push_back({WizardText::OptionDesktopShortcut, &c.desktop_shortcut});
    options.push_back({WizardText::OptionMcp, &c.mcp});
    options.push_back({WizardText::OptionSkills, &c.skills});
    constexpr float ROW = OPTION_ROW_HEIGHT;
    constexpr FontId LABEL{FontFamily::Proportional, 14};
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        if (i > 0) divider(start.x, start.x + width, start.y, app.palette.tint_strong);
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(start.x + width - SWITCH_AREA.width, start.y + (ROW - SWITCH_AREA.height) / 2));
        toggle_switch(*options[i].value, app.palette);
        ImGui::PopID();
        const std::string_view label = wizard_text(app.language, options[i].label);
        const FontId font = fitting_font(label, LABEL, width - SWITCH_AREA.width - 12);
        const Size2 size = text_extent(label, font);
        paint_text_at(dl, start.x, start.y + (ROW - size.height) / 2, label, font, app.palette.text);
        reserve_to(start, width, start.y + ROW);
    }
    return options.size();
}

void summary_rows(const InstallerApp& app, float width) {
    const Language l = app.language;
    const auto yes_no = [l](bool on) { return wizard_text(l, on ? WizardText::Yes : WizardText::No); };
    const InstallChoices& c = app.choices;
    const std::pair<std::string_view, std::string_view> rows[] = {
        {wizard_text(l, WizardText::SummaryFolder), c.folder},
        {"FFmpeg", wizard_text(l, ffmpeg_summary(app))},
        {wizard_text(l, WizardText::SummaryAutostart), yes_no(c.autostart)},
        {wizard_text(l, WizardText::SummaryContextMenu), yes_no(c.context_menu)},
        {wizard_text(l, WizardText::OptionDesktopShortcut), yes_no(c.desktop_shortcut)},
        {wizard_text(l, WizardText::OptionMcp), yes_no(c.mcp)},
        {wizard_text(l, WizardText::OptionSkills), yes_no(c.skills)},
    };
    constexpr FontId TEXT{FontFamily::Proportional, 13};
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    for (const auto& [label, value] : rows) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const Size2 label_size = text_extent(label, TEXT);
        const std::string shown = fitted_from_left(value, TEXT, std::max(width - label_size.width - 16, 0.0f));
        const Size2 value_size = text_extent(shown, TEXT);
        const float height = std::max(30.0f, label_size.height + 8);
        paint_text_at(dl, start.x, start.y + (height - label_size.height) / 2, label, TEXT, app.palette.text_weak);
        paint_text_at(dl, start.x + width - value_size.width, start.y + (height - value_size.height) / 2, shown, TEXT,
                      app.palette.text);
        reserve_to(start, width, start.y + height);
    }
}

void privacy_items(const InstallerApp& app, float width) {
    constexpr std::pair<WizardText, WizardText> ITEMS[] = {
        {WizardText::PrivacyLocalTitle, WizardText::PrivacyLocalBody},
        {WizardText::PrivacyInputTitle, WizardText::PrivacyInputBody},
        {WizardText::PrivacyStoresTitle, WizardText::PrivacyStoresBody},
        {WizardText::PrivacyChangesTitle, WizardText::PrivacyChangesBody},
    };
    const Palette& p = app.palette;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < std::size(ITEMS); ++i) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        dl.AddCircleFilled(ImVec2(start.x + 17, start.y + 17), 17, col(scale_color(p.accent, 0.22f)), 32);
        paint_icon(dl, PRIVACY_GLYPHS[i], start.x + 17, start.y + 17, 17, p.text);
        const float column = 34 + 6;
        ImGui::SetCursorScreenPos(ImVec2(start.x + column, start.y));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - column, 40.0f));
        {
            const std::string_view title = wizard_text(app.language, ITEMS[i].first);
            FontScope scope({FontFamily::Bold, 14}, title);
            ImGui::PushStyleColor(ImGuiCol_Text, col(p.text));
            ImGui::TextUnformatted(title.data(), title.data() + title.size());
            ImGui::PopStyleColor();
        }
        {
            const std::string_view body = wizard_text(app.language, ITEMS[i].second);
            FontScope scope({FontFamily::Proportional, 13}, body);
            ImGui::PushStyleColor(ImGuiCol_Text, col(p.text_weak));
            ImGui::TextUnformatted(body.data(), body.data() + body.size());
            ImGui::PopStyleColor();
        }
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        const float bottom = std::max(ImGui::GetItemRectMax().y, start.y + 34);
        reserve_to(start, width, bottom + 10 - ImGui::GetStyle().ItemSpacing.y);
    }
}

FolderPicker zenity_folder_picker() {
    return [](const std::optional<std::filesystem::path>& start) {
        auto picked = pick_folder(start, "Zentaruko");
        return picked && *picked ? std::optional(**picked) : std::nullopt;
    };
}

void folder_row(InstallerApp& app, const FolderPicker& picker) {
    const std::string_view browse = wizard_text(app.language, WizardText::Browse);
    float button_width = 0;
    {
        FontScope scope(PARAGRAPH_FONT, browse);
        button_width = ImGui::CalcTextSize(browse.data(), browse.data() + browse.size()).x +
                       ImGui::GetStyle().FramePadding.x * 2;
    }
    // The field leaves 110 points, or what a longer label needs.
    const float room = std::max(110.0f, button_width + ImGui::GetStyle().ItemSpacing.x);
    text_field("##folder", app.choices.folder, std::max(ImGui::GetContentRegionAvail().x - room, 60.0f));
    ImGui::SameLine();
    bool clicked = false;
    {
        FontScope scope(PARAGRAPH_FONT, browse);
        const std::string label = std::string(browse) + "##browse";
        clicked = ImGui::Button(label.c_str());
    }
    if (!clicked || !picker) return;
    std::optional<std::filesystem::path> start;
    if (!app.choices.folder.empty()) start = std::filesystem::path(app.choices.folder).parent_path();
    if (auto picked = picker(start); picked && !picked->empty()) app.choices.folder = picked_folder_text(*picked);
}

void update_or_repair_card(InstallerApp& app) {
    const Palette& p = app.palette;
    const float width = ImGui::GetContentRegionAvail().x;
    constexpr FontId TITLE{FontFamily::Bold, 14.5f};
    constexpr FontId BODY{FontFamily::Proportional, 12.5f};
    const std::string_view body = wizard_text(app.language, WizardText::UpdateOrRepairBody);
    // A body longer than the card wraps, and the card grows with it.
    const Size2 body_size = text_extent(body, BODY, width - 32);
    const Response r = sense_area("##update", ImVec2(width, std::max(62.0f, 34 + body_size.height + 12)));
    const float t = animate_bool(r.id, r.hovered, 0.1f);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(r.min, r.max, col(p.surface), 12);
    dl.AddRect(r.min, r.max, col(t > 0 ? p.accent : p.tint_strong), 12, 0, 1 + t);
    paint_text_at(dl, r.min.x + 16, r.min.y + 12, wizard_text(app.language, WizardText::UpdateOrRepair), TITLE, p.text);
    note_text(ImGui::GetCurrentContext(), body, BODY.family);
    ImFont* f = font_of(BODY);
    dl.AddText(f, BODY.size, ImVec2(r.min.x + 16, r.min.y + 34), col(p.text_weak), body.data(),
               body.data() + body.size(), width - 32);
    if (r.clicked) choose_update(app);
}

void uninstall_link(InstallerApp& app) {
    const std::string_view text = wizard_text(app.language, WizardText::Uninstall);
    FontScope scope({FontFamily::Proportional, 11.5f}, text);
    ImGui::PushStyleColor(ImGuiCol_Text, col(app.palette.text_weak));
    ImGui::PushStyleColor(ImGuiCol_Button, col({0, 0, 0, 0}));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    const std::string label = std::string(text) + "##uninstall";
    const bool clicked = ImGui::SmallButton(label.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    if (clicked) choose_uninstall(app);
}

bool language_list(InstallerApp& app) {
    bool changed = false;
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        const Language l = static_cast<Language>(i);
        const std::string_view name = language_name(l);
        note_text(ImGui::GetCurrentContext(), name, FontFamily::Proportional);
        const std::string label = std::string(name) + "##" + std::to_string(i);
        if (ImGui::Selectable(label.c_str(), l == app.language) && l != app.language) {
            choose_language(app, l);
            changed = true;
        }
    }
    return changed;
}

void step_item(std::uint8_t index, std::optional<std::uint8_t> current, std::string_view name,
               const Palette& palette) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 c(start.x + 11, start.y + 14);
    const bool is_current = current && index == *current;
    const bool done = current && index < *current;
    if (is_current) {
        dl.AddCircle(c, 8, col(palette.accent), 32, 3);
    } else if (done) {
        dl.AddCircleFilled(c, 8, col(palette.accent), 32);
        paint_icon(dl, ICON_DONE, c.x, c.y, 11, palette.on_accent);
    } else {
        dl.AddCircle(c, 8, col(palette.tint_strong), 32, 1.5f);
    }
    const float room = std::max(ImGui::GetContentRegionAvail().x - 22 - 8, 20.0f);
    const FontId font =
        fitting_font(name, {is_current ? FontFamily::Bold : FontFamily::Proportional, 13.5f}, room, STEP_NAME_LEAST);
    const Size2 size = text_extent(name, font);
    paint_text_at(dl, start.x + 22 + 8, start.y + (28 - size.height) / 2, name, font,
                  is_current ? palette.text : palette.text_weak);
    ImGui::Dummy(ImVec2(22 + 8 + size.width, 28));
}

bool wizard_button(const InstallerApp& app, std::string_view label, bool enabled, bool primary) {
    const Palette& p = app.palette;
    FontScope scope(PARAGRAPH_FONT, label);
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 size(std::max(96.0f, text.x + ImGui::GetStyle().FramePadding.x * 2), 34);
    if (primary) {
        ImGui::PushStyleColor(ImGuiCol_Button, col(p.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(mix_colors(p.accent, p.on_accent, 0.12f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(mix_colors(p.accent, p.on_accent, 0.24f)));
        ImGui::PushStyleColor(ImGuiCol_Text, col(p.on_accent));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, col(p.text));
    }
    ImGui::BeginDisabled(!enabled);
    const std::string id = std::string(label) + "##wizard";
    const bool clicked = ImGui::Button(id.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(primary ? 4 : 1);
    return clicked && enabled;
}

}  // namespace zk
