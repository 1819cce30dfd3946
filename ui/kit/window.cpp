#include "ui/kit/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/wake.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame_schedule.hpp"
#include "ui/kit/kept_clipboard.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/sdl_renderer_backend.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/textures.hpp"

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
    std::optional<WindowSize> monitor_size() const override {
        SDL_DisplayMode mode;
        if (!window || SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) != 0) return std::nullopt;
        return WindowSize{float(mode.w), float(mode.h)};
    }
    std::optional<WindowSize> inner_size() const override {
        if (!window) return std::nullopt;
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return WindowSize{float(w), float(h)};
    }
    void set_inner_size(WindowSize size) override {
        if (window) SDL_SetWindowSize(window, int(std::lround(size.width)), int(std::lround(size.height)));
    }
    void set_position(WindowPosition at) override {
        if (window) SDL_SetWindowPosition(window, int(std::lround(at.x)), int(std::lround(at.y)));
    }
    void set_always_on_top(bool on) override {
        if (window) SDL_SetWindowAlwaysOnTop(window, on ? SDL_TRUE : SDL_FALSE);
    }
    void focus() override {
        if (window) SDL_RaiseWindow(window);
    }
    void raise() override {
        if (!window) return;
        SDL_RestoreWindow(window);
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
    }
    bool has_focus() const override {
        return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    SDL_Window* window = nullptr;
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
        // Without WM_TAKE_FOCUS the window manager has no way to hand it the
        // focus (SDL would take a focus offered that way).
        Atom protocols[] = {XInternAtom(display, "WM_DELETE_WINDOW", False),
                            XInternAtom(display, "_NET_WM_PING", False)};
        XSetWMProtocols(display, xwindow, protocols, 2);
    }
    XFlush(display);
}

// Shows the window. One that must not be activated gets the focus back to
// where it was: without a window manager SDL hands a new window the focus.
void show_window(SDL_Window* window, const WindowOptions& options) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (options.activate || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        SDL_ShowWindow(window);
        return;
    }
    Display* display = info.info.x11.display;
    ::Window before = 0;
    int revert = RevertToNone;
    XGetInputFocus(display, &before, &revert);
    SDL_ShowWindow(window);
    ::Window now = 0;
    int now_revert = RevertToNone;
    XGetInputFocus(display, &now, &now_revert);
    if (now == info.info.x11.window) {
        XSetInputFocus(display, before, revert, CurrentTime);
        XFlush(display);
    }
}

// The drawing side of one renderer.
class Surface {
public:
    virtual ~Surface() = default;
    // The renderer's device (SDL and GL alone), then the toolkit's back ends.
    virtual bool init_device(SDL_Window* window, std::string& error) = 0;
    virtual bool init_backends(std::string& error) = 0;
    // Whether the input back end was started (and must be shut down).
    bool input_backend() const { return platform_; }
    virtual void new_frame() = 0;
    virtual void render(ImDrawData* data, bool opaque_clear, ImVec4 clear) = 0;
    virtual std::vector<std::uint8_t> read_pixels(int& width, int& height, bool& bottom_up) = 0;
    virtual void present() = 0;
    virtual bool remake_font_texture() = 0;
    virtual TextureDevice& textures() = 0;

protected:
    bool platform_ = false;
};

class GlSurface final : public Surface {
public:
    ~GlSurface() override {
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
        if (context_) SDL_GL_DeleteContext(context_);
    }
    bool init_device(SDL_Window* window, std::string& error) override {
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
        return true;
    }
    bool init_backends(std::string& error) override {
        if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_)) {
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
    TextureDevice& textures() override { return textures_; }

private:
    struct Textures final : TextureDevice {
        void* create(std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) override {
            GLuint id = 0;
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        }
        void* update(void* texture, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) override {
            destroy(texture);
            return create(w, h, rgba);
        }
        void destroy(void* texture) override {
            const GLuint id = GLuint(reinterpret_cast<std::uintptr_t>(texture));
            glDeleteTextures(1, &id);
        }
    };
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool backend_ = false;
    Textures textures_;
};

