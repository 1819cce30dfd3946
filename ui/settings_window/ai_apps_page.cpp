// The AI apps page: the consent prompt, one row per app with its buttons and
// its "By hand" section, the skills and the command line for other apps.
// Every button's file work is done in the frame of its click.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/ai_apps/skills.hpp"
#include "ui/kit/textures.hpp"
#include "ui/settings_window/ai_app_marks.hpp"
#include "ui/settings_window/ai_apps_model.hpp"
#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

constexpr FontId STATUS{FontFamily::Proportional, 12.5f};
constexpr FontId MONO{FontFamily::Monospace, 12.5f};
constexpr float ICON_SIZE = 22;

// Where each row's buttons were drawn last, for tests that click them.
thread_local std::map<std::pair<int, int>, std::pair<ImVec2, ImVec2>> g_app_buttons;

void notice_for_slot(PageContext& page, int slot) {
    const auto& notice = page.app.ai_apps.notice;
    if (!notice || notice->slot != slot) return;
    // Inside a card the notice keeps to the card's inner margin.
    notice_card(page.palette, notice->ok ? NoticeTone::Good : NoticeTone::Bad, notice->text, std::nullopt, row_width());
    space(12);
}

void status_badge(std::string_view text, float size, Color color) {
    wrapped_text(icon_utf8(ICON_DONE), {FontFamily::Icons, size}, color, 0);
    ImGui::SameLine(0, 4);
    wrapped_text(text, {FontFamily::Proportional, size}, color);
}

void code_box(PageContext& page, std::string_view text) {
    const Palette& p = page.palette;
    const Color fill = mix_colors(p.surface, BLACK, p.dark ? 0.35f : 0.05f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = row_width();
    const std::string copy(ui_text(page.language, 425));
    const std::string copied(ui_text(page.language, 426));
    const float copy_width = measure_text(page.gui, copied, STATUS, 0).width + 40;
    const float text_width = std::max(width - copy_width - 24, 40.0f);
    const Size2 extent = measure_text(page.gui, text, MONO, text_width);
    const float height = std::max(extent.height + 20, 44.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + width, at.y + height), toolkit_color(fill), 8);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 10));
    wrapped_text(text, MONO, p.text, text_width);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - copy_width, at.y + 8));
    copy_button(text, copy, copied, false, p);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, height));
}

// The app's mark, made once per window; Antigravity and LM Studio (and any
// mark without a texture device) as a rounded square with the app's initial.
void ai_app_icon(PageContext& page, AiApp app) {
    std::map<int, std::pair<TextureHandle, bool>> own;
    auto& marks = page.marks ? *page.marks : own;
    auto it = marks.find(int(app));
    if (it == marks.end()) {
        std::pair<TextureHandle, bool> made{nullptr, false};
        if (auto mark = ai_app_mark(app))
            made = {std::make_shared<Texture>(fmt::format("ai-app-mark-{}", int(app)), AI_APP_MARK_SIZE,
                                              AI_APP_MARK_SIZE, std::move(mark->rgba)),
                    mark->tinted};
        it = marks.emplace(int(app), std::move(made)).first;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + ICON_SIZE, at.y + ICON_SIZE);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (void* id = it->second.first ? it->second.first->id() : nullptr) {
        dl->AddImage(id, at, end, ImVec2(0, 0), ImVec2(1, 1), it->second.second ? toolkit_color(page.palette.text) : IM_COL32_WHITE);
    } else {
        const Color fill = app == AiApp::LmStudio ? Color{0x6C, 0x5C, 0xE7, 255} : Color{0x42, 0x85, 0xF4, 255};
        dl->AddRectFilled(at, end, toolkit_color(fill), 6);
        const std::string initial(ai_app_name(app).substr(0, 1));
        paint_centered_text(*dl, at.x + ICON_SIZE / 2, at.y + ICON_SIZE / 2, initial, {FontFamily::Bold, 13}, WHITE);
    }
    ImGui::Dummy(ImVec2(ICON_SIZE, ICON_SIZE));
}

TextKey action_label(AiAppAction action) {
    switch (action) {
        case AiAppAction::Connect: return 410;
        case AiAppAction::Disconnect: return 430;
        case AiAppAction::OpenInApp: return 411;
    }
    return 410;
}

