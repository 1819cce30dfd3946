#pragma once
// The fonts of the desktop windows: the interface font in the proportional
// family, the families "bold" and "icons", the CJK fonts "cjk-ja" and
// "cjk-zh" per interface language, a fallback for CJK characters that no
// loaded font draws, and the per-window atlas that bakes only the sizes and
// characters in use.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/fonts.hpp"
#include "ui/texts/texts.hpp"

struct ImGuiContext;
struct ImFont;

namespace zk {

enum class FontFamily : std::uint8_t { Proportional, Monospace, Bold, Icons };
inline constexpr std::size_t FONT_FAMILY_COUNT = 4;

struct FontId {
    FontFamily family = FontFamily::Proportional;
    float size = 14;
    bool operator==(const FontId&) const = default;
};

// One font file face known by name. Null bytes stand for the toolkit's
// built-in font.
struct FontData {
    std::string name;
    FontBytes bytes;
    unsigned face_index = 0;
    float y_offset_factor = 0;
    // The face has a "wght" axis that bold text sets to 700.
    std::optional<float> weight;
};

struct FontDefinitions {
    std::vector<FontData> data;
    std::array<std::vector<std::string>, FONT_FAMILY_COUNT> families;

    const FontData* find(std::string_view name) const;
    std::vector<std::string>& family(FontFamily f) { return families[static_cast<std::size_t>(f)]; }
    const std::vector<std::string>& family(FontFamily f) const { return families[static_cast<std::size_t>(f)]; }
};

// Which CJK font an interface language wants.
enum class CjkKind : std::uint8_t { Other, Japanese, Chinese };
std::string_view cjk_font_name(CjkKind kind);  // "cjk-ja", "cjk-zh"

// The process-wide state of the CJK preload.
enum class FontLoadState : std::uint8_t { NotStarted = 0, Loading = 1, Ready = 2 };
FontLoadState font_load_state();

// Starts the read of the interface font files on a background thread (once
// per process); the first user of the pair waits for it.
void start_ui_font_read();

// The interface font pair: the regular bytes, and the bold ones (the regular
// bytes again when the family has no readable bold face).
struct UiFontBytes {
    FontBytes regular;
    FontBytes bold;
};
// Read once per process (waiting for the background read).
std::optional<UiFontBytes> ui_font_pair();

// The toolkit's defaults with our data: "icons", "ui" and "ui-bold" when the
// interface font pair exists, and the monospace face.
FontDefinitions base_font_definitions(std::span<const std::uint8_t> icon_font, const std::optional<UiFontBytes>& ui);

// Builds the base fonts of a new window and sets them on its context.
void build_font_definitions(ImGuiContext* gui);

// Brings the CJK fonts of the window in line with the interface language;
// cheap when nothing changes.
void install_fonts(ImGuiContext* gui, Language ui_language);
void install_fonts(ImGuiContext* gui, CjkKind language);
CjkKind cjk_kind_of(Language language);

// Body of the "cjk-font" thread: loads the Japanese-first CJK font through
// the cache, marks it ready and asks for a repaint.
void load_fonts_in_background(ImGuiContext* gui);
// Starts the "cjk-font" thread once per process; the state goes back to not
// started when the thread cannot start.
void start_cjk_preload(ImGuiContext* gui);

// The font the fallback adds for a text whose first character is a CJK
// character that no loaded font draws; none otherwise. Declines (and
// remembers that CJK was wanted) while the preload runs.
struct FallbackFont {
    FontData data;
    std::optional<FontFamily> extra_family;  // the requested family when it is not one of the three
};
std::optional<FallbackFont> cjk_glyph_fallback(std::string_view text, FontFamily requested);

// The current definitions of a window's context, as last set.
const FontDefinitions* font_definitions(ImGuiContext* gui);

// Notes the characters of a text about to be drawn in that family, so that
// the next atlas holds them.
void note_text(ImGuiContext* gui, std::string_view text, FontFamily family);

// The font to draw with: the baked one of that family and size, or the
// nearest baked one until the next atlas has it.
ImFont* font_for(ImGuiContext* gui, FontId id);

// Rebuilds the atlas when definitions, sizes or characters changed. True when
// it did: the renderer must then make its font texture again.
bool bake_fonts(ImGuiContext* gui);
bool fonts_need_baking(ImGuiContext* gui);

// Whether the window fell back to the toolkit's built-in font (no interface
// font file could be read).
bool fonts_are_builtin(ImGuiContext* gui);

}  // namespace zk
