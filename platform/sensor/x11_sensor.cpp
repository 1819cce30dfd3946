#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/sensor/sensor.hpp"

namespace zk {
namespace {

constexpr std::string_view kCannotInstall = "cannot install the drag sensor: ";

// X errors on our own connections (a window that vanished between two
// requests) are expected and ignored; others go to the handler before us.
std::mutex g_displays_mutex;
std::vector<Display*> g_quiet_displays;
XErrorHandler g_previous_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;

bool is_quiet(Display* display) {
    std::lock_guard lock(g_displays_mutex);
    return std::find(g_quiet_displays.begin(), g_quiet_displays.end(), display) != g_quiet_displays.end();
}

int quiet_error_handler(Display* display, XErrorEvent* error) {
    if (is_quiet(display)) return 0;
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

// A lost connection of ours goes on to the display's exit handler, which
// marks it lost; Xlib's own handler would end the process.
int quiet_io_error_handler(Display* display) {
    if (is_quiet(display)) return 0;
    return g_previous_io_handler ? g_previous_io_handler(display) : 0;
}

// The server hands every client the same resource-id mask; the bits
// outside it name the client that created a window.
std::uint32_t resource_id_mask(const char* display_name) {
    xcb_connection_t* c = xcb_connect(display_name, nullptr);
    std::uint32_t mask = 0x001FFFFF;
    if (!xcb_connection_has_error(c)) mask = xcb_get_setup(c)->resource_id_mask;
    xcb_disconnect(c);
    return mask;
}

// The drag threshold the desktop announces through its XSETTINGS manager,
// else the one in GTK's settings file; 4 when neither gives one.
std::int32_t desktop_drag_threshold(Display* d) {
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
    if (const Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)); owner != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // A manager gone between the two requests is an error our handler drops.
        if (XGetWindowProperty(d, owner, XInternAtom(d, "_XSETTINGS_SETTINGS", False), 0, 1 << 18, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data) {
            const std::optional<std::int32_t> threshold =
                format == 8 ? xsettings_integer(std::string_view(reinterpret_cast<const char*>(data), items),
                                                "Net/DndDragThreshold")
                            : std::nullopt;
            XFree(data);
            if (threshold) return *threshold;
        }
    }
    // The config home is the parent of our own config folder.
    if (auto ours = config_folder())
        if (auto text = read_small_file(ours->parent_path() / "gtk-3.0" / "settings.ini", 1 << 20))
            if (auto threshold = gtk_ini_drag_threshold(*text)) return *threshold;
    return 4;
}

std::optional<std::pair<std::string, std::string>> wm_class(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return std::nullopt;
    std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

bool has_atom_in(Display* d, Window w, Atom property, Atom wanted) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data) XFree(data);
    return found;
}

struct KeyCodes {
    std::vector<KeyCode> shift, ctrl, alt, escape;
};

KeyCodes key_codes(Display* d) {
    auto codes = [&](std::initializer_list<KeySym> syms) {
        std::vector<KeyCode> out;
        for (KeySym s : syms)
            if (KeyCode k = XKeysymToKeycode(d, s)) out.push_back(k);
        return out;
    };
    // The right Alt key reads as AltGr (ISO_Level3_Shift) on many layouts;
    // it is still an Alt key.
    return {codes({XK_Shift_L, XK_Shift_R}), codes({XK_Control_L, XK_Control_R}),
            codes({XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift}), codes({XK_Escape})};
}

}  // namespace

void make_quiet(Display* display) {
    std::lock_guard lock(g_displays_mutex);
    static std::once_flag once;
    std::call_once(once, [] {
        g_previous_handler = XSetErrorHandler(quiet_error_handler);
        g_previous_io_handler = XSetIOErrorHandler(quiet_io_error_handler);
    });
    g_quiet_displays.push_back(display);
}

void close_quiet(Display* display) {
    {
        std::lock_guard lock(g_displays_mutex);
        std::erase(g_quiet_displays, display);
    }
    XCloseDisplay(display);
}


const std::vector<std::string>& default_file_view_classes() {
    static const std::vector<std::string> classes = {
        // file managers
        "org.gnome.Nautilus", "Nautilus", "nautilus", "Nemo", "nemo", "Caja", "caja", "Thunar", "thunar",
        "Pcmanfm", "pcmanfm", "pcmanfm-qt", "dolphin", "org.kde.dolphin", "Spacefm", "spacefm", "Doublecmd",
        "doublecmd", "krusader",
        // desktops drawn by them
        "desktop_window", "xfdesktop", "Xfdesktop", "nemo-desktop", "Nemo-desktop", "ding",
    };
    return classes;
}

