#include "ui/kit/sdl_renderer_backend.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstddef>

namespace zk {

SdlRendererBackend::~SdlRendererBackend() { destroy_font_texture(); }

void SdlRendererBackend::destroy_font_texture() {
    if (font_texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(font_texture_));
    font_texture_ = nullptr;
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

bool SdlRendererBackend::create_font_texture() {
    destroy_font_texture();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // ABGR8888 is the byte order R, G, B, A on a little-endian machine,
    // which is what the atlas holds.
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) return false;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    font_texture_ = texture;
    io.Fonts->SetTexID(static_cast<ImTextureID>(texture));
    return true;
}

void SdlRendererBackend::render(ImDrawData* data) {
    if (!data || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
    SDL_Rect old_viewport;
    SDL_RenderGetViewport(renderer_, &old_viewport);
    const SDL_bool had_clip = SDL_RenderIsClipEnabled(renderer_);
    SDL_Rect old_clip;
    SDL_RenderGetClipRect(renderer_, &old_clip);
    SDL_RenderSetViewport(renderer_, nullptr);
    float old_x = 1, old_y = 1;
    SDL_RenderGetScale(renderer_, &old_x, &old_y);
    // Vertices are in points; the framebuffer scale makes them pixels.
    SDL_RenderSetScale(renderer_, data->FramebufferScale.x, data->FramebufferScale.y);

    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            const ImVec2 min(cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y);
            const ImVec2 max(cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y);
            if (max.x <= min.x || max.y <= min.y) continue;
            const SDL_Rect clip{int(min.x), int(min.y), int(std::ceil(max.x - min.x)), int(std::ceil(max.y - min.y))};
            SDL_RenderSetClipRect(renderer_, &clip);
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            const char* base = reinterpret_cast<const char*>(first);
            SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()),
                                  reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)),
                                  sizeof(ImDrawVert), reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)),
                                  sizeof(ImDrawVert), list->VtxBuffer.Size - int(cmd.VtxOffset),
                                  indices + cmd.IdxOffset, int(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    SDL_RenderSetScale(renderer_, old_x, old_y);
    SDL_RenderSetViewport(renderer_, &old_viewport);
    SDL_RenderSetClipRect(renderer_, had_clip ? &old_clip : nullptr);
}

}  // namespace zk
