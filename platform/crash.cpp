#include "platform/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace zk {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::size_t SIGNAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

// Prepared before any crash: a signal handler may not allocate.
char g_log_path[4096];
struct sigaction g_previous[SIGNAL_COUNT];
std::terminate_handler g_previous_terminate = nullptr;
// Set once a panic line is written, so the abort that follows a logged
// panic or terminate does not log a second line.
std::atomic<bool> g_logged{false};
std::atomic<bool> g_installed{false};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGFPE: return "SIGFPE (arithmetic fault)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGABRT: return "SIGABRT (aborted)";
        case SIGTRAP: return "SIGTRAP (trap)";
    }
    return "unknown signal";
}

// Appends decimal digits (zero-padded to `width`) without allocating.
char* put_number(char* p, unsigned long long v, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* put_text(char* p, const char* end, const char* s) {
    while (*s != '\0' && p < end) *p++ = *s++;
    return p;
}

void signal_handler(int sig) {
    if (!g_logged.exchange(true) && g_log_path[0] != '\0') {
        struct stat st {};
        if (::stat(g_log_path, &st) == 0 && static_cast<unsigned long long>(st.st_size) > LOG_SIZE_LIMIT)
            ::unlink(g_log_path);
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        char line[256];
        char* const end = line + sizeof line - 1;
        char* p = line;
        *p++ = '[';
        const bool before_epoch = ts.tv_sec < 0;
        p = put_number(p, before_epoch ? 0 : static_cast<unsigned long long>(ts.tv_sec), 1);
        *p++ = '.';
        p = put_number(p, before_epoch ? 0 : static_cast<unsigned long long>(ts.tv_nsec / 1'000'000), 3);
        p = put_text(p, end, "] panic: fatal signal ");
        p = put_text(p, end, signal_name(sig));
        *p++ = '\n';
        const int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(p - line));
            (void)ignored;
            ::close(fd);
        }
    }
    // Hand the signal on to whoever handled it before (the default ends the
    // process and leaves a core where the system keeps them).
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
        if (FATAL_SIGNALS[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    ::raise(sig);
}

void terminate_handler() {
    std::string what = "terminate called without an active exception";
    if (auto ep = std::current_exception()) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = fmt::format("uncaught exception: {}", e.what());
        } catch (...) {
            what = "uncaught exception of an unknown type";
        }
    }
    if (!g_logged.exchange(true)) append_log_line(panic_line_text(what));
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string panic_line_text(std::string_view description) {
    std::string text = "panic: ";
    for (char c : description) text += c == '\n' ? ' ' : c;
    return text;
}

void install_crash_hook() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto path = log_file_path(); path && path->native().size() < sizeof g_log_path)
            std::memcpy(g_log_path, path->c_str(), path->native().size() + 1);
        g_previous_terminate = std::set_terminate(terminate_handler);

        // An own stack, so that a stack overflow can still be logged.
        static char alt_stack[64 * 1024];
        stack_t ss {};
        ss.ss_sp = alt_stack;
        ss.ss_size = sizeof alt_stack;
        ::sigaltstack(&ss, nullptr);

        struct sigaction sa {};
        sa.sa_handler = signal_handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) ::sigaction(FATAL_SIGNALS[i], &sa, &g_previous[i]);
        g_installed = true;
    });
}

void panic(std::string_view message, std::source_location where) {
    const std::string description =
        fmt::format("panicked at {}:{}:{}:\n{}", where.file_name(), where.line(), where.column(), message);
    if (g_installed && !g_logged.exchange(true)) append_log_line(panic_line_text(description));
    // What the runtime's own handler does: the description on standard error.
    const std::string err = description + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, err.data(), err.size());
    (void)ignored;
    std::abort();
}

}  // namespace zk