struct DragSensor::Impl {
    Display* display = nullptr;
    Window root = None;
    int xi_opcode = 0;
    // Ring keys are watched through the keyboard's modifier state alone:
    // the server tells us when Shift, Ctrl or Alt change and never which
    // other key was typed.
    int xkb_event = -1;
    unsigned ring_mask = 0;
    unsigned last_mods = 0;
    int xfixes_event = 0;
    std::uint32_t client_mask = 0x001FFFFF;
    Atom xdnd_selection = None, wm_type = None, wm_type_desktop = None;
    SensorOptions options;
    SensorState state;
    std::vector<unsigned char> button_map;
    int wake = -1;
    bool lost = false;  // the server went away: the display is unusable

    ~Impl() {
        if (wake >= 0) close(wake);
        if (display && !lost) close_quiet(display);
    }

    // Instead of Xlib's exit of the whole process on a lost connection.
    static void on_connection_lost(Display*, void* self) { static_cast<Impl*>(self)->lost = true; }

    std::uint32_t client_of(Window w) const { return static_cast<std::uint32_t>(w) & ~client_mask; }

    bool is_file_view(Window w) {
        if (auto cls = wm_class(display, w)) {
            const auto& list = options.file_view_classes;
            if (std::find(list.begin(), list.end(), cls->first) != list.end() ||
                std::find(list.begin(), list.end(), cls->second) != list.end())
                return true;
        }
        return has_atom_in(display, w, wm_type, wm_type_desktop);
    }

    // The top-level window under the pointer, or a client window inside
    // it when a window manager frames it.
    std::optional<Window> file_view_at(Window top) {
        std::vector<Window> level{top};
        for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
            std::vector<Window> next;
            for (Window w : level) {
                if (is_file_view(w)) return w;
                Window root_return, parent;
                Window* children = nullptr;
                unsigned n = 0;
                if (XQueryTree(display, w, &root_return, &parent, &children, &n)) {
                    next.insert(next.end(), children, children + n);
                    if (children) XFree(children);
                }
            }
            level = std::move(next);
        }
        return std::nullopt;
    }

    struct Pointer {
        bool ok = false;
        std::int32_t x = 0, y = 0;
        Window child = None;
    };
    Pointer pointer() {
        if (lost) return {};
        Window root_return = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        Pointer p;
        p.ok = XQueryPointer(display, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        p.x = rx;
        p.y = ry;
        p.child = child;
        return p;
    }

    // Raw events carry the physical button; logical button 1 is primary.
    bool is_primary(int physical) {
        if (physical < 1) return false;
        if (static_cast<std::size_t>(physical) > button_map.size()) return physical == 1;
        return button_map[physical - 1] == 1;
    }

    // Shift, Ctrl or Alt (the right one reads as AltGr on many layouts)
    // newly down in the modifier state the server reports.
    bool ring_modifier_went_down(unsigned mods) {
        const unsigned fresh = mods & ~last_mods;
        last_mods = mods;
        return (fresh & ring_mask) != 0;
    }

    void handle(XEvent& ev, const std::function<void(const SensorEvent&)>& send) {
        auto emit = [&](std::optional<SensorEvent> e) {
            if (e) send(*e);
        };
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.xmapping.request == MappingPointer) load_button_map();
            return;
        }
        if (ev.type == xfixes_event + XFixesSelectionNotify) {
            auto* sel = reinterpret_cast<XFixesSelectionNotifyEvent*>(&ev);
            if (sel->selection != xdnd_selection || sel->owner == None || !state.wants_motion()) return;
            auto p = pointer();
            if (p.ok) emit(state.selection_taken(client_of(sel->owner), p.x, p.y));
            return;
        }
        if (xkb_event >= 0 && ev.type == xkb_event) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&ev);
            if (xkb->any.xkb_type == XkbStateNotify && ring_modifier_went_down(xkb->state.base_mods) &&
                state.dragging()) {
                auto p = pointer();
                if (p.ok) emit(state.ring_key(p.x, p.y));
            }
            return;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode) return;
        if (!XGetEventData(display, &ev.xcookie)) return;
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        switch (ev.xcookie.evtype) {
            case XI_RawButtonPress:
                if (is_primary(raw->detail)) {
                    auto p = pointer();
                    std::optional<std::uint32_t> client;
                    if (p.ok && p.child != None)
                        if (auto view = file_view_at(p.child)) client = client_of(*view);
                    state.press(p.x, p.y, client);
                }
                break;
            case XI_RawButtonRelease:
                if (is_primary(raw->detail)) state.release();
                break;
            case XI_RawMotion:
                if (state.wants_motion()) {
                    auto p = pointer();
                    if (p.ok) emit(state.motion(p.x, p.y));
                }
                break;
            default:
                break;
        }
        XFreeEventData(display, &ev.xcookie);
    }

    // Raw events reach us whatever the grabs, and selecting them takes
    // nothing away from anybody. None of these requests has a reply.
    bool select_raw_input() {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        return XISelectEvents(display, root, &mask, 1) == Success;
    }
    bool select_modifiers() {
        return XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask,
                                     XkbModifierStateMask);
    }
    void select_drag_selection() {
        XFixesSelectSelectionInput(display, root, xdnd_selection, XFixesSetSelectionOwnerNotifyMask);
    }

    void load_button_map() {
        unsigned char map[256];
        int n = XGetPointerMapping(display, map, sizeof map);
        button_map.assign(map, map + std::max(n, 0));
    }
};

