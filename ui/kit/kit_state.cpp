#include "ui/kit/kit_state.hpp"

#include <imgui_internal.h>

namespace zk {

KitState* kit_state(ImGuiContext* gui) {
    if (!gui) gui = ImGui::GetCurrentContext();
    if (!gui) return nullptr;
    return static_cast<KitState*>(gui->IO.UserData);
}

KitState& attach_kit_state(ImGuiContext* gui) {
    destroy_kit_state(gui);
    auto* kit = new KitState();
    gui->IO.UserData = kit;
    return *kit;
}

void destroy_kit_state(ImGuiContext* gui) {
    delete static_cast<KitState*>(gui->IO.UserData);
    gui->IO.UserData = nullptr;
}

void begin_kit_frame(KitState& kit) {
    kit.animations.begin_frame();
    kit.repaint_now = false;
    kit.repaint_at = -1;
    kit.pointing_hand = false;
}

void repaint_after(KitState& kit, double seconds) {
    const double at = ImGui::GetTime() + seconds;
    if (kit.repaint_at < 0 || at < kit.repaint_at) kit.repaint_at = at;
}

}  // namespace zk
