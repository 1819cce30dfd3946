#pragma once
// Headless frames of the toolkit for widget and view tests: no back end, a display
// size, the atlas built, the clock and the pointer set directly.
#include <imgui.h>

#include <functional>

#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk::test {

class HeadlessGui {
public:
    explicit HeadlessGui(bool program_fonts = true) {
        gui_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(gui_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        kit_ = &attach_kit_state(gui_);
        if (program_fonts) build_font_definitions(gui_);
    }
    ~HeadlessGui() {
        destroy_kit_state(gui_);
        ImGui::DestroyContext(gui_);
    }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    ImGuiContext* gui() const { return gui_; }
    KitState& kit() const { return *kit_; }

    // One frame `dt` seconds after the last, drawing `content` in a window
    // over the whole display.
    void frame(const std::function<void()>& content, float dt = 1.0f / 60) {
        ImGui::SetCurrentContext(gui_);
        ImGuiIO& io = ImGui::GetIO();
        bake_fonts(gui_);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        begin_kit_frame(*kit_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
        ImGui::Render();
    }
    // Frames until the fonts in use are baked.
    void settle(const std::function<void()>& content) {
        for (int i = 0; i < 4; ++i) frame(content);
    }
    void pointer(ImVec2 at, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
    }
    // Moves there, presses and releases, a frame each.
    void click(ImVec2 at, const std::function<void()>& content) {
        pointer(at);
        frame(content);
        pointer(at, true);
        frame(content);
        pointer(at, false);
        frame(content);
    }

private:
    ImGuiContext* gui_ = nullptr;
    KitState* kit_ = nullptr;
};

inline ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }

}  // namespace zk::test