// The row's buttons; the action clicked, if any. `toggle` is set when "By
// hand" was clicked.
std::optional<AiAppAction> app_row_buttons(PageContext& page, AiApp app, const std::vector<AiAppAction>& actions,
                                           bool& toggle) {
    std::optional<AiAppAction> clicked;
    // Buttons that do not fit the row's width go on to the next line.
    ImGui::BeginGroup();
    bool first = true;
    const auto next_button = [&](std::string_view label) {
        if (!first) next_in_row(button_width(page.gui, label));
        first = false;
    };
    for (AiAppAction action : actions) {
        next_button(ui_text(page.language, action_label(action)));
        const Response r = tall_button(ui_text(page.language, action_label(action)));
        g_app_buttons[{int(app), int(action)}] = {r.min, r.max};
        if (r.clicked) clicked = action;
    }
    const bool open = page.app.ai_apps.expanded == app;
    const std::string label = std::string(ui_text(page.language, 429)) + "      ";
    next_button(label);
    const Response r = tall_button(label);
    g_app_buttons[{int(app), -1}] = {r.min, r.max};
    const float cx = r.max.x - 10.5f;
    const float cy = (r.min.y + r.max.y) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float dy = open ? -2.0f : 2.0f;
    dl->AddLine(ImVec2(cx - 4, cy - dy), ImVec2(cx, cy + dy), toolkit_color(page.palette.text), 1.5f);
    dl->AddLine(ImVec2(cx, cy + dy), ImVec2(cx + 4, cy - dy), toolkit_color(page.palette.text), 1.5f);
    ImGui::EndGroup();
    toggle = r.clicked;
    return clicked;
}

void app_row(PageContext& page, AiApp app, AiAppStatus status, const AiAppDirs& dirs, const McpServerSpec& launch) {
    row_divider(page);
    ImGui::PushID(int(app));
    space(10);
    const std::string name(ai_app_name(app));
    const RowStatus row_status = ai_app_row_status(status, page.language);
    const std::vector<AiAppAction> actions = ai_app_row_actions(app, status, launch);
    float buttons = button_width(page.gui, std::string(ui_text(page.language, 429)) + "      ");
    for (AiAppAction a : actions) buttons += 8 + button_width(page.gui, ui_text(page.language, action_label(a)));
    const float text_width = std::max(measure_text(page.gui, name, BODY_FONT, 0).width,
                                      measure_text(page.gui, row_status.text, STATUS, 0).width + 20);
    const float width = row_width();
    const bool one_line = ICON_SIZE + 12 + text_width + 16 + buttons <= width;

    const ImVec2 start = ImGui::GetCursorScreenPos();
    ai_app_icon(page, app);
    ImGui::SetCursorScreenPos(ImVec2(start.x + ICON_SIZE + 12, start.y));
    ImGui::BeginGroup();
    wrapped_text(name, BODY_FONT, page.palette.text);
    if (row_status.badge) {
        status_badge(row_status.text, STATUS.size, page.palette.good);
    } else if (!row_status.text.empty()) {
        wrapped_text(row_status.text, STATUS, page.palette.text_weak);
    }
    ImGui::EndGroup();
    const float text_bottom = ImGui::GetItemRectMax().y;
    if (one_line) {
        ImGui::SetCursorScreenPos(ImVec2(start.x + width - buttons, start.y));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(start.x + ICON_SIZE + 12, text_bottom + 8));
    }
    bool toggle = false;
    const std::optional<AiAppAction> clicked = app_row_buttons(page, app, actions, toggle);
    const float bottom = std::max(text_bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
    space(10);
    if (toggle) toggle_by_hand(page.app.ai_apps, app);
    if (clicked) perform_ai_app_action(page.app.ai_apps, app, *clicked, dirs, launch, page.language);
    notice_for_slot(page, ai_app_slot(app));
    if (page.app.ai_apps.expanded == app) {
        for (const ManualStep& step : manual_steps(app, dirs, launch, page.language)) {
            wrapped_text(step.caption, STATUS, page.palette.text_weak);
            space(4);
            code_box(page, step.text);
            space(10);
        }
    }
    ImGui::PopID();
}

void ai_apps_list(PageContext& page, const AiAppDirs& dirs, const McpServerSpec& launch) {
    Card card(page);
    const auto statuses = *page.app.ai_apps.statuses;
    for (AiApp app : ALL_AI_APPS) app_row(page, app, statuses[std::size_t(ai_app_slot(app))], dirs, launch);
}

