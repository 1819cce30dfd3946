// The floor of bench/desktop_start.sh: a bare SDL window with the toolkit on
// its OpenGL 3 back end and its built-in font, drawing one frame with one
// line of text, then ending.
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>

// Brings up SDL, the window, its GL context and then ImGui, each needing the one before, and takes
// them down in reverse. Control runs straight through a single frame with no event loop, and
// failure to get SDL or a context ends with status 1.
int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "desktop_floor: %s\n", SDL_GetError());
        return 1;
    }
    // Set before the window is created, because SDL chooses its pixel format from these.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 640,
                                          SDL_WINDOW_OPENGL);
    // A failed window leaves gl null too, so one check covers both.
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "desktop_floor: %s\n", SDL_GetError());
        return 1;
    }
    ImGui::CreateContext();
    // A null name stops ImGui reading or writing its layout file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    // Both back ends go before ImGui::NewFrame, which needs the display size they supply.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("floor");
    ImGui::TextUnformatted("Convert");
    ImGui::End();
    ImGui::Render();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
