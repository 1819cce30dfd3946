#pragma once
// What the settings pages draw with: the context each page gets per frame,
// the headings, cards, rows and radio rows they share, and the table of
// pages that the window dispatches through (a page is one drawing function).
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string_view>

#include "ui/editor/window/intro_card.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/textures.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/settings_window/help_page.hpp"
#include "ui/settings_window/settings_model.hpp"

namespace zk {

struct PageContext {
    SettingsApp& app;
    const Palette& palette;
    Language language;
    ImGuiContext* gui;
    const FolderPicker& pick_folder;
    IntroPictures* pictures = nullptr;  // the editors' intro pictures
    HelpMemory* help = nullptr;         // the help's demo wheels
    // The AI apps' marks made so far, by app, and whether each is tinted.
    std::map<int, std::pair<TextureHandle, bool>>* marks = nullptr;
};

using PageDrawer = void (*)(PageContext&);

// The drawing function of each page, in navigation order.
PageDrawer page_drawer(SettingsPage page);

void general_page(PageContext& page);
void wheel_page(PageContext& page);
void appearance_page(PageContext& page);
void saving_page(PageContext& page);
void converters_page(PageContext& page);
void ai_apps_page(PageContext& page);
// Tests: where the AI apps page drew a button in its last frame.
std::optional<std::pair<ImVec2, ImVec2>> ai_apps_button(int group, int which);
void editors_page(PageContext& page);

// The pages' body text.
inline constexpr FontId BODY_FONT{FontFamily::Proportional, 14};

// The width left on this line: up to the card's inner margin inside a card.
float row_width();
// Vertical space of `points` below the previous item.
void space(float points);
// Text in a font and colour, wrapped to the rest of the line.
void wrapped_text(std::string_view text, FontId font, Color color, float wrap_width = 0);
// The heading above a card: bold 13 points in the weak text colour, 18
// points below what came before and 6 above the card.
void section_heading(PageContext& page, TextKey key);

// Before a page's first card of a frame.
void begin_page_cards();
// A card: border, fill and inner margins around what is drawn while it
// lives; rows inside it are divided by lines.
struct CardStyle {
    float radius = 12;
    float margin = 16;  // left and right
    float top = 2;
    float bottom = 2;
};
class Card {
public:
    explicit Card(PageContext& page, CardStyle style = {});
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    float inner_width() const { return inner_width_; }

private:
    PageContext& page_;
    CardStyle style_;
    ImGuiID id_ = 0;
    ImVec2 start_;
    float width_ = 0;
    float inner_width_ = 0;
};

// A row of a card: the label on the left (wrapped, vertically centred) and
// the control of `control` size at the right, drawn by `draw`; at least
// 46 points high; a divider above every row but a card's first.
void card_row(PageContext& page, std::string_view label, Size2 control, const std::function<void()>& draw);
// Before the next item of a row of buttons: beside the last one when
// `width` more fits up to the card's (or the column's) edge, else on the
// next line.
void next_in_row(float width, float spacing = 8);
// A button's width for its label at `size` points.
float button_width(ImGuiContext* gui, std::string_view label, FontId font = {FontFamily::Proportional, 14});

// A row for a control that spans the width (its own drawing).
void row_divider(PageContext& page);

// A row of a choice list: the round mark 10 points from the left, the
// label 30 points in; true when clicked.
bool radio_row(PageContext& page, const char* id, std::string_view label, bool selected);

}  // namespace zk
