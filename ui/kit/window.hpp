#pragma once
// What a desktop window is made of before it opens: its options, the app
// that draws its frames, and the runner that opens it on one renderer.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace zk {

// OpenGL 3, or SDL's own 2D renderer (which falls back to software).
enum class Renderer : std::uint8_t { OpenGl, Software };

struct WindowError {
    std::string text;
    // No display to show a window on: no other renderer can help.
    bool no_display = false;
};
using WindowResult = std::expected<void, WindowError>;

struct WindowPosition {
    float x = 0;
    float y = 0;
    bool operator==(const WindowPosition&) const = default;
};

struct WindowSize {
    float width = 0;
    float height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct WindowOptions {
    std::string title;
    std::string app_id;
    WindowSize inner_size;
    std::optional<WindowSize> min_inner_size;
    std::optional<WindowPosition> position;
    std::vector<std::uint8_t> icon_rgba;  // square, straight alpha
    std::uint32_t icon_size = 0;
    bool resizable = true;
    bool decorations = true;
    bool activate = true;
    bool taskbar = true;
    bool always_on_top = false;
    bool transparent = false;
    Renderer renderer = Renderer::OpenGl;
    // For a process that ends with its window: called once the window has
    // closed and the app heard of it, before anything is torn down (the
    // app, the renderer's threads, the window), and expected to end the
    // process there; nothing of the window needs undoing then.
    std::function<void()> after_close;
};

// What an app's frame may ask of its window.
class WindowFrame {
public:
    virtual ~WindowFrame() = default;
    virtual void close() = 0;
    // Another frame after this many milliseconds even without input.
    virtual void repaint_after(std::uint32_t ms) = 0;
    // The window's own geometry, where the window system tells it: none
    // while the window does not exist yet (the frames before it is shown).
    virtual std::optional<WindowSize> monitor_size() const { return std::nullopt; }
    virtual std::optional<WindowSize> inner_size() const { return std::nullopt; }
    virtual void set_inner_size(WindowSize) {}
    virtual void set_position(WindowPosition) {}
    virtual void set_always_on_top(bool) {}
    virtual void focus() {}
    // Out of the minimised state, shown and in front.
    virtual void raise() {}
    // Whether the window has the keyboard focus.
    virtual bool has_focus() const { return true; }
};

class WindowApp {
public:
    virtual ~WindowApp() = default;
    // One frame: called between the toolkit's new frame and its render.
    virtual void frame(WindowFrame& window) = 0;
    // The window closes (by the user or the app); nothing is drawn after it.
    virtual void on_exit() {}
    // The user asked to close the window; false keeps it open.
    virtual bool close_requested() { return true; }
};

struct CreationContext {
    ImGuiContext* gui = nullptr;
    Renderer renderer = Renderer::OpenGl;
    // For a process that ends with its window: called once the window has
    // closed and the app heard of it, before anything is torn down (the
    // app, the renderer's threads, the window), and expected to end the
    // process there; nothing of the window needs undoing then.
    std::function<void()> after_close;
};

// Called once when the window exists, to make the app that draws it.
using AppCreator = std::function<std::unique_ptr<WindowApp>(CreationContext&)>;
// Called once per start attempt.
using AppFactory = std::function<AppCreator()>;
// Copies the options and adds what the caller needs for that renderer.
using OptionsStep = std::function<WindowOptions(const WindowOptions&, Renderer)>;

// Opens the window on the renderer named in the options and runs it until it
// closes. An error means the window could not start; nothing of it is left
// (no window, no context, no grab) when it returns.
WindowResult run_window(const WindowOptions& options, const AppCreator& creator);

// Asks the running window of this process for another frame; safe from any
// thread.
void request_repaint();

// Pixels per point from the X resources (the "Xft.dpi" line, 96 dpi being
// one pixel a point), 1 when they give none; held to 0.5 .. 4.
float scale_from_x_resources(std::string_view resources);

}  // namespace zk
