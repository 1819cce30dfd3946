// A drag source of our own for the overlay's tests: drags file addresses
// over a window and drops them there, as a file manager does.
//   xdnd_source [--pad-to BYTES] WINDOW X Y FILE...
// Moves the pointer to X, Y (screen pixels), offers text/uri-list, answers
// the selection request, drops once the target has accepted, and exits 0
// when the target reports the drop as accepted (1 otherwise, 2 on misuse).
// --pad-to: the first file is listed again and again until the list holds
// at least BYTES, and the other files come after, as a long drag would.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

std::string file_uri(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') out.push_back(char(c));
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t pad_to = 0;
    if (argc > 2 && std::string(argv[1]) == "--pad-to") {
        pad_to = std::strtoull(argv[2], nullptr, 10);
        argc -= 2;
        argv += 2;
    }
    if (argc < 5) return std::fprintf(stderr, "usage: xdnd_source [--pad-to BYTES] WINDOW X Y FILE...\n"), 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::fprintf(stderr, "xdnd_source: no display\n"), 2;
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    std::string list;
    while (list.size() < pad_to) list += file_uri(argv[4]) + "\r\n";
    for (int i = 4; i < argc; ++i) list += file_uri(argv[i]) + "\r\n";

    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list"), copy = atom("XdndActionCopy");
    const Window root = DefaultRootWindow(d);
    const Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);

    // Messages go to the proxy when the target names one.
    Window to = target;
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, target, atom("XdndProxy"), 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                               &value) == Success &&
            value && count == 1)
            to = *reinterpret_cast<Window*>(value);
        if (value) XFree(value);
    }
    auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = atom(type);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(source);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(d, to, False, NoEventMask, &ev);
        XFlush(d);
    };

    XWarpPointer(d, 0, root, 0, 0, 0, 0, x, y);
    send("XdndEnter", 5L << 24, long(uri_list), 0, 0);
    send("XdndPosition", 0, (long(x) << 16) | y, CurrentTime, long(copy));

    bool accepted = false, dropped = false;
    const auto start = std::chrono::steady_clock::now();
    auto accepted_at = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionRequest) {
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = 0;
                if (r.target == uri_list) {
                    XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
                if ((ev.xclient.data.l[1] & 1) && !accepted) {
                    accepted = true;
                    accepted_at = std::chrono::steady_clock::now();
                }
            } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
                const bool ok = ev.xclient.data.l[1] & 1;
                std::printf("finished %s\n", ok ? "accepted" : "refused");
                XCloseDisplay(d);
                return ok ? 0 : 1;
            }
        }
        // Hover a while, as a hand does, then drop.
        if (accepted && !dropped && std::chrono::steady_clock::now() - accepted_at > std::chrono::milliseconds(400)) {
            send("XdndPosition", 0, (long(x) << 16) | y, CurrentTime, long(copy));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            send("XdndDrop", 0, CurrentTime, 0, 0);
            dropped = true;
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    std::fprintf(stderr, "xdnd_source: no answer (accepted=%d, dropped=%d)\n", accepted, dropped);
    XCloseDisplay(d);
    return 1;
}
