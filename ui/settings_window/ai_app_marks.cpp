#include "ui/settings_window/ai_app_marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace zk {

namespace {

constexpr double PI = std::numbers::pi;
constexpr int SAMPLES = 4;  // per axis and pixel, for smooth edges

struct Rgb {
    double r, g, b;
};
constexpr Rgb WHITE_RGB{255, 255, 255};

using Inside = std::function<bool(double x, double y)>;
using Paint = std::function<Rgb(double x, double y)>;

struct Layer {
    Inside inside;
    Paint paint;
};

Paint flat(Rgb c) {
    return [c](double, double) { return c; };
}
Rgb hex(std::uint32_t v) { return {double(v >> 16 & 0xFF), double(v >> 8 & 0xFF), double(v & 0xFF)}; }

double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// A stroke through the points, `width` wide with round ends.
Inside stroke(std::vector<std::array<double, 2>> points, double width) {
    return [points = std::move(points), width](double x, double y) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            if (segment_distance(x, y, points[i][0], points[i][1], points[i + 1][0], points[i + 1][1]) <= width / 2)
                return true;
        return false;
    };
}

Inside rounded_square(double inset, double radius) {
    return [inset, radius](double x, double y) {
        const double lo = inset + radius, hi = 64 - inset - radius;
        const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
        return x >= inset && x <= 64 - inset && y >= inset && y <= 64 - inset && dx * dx + dy * dy <= radius * radius;
    };
}

Inside ring(double cx, double cy, double radius, double width) {
    return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) <= width / 2; };
}

Inside disc(double cx, double cy, double radius) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; };
}

// A ring open towards the right: no ink within `gap` radians of the horizontal.
Inside open_ring(double radius, double width, double gap) {
    const Inside full = ring(32, 32, radius, width);
    return [=](double x, double y) { return full(x, y) && std::abs(std::atan2(y - 32, x - 32)) >= gap; };
}

Inside polygon_outline(std::size_t corners, double radius, double width, double turn) {
    std::vector<std::array<double, 2>> points;
    for (std::size_t i = 0; i <= corners; ++i) {
        const double a = turn + 2 * PI * double(i % corners) / double(corners);
        points.push_back({32 + radius * std::cos(a), 32 + radius * std::sin(a)});
    }
    return stroke(std::move(points), width);
}

Inside triangle(std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c) {
    return [=](double x, double y) {
        auto side = [&](std::array<double, 2> p, std::array<double, 2> q) {
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
        };
        const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
        return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    };
}

Inside waves() {
    return [](double x, double y) {
        if (x < 10 || x > 54) return false;
        for (double row : {20.0, 32.0, 44.0})
            if (std::abs(y - (row + 4 * std::sin(2 * PI * (x - 10) / 30))) <= 2.8) return true;
        return false;
    };
}

AiAppMark render(const std::vector<Layer>& layers, bool tinted) {
    AiAppMark mark;
    mark.tinted = tinted;
    mark.rgba.assign(std::size_t(AI_APP_MARK_SIZE) * AI_APP_MARK_SIZE * 4, 0);
    for (std::uint32_t py = 0; py < AI_APP_MARK_SIZE; ++py)
        for (std::uint32_t px = 0; px < AI_APP_MARK_SIZE; ++px) {
            // Premultiplied sums over the samples, then straight alpha.
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SAMPLES; ++sy)
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const double x = px + (sx + 0.5) / SAMPLES, y = py + (sy + 0.5) / SAMPLES;
                    double cr = 0, cg = 0, cb = 0, ca = 0;
                    for (const Layer& layer : layers) {
                        if (!layer.inside(x, y)) continue;
                        const Rgb c = layer.paint(x, y);
                        cr = c.r, cg = c.g, cb = c.b, ca = 1;
                    }
                    r += cr * ca, g += cg * ca, b += cb * ca, a += ca;
                }
            std::uint8_t* out = &mark.rgba[(std::size_t(py) * AI_APP_MARK_SIZE + px) * 4];
            if (a <= 0) continue;
            out[0] = std::uint8_t(std::lround(r / a));
            out[1] = std::uint8_t(std::lround(g / a));
            out[2] = std::uint8_t(std::lround(b / a));
            out[3] = std::uint8_t(std::lround(a / (SAMPLES * SAMPLES) * 255));
        }
    return mark;
}

}  // namespace

std::optional<AiAppMark> ai_app_mark(AiApp app) {
    const Paint white = flat(WHITE_RGB);
    switch (app) {
        case AiApp::Claude:
        case AiApp::ClaudeCode:
            return render({{rounded_square(2, 14), flat(hex(0xD97757))},
                           {open_ring(17, 7, 0.6), white},
                           {disc(32, 32, 4.5), white}},
                          false);
        case AiApp::Codex: {
            std::vector<Layer> rings;
            for (double turn : {-90.0, 30.0, 150.0}) {
                const double a = turn * PI / 180;
                rings.push_back({ring(32 + 9 * std::cos(a), 32 + 9 * std::sin(a), 12, 5), white});
            }
            return render(rings, true);
        }
        case AiApp::Cursor:
            return render({{polygon_outline(6, 26, 5, -PI / 2), white},
                           {triangle({24, 22}, {44, 32}, {24, 42}), white}},
                          true);
        case AiApp::Copilot:
            return render({{rounded_square(2, 14), flat(hex(0x007ACC))},
                           {stroke({{27, 20}, {15, 32}, {27, 44}}, 6), white},
                           {stroke({{37, 20}, {49, 32}, {37, 44}}, 6), white}},
                          false);
        case AiApp::Windsurf: return render({{waves(), white}}, true);
        case AiApp::Zed:
            return render({{rounded_square(2, 14), flat(hex(0x084CCF))},
                           {stroke({{18, 19}, {46, 19}, {18, 45}, {46, 45}}, 7), white}},
                          false);
        case AiApp::GeminiCli: {
            const Rgb from = hex(0x4E86F8), to = hex(0x9B6CF0);
            const Paint gradient = [from, to](double x, double y) {
                const double t = std::clamp((x + y) / 128, 0.0, 1.0);
                return Rgb{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
            };
            return render({{rounded_square(2, 14), gradient},
                           {stroke({{19, 22}, {30, 32}, {19, 42}}, 6), white},
                           {stroke({{35, 43}, {46, 43}}, 6), white}},
                          false);
        }
        case AiApp::Antigravity:
        case AiApp::LmStudio: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zk