bool check_box(PageContext& page, const char* id, std::string_view label, bool& value) {
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Size2 text = measure_text(page.gui, label, BODY_FONT, 0);
    const Response r = sense_area("##box", ImVec2(text.width + 30, std::max(text.height, 20.0f) + 8));
    if (r.clicked) value = !value;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = (r.min.y + r.max.y) / 2;
    const ImVec2 a(at.x, cy - 9), b(at.x + 18, cy + 9);
    if (value) {
        dl->AddRectFilled(a, b, toolkit_color(page.palette.accent), 4);
        paint_icon(*dl, ICON_DONE, at.x + 9, cy, 13, page.palette.on_accent);
    } else {
        dl->AddRectFilled(a, b, toolkit_color(page.palette.control), 4);
        dl->AddRect(a, b, toolkit_color(page.palette.text_weak), 4, 0, 1.0f);
    }
    note_text(page.gui, label, BODY_FONT.family);
    dl->AddText(font_for(page.gui, BODY_FONT) ? font_for(page.gui, BODY_FONT) : ImGui::GetFont(), BODY_FONT.size,
                ImVec2(at.x + 28, cy - text.height / 2), toolkit_color(page.palette.text), label.data(),
                label.data() + label.size());
    g_app_buttons[{100, id[0]}] = {r.min, r.max};
    ImGui::PopID();
    return r.clicked;
}

void ai_consent_prompt(PageContext& page, const AiAppDirs& dirs, const McpServerSpec& launch) {
    AiAppsState& state = page.app.ai_apps;
    space(12);
    wrapped_text(ui_text(page.language, 427), {FontFamily::Bold, 15}, page.palette.text);
    space(6);
    std::optional<bool> answer;
    {
        Card card(page);
        space(10);
        check_box(page, "c", ui_text(page.language, 501), state.prompt.connect);
        check_box(page, "s", ui_text(page.language, 419), state.prompt.skills);
        space(8);
        const Response apply = bold_button(ui_text(page.language, 22), page.palette.accent, page.palette.on_accent);
        g_app_buttons[{100, 'a'}] = {apply.min, apply.max};
        ImGui::SameLine(0, 8);
        const Response later = tall_button(ui_text(page.language, 428));
        g_app_buttons[{100, 'n'}] = {later.min, later.max};
        space(10);
        if (apply.clicked) answer = true;
        if (later.clicked) answer = false;
    }
    if (answer) answer_ai_consent(state, *answer, dirs, launch, page.language);
    space(8);
    notice_for_slot(page, PROMPT_SLOT);
}

void skills_card(PageContext& page, const AiAppDirs& dirs) {
    Card card(page);
    space(12);
    wrapped_text(ui_text(page.language, 418), STATUS, page.palette.text_weak);
    space(10);
    const Response install = tall_button(ui_text(page.language, 419));
    g_app_buttons[{101, 0}] = {install.min, install.max};
    bool remove = false;
    if (skills_installed(dirs)) {
        ImGui::SameLine(0, 8);
        const Response r = tall_button(ui_text(page.language, 435));
        g_app_buttons[{101, 1}] = {r.min, r.max};
        remove = r.clicked;
        ImGui::SameLine(0, 12);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, r.min.y + 7));
        status_badge(ui_text(page.language, 420), 13, page.palette.good);
    } else {
        g_app_buttons.erase({101, 1});
    }
    space(12);
    if (install.clicked) install_skills_clicked(page.app.ai_apps, dirs, page.language);
    if (remove) remove_skills_clicked(page.app.ai_apps, dirs, page.language);
    notice_for_slot(page, SKILLS_SLOT);
}

void other_apps_card(PageContext& page, const McpServerSpec& launch) {
    Card card(page);
    space(12);
    wrapped_text(ui_text(page.language, 422), STATUS, page.palette.text_weak);
    space(8);
    code_box(page, command_line_text(launch));
    space(12);
}

}  // namespace

std::optional<std::pair<ImVec2, ImVec2>> ai_apps_button(int group, int which) {
    auto it = g_app_buttons.find({group, which});
    if (it == g_app_buttons.end()) return std::nullopt;
    return it->second;
}

void ai_apps_page(PageContext& page) {
    AiAppsState& state = page.app.ai_apps;
    g_app_buttons.clear();
    const auto dirs = ai_app_dirs();
    const auto launch = find_cli();
    space(18);
    if (!dirs || !launch) {
        notice_card(page.palette, NoticeTone::Bad, ui_text(page.language, 423), std::nullopt);
        return;
    }
    if (!state.statuses) state.statuses = compute_ai_app_statuses(*dirs, *launch);
    wrapped_text(ui_text(page.language, 409), BODY_FONT, page.palette.text_weak);
    space(12);
    if (state.prompt.pending) {
        ai_consent_prompt(page, *dirs, *launch);
    } else {
        notice_for_slot(page, PROMPT_SLOT);
    }
    if (!state.statuses) state.statuses = compute_ai_app_statuses(*dirs, *launch);
    ai_apps_list(page, *dirs, *launch);
    section_heading(page, 417);
    skills_card(page, *dirs);
    section_heading(page, 421);
    other_apps_card(page, *launch);
}

}  // namespace zk
