#include "ui/kit/frame.hpp"

#include <imgui.h>

#include "ui/kit/fonts.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

void apply_palette_style(const Palette& p) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (p.dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    auto set = [&](ImGuiCol slot, Color c) { style.Colors[slot] = ImGui::ColorConvertU32ToFloat4(toolkit_color(c)); };
    set(ImGuiCol_Text, p.text);
    set(ImGuiCol_TextDisabled, p.text_weak);
    set(ImGuiCol_WindowBg, p.window);
    set(ImGuiCol_ChildBg, p.surface);
    set(ImGuiCol_PopupBg, p.raised);
    set(ImGuiCol_Border, p.line);
    set(ImGuiCol_FrameBg, p.control);
    set(ImGuiCol_FrameBgHovered, p.control_hover);
    set(ImGuiCol_FrameBgActive, mix_colors(p.control_hover, p.accent, 0.2f));
    set(ImGuiCol_Button, p.control);
    set(ImGuiCol_ButtonHovered, p.control_hover);
    set(ImGuiCol_ButtonActive, mix_colors(p.control_hover, p.accent, 0.25f));
    set(ImGuiCol_Header, p.control);
    set(ImGuiCol_HeaderHovered, p.control_hover);
    set(ImGuiCol_HeaderActive, mix_colors(p.control_hover, p.accent, 0.25f));
    set(ImGuiCol_CheckMark, p.accent);
    set(ImGuiCol_SliderGrab, p.accent);
    set(ImGuiCol_SliderGrabActive, p.accent);
    set(ImGuiCol_Separator, p.line);
    set(ImGuiCol_ScrollbarBg, p.window);
    set(ImGuiCol_ScrollbarGrab, p.control_hover);
    set(ImGuiCol_TextSelectedBg, scale_color(p.accent, 0.35f));
    style.WindowRounding = 0;
    style.FrameRounding = 8;
    style.PopupRounding = 8;
    style.GrabRounding = 6;
    style.FramePadding = ImVec2(12, 6);
    style.ItemSpacing = ImVec2(8, 8);
    style.WindowBorderSize = 0;
    // Light fields and buttons are as white as the window: only a hairline shows them.
    style.FrameBorderSize = p.dark ? 0.0f : 1.0f;
}

void begin_window_frame(ImGuiContext* gui, const FrameSettings& settings, const std::function<void()>& content) {
    apply_palette_style(settings.palette);
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(settings.margin, settings.margin));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_color(settings.fill.value_or(settings.palette.window)));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##frame", nullptr, flags);
    ImFont* body = font_for(gui, {FontFamily::Proportional, 14});
    if (body) ImGui::PushFont(body);
    content();
    if (body) ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

}  // namespace zk
