// The overlay window on X11: the reducer's commands carried out on the
// window the kit opened (moved with SDL, cut with the shape extension on a
// display connection of its own), the pointer and keys polled every 12 ms,
// the hand-off line read on its own thread, dragged files from our drop
// target, and the wheel drawn through the kit's painter.
#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/output/naming.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/shell/shell.hpp"
#include "platform/timing/timing.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/wheel_painter.hpp"
#include "ui/overlay/content.hpp"
#include "ui/overlay/hand_off.hpp"
#include "ui/overlay/job.hpp"
#include "ui/overlay/overlay.hpp"
#include "ui/overlay/run_choice.hpp"
#include "ui/overlay/x11_dnd.hpp"
#include "ui/wheel/converters.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with our names.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace zk {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(12);
// How long a job cancelled by Escape may take to stop and clean up.
constexpr auto JOB_END_LIMIT = std::chrono::seconds(15);

// The job of the run, kept past the window for the wait at the end.
struct JobSlot {
    std::shared_ptr<OverlayJob> job;
};

bool same(const InputSnapshot& a, const InputSnapshot& b) {
    return a.cursor_ok == b.cursor_ok && a.x == b.x && a.y == b.y && a.button == b.button && a.shift == b.shift &&
           a.ctrl == b.ctrl && a.alt == b.alt && a.cmd == b.cmd && a.escape == b.escape;
}

// The pointer and keys every 12 ms; a change asks the window for a frame,
// so the wheel follows the pointer while another program owns it. Escape
// presses come from the server's key events in between, so that a tap
// shorter than the polling step is not lost.
class PointerWatch {
public:
    void start() {
        if (thread_.joinable()) return;
        thread_ = std::jthread([this](std::stop_token stop) {
            const std::unique_ptr<EscapePresses> escapes = EscapePresses::open();
            std::optional<InputSnapshot> previous;
            while (!stop.stop_requested()) {
                const InputSnapshot now = input_snapshot();
                if (!previous || !same(*previous, now)) {
                    {
                        std::lock_guard lock(mutex_);
                        latest_ = now;
                    }
                    previous = now;
                    request_repaint();
                }
                if (!escapes) {
                    std::this_thread::sleep_for(POLL_INTERVAL);
                } else if (const std::uint32_t n = escapes->wait(int(POLL_INTERVAL.count()))) {
                    {
                        std::lock_guard lock(mutex_);
                        escapes_ += n;
                    }
                    request_repaint();
                }
            }
        });
    }
    std::optional<InputSnapshot> latest() {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    // The Escape presses since the last call.
    std::uint32_t take_escapes() {
        std::lock_guard lock(mutex_);
        return std::exchange(escapes_, 0);
    }

private:
    std::mutex mutex_;
    std::optional<InputSnapshot> latest_;
    std::uint32_t escapes_ = 0;
    std::jthread thread_;
};

// The standby's one line; anything else ends the process with 0 at once.
class HandOffReader {
public:
    void start() {
        std::thread([this] {
            const auto line = read_hand_off_line(STDIN_FILENO);
            const auto hand_off = line ? parse_hand_off_line(*line) : std::nullopt;
            if (!hand_off) std::_Exit(0);
            log_timing("hand-off line read");
            {
                std::lock_guard lock(mutex_);
                received_ = hand_off;
            }
            request_repaint();
        }).detach();
    }
    std::optional<HandOff> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(received_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<HandOff> received_;
};

// The screen as one monitor, its work area from _NET_WORKAREA when a window
// manager publishes one.
std::vector<Monitor> screen_monitors(Display* d) {
    if (!d) return {};
    const int screen = DefaultScreen(d);
    Monitor m;
    m.bounds = {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    m.work = m.bounds;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &actual, &format, &count, &after, &value) == Success &&
        value && format == 32 && count >= 4) {
        const long* v = reinterpret_cast<const long*>(value);
        m.work = {std::int32_t(v[0]), std::int32_t(v[1]), std::int32_t(v[0] + v[2]), std::int32_t(v[1] + v[3])};
    }
    if (value) XFree(value);
    return {m};
}

// The window cut to the circle and the rounded band (a one-bit mask).
void apply_shape(Display* d, ::Window w, const WindowShape& s, int width, int height) {
    if (!d || width <= 0 || height <= 0) return;
    const Pixmap mask = XCreatePixmap(d, w, unsigned(width), unsigned(height), 1);
    GC gc = XCreateGC(d, mask, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, mask, gc, 0, 0, unsigned(width), unsigned(height));
    XSetForeground(d, gc, 1);
    XFillArc(d, mask, gc, s.cx - s.radius, s.cy - s.radius, unsigned(2 * s.radius), unsigned(2 * s.radius), 0,
             360 * 64);
    const int c = s.corner, bw = s.band.right - s.band.left, bh = s.band.bottom - s.band.top;
    const int r = std::min({c / 2, bw / 2, bh / 2});
    XFillRectangle(d, mask, gc, s.band.left + r, s.band.top, unsigned(std::max(bw - 2 * r, 0)), unsigned(bh));
    XFillRectangle(d, mask, gc, s.band.left, s.band.top + r, unsigned(bw), unsigned(std::max(bh - 2 * r, 0)));
    for (int x : {s.band.left, s.band.right - 2 * r})
        for (int y : {s.band.top, s.band.bottom - 2 * r})
            XFillArc(d, mask, gc, x, y, unsigned(2 * r), unsigned(2 * r), 0, 360 * 64);
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, mask);
    XFlush(d);
}

