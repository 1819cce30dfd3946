#include "ui/kit/kept_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <SDL.h>
#include <imgui.h>

#include "platform/process/process.hpp"
#include "platform/try.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr int REPORT_FD = 4;  // the descriptor a started program is passed
constexpr const char* OWNER_VARIABLE = "ZENTARUKO_CLIPBOARD_OWNER";
constexpr int ANSWER_MS = 3000;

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
    const Atom property = r.property == 0 ? r.target : r.property;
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

// The owner's whole life, in the started copy of this program.
[[noreturn]] void serve() {
    ::setsid();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) _exit(1);
        text.append(buffer, std::size_t(n));
    }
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

// The owner is this program started again with the variable set: it serves
// before anything else of the program runs, with no thread or window of a
// toolkit in its way.
const bool OWNER_MODE = [] {
    const char* mode = std::getenv(OWNER_VARIABLE);
    if (mode && std::string_view(mode) == "1") serve();
    return false;
}();

}  // namespace

IoResult<void> keep_clipboard_text(const std::string& text) {
    (void)OWNER_MODE;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
    UniqueFd report_read(fds[0]), report_write(fds[1]);
    ProcessSpec owner;
    owner.program = self;
    owner.env_add = {{OWNER_VARIABLE, "1"}};
    owner.in = StdioMode::Pipe;
    owner.out = StdioMode::Null;
    owner.err = StdioMode::Null;
    owner.die_with_parent = false;
    owner.call_child_hook = false;
    owner.pass_fd = report_write.get();
    auto child = TRY(start_process(owner));
    report_write.reset();
    (void)write_all(child.stdin_pipe().get(), text);
    child.stdin_pipe().reset();
    pollfd p{report_read.get(), POLLIN, 0};
    char c = 'n';
    const bool answered = ::poll(&p, 1, ANSWER_MS) == 1 && ::read(report_read.get(), &c, 1) == 1;
    if (answered && c == 'y') {
        child.detach();
        return {};
    }
    return std::unexpected(IoError::custom(std::errc::resource_unavailable_try_again,
                                           "the clipboard could not be taken"));
}

namespace {
void set_kept_clipboard(void*, const char* text) {
    const std::string copy(text ? text : "");
    if (!keep_clipboard_text(copy)) SDL_SetClipboardText(copy.c_str());
}
}  // namespace

void install_kept_clipboard() { ImGui::GetIO().SetClipboardTextFn = set_kept_clipboard; }

}  // namespace zk
