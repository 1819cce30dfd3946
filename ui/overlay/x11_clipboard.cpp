/*
 * Puts text on the X11 clipboard from a process that outlives its caller. keep_clipboard_text
 * forks twice; the grandchild opens a display connection of its own, takes the selection and
 * answers paste requests until it loses the clipboard or the server. One byte over a pipe, 'y' or
 * 'n', tells the waiting caller whether the clipboard was taken.
 */
#include "ui/overlay/x11_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zk {
namespace {

constexpr int REPORT_FD = 3;
constexpr int ANSWER_MS = 3000;

// Xlib's default handler ends the process on a protocol error, so a program that closes its window
// before its paste is answered would end the owner.
int quiet_error(Display*, XErrorEvent*) { return 0; }
int display_gone(Display*) { _exit(0); }

void answer(Display* d, const XSelectionRequestEvent& r, const std::string& text, Atom targets, Atom utf8,
            Atom text_atom) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // Older requestors may name no property; the target's own name then serves as one.
    const Atom property = r.property == 0 ? r.target : r.property;
    // Zero means refused. Only the branches that store data replace it, so an unknown target still
    // gets a reply.
    reply.property = 0;
    if (r.target == targets) {
        const Atom list[] = {targets, utf8, text_atom, XA_STRING};
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
        reply.property = property;
    } else if (r.target == utf8 || r.target == text_atom || r.target == XA_STRING) {
        XChangeProperty(d, r.requestor, property, r.target == XA_STRING ? XA_STRING : utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        reply.property = property;
    }
    XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

// The owner's whole life, in the detached grandchild.
[[noreturn]] void serve(const std::string& text) {
    auto report = [](char c) {
        (void)::write(REPORT_FD, &c, 1);
        ::close(REPORT_FD);
    };
    XSetErrorHandler(quiet_error);
    XSetIOErrorHandler(display_gone);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        report('n');
        _exit(1);
    }
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               targets = XInternAtom(d, "TARGETS", False), text_atom = XInternAtom(d, "TEXT", False);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    // XSetSelectionOwner reports no failure of its own, so the owner is read back from the server.
    if (XGetSelectionOwner(d, clipboard) != w) {
        report('n');
        _exit(1);
    }
    report('y');
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) _exit(0);
        if (e.type == SelectionRequest) answer(d, e.xselectionrequest, text, targets, utf8, text_atom);
    }
}

}  // namespace

IoResult<void> keep_clipboard_text(const std::string& text) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(IoError::from_errno(err));
    }
    if (child == 0) {
        // Twice, so that init adopts the owner and no one waits for it.
        if (::fork() != 0) _exit(0);
        ::setsid();
        ::signal(SIGHUP, SIG_IGN);
        // Nothing of ours stays open in it: lock files above all.
        ::dup2(fds[1], REPORT_FD);
        ::close_range(REPORT_FD + 1, ~0U, 0);
        // Opened after close_range, which would close it again. It normally lands on 4; if it
        // lands on 0 to 2, it has to stay open.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
        if (null > REPORT_FD) ::close(null);
        serve(text);
    }
    ::close(fds[1]);
    // The first child exits right after its own fork, so this wait is short and leaves no zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    pollfd p{fds[0], POLLIN, 0};
    char c = 'n';
    // The parent's write end is closed by now, so an owner that dies early, or a failed second
    // fork, gives end of file: read returns 0 and the call fails without waiting out the 3000 ms.
    const bool answered = ::poll(&p, 1, ANSWER_MS) == 1 && ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    if (answered && c == 'y') return {};
    return std::unexpected(IoError::custom(std::errc::resource_unavailable_try_again,
                                           "the clipboard could not be taken"));
}

}  // namespace zk