bool compositor_running(Display* d) {
    const std::string name = fmt::format("_NET_WM_CM_S{}", DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != 0;
}

std::optional<VisualID> argb_visual(Display* d) {
    XVisualInfo info{};
    if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) return std::nullopt;
    return info.visualid;
}

// The one window this process has open (a failed start destroys its own).
SDL_Window* process_window() {
    for (Uint32 id = 64; id >= 1; --id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// The mode with files takes the keyboard (digits, arrows, Enter): the window
// accepts focus and asks the window manager for it; the drag modes never do.
void take_focus(Display* d, ::Window w) {
    if (!d || !w) return;
    XWMHints* hints = XGetWMHints(d, w);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags |= InputHint;
    h->input = True;
    XSetWMHints(d, w, h);
    if (hints) XFree(hints);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // from an application
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
}

std::optional<OverlayKey> overlay_key(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_LEFT: return OverlayKey::Left;
    case SDL_SCANCODE_RIGHT: return OverlayKey::Right;
    case SDL_SCANCODE_UP: return OverlayKey::Up;
    case SDL_SCANCODE_DOWN: return OverlayKey::Down;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return OverlayKey::Enter;
    case SDL_SCANCODE_SPACE: return OverlayKey::Space;
    case SDL_SCANCODE_ESCAPE: return OverlayKey::Escape;
    case SDL_SCANCODE_0:
    case SDL_SCANCODE_KP_0: return OverlayKey::Digit0;
    default: break;
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return OverlayKey(int(OverlayKey::Digit1) + code - SDL_SCANCODE_1);
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
        return OverlayKey(int(OverlayKey::Digit1) + code - SDL_SCANCODE_KP_1);
    return std::nullopt;
}

// Key presses (repeats included) as SDL reads them: a tap shorter than a
// frame is still one press, which the toolkit's key state would miss.
class KeyPresses {
public:
    KeyPresses() { SDL_AddEventWatch(&KeyPresses::watch, this); }
    ~KeyPresses() { SDL_DelEventWatch(&KeyPresses::watch, this); }
    KeyPresses(const KeyPresses&) = delete;
    KeyPresses& operator=(const KeyPresses&) = delete;
    std::vector<OverlayKey> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(keys_, {});
    }

private:
    static int watch(void* self, SDL_Event* e) {
        if (e->type != SDL_KEYDOWN) return 0;
        if (auto key = overlay_key(e->key.keysym.scancode)) {
            auto* me = static_cast<KeyPresses*>(self);
            std::lock_guard lock(me->mutex_);
            me->keys_.push_back(*key);
        }
        return 0;
    }
    std::mutex mutex_;
    std::vector<OverlayKey> keys_;
};

class OverlayWindow final : public WindowApp {
public:
    OverlayWindow(CreationContext& context, const OverlayRequest& request, const Settings& settings,
                  ChoiceSeam seam, std::shared_ptr<JobSlot> slot)
        : seam_(std::move(seam)), slot_(std::move(slot)), snapshot_(snapshot_options()) {
        log_timing("renderer ready, building the app");
        build_font_definitions(context.gui);
        Appearance appearance = settings.appearance;
        if (snapshot_ && snapshot_->theme)
            appearance.theme = *snapshot_->theme == SnapshotTheme::Dark ? Theme::Dark : Theme::Light;
        desktop_ = desktop_theme(appearance);
        OverlayStart start;
        start.files = request.files;
        start.ring = request.ring;
        start.at = request.at;
        start.standby = request.standby;
        start.settings = settings;
        start.software = software_renderer_in_use();
        start.now = ImGui::GetTime();
        start.desktop = desktop_;
        if (snapshot_) start.snapshot = SnapshotRequest{snapshot_->ring, snapshot_->hover};
        app_ = make_overlay_app(start);
        install_fonts(context.gui, app_.lang);
        if (KitState* kit = kit_state(context.gui)) ppp_ = kit->pixels_per_point;

        // The kit makes the app while it opens the window: the window itself
        // is looked up on the first frame it shows.
        display_ = XOpenDisplay(nullptr);
        if (display_) make_quiet(display_);
        monitors_ = screen_monitors(display_);

        if (request.standby) hand_off_.start();
        else watch_.start();
    }
    ~OverlayWindow() override {
        dnd_.reset();
        if (display_) close_quiet(display_);
    }

    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        install_fonts(gui, app_.lang);
        // A documentation snapshot ends the run once it is written.
        if (snapshot_ && snapshot_->taken && kit_state(gui)->snapshot_written) {
            window.close();
            return;
        }
        if (shown_pending_) {
            // The frame that placed the shown wheel has been presented.
            log_timing("wheel shown");
            shown_pending_ = false;
        }
        if (!converters_awaited_ && kit_state(gui)->frames_presented > 0) {
            // The first frame is out: the rings' converters are found now,
            // and the frame after them builds the rings.
            converters_awaited_ = true;
            std::thread([] {
                (void)wait_for_converters();
                request_repaint();
            }).detach();
        }
        // The kit's first frames come before the window exists (they find
        // the fonts the drawing needs): drawing only, no step.
        const bool window_frame = ImGui::GetIO().BackendPlatformName != nullptr;
        if (window_frame && !window_) attach_window();
        if (!window_frame) {
            draw(gui, ImGui::GetTime(), std::nullopt);
            return;
        }
        FrameInput in = gather(gui);
        Commands c = step(app_, in);
        if (c.placed && !app_.hand_off) {
            shown_pending_ = true;
            c.repaint_after_ms = 0;  // the next frame tells when this one was shown
        }
        carry_out(c, in, window, gui);
        if (c.close) return;

        draw(gui, in.now, in.toolkit_pointer);
    }

private:
    void attach_window() {
        window_ = process_window();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window_ && SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
            xwindow_ = info.info.x11.window;
        if (xwindow_) dnd_ = XdndTarget::start(xwindow_);
    }

    // The toolkit works in points and draws at the screen's pixel scale.
    void draw(ImGuiContext* gui, double now, std::optional<Vec2> pointer) {
        begin_window_frame(gui, FrameSettings{desktop_, 0, Color{0, 0, 0, 0}}, [&] {
            ToolkitWheelPainter painter(*ImGui::GetWindowDrawList(), gui, ppp_);
            ToolkitAnimations animations;
            draw_overlay_content(painter, app_, ContentFrame{now, pointer, &animations, 1});
        });
    }

    FrameInput gather(ImGuiContext*) {
        const ImGuiIO& io = ImGui::GetIO();
        FrameInput in;
        in.now = ImGui::GetTime();
        in.ppp = ppp_;
        in.snapshot = watch_.latest();
        in.toolkit_shift = io.KeyShift;
        in.toolkit_ctrl = io.KeyCtrl;
        in.toolkit_alt = io.KeyAlt;
        in.toolkit_cmd = io.KeySuper;
        int wx = 0, wy = 0;
        if (window_) SDL_GetWindowPosition(window_, &wx, &wy);
        in.outer_position = Vec2{float(wx) / ppp_, float(wy) / ppp_};
        if (ImGui::IsMousePosValid()) in.toolkit_pointer = Vec2{io.MousePos.x, io.MousePos.y};
        in.keys = keys_.take();
        // Seen by the server whichever window has the focus; the window's own
        // press of the same key may come too, which closes no differently.
        for (std::uint32_t n = watch_.take_escapes(); n > 0; --n) in.keys.push_back(OverlayKey::Escape);
        in.clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        if (dnd_) {
            DropState drops = dnd_->take();
            in.hovering = std::move(drops.hovering);
            in.dropped = std::move(drops.dropped);
            // The drop's own position: the polled pointer no longer counts then.
            if (drops.drop_point)
                in.toolkit_pointer = Vec2{drops.drop_point->x / ppp_ - in.outer_position->x,
                                          drops.drop_point->y / ppp_ - in.outer_position->y};
        }
        if (in.toolkit_pointer && in.dropped.empty()) {
            in.sector_hovered = sector_region_at(app_.centre, app_.scale, app_.items.size(), *in.toolkit_pointer);
            if (in.clicked) {
                in.sector_clicked = in.sector_hovered;
                in.tab_clicked = tab_at(app_.centre, *in.toolkit_pointer);
            }
        }
        if (app_.hand_off) {
            if (auto h = hand_off_.take()) {
                in.hand_off = std::pair{*h, load_settings_or_default()};
                monitors_ = screen_monitors(display_);
            }
        }
        if (!inventory_) inventory_ = converters_if_detected();
        // Files over the window before detection has finished: the rings
        // wait for it.
        if (!inventory_ && (!in.hovering.empty() || !in.dropped.empty())) inventory_ = wait_for_converters();
        in.inventory = inventory_ ? &*inventory_ : nullptr;
        in.monitors = monitors_;
        if (slot_->job && app_.job) in.job_messages = slot_->job->take_messages();
        return in;
    }

    void carry_out(Commands& c, const FrameInput& in, WindowFrame& window, ImGuiContext* gui) {
        for (const std::string& line : c.timing) log_timing(line);
        if (c.start_pointer_watch) watch_.start();
        if (c.move_to && window_) {
            SDL_SetWindowPosition(window_, int(std::lround(c.move_to->x * ppp_)), int(std::lround(c.move_to->y * ppp_)));
            if (display_ && xwindow_) XRaiseWindow(display_, xwindow_);
        }
        int w = 0, h = 0, x = 0, y = 0;
        if (window_) {
            SDL_GetWindowSize(window_, &w, &h);
            SDL_GetWindowPosition(window_, &x, &y);
        }
        if (c.shape && xwindow_) apply_shape(display_, xwindow_, *c.shape, w, h);
        if (c.placed && app_.started_with_files) take_focus(display_, xwindow_);
        if (c.placed)
            append_log_line(window_line(app_, ppp_, window_ ? std::optional(PixelRect{x, y, x + w, y + h}) : std::nullopt));
        // The final message has come: the busy lock goes with the job.
        if (slot_->job && !app_.job) slot_->job->release_busy_lock();
        if (c.cancel_job && slot_->job) slot_->job->cancel();
        if (c.choose && seam_) {
            const std::size_t index = *c.choose;
            take(app_, index, seam_(app_, index), in.now, c);
            if (app_.dialog_request) folder_dialog(in.now, c);
        }
        if (c.take_snapshot && snapshot_) request_snapshot(*snapshot_, gui);
        if (c.close) {
            window.close();
            return;
        }
        // With a closing begun by the seam, the fade-out's frames come next.
        if (app_.closing_at && !c.repaint_after_ms) c.repaint_after_ms = 0;
        if (c.repaint_after_ms) window.repaint_after(*c.repaint_after_ms);
    }

    void take(OverlayApp& app, std::size_t index, ChoiceOutcome outcome, double now, Commands& c) {
        if (outcome.job) slot_->job = outcome.job;
        apply_choice(app, index, outcome, now, c);
    }

    // The window hides while zenity asks for the folder.
    void folder_dialog(double now, Commands& c) {
        const DialogRequest request = *app_.dialog_request;
        const std::string title = request.item < app_.items.size() ? app_.items[request.item].label : "Zentaruko";
        if (window_) SDL_HideWindow(window_);
        const auto picked = run_folder_dialog(read_last_folder(), title);
        if (picked && !*picked) {
            cancel_dialog(app_, now, c);
            return;
        }
        if (window_) SDL_ShowWindow(window_);
        ChoiceOutcome outcome = picked ? finish_folder_dialog(app_, request, *picked, desktop_choice_services())
                                       : dialogs_need_zenity(app_);
        app_.dialog_request.reset();
        take(app_, request.item, std::move(outcome), now, c);
    }

    ChoiceSeam seam_;
    std::shared_ptr<JobSlot> slot_;
    float ppp_ = 1;
    std::optional<SnapshotOptions> snapshot_;
    Palette desktop_;
    OverlayApp app_;
    SDL_Window* window_ = nullptr;
    ::Window xwindow_ = 0;
    Display* display_ = nullptr;
    std::vector<Monitor> monitors_;
    std::unique_ptr<XdndTarget> dnd_;
    PointerWatch watch_;
    HandOffReader hand_off_;
    KeyPresses keys_;
    std::optional<ToolInventory> inventory_;
    bool shown_pending_ = false;
    bool converters_awaited_ = false;
};

}  // namespace

