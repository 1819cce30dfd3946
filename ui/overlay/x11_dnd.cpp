/*
 * Receives file drags on a thread with its own display connection and hands them to the window's
 * frames. The start method advertises a proxy window, and the thread's loop turns the drag
 * source's messages into one request for the file list, status replies and a closing answer. The
 * drag's own fields belong to that thread alone; results cross over through a DropState under a
 * mutex, which take reads. The list may arrive before or after the drop, and either order ends in
 * the same finishing step.
 */
#include "ui/overlay/x11_dnd.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.hpp"
#include "platform/sensor/sensor.hpp"
#include "ui/kit/window.hpp"
#include "ui/overlay/hand_off.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with our names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zk {
namespace {

// Read in pieces of 4 MiB (the length counts 32-bit units), up to a list
// of some hundred thousand files.
constexpr long kPropertyChunk = 1L << 20;
// 256 MiB, or 64 pieces of 4 MiB.
constexpr std::size_t kDropListLimit = 256u << 20;

}  // namespace

struct XdndTarget::Impl {
    Display* display = nullptr;
    ::Window target = 0;  // the overlay window
    ::Window proxy = 0;
    // An eventfd that gets the thread out of its endless poll when the target is destroyed.
    int wake = -1;
    std::jthread thread;
    // Set when the connection breaks; the loops stop on it and the destructor then leaves the
    // proxy window alone.
    std::atomic<bool> lost{false};

    Atom aware{}, proxy_atom{}, enter{}, position{}, status{}, leave{}, drop{}, finished{}, selection{},
        type_list{}, uri_list{}, action_copy{}, data{}, incr{};

    // The drag in progress (thread only).
    ::Window source = 0;
    bool offers_uri_list = false;
    bool asked = false;
    bool drop_waiting = false;  // dropped before the list arrived
    // None until the source has answered; an empty list means it answered with nothing usable, so
    // a drop is refused rather than kept waiting.
    std::optional<std::vector<std::filesystem::path>> files;
    Vec2 point;

    std::mutex mutex;
    DropState shared;

    ~Impl() {
        // Joined here and not by the jthread's own destructor: the mutex and the shared state are
        // declared after the thread and would be destroyed before it. The stop is requested before
        // the wake-up, so the loop sees it when poll returns.
        if (thread.joinable()) {
            thread.request_stop();
            const std::uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
            thread.join();
        }
        if (display) {
            if (proxy && !lost) XDestroyWindow(display, proxy);
            close_quiet(display);
        }
        if (wake >= 0) ::close(wake);
    }

    // The repaint is asked for after the lock is released, so a frame that starts at once can call
    // take without waiting.
    void publish(const std::function<void(DropState&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(shared);
        }
        request_repaint();
    }

    void send(::Window to, Atom type, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = display;
        ev.xclient.window = to;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        // Replies name the overlay window, which the source believes it is talking to, and not the
        // proxy.
        ev.xclient.data.l[0] = long(target);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(display, to, False, NoEventMask, &ev);
        XFlush(display);
    }

    // Answers the source, publishes the result and clears the drag, in that order, because the
    // first two still need source, files and point. Hovering is emptied under the same lock that
    // fills dropped, so no frame sees the files in both.
    void finish(bool accepted) {
        send(source, finished, accepted ? 1 : 0, accepted ? long(action_copy) : 0, 0, 0);
        const std::vector<std::filesystem::path> dropped = accepted && files ? *files : std::vector<std::filesystem::path>{};
        const Vec2 at = point;
        publish([&](DropState& s) {
            s.hovering.clear();
            if (!dropped.empty()) {
                s.dropped = dropped;
                s.drop_point = at;
            }
        });
        reset();
    }

    void reset() {
        source = 0;
        offers_uri_list = asked = drop_waiting = false;
        files.reset();
    }