DragSensor::DragSensor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DragSensor::DragSensor(DragSensor&&) noexcept = default;
DragSensor& DragSensor::operator=(DragSensor&&) noexcept = default;
DragSensor::~DragSensor() = default;

std::expected<DragSensor, std::string> DragSensor::open(SensorOptions options) {
    auto fail = [](std::string_view why) { return std::unexpected(std::string(kCannotInstall) + std::string(why)); };
    // Under Wayland an X11 client sees no other program's input at all.
    if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::string_view(session) == "wayland")
        return fail("this is a Wayland session; only X11 sessions can be watched");
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return fail("no X11 display (DISPLAY is not set)");
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(name);
    if (!impl->display) return fail(std::string("cannot open the X11 display ") + name);
    make_quiet(impl->display);
    Display* d = impl->display;
    XSetIOErrorExitHandler(d, &Impl::on_connection_lost, impl.get());
    impl->root = DefaultRootWindow(d);

    // From version 2.1 on, raw events reach root-window listeners during
    // other clients' grabs too (a file manager's drag grabs the pointer).
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &impl->xi_opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return fail("the X server has no XInput 2.1");
    int fixes_major = 5, fixes_minor = 0;
    // The version query is required before any other XFixes request.
    if (!XFixesQueryExtension(d, &impl->xfixes_event, &error) || !XFixesQueryVersion(d, &fixes_major, &fixes_minor))
        return fail("the X server has no XFixes");

    if (!impl->select_raw_input()) return fail("cannot select raw input events");

    if (options.ring_keys) {
        int opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
        if (!XkbQueryExtension(d, &opcode, &impl->xkb_event, &xkb_error, &xkb_major, &xkb_minor))
            return fail("the X server has no keyboard extension");
        impl->ring_mask = ShiftMask | ControlMask | XkbKeysymToModifiers(d, XK_Alt_L) |
                          XkbKeysymToModifiers(d, XK_Alt_R) | XkbKeysymToModifiers(d, XK_ISO_Level3_Shift);
        if (!impl->select_modifiers()) return fail("cannot watch the modifier keys");
        XkbStateRec now{};
        if (XkbGetState(d, XkbUseCoreKbd, &now) == Success) impl->last_mods = now.base_mods;
    }

    impl->xdnd_selection = XInternAtom(d, "XdndSelection", False);
    impl->wm_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    impl->wm_type_desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    impl->select_drag_selection();
    impl->client_mask = resource_id_mask(name);
    impl->load_button_map();
    if (!options.drag_distance) options.drag_distance = drag_distance_for(desktop_drag_threshold(d));
    impl->state = SensorState(*options.drag_distance);
    impl->options = std::move(options);
    impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0) return fail("no event descriptor");
    XSync(d, False);
    return DragSensor(std::move(impl));
}

std::int32_t DragSensor::drag_distance() const { return *impl_->options.drag_distance; }

int DragSensor::fd() const { return ConnectionNumber(impl_->display); }