ChoiceOutcome run_desktop_choice(const OverlayApp& app, std::size_t index) {
    return run_wheel_choice(app, index, desktop_choice_services());
}

int run_overlay(const OverlayRequest& request, const ChoiceSeam& seam) {
    fix_start_instant();
    // Mesa's software OpenGL draws the small wheel fastest on the drawing
    // thread itself: its two pools of a thread per core cost the first frame
    // their start, and the waiting standby its threads. A user's own choice stays.
    ::setenv("LP_NUM_THREADS", "0", 0);
    std::optional<VisualID> visual;
    if (Display* d = XOpenDisplay(nullptr)) {
        // Per-pixel alpha needs a compositor; without one the shape alone
        // cuts the window (its transparent pixels would be black).
        if (compositor_running(d)) visual = argb_visual(d);
        XCloseDisplay(d);
    }
    if (visual) {
        const std::string id = fmt::format("{:#x}", *visual);
        ::setenv("SDL_VIDEO_X11_WINDOW_VISUALID", id.c_str(), 1);
        // GLX on an ARGB visual fails on Mesa's software driver; EGL does not.
        ::setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
    }
    // Drops are ours alone (the proxy of XdndTarget): SDL must not answer a
    // drag that comes before our target exists.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    OverlayHooks hooks;
    hooks.options_step = [transparent = visual.has_value()](const WindowOptions& o, Renderer renderer) {
        WindowOptions full = o;
        full.renderer = renderer;
        full.transparent = transparent;
        return full;
    };
    auto slot = std::make_shared<JobSlot>();
    hooks.app_creator = [seam, slot](const OverlayRequest& r, const Settings& settings, bool) -> AppCreator {
        return [&r, settings, seam, slot](CreationContext& context) -> std::unique_ptr<WindowApp> {
            return std::make_unique<OverlayWindow>(context, r, settings, seam, slot);
        };
    };
    const WindowResult result = run_overlay_window(request, hooks);
    if (slot->job && !slot->job->wait_for_end(JOB_END_LIMIT)) {
        // Still not stopped: what it reserved goes now, with the process.
        append_log_line("overlay: the job did not stop in time");
        remove_held_temp_paths_before_exit();
        remove_busy_lock_before_exit();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (result) return 0;
    log_problem(result.error().text);
    std::fprintf(stderr, "zentaruko: %s\n", result.error().text.c_str());
    return 1;
}

}  // namespace zk
