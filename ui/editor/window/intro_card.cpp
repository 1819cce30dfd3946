/*
 * Draws the help card as an ImGui modal popup, laid out afresh on each call, and keeps the
 * pictures decoded for it. The card's texts are looked up under "edit." plus the tool, with
 * general texts where the tool has none. Picture, texts and steps go into a scrolling child and
 * the button stays below it. The child's content height is stored in one frame and sizes the child
 * in the next. A call opens the popup whenever it is not open, so the caller has to stop calling
 * once it gets true.
 */
#include "ui/editor/window/intro_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "codec/formats.hpp"
#include "ui/editor/intro/intro_pictures.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/texts/tool_texts.hpp"

namespace zk {

namespace {
constexpr const char* POPUP_ID = "editor-help";
constexpr ImGuiID HEIGHT_ID = 0x696e7472;  // the scroll area's content height of the last frame

// Wrapped text at a size, in a colour, as one item.
void wrapped(std::string_view text, FontId font_id, Color colour) {
    note_text(ImGui::GetCurrentContext(), text, font_id.family);
    ImFont* font = font_for(ImGui::GetCurrentContext(), font_id);
    // Without a font nothing is drawn and no item is added, so the layout does not move.
    if (!font) return;
    // At least 1, because ImGui takes a wrap width of 0 as no wrapping.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 size = font->CalcTextSizeA(font_id.size, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, font_id.size, at, toolkit_color(colour), text.data(), text.data() + text.size(),
                                        wrap);
    // Drawing into the draw list does not move the cursor; this item takes up the space the text
    // covers.
    ImGui::Dummy(ImVec2(wrap, size.y));
}

// A 22 x 22 cell, then the wrapped line beside it.
void marked_row(const std::function<void(ImDrawList&, ImVec2)>& mark, std::string_view text, Color colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(22, 22));
    mark(*ImGui::GetWindowDrawList(), ImVec2(at.x + 11, at.y + 11));
    ImGui::SameLine(0, 10);
    ImGui::BeginGroup();
    wrapped(text, {FontFamily::Proportional, 14}, colour);
    ImGui::EndGroup();
    // The spacer and the item spacing ImGui adds after it come to 6 together: with a spacing of 4
    // the spacer is 2 high. The other spacers of the card are worked out the same way.
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
}
}  // namespace

// Both themes of a tool have entries of their own, such as "editor-crop-true" and
// "editor-crop-false". The map keeps ownership; the caller gets a borrowed pointer.
Texture* IntroPictures::picture(std::string_view tool, bool dark) {
    const auto jpeg = intro_picture_jpeg(tool, dark);
    if (jpeg.empty()) return nullptr;
    const std::string name = fmt::format("editor-{}-{}", tool, dark);
    if (auto it = textures_.find(name); it != textures_.end()) return it->second.get();
    auto decoded = codec_detail::decode_jpeg(jpeg);
    if (!decoded) return nullptr;
    return textures_.emplace(name, load_texture(name, to_rgba8(std::move(decoded->picture)))).first->second.get();
}

std::vector<std::string_view> intro_steps(Language language, std::string_view tool) {
    const std::string key = fmt::format("edit.{}", tool);
    // A tool's own steps replace the three general ones as a whole; the two lists are not mixed.
    if (auto own = editor_steps(language, key)) return {own->begin(), own->end()};
    return {ui_text(language, 271), ui_text(language, 272), ui_text(language, 273)};
}

