#include "ui/kit/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "platform/log.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/sdl_renderer_backend.hpp"
#include "ui/kit/snapshot.hpp"

// Last: Xlib defines macros (None, Bool, Status) that clash with our names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zk {
namespace {

std::atomic<Uint32> g_repaint_event{0};

WindowError sdl_error(std::string_view what) { return WindowError{fmt::format("{}: {}", what, SDL_GetError())}; }

class Frame final : public WindowFrame {
public:
    void close() override { closing = true; }
    void repaint_after(std::uint32_t ms) override {
        if (KitState* kit = kit_state()) zk::repaint_after(*kit, ms / 1000.0);
    }
    bool closing = false;
};

// The window options that Xlib sets on the window SDL made, before it is
// shown: the application id as WM_CLASS, and no focus on showing.
void set_x11_options(SDL_Window* window, const WindowOptions& options) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XClassHint hint;
    std::string id = options.app_id;
    hint.res_name = id.data();
    hint.res_class = id.data();
    XSetClassHint(display, xwindow, &hint);
    if (!options.activate) {
        XWMHints* hints = XGetWMHints(display, xwindow);
        XWMHints fresh{};
        XWMHints* h = hints ? hints : &fresh;
        h->flags |= InputHint;
        h->input = False;
        XSetWMHints(display, xwindow, h);
        if (hints) XFree(hints);
        // A user time of 0 tells the window manager not to focus it on map.
        const long zero = 0;
        XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&zero), 1);
    }
    XFlush(display);
}

// The drawing side of one renderer.
class Surface {
public:
    virtual ~Surface() = default;
    virtual bool init(SDL_Window* window, std::string& error) = 0;
    virtual void new_frame() = 0;
    virtual void render(ImDrawData* data, bool opaque_clear, ImVec4 clear) = 0;
    virtual std::vector<std::uint8_t> read_pixels(int& width, int& height, bool& bottom_up) = 0;
    virtual void present() = 0;
    virtual bool remake_font_texture() = 0;
};

class GlSurface final : public Surface {
public:
    ~GlSurface() override {
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
        if (context_) SDL_GL_DeleteContext(context_);
    }
    bool init(SDL_Window* window, std::string& error) override {
        window_ = window;
        context_ = SDL_GL_CreateContext(window);
        if (!context_) {
            error = fmt::format("cannot make an OpenGL 3 context: {}", SDL_GetError());
            return false;
        }
        SDL_GL_MakeCurrent(window, context_);
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!version || std::atoi(version) < 3) {
            error = fmt::format("OpenGL {} is older than 3.0", version ? version : "(unknown)");
            return false;
        }
        SDL_GL_SetSwapInterval(1);
        if (!ImGui_ImplSDL2_InitForOpenGL(window, context_)) {
            error = "the input back end did not start";
            return false;
        }
        platform_ = true;
        if (!ImGui_ImplOpenGL3_Init("#version 130")) {
            error = "the OpenGL 3 back end did not start";
            return false;
        }
        backend_ = true;
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
            error = "the OpenGL 3 shaders did not compile";
            return false;
        }
        return true;
    }
    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    void render(ImDrawData* data, bool, ImVec4 clear) override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    std::vector<std::uint8_t> read_pixels(int& width, int& height, bool& bottom_up) override {
        SDL_GL_GetDrawableSize(window_, &width, &height);
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int alpha_bits = 0;
        SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha_bits);
        if (alpha_bits == 0)
            for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        bottom_up = true;
        return pixels;
    }
    void present() override { SDL_GL_SwapWindow(window_); }
    bool remake_font_texture() override {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        return ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    bool platform_ = false;

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool backend_ = false;
};

class SoftwareSurface final : public Surface {
public:
    ~SoftwareSurface() override {
        backend_.reset();
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }
    bool init(SDL_Window* window, std::string& error) override {
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error = fmt::format("cannot make an SDL renderer: {}", SDL_GetError());
            return false;
        }
        if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
            error = "the input back end did not start";
            return false;
        }
        platform_ = true;
        backend_ = std::make_unique<SdlRendererBackend>(renderer_);
        return true;
    }
    void new_frame() override {}
    void render(ImDrawData* data, bool, ImVec4 clear) override {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, Uint8(clear.x * 255), Uint8(clear.y * 255), Uint8(clear.z * 255),
                               Uint8(clear.w * 255));
        SDL_RenderClear(renderer_);
        backend_->render(data);
    }
    std::vector<std::uint8_t> read_pixels(int& width, int& height, bool& bottom_up) override {
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4);
        bottom_up = false;
        return pixels;
    }
    void present() override { SDL_RenderPresent(renderer_); }
    bool remake_font_texture() override { return backend_->create_font_texture(); }
    bool platform_ = false;

private:
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlRendererBackend> backend_;
};

// Everything of one window start, torn down in reverse order whatever
// happened: a failed start leaves no window, context or grab behind.
struct Session {
    SDL_Window* window = nullptr;
    ImGuiContext* gui = nullptr;
    std::unique_ptr<Surface> surface;
    bool input_backend = false;
    std::unique_ptr<WindowApp> app;