class SoftwareSurface final : public Surface {
public:
    ~SoftwareSurface() override {
        backend_.reset();
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }
    bool init_device(SDL_Window* window, std::string& error) override {
        window_ = window;
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error = fmt::format("cannot make an SDL renderer: {}", SDL_GetError());
            return false;
        }
        return true;
    }
    bool init_backends(std::string& error) override {
        if (!ImGui_ImplSDL2_InitForSDLRenderer(window_)) {
            error = "the input back end did not start";
            return false;
        }
        platform_ = true;
        backend_ = std::make_unique<SdlRendererBackend>(renderer_);
        return backend_->create_font_texture() || (error = "the font texture could not be made", false);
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
    TextureDevice& textures() override { return textures_; }

private:
    struct Textures final : TextureDevice {
        explicit Textures(SDL_Renderer** r) : renderer(r) {}
        SDL_Renderer** renderer = nullptr;
        void* create(std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) override {
            SDL_Texture* t =
                SDL_CreateTexture(*renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, int(w), int(h));
            if (!t) return nullptr;
            SDL_UpdateTexture(t, nullptr, rgba, int(w) * 4);
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
            return t;
        }
        void* update(void* texture, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) override {
            destroy(texture);
            return create(w, h, rgba);
        }
        void destroy(void* texture) override {
            if (texture) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
        }
    };
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    Textures textures_{&renderer_};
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
        set_texture_device(nullptr);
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

// The events of one frame. A key or button released in the batch that
// pressed it ends the batch: the release and what follows wait for the next
// frame, so that a tap shorter than a frame is seen pressed for one frame
// (the toolkit reads keys as a state at the frame).
class InputBatch {
public:
    void start() {
        keys_.clear();
        buttons_ = 0;
        ended_ = false;
    }
    bool holding() const { return held_.has_value(); }
    // The next event of this batch, waiting up to `timeout_ms` (forever when
    // negative) when none is there; none once the batch has ended.
    std::optional<SDL_Event> next(int timeout_ms) {
        if (ended_) return std::nullopt;
        SDL_Event e;
        if (held_) {
            e = *held_;
            held_.reset();
        } else if (!(timeout_ms == 0 ? SDL_PollEvent(&e)
                                     : timeout_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms))) {
            return std::nullopt;
        }
        if (undoes_a_press(e)) {
            held_ = e;
            ended_ = true;
            return std::nullopt;
        }
        if (e.type == SDL_KEYDOWN) keys_.push_back(e.key.keysym.scancode);
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button < 32) buttons_ |= 1u << e.button.button;
        return e;
    }

private:
    bool undoes_a_press(const SDL_Event& e) const {
        if (e.type == SDL_KEYUP)
            return std::find(keys_.begin(), keys_.end(), e.key.keysym.scancode) != keys_.end();
        if (e.type == SDL_MOUSEBUTTONUP && e.button.button < 32) return (buttons_ >> e.button.button) & 1u;
        return false;
    }
    std::vector<SDL_Scancode> keys_;
    std::uint32_t buttons_ = 0;
    bool ended_ = false;
    std::optional<SDL_Event> held_;
};

bool is_close_event(const SDL_Event& e, SDL_Window* window) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           e.window.windowID == SDL_GetWindowID(window);
}

