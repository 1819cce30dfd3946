#pragma once
// The toolkit's draw lists on SDL's own 2D renderer: one texture for the font
// atlas and the renderer's geometry call per draw command.
struct SDL_Renderer;
struct ImDrawData;

namespace zk {

class SdlRendererBackend {
public:
    explicit SdlRendererBackend(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~SdlRendererBackend();
    SdlRendererBackend(const SdlRendererBackend&) = delete;
    SdlRendererBackend& operator=(const SdlRendererBackend&) = delete;

    // (Re)makes the atlas texture from the current context's fonts.
    bool create_font_texture();
    void render(ImDrawData* data);

private:
    void destroy_font_texture();
    SDL_Renderer* renderer_;
    void* font_texture_ = nullptr;  // SDL_Texture
};

}  // namespace zk