    ~Session() {
        app.reset();
        if (gui) ImGui::SetCurrentContext(gui);
        if (input_backend) ImGui_ImplSDL2_Shutdown();
        surface.reset();
        if (gui) {
            destroy_kit_state(gui);
            ImGui::DestroyContext(gui);
        }
        if (window) {
            SDL_SetWindowGrab(window, SDL_FALSE);
            SDL_CaptureMouse(SDL_FALSE);
            SDL_DestroyWindow(window);
        }
        g_repaint_event = 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

void set_icon(SDL_Window* window, const WindowOptions& o) {
    if (o.icon_size == 0 || o.icon_rgba.size() < std::size_t(o.icon_size) * o.icon_size * 4) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(o.icon_rgba.data()),
                                                           int(o.icon_size), int(o.icon_size), 32,
                                                           int(o.icon_size) * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool is_close_event(const SDL_Event& e, SDL_Window* window) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           e.window.windowID == SDL_GetWindowID(window);
}

}  // namespace

void request_repaint() {
    const Uint32 type = g_repaint_event.load();
    if (type == 0) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

WindowResult run_window(const WindowOptions& options, const AppCreator& creator) {
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, options.activate ? "0" : "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        WindowError error = sdl_error("cannot start the video system");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return std::unexpected(error);
    }
    Session s;
    g_repaint_event = SDL_RegisterEvents(1);
    const bool gl = options.renderer == Renderer::OpenGl;
    if (gl) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | (gl ? SDL_WINDOW_OPENGL : 0);
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!options.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!options.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
    const int x = options.position ? int(std::lround(options.position->x)) : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = options.position ? int(std::lround(options.position->y)) : int(SDL_WINDOWPOS_UNDEFINED);
    s.window = SDL_CreateWindow(options.title.c_str(), x, y, int(std::ceil(options.inner_size.width)),
                                int(std::ceil(options.inner_size.height)), flags);
    if (!s.window) return std::unexpected(sdl_error(gl ? "cannot make an OpenGL window" : "cannot make a window"));
    if (options.min_inner_size)
        SDL_SetWindowMinimumSize(s.window, int(std::ceil(options.min_inner_size->width)),
                                 int(std::ceil(options.min_inner_size->height)));
    set_icon(s.window, options);
    set_x11_options(s.window, options);

    s.gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.gui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    KitState& kit = attach_kit_state(s.gui);

    std::string error;
    if (gl) {
        auto surface = std::make_unique<GlSurface>();
        const bool ok = surface->init(s.window, error);
        s.input_backend = surface->platform_;
        s.surface = std::move(surface);
        if (!ok) return std::unexpected(WindowError{error});
    } else {
        auto surface = std::make_unique<SoftwareSurface>();
        const bool ok = surface->init(s.window, error);
        s.input_backend = surface->platform_;
        s.surface = std::move(surface);
        if (!ok) return std::unexpected(WindowError{error});
    }

    CreationContext context{s.gui, options.renderer};
    s.app = creator(context);
    if (!s.app) return std::unexpected(WindowError{"the window's app was not made"});
    SDL_ShowWindow(s.window);

    Frame frame;
    int quiet_frames = 0;  // frames since the last input
    std::uint64_t index = 0;
    const ImVec4 clear(0, 0, 0, options.transparent ? 0.0f : 1.0f);
    while (!frame.closing) {
        SDL_Event event;
        const bool busy = index == 0 || quiet_frames < 2 || kit.repaint_now || kit.animations.moving() ||
                          kit.snapshot_path.has_value() || fonts_need_baking(s.gui);
        bool got = false;
        if (busy) {
            got = SDL_PollEvent(&event);
        } else {
            int timeout = -1;
            if (kit.repaint_at >= 0)
                timeout = std::max(0, int(std::ceil((kit.repaint_at - ImGui::GetTime()) * 1000.0)));
            got = timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout);
        }
        while (got) {
            if (event.type != g_repaint_event.load()) {
                ImGui_ImplSDL2_ProcessEvent(&event);
                quiet_frames = 0;
            }
            if (is_close_event(event, s.window)) frame.closing = true;
            got = SDL_PollEvent(&event);
        }
        if (frame.closing) break;

        if (bake_fonts(s.gui) && !s.surface->remake_font_texture())
            return std::unexpected(WindowError{"the font texture could not be made"});

        s.surface->new_frame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        begin_kit_frame(kit);
        s.app->frame(frame);
        if (kit.pointing_hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::Render();
        ++index;
        ++quiet_frames;
        // The first frames may discover fonts they need: they are drawn
        // again with the new atlas before anything is shown.
        if (index <= 3 && fonts_need_baking(s.gui)) continue;

        s.surface->render(ImGui::GetDrawData(), !options.transparent, clear);
        if (kit.snapshot_path && !fonts_need_baking(s.gui)) {
            int w = 0, h = 0;
            bool bottom_up = false;
            auto pixels = s.surface->read_pixels(w, h, bottom_up);
            if (!write_snapshot_png(*kit.snapshot_path, std::uint32_t(w), std::uint32_t(h), pixels, bottom_up))
                append_log_line(fmt::format("snapshot: cannot write {}", kit.snapshot_path->string()));
            kit.snapshot_path.reset();
            kit.snapshot_written = true;
            kit.repaint_now = true;  // the app hears of it on the next frame
        }
        s.surface->present();
    }
    return {};
}

}  // namespace zk