bool editor_intro_card(IntroPictures& pictures, std::string_view tool, TextKey title_key, const Palette& palette,
                       Language language) {
    const std::string key = fmt::format("edit.{}", tool);
    const auto texts = tool_texts(language, key);
    const std::string_view title = texts ? texts->title : ui_text(language, title_key);
    const std::string_view summary = texts ? texts->description : std::string_view();

    bool close = false;
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(palette.raised));
    // No padding, so that the picture can reach the card's edges; the texts get their margin from
    // the indent further down.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 14);
    if (!ImGui::IsPopupOpen(POPUP_ID)) ImGui::OpenPopup(POPUP_ID);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5 puts the card's middle on the window's middle, in every frame, so it stays
    // centred when the window is resized.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(INTRO_CARD_WIDTH, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::BeginPopupModal(POPUP_ID, nullptr, flags)) {
        // Taken before the child begins, so the height is kept with the popup and not with the
        // child.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // A window 720 high leaves 580 for the scroll area; one 200 high still gets 160.
        const float most = std::max(display.y - 140, 160.0f);
        // The first frame has no stored height and uses the largest one; the next fits the
        // content.
        const float last = storage->GetFloat(HEIGHT_ID, most);
        ImGui::BeginChild("intro-scroll", ImVec2(INTRO_CARD_WIDTH, std::min(last, most)), false);
        const float top = ImGui::GetCursorPosY();
        if (Texture* picture = pictures.picture(tool, palette.dark)) {
            // Fits 420 by 262 and never enlarges: 840 x 600 gives the smaller of 0.5 and about
            // 0.437, so the picture is about 367 x 262.
            const float s = std::min({INTRO_CARD_WIDTH / picture->width(), 262.0f / picture->height(), 1.0f});
            const ImVec2 size(picture->width() * s, picture->height() * s);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The space is taken before the id is checked, so a texture without an id leaves the
            // layout unchanged.
            ImGui::Dummy(size);
            if (void* id = picture->id())
                ImGui::GetWindowDrawList()->AddImageRounded(id, at, ImVec2(at.x + size.x, at.y + size.y),
                                                            ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 12);
        }
        ImGui::Indent(20);
        ImGui::PushTextWrapPos(INTRO_CARD_WIDTH - 20);
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(INTRO_CARD_WIDTH - 40, 12 - ImGui::GetStyle().ItemSpacing.y));
        wrapped(title, {FontFamily::Bold, 20}, palette.text);
        if (!summary.empty()) wrapped(summary, {FontFamily::Proportional, 14}, palette.text_weak);
        const auto highlights = editor_highlights(language, key);
        if (!highlights.empty()) {
            ImGui::Dummy(ImVec2(0, 14 - ImGui::GetStyle().ItemSpacing.y));
            for (std::string_view line : highlights)
                marked_row(
                    [&](ImDrawList& dl, ImVec2 c) {
                        dl.AddCircleFilled(c, 9, toolkit_color(palette.good));
                        // The two strokes of the tick share the point (-1.2, 3) from the centre.
                        dl.AddLine(ImVec2(c.x - 4, c.y + 0.2f), ImVec2(c.x - 1.2f, c.y + 3), IM_COL32_WHITE, 2);
                        dl.AddLine(ImVec2(c.x - 1.2f, c.y + 3), ImVec2(c.x + 4.2f, c.y - 2.8f), IM_COL32_WHITE, 2);
                    },
                    line, palette.text);
        }
        ImGui::Dummy(ImVec2(0, 16 - ImGui::GetStyle().ItemSpacing.y));
        wrapped(ui_text(language, 270), {FontFamily::Bold, 13}, palette.text_weak);
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        int n = 0;
        for (std::string_view step : intro_steps(language, tool)) {
            const std::string number = std::to_string(++n);
            marked_row(
                [&](ImDrawList& dl, ImVec2 c) {
                    dl.AddCircleFilled(c, 11, toolkit_color(palette.accent));
                    paint_centered_text(dl, c.x, c.y, number, {FontFamily::Bold, 12.5f}, palette.on_accent);
                },
                step, palette.text);
        }
        ImGui::EndGroup();
        ImGui::PopTextWrapPos();
        ImGui::Unindent(20);
        // Read before EndChild, while the cursor is still the child's. The cursor position counts
        // from the top of the content, so scrolling does not change the result.
        storage->SetFloat(HEIGHT_ID, ImGui::GetCursorPosY() - top + 4);
        ImGui::EndChild();

        ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
        const std::string_view got_it = ui_text(language, 274);
        const Size2 label = measure_text(ImGui::GetCurrentContext(), got_it, {FontFamily::Proportional, 14}, 0);
        // The 28 is the frame padding of 14 on both sides. A label 100 wide gives 128, and the
        // button then starts at 420 - 20 - 128 = 272.
        const float bw = std::max(label.width + 28, 110.0f);
        ImGui::SetCursorPosX(INTRO_CARD_WIDTH - 20 - bw);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        if (bold_button(got_it, palette.accent, palette.on_accent).clicked) close = true;
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 8));

        // The scroll area is a child window; without the ChildWindows flag a click in it would
        // count as beside the card. The other flag keeps the card hovered while a pressed item is
        // active.
        const bool over_card = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over_card) close = true;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
        // Has to run before EndPopup, since it closes the popup being drawn.
        if (close) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Popped outside the branch, so the style stacks balance even when BeginPopupModal returns
    // false.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return close;
}

}  // namespace zk