// Makes the app and runs its first frames without a back end, so that the
// atlas holds the fonts they use before the window is shown. Runs on a worker
// while the main thread makes the window and its renderer; the toolkit
// context is touched by no one else meanwhile.
void prepare_app(ImGuiContext* gui, const WindowOptions& options, const AppCreator& creator,
                 std::unique_ptr<WindowApp>& app, bool& closing, std::string& error) {
    ImGui::SetCurrentContext(gui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::ceil(options.inner_size.width), std::ceil(options.inner_size.height));
    io.DeltaTime = 1.0f / 60;
    try {
        CreationContext context{gui, options.renderer};
        app = creator(context);
    } catch (const std::exception& e) {
        error = fmt::format("the window's app was not made: {}", e.what());
        return;
    }
    if (!app) {
        error = "the window's app was not made";
        return;
    }
    KitState& kit = *kit_state(gui);
    Frame frame;
    // The first frame runs on the toolkit's built-in font alone, which is
    // quick to make: it only finds the fonts, sizes and characters in use,
    // so that the atlas is made once for them.
    io.Fonts->Clear();
    io.Fonts->AddFontDefault();
    for (int i = 0; i < 3 && fonts_need_baking(gui); ++i) {
        if (i > 0) bake_fonts(gui);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        begin_kit_frame(kit);
        app->frame(frame);
        ImGui::EndFrame();
        if (frame.closing) break;
    }
    bake_fonts(gui);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    closing = frame.closing;
}

// Whether a frame drew a texture of its own (a picture), not only text and shapes.
bool draws_a_picture(const ImDrawData* data, ImTextureID atlas) {
    if (!data) return false;
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
            if (!cmd.UserCallback && cmd.ElemCount > 0 && cmd.GetTexID() != atlas) return true;
    return false;
}

}  // namespace

void request_repaint() {
    const Uint32 type = g_repaint_event.load();
    if (type == 0) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

float scale_from_x_resources(std::string_view resources) {
    for (std::string_view line : split_at(resources, '\n')) {
        if (!line.starts_with("Xft.dpi:")) continue;
        const std::string_view value = trim_ascii_space(line.substr(8));
        float dpi = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (ec != std::errc() || end != value.data() + value.size() || !(dpi > 0)) return 1;
        return std::clamp(dpi / 96.0f, 0.5f, 4.0f);
    }
    return 1;
}

namespace {

// The screen's pixels per point, from the resources of the X server.
float screen_scale() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const char* resources = XResourceManagerString(display);
    const float scale = resources ? scale_from_x_resources(resources) : 1.0f;
    XCloseDisplay(display);
    return scale;
}

}  // namespace