bool DragSensor::dispatch(const std::function<void(const SensorEvent&)>& send) {
    Impl& s = *impl_;
    // XPending flushes and reads what arrived; a hang-up is noticed there.
    while (!s.lost && XPending(s.display)) {
        XEvent ev;
        XNextEvent(s.display, &ev);
        if (!s.lost) s.handle(ev, send);
    }
    return !s.lost;
}

bool DragSensor::renew() {
    Impl& s = *impl_;
    if (s.lost || !s.select_raw_input()) return false;
    if (s.options.ring_keys && !s.select_modifiers()) return false;
    s.select_drag_selection();
    XFlush(s.display);
    return !s.lost;
}

bool DragSensor::run(std::stop_token stop, const std::function<void(const SensorEvent&)>& send) {
    Impl& s = *impl_;
    if (s.lost) return false;
    std::stop_callback wake_up(stop, [&s] {
        const std::uint64_t one = 1;
        if (write(s.wake, &one, sizeof one) < 0) {
            // Only fails when the counter is full: it is set already.
        }
    });
    while (!stop.stop_requested()) {
        if (!dispatch(send)) return false;
        pollfd fds[2] = {{fd(), POLLIN, 0}, {s.wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool sensor_display_available() {
    if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::string_view(session) == "wayland")
        return false;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* d = XOpenDisplay(name);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

InputSnapshot input_snapshot() {
    // One connection for the process, opened on first use.
    static std::mutex mutex;
    static Display* display = nullptr;
    static bool lost = false;
    static KeyCodes codes;
    std::lock_guard lock(mutex);
    // A lost connection is left behind (closing it would touch it again).
    if (lost) {
        display = nullptr;
        lost = false;
    }
    // Until a display opens, every call tries again (the server may come later).
    if (!display) {
        if (const char* name = std::getenv("DISPLAY"); name && *name) display = XOpenDisplay(name);
        if (!display) return {};
        make_quiet(display);
        XSetIOErrorExitHandler(display, [](Display*, void*) { lost = true; }, nullptr);
        codes = key_codes(display);
    }
    InputSnapshot snap;
    Window root_return = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) {
        snap.cursor_ok = true;
        snap.x = rx;
        snap.y = ry;
    }
    // The pointer mask holds logical buttons: button 1 is the primary one,
    // swapped buttons included.
    snap.button = (mask & Button1Mask) != 0;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    if (lost) return {};
    auto down = [&](const std::vector<KeyCode>& codes) {
        return std::any_of(codes.begin(), codes.end(), [&](KeyCode k) { return (keys[k / 8] >> (k % 8)) & 1; });
    };
    snap.shift = down(codes.shift);
    snap.ctrl = down(codes.ctrl);
    snap.alt = down(codes.alt);
    snap.escape = down(codes.escape);
    return snap;
}

std::unique_ptr<EscapePresses> EscapePresses::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* d = XOpenDisplay(name);
    if (!d) return nullptr;
    make_quiet(d);
    std::unique_ptr<EscapePresses> watch(new EscapePresses);
    watch->display_ = d;
    XSetIOErrorExitHandler(d, [](Display*, void* self) { static_cast<EscapePresses*>(self)->lost_ = true; },
                           watch.get());
    // Raw events of the master keyboard (the one every keyboard feeds) come
    // from version 2.1 on.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &watch->xi_opcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return nullptr;
    for (KeyCode k : key_codes(d).escape) watch->codes_.push_back(k);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return nullptr;
    XFlush(d);
    return watch;
}

EscapePresses::~EscapePresses() {
    // A lost connection is left behind (closing it would touch it again).
    if (display_ && !lost_) close_quiet(display_);
}

std::uint32_t EscapePresses::wait(int timeout_ms) {
    std::uint32_t presses = 0;
    if (lost_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
    }
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (XPending(display_) == 0) (void)poll(&fd, 1, timeout_ms);
    while (!lost_ && XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_) continue;
        if (!XGetEventData(display_, &ev.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        if (ev.xcookie.evtype == XI_RawKeyPress && !(raw->flags & XIKeyRepeat) &&
            std::find(codes_.begin(), codes_.end(), static_cast<unsigned char>(raw->detail)) != codes_.end())
            ++presses;
        XFreeEventData(display_, &ev.xcookie);
    }
    return presses;
}

}  // namespace zk
