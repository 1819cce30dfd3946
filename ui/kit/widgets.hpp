#pragma once
// The program's own widgets on the immediate-mode toolkit, shared by every
// window: buttons, switches, swatches, chips, notice cards and the text and
// icon painters. Each widget reports through one Response.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/fonts.hpp"
#include "ui/kit/widget_metrics.hpp"
#include "ui/texts/icons.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

// The font pushed for a standard widget, noting the text's characters.
struct FontScope {
    FontScope(FontId id, std::string_view text);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

struct Response {
    ImGuiID id = 0;
    ImVec2 min{}, max{};
    bool hovered = false;
    bool clicked = false;
    bool pressed = false;  // held down on the widget
    bool changed = false;  // the value it edits changed
    bool dragging = false;
    ImVec2 drag_delta{};   // pointer movement of this frame while dragging
};

// The response of the toolkit's last item, which was clicked or not.
Response item_response(bool clicked);

// The area of `size` at the cursor with click sensing: the pointing hand
// while the pointer is over it.
Response sense_area(const char* id, ImVec2 size);

// A value following `target` over the duration, keyed by the id.
float animate_bool(ImGuiID id, bool target, float duration_seconds);

ImU32 toolkit_color(Color c);

Response bold_button(std::string_view label, Color fill, Color label_color);
Response tall_button(std::string_view label);
Response icon_button(IconGlyph glyph, std::string_view tooltip, bool active, const Palette& palette);
// The same at another least size and glyph size, for rows lower than it.
Response icon_button_sized(IconGlyph glyph, std::string_view tooltip, bool active, const Palette& palette, Size2 least,
                           float glyph_size);
Response copy_button(std::string_view text, std::string_view label, std::string_view label_copied, bool large,
                     const Palette& palette);
Response toggle_switch(bool& value, const Palette& palette);
// A text field bound to the string, `width` wide: one line with an optional
// hint, or a multi-line field `height` high; true when edited.
bool text_field(const char* id, std::string& text, float width, float height = 0, bool multiline = false,
                const char* hint = nullptr);
Response color_swatch(Color color, bool selected, Color ring);
Response choice_row(std::string_view label, bool selected, const Palette& palette);
// Whether the card's button was clicked. The card spans `width`, the rest
// of the line when 0.
bool notice_card(const Palette& palette, NoticeTone tone, std::string_view message,
                 std::optional<std::string_view> button_label, float width = 0);

struct PageNotice {
    std::uint32_t page = 0;
    bool ok = true;
    std::string message;
};
void page_notice(const std::optional<PageNotice>& notice, const Palette& palette, std::uint32_t page_shown);
void row_label(std::string_view label, const Palette& palette);

// Painters on a draw list.
void paint_icon(ImDrawList& painter, IconGlyph glyph, float cx, float cy, float size, Color color);
Rect2 paint_centered_text(ImDrawList& painter, float cx, float cy, std::string_view text, FontId font, Color color);
// The size of the text laid out in that font; wrap_width <= 0 does not wrap.
Size2 measure_text(ImGuiContext* gui, std::string_view text, FontId font, float wrap_width);

}  // namespace zk
