/*
 * The constructor makes the windows on the caller's thread, then hands the X connection to a
 * worker whose loop() watches presses and motion in them. From then on the test and the worker
 * meet in the atomics: `drags` is read at each motion, and `selections_taken` counts the drags
 * begun. The destructor has to stop and join the worker before it closes the connection the worker
 * reads.
 */
#pragma once
// An X client of the test's own that plays a file manager (or the desktop):
// windows with a chosen WM_CLASS, and a press moved more than 4 px takes the
// drag-and-drop selection (when `drags`), as a real file manager's drag
// does, or does not (a rubber-band selection). Link x11.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zk::test {

class FakeFileManager {
public:
    struct WindowSpec {
        const char* wm_class;
        int x, y, w, h;
        bool desktop = false;  // typed as the desktop window
    };
    explicit FakeFileManager(std::vector<WindowSpec> specs) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        Window root = DefaultRootWindow(display_);
        for (const auto& s : specs) {
            Window w = XCreateSimpleWindow(display_, root, s.x, s.y, s.w, s.h, 0, 0, 0xffffff);
            XClassHint hint{const_cast<char*>(s.wm_class), const_cast<char*>(s.wm_class)};
            XSetClassHint(display_, w, &hint);
            if (s.desktop) {
                Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
                Atom desktop = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
                // Xlib reads format 32 data as an array of longs, which is the size of an Atom, so
                // the Atom's address can be passed as it is.
                XChangeProperty(display_, w, type, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&desktop), 1);
            }
            XSelectInput(display_, w, ButtonPressMask | ButtonReleaseMask | Button1MotionMask);
            XMapWindow(display_, w);
            windows_.push_back(w);
        }
        ipc_ = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
        xdnd_ = XInternAtom(display_, "XdndSelection", False);
        // Waits until the X server has handled the requests above, so the windows exist before the
        // worker starts to use the connection.
        XSync(display_, False);
        thread_ = std::thread([this] { loop(); });
    }
    ~FakeFileManager() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    std::atomic<bool> drags{true};
    std::atomic<int> selections_taken{0};

private:
    void loop() {
        int pressed_x = 0, pressed_y = 0;
        bool taken = false;
        while (!stop_) {
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                if (ev.type == ButtonPress && ev.xbutton.button == 1) {
                    pressed_x = ev.xbutton.x_root;
                    pressed_y = ev.xbutton.y_root;
                    // A new press allows one more take; further motion of the same drag is then
                    // ignored.
                    taken = false;
                } else if (ev.type == MotionNotify && !taken && drags &&
                           std::max(std::abs(ev.xmotion.x_root - pressed_x), std::abs(ev.xmotion.y_root - pressed_y)) > 4) {
                    // A press at (100, 100) moved to (104, 100) is a distance of 4 and does
                    // nothing; (105, 100) gets here.
                    XSetSelectionOwner(display_, xdnd_, ipc_, ev.xmotion.time);
                    XFlush(display_);
                    taken = true;
                    ++selections_taken;
                }
            }
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            // The 20 ms timeout bounds how long a set stop_ goes unseen while no event comes.
            poll(&p, 1, 20);
        }
    }

    Display* display_ = nullptr;
    std::vector<Window> windows_;
    Window ipc_ = None;
    Atom xdnd_ = None;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zk::test
