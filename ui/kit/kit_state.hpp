#pragma once
// The kit's state of one window, kept in its toolkit context (io.UserData):
// animations, fonts in use, the snapshot request and repaint wishes.
#include <imgui.h>

#include <any>
#include <cstdint>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "ui/kit/animation.hpp"
#include "ui/kit/fonts.hpp"

namespace zk {

struct BakedFont {
    FontId id;
    ImFont* font = nullptr;
};

struct WindowFonts {
    FontDefinitions definitions;
    bool has_definitions = false;
    std::vector<FallbackFont> fallbacks;
    // Characters beyond the base ranges, per family they were drawn in.
    std::array<std::set<char32_t>, FONT_FAMILY_COUNT> wanted;
    std::vector<FontId> sizes;  // in use
    std::vector<BakedFont> baked;
    // Per family, kept alive for the atlas build.
    std::array<std::vector<ImWchar>, FONT_FAMILY_COUNT> ranges;
    bool dirty = true;
    bool builtin_only = false;
    std::optional<Language> noted_language;
};

struct KitState {
    AnimationStore animations;
    WindowFonts fonts;
    std::optional<std::filesystem::path> snapshot_path;
    bool repaint_now = false;
    double repaint_at = -1;  // toolkit time of a requested later frame; < 0 none
    bool pointing_hand = false;
    bool snapshot_written = false;
    std::uint64_t frames_presented = 0;
    std::uint64_t picture_frames_presented = 0;  // of them, frames that drew a picture
    float pixels_per_point = 1;  // fonts are baked at their size times this
    // A canvas's drag in progress, by widget identity, from its first frame
    // to its last.
    std::unordered_map<ImGuiID, std::any> drag_states;
};

// The kit state of a context (the current one when null); null when the
// context has none.
KitState* kit_state(ImGuiContext* gui = nullptr);
// Attaches a fresh kit state to the context; destroy_kit_state removes it.
KitState& attach_kit_state(ImGuiContext* gui);
void destroy_kit_state(ImGuiContext* gui);

// Resets what the kit gathers per frame; called before each frame's drawing.
void begin_kit_frame(KitState& kit);

// Asks for a frame after `seconds` of toolkit time.
void repaint_after(KitState& kit, double seconds);

}  // namespace zk