    bool type_offered(const XClientMessageEvent& m) {
        // Bit 0 of the second word says that the source offers more than three types. Without it
        // the types are in words 2 to 4; with it they are in a property on the source's window.
        if (!(m.data.l[1] & 1)) {
            for (int i = 2; i <= 4; ++i)
                if (Atom(m.data.l[i]) == uri_list) return true;
            return false;
        }
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, ::Window(m.data.l[0]), type_list, 0, 1024, False, XA_ATOM, &actual, &format,
                               &count, &after, &value) == Success &&
            value && format == 32) {
            // Xlib hands out 32-bit properties as an array of longs, which is the size of Atom.
            const Atom* atoms = reinterpret_cast<const Atom*>(value);
            for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == uri_list;
        }
        if (value) XFree(value);
        return found;
    }

    void on_message(const XClientMessageEvent& m) {
        if (m.message_type == enter) {
            reset();
            source = ::Window(m.data.l[0]);
            offers_uri_list = type_offered(m);
        } else if (m.message_type == position) {
            if (::Window(m.data.l[0]) != source) return;
            // Both coordinates share one word, x in the high half: 52429400 is 800 * 65536 + 600,
            // so the point is (800, 600).
            point = {float((unsigned long)m.data.l[2] >> 16), float(m.data.l[2] & 0xFFFF)};
            // Position messages keep coming during a drag; the flag limits the conversion to one
            // request, whose answer reaches on_selection.
            if (offers_uri_list && !asked) {
                asked = true;
                XConvertSelection(display, selection, uri_list, data, proxy, Time(m.data.l[3]));
            }
            // Accepted everywhere, positions wanted all the time (no rectangle).
            send(source, status, offers_uri_list ? 3 : 2, 0, 0, offers_uri_list ? long(action_copy) : 0);
        } else if (m.message_type == leave) {
            if (::Window(m.data.l[0]) != source) return;
            reset();
            publish([](DropState& s) { s.hovering.clear(); });
        } else if (m.message_type == drop) {
            if (::Window(m.data.l[0]) != source) return;
            // With the list here the drop ends now. If it was asked for but is still on its way,
            // on_selection ends it later; if it was never asked for, the drop is refused.
            if (files) finish(!files->empty());
            else if (asked) drop_waiting = true;
            else finish(false);
        }
    }

    // The whole text of a property of our window, deleted as it is read; a
    // list past the limit, of another format or that cannot be read whole
    // is none: a cut list would end in a path nobody dropped.
    std::optional<std::string> read_whole_property(Atom property) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        std::string out;
        bool ok = true;
        for (;;) {
            // The offset counts 32-bit units, not bytes: after a first piece of 4194304 bytes the
            // next read starts at 1048576.
            if (XGetWindowProperty(display, proxy, property, long(out.size() / 4), kPropertyChunk, False,
                                   AnyPropertyType, &actual, &format, &count, &after, &value) != Success) {
                ok = false;
                break;
            }
            if (!value || format != 8 || actual == incr) ok = false;
            else out.append(reinterpret_cast<const char*>(value), count);
            if (value) XFree(value);
            value = nullptr;
            if (!ok || after == 0) break;
            // An offset can only name whole units, so a piece that ends between them cannot be
            // continued. Since after holds the bytes still unread, an oversized list is given up
            // after its first piece.
            if (out.size() % 4 != 0 || out.size() + after > kDropListLimit) {
                ok = false;
                break;
            }
        }
        XDeleteProperty(display, proxy, property);
        if (!ok) return std::nullopt;
        return out;
    }

    void on_selection(const XSelectionEvent& e) {
        // An answer that comes after the drag has left or finished finds no source and is dropped.
        if (e.selection != selection || !source) return;
        std::vector<std::filesystem::path> list;
        if (e.property != 0) {
            auto text = read_whole_property(e.property);
            if (text) list = parse_uri_list(*text);
            else log_problem("drop: the list of dropped files is too long or incomplete; nothing was taken");
        }
        files = list;
        publish([&](DropState& s) { s.hovering = list; });
        if (drop_waiting) finish(!list.empty());
    }

    void run(std::stop_token stop) {
        const int xfd = ConnectionNumber(display);
        while (!stop.stop_requested() && !lost) {
            // Xlib may already have read events into its own queue, where poll on the socket would
            // not see them, so the queue is emptied before each wait.
            while (!lost && XPending(display)) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type == ClientMessage) on_message(ev.xclient);
                else if (ev.type == SelectionNotify) on_selection(ev.xselection);
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
        }
    }
};

XdndTarget::XdndTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
XdndTarget::~XdndTarget() = default;

std::unique_ptr<XdndTarget> XdndTarget::start(unsigned long window) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) return nullptr;
    Display* d = impl->display;
    // A drag source that vanishes mid-drag must not end the overlay.
    make_quiet(d);
    // By default Xlib ends the process once the connection is lost; this only sets the flag. The
    // pointer stays valid because Impl keeps its heap address when the unique_ptr moves.
    XSetIOErrorExitHandler(d, [](Display*, void* self) { static_cast<Impl*>(self)->lost = true; }, impl.get());
    impl->target = ::Window(window);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    impl->aware = atom("XdndAware");
    impl->proxy_atom = atom("XdndProxy");
    impl->enter = atom("XdndEnter");
    impl->position = atom("XdndPosition");
    impl->status = atom("XdndStatus");
    impl->leave = atom("XdndLeave");
    impl->drop = atom("XdndDrop");
    impl->finished = atom("XdndFinished");
    impl->selection = atom("XdndSelection");
    impl->type_list = atom("XdndTypeList");
    impl->uri_list = atom("text/uri-list");
    impl->incr = atom("INCR");
    impl->action_copy = atom("XdndActionCopy");
    impl->data = atom("ZENTARUKO_DROP");
    // An InputOnly window must have depth 0 and no border. It is never mapped and only receives
    // messages.
    impl->proxy = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    const long version = 5;
    const long proxy = long(impl->proxy);
    // The proxy names itself as well, which lets a source tell a live proxy from a stale property
    // left on the overlay window.
    for (::Window w : {impl->target, impl->proxy}) {
        XChangeProperty(d, w, impl->aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
        XChangeProperty(d, w, impl->proxy_atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&proxy), 1);
    }
    XFlush(d);
    impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Returning early is enough: Impl's destructor copes with a thread that never started and
    // releases the window and display.
    if (impl->wake < 0) return nullptr;
    Impl* raw = impl.get();
    impl->thread = std::jthread([raw](std::stop_token stop) { raw->run(stop); });
    return std::unique_ptr<XdndTarget>(new XdndTarget(std::move(impl)));
}

// Hovering is copied, since it holds until the drag changes; the dropped files and their point are
// moved out together, so one drop is reported once.
DropState XdndTarget::take() {
    std::lock_guard lock(impl_->mutex);
    DropState out;
    out.hovering = impl_->shared.hovering;
    out.dropped = std::exchange(impl_->shared.dropped, {});
    out.drop_point = std::exchange(impl_->shared.drop_point, std::nullopt);
    return out;
}

}  // namespace zk