WindowResult run_window(const WindowOptions& options, const AppCreator& creator) {
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, options.activate ? "0" : "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Without a display SDL would fall back to drivers that show nothing (an
    // off-screen or dummy one) and the window would run unseen until killed;
    // a test that wants them names them in SDL_VIDEODRIVER.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        WindowError error = sdl_error("cannot start the video system");
        error.no_display = true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return std::unexpected(error);
    }
    Session s;
    g_repaint_event = SDL_RegisterEvents(1);
    set_window_wake(request_repaint);

    s.gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.gui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    KitState& kit = attach_kit_state(s.gui);
    const float scale = screen_scale();
    kit.pixels_per_point = scale;
    auto pixels = [scale](float points) { return int(std::ceil(points * scale - 0.001f)); };
    bool closed_early = false;
    std::string prepare_error;
    // Joined before the session is torn down, whatever happens below.
    struct Worker {
        std::thread thread;
        ~Worker() { join(); }
        void join() {
            if (thread.joinable()) thread.join();
        }
    } worker;
    worker.thread = std::thread(prepare_app, s.gui, std::cref(options), std::cref(creator), std::ref(s.app),
                                std::ref(closed_early), std::ref(prepare_error));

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
    const int x = options.position ? int(std::lround(options.position->x * scale)) : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = options.position ? int(std::lround(options.position->y * scale)) : int(SDL_WINDOWPOS_UNDEFINED);
    s.window = SDL_CreateWindow(options.title.c_str(), x, y, pixels(options.inner_size.width),
                                pixels(options.inner_size.height), flags);
    if (!s.window) return std::unexpected(sdl_error(gl ? "cannot make an OpenGL window" : "cannot make a window"));
    if (options.min_inner_size)
        SDL_SetWindowMinimumSize(s.window, pixels(options.min_inner_size->width),
                                 pixels(options.min_inner_size->height));
    set_icon(s.window, options);
    set_x11_options(s.window, options);

    std::string error;
    if (gl) s.surface = std::make_unique<GlSurface>();
    else s.surface = std::make_unique<SoftwareSurface>();
    if (!s.surface->init_device(s.window, error)) return std::unexpected(WindowError{error});
    // Again after the device: SDL's 2D renderer may make the X window anew,
    // without what was set on the first one.
    set_x11_options(s.window, options);

    worker.join();
    ImGui::SetCurrentContext(s.gui);
    if (!prepare_error.empty()) return std::unexpected(WindowError{prepare_error});
    if (closed_early) return {};
    const bool backends = s.surface->init_backends(error);
    s.input_backend = s.surface->input_backend();
    if (!backends) return std::unexpected(WindowError{error});
    install_kept_clipboard();
    set_texture_device(&s.surface->textures());
    // The atlas lives on in the device's texture: its CPU copies (one and
    // four bytes a pixel) are not kept.
    io.Fonts->ClearTexData();
    show_window(s.window, options);

    Frame frame;
    frame.window = s.window;
    FrameSchedule schedule;
    InputBatch batch;
    std::uint64_t index = 0;
    const ImVec4 clear(0, 0, 0, options.transparent ? 0.0f : 1.0f);
    while (!frame.closing) {
        const bool busy = index == 0 || batch.holding() || schedule.another_frame() || kit.repaint_now ||
                          kit.animations.moving() || kit.snapshot_path.has_value() || fonts_need_baking(s.gui);
        int timeout = 0;
        if (!busy) {
            timeout = -1;
            if (kit.repaint_at >= 0)
                timeout = std::max(0, int(std::ceil((kit.repaint_at - ImGui::GetTime()) * 1000.0)));
        }
        batch.start();
        for (std::optional<SDL_Event> event = batch.next(timeout); event; event = batch.next(0)) {
            // A request from another thread brings news as input does: the
            // frame that takes it may change what the next one shows.
            if (event->type != g_repaint_event.load()) ImGui_ImplSDL2_ProcessEvent(&*event);
            schedule.input();
            if (is_close_event(*event, s.window) && s.app->close_requested()) frame.closing = true;
        }
        if (frame.closing) break;

        if (bake_fonts(s.gui)) {
            if (!s.surface->remake_font_texture()) return std::unexpected(WindowError{"the font texture could not be made"});
            io.Fonts->ClearTexData();
        }

        s.surface->new_frame();
        ImGui_ImplSDL2_NewFrame();
        // The toolkit works in points; the back ends draw in pixels.
        io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
        io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
        if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
        ImGui::NewFrame();
        begin_kit_frame(kit);
        s.app->frame(frame);
        if (frame.closing) {
            ImGui::EndFrame();
            break;
        }
        if (kit.pointing_hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::Render();
        ++index;
        schedule.drawn(draw_data_digest(*ImGui::GetDrawData()));
        // The first frames may discover fonts they need: they are drawn
        // again with the new atlas before anything is shown.
        if (index <= 3 && fonts_need_baking(s.gui)) continue;

        s.surface->render(ImGui::GetDrawData(), !options.transparent, clear);
        if (kit.snapshot_path && !fonts_need_baking(s.gui)) {
            int w = 0, h = 0;
            bool bottom_up = false;
            auto pixels = s.surface->read_pixels(w, h, bottom_up);
            finish_snapshot(*kit.snapshot_path, std::uint32_t(w), std::uint32_t(h), pixels, bottom_up);
            kit.snapshot_path.reset();
            kit.snapshot_written = true;
            kit.repaint_now = true;  // the app hears of it on the next frame
        }
        s.surface->present();
        ++kit.frames_presented;
        if (draws_a_picture(ImGui::GetDrawData(), io.Fonts->TexID)) ++kit.picture_frames_presented;
    }
    s.app->on_exit();
    if (options.after_close) options.after_close();
    return {};
}

}  // namespace zk
