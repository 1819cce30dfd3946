#pragma once
// The pieces the wizard's pages are built from: three text styles, the card,
// the status, option and summary rows, the privacy items, the folder row with
// its picker, the "Update or repair" card, the steps-list entry and the
// bottom-bar button. They draw into the current toolkit window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "setup/wizard/installer_app.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/widget_metrics.hpp"
#include "ui/texts/icons.hpp"

struct ImDrawList;

namespace zk {

// Lower than a settings row, so that the two cards of the Components page
// and the folder row fit the window.
inline constexpr float OPTION_ROW_HEIGHT = 36;
inline constexpr float STATUS_ROW_HEIGHT = 36;

inline constexpr FontId HEADING_FONT{FontFamily::Bold, 22};
inline constexpr FontId PARAGRAPH_FONT{FontFamily::Proportional, 14};
inline constexpr FontId NOTE_FONT{FontFamily::Proportional, 12.5f};
inline constexpr FontId CAPTION_FONT{FontFamily::Bold, 13};

void wizard_heading(Color color, std::string_view text);
void wizard_paragraph(Color color, std::string_view text);
void wizard_note(Color color, std::string_view text);
// A bold 13-point text in the weak colour.
void wizard_caption(const Palette& palette, std::string_view text);
void wizard_space(float height);

// The font made smaller, down to `least` points, until the text fits the
// width in one line: for the few translations longer than their row.
FontId fitting_font(std::string_view text, FontId font, float width, float least = 10);
// The steps list is narrow: one long Russian word needs a little less.
inline constexpr float STEP_NAME_LEAST = 9;

// Paints the text with its top-left corner at the point; gives what it covers.
Rect2 paint_text_at(ImDrawList& painter, float x, float y, std::string_view text, FontId font, Color color);

// The wizard card around `content`, which gets the inner width.
void wizard_card(const Palette& palette, const std::function<void(float width)>& content);

void status_rows(const InstallerApp& app, float width);
// Gives the number of rows drawn.
std::size_t option_toggles(InstallerApp& app, float width);
void summary_rows(const InstallerApp& app, float width);
void privacy_items(const InstallerApp& app, float width);

// The folder dialog: the folder picked, none when cancelled or not shown.
using FolderPicker = std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>&)>;
// zenity's folder dialog.
FolderPicker zenity_folder_picker();
void folder_row(InstallerApp& app, const FolderPicker& picker);

void update_or_repair_card(InstallerApp& app);
void uninstall_link(InstallerApp& app);
// The eleven native names; true when another language was chosen.
bool language_list(InstallerApp& app);

void step_item(std::uint8_t index, std::optional<std::uint8_t> current, std::string_view name,
               const Palette& palette);

// True when clicked this frame.
bool wizard_button(const InstallerApp& app, std::string_view label, bool enabled, bool primary);

// The privacy items' glyphs, in their order.
inline constexpr IconGlyph PRIVACY_GLYPHS[] = {31, 32, 25, 66};

}  // namespace zk
