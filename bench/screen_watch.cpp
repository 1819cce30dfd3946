// Watches a square of the screen while a command starts and prints the
// milliseconds from the command's start until the square changed, as a
// camera would see the window appear (-1 when it did not within LIMIT_MS).
// Then waits for the command to end.
//   zk_bench_screen_watch X Y SIDE LIMIT_MS COMMAND [ARGS...]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<unsigned long> grab(Display* d, int x, int y, int side) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(side), unsigned(side), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(std::size_t(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) out.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return out;
}

// A change that a person sees: a tenth of the square, each pixel by more
// than a few levels in some channel.
bool changed(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const long d = long((a[i] >> shift) & 0xff) - long((b[i] >> shift) & 0xff);
            if (d > 12 || d < -12) {
                ++n;
                break;
            }
        }
    return n * 10 >= a.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s X Y SIDE LIMIT_MS COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const int cx = std::atoi(argv[1]), cy = std::atoi(argv[2]), side = std::atoi(argv[3]);
    const auto limit = std::chrono::milliseconds(std::atoi(argv[4]));
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "screen_watch: no display\n");
        return 1;
    }
    const int x = cx - side / 2, y = cy - side / 2;
    const auto before = grab(d, x, y, side);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    if (child < 0) return 1;
    long ms = -1;
    while (std::chrono::steady_clock::now() - start < limit) {
        if (changed(before, grab(d, x, y, side))) {
            ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("%ld\n", ms);
    std::fflush(stdout);
    XCloseDisplay(d);
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
}
