#pragma once
// The pieces the editors draw their option panels with: a label column
// shared by every row of a window, a control with its readout, colour
// swatches, choice chips, a message box and the fitted preview picture.
#include <cstdint>
#include <climits>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/workers/workers.hpp"
#include "ui/kit/textures.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

inline constexpr float LABEL_COLUMN_LEAST = 110;
inline constexpr float LABEL_COLUMN_MOST = 220;
inline constexpr float FORM_ROW_HEIGHT = 36;

// The window's label-column width (110 until a row widens it).
float& label_column_width();
// The column widened for this label (its width plus 16, at most 220) and
// stored back; the width the rows of this frame use.
float widen_label_column(std::string_view label);
// A 36-high row: the label in its column, muted; the caller's control follows
// on the same line.
void labelled_row(std::string_view label, const Palette& palette);

// The control (drawn by `control` at the given width) with the readout on its
// right in an 84-wide cell.
Response form_row(const std::function<Response(float width)>& control, std::string_view readout);

// Swatches of the colours, then the toolkit's colour button; true when the
// bound colour was clicked or edited this frame.
bool option_row(Color& bound, std::span<const Color> colours, Color ring);

// A chip for one value; a click on an unselected chip takes its value
// (changed), on the selected one changes nothing.
Response choice_chip(int& bound, int value, std::string_view label, const Palette& palette);
// Before a chip of this label: a new line when it would not fit beside the
// one before (`first` chips start the line).
void wrap_before_chip(std::string_view label, bool first);
// 1080, 1600, 2048, 3000 and 4096 px.
void width_chips(int& bound, bool& changed, const Palette& palette);

// A box of the full width standing in for a preview, its message centred.
Response message_panel(Color text, Color fill, std::string_view message, float height);

struct PreviewPlacement {
    Response response;
    ImVec2 min{}, max{};  // the picture's rectangle on the screen
    float scale = 1;      // screen points per picture pixel
};
// The picture fitted in a box of the full width (20 inside its edges, at most
// 4x), centred; pointer positions map back to pixels through the result.
PreviewPlacement show_preview_image(Texture& texture, float picture_w, float picture_h, float height, Color fill);

// A repaint request through the window's kit state.
RepaintAfter kit_repaint();

// Thin constructors over the toolkit's own controls; the caller sets
// ranges, speeds and suffixes.
// A drag field over a whole number 0..4294967295, speed 1.
Response int_drag_value(const char* id, std::uint32_t& value, std::uint32_t least = 0,
                        std::uint32_t most = UINT32_MAX);
Response float_slider(const char* id, float& value, float least, float most, const char* format = "%.2f");
Response int_slider(const char* id, int& value, int least, int most);
Response image_button(const char* id, Texture& texture, ImVec2 size);

}  // namespace zk
