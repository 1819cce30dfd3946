// Draws the editors' intro pictures: a made-up landscape before (left) and
// after (right) the editor's edit, on the light or the dark card colour, and
// writes them as JPEG files with an assembly file that carries them into
// the program. Usage: make_intro_pictures OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.hpp"

namespace {

using zk::Picture;
constexpr std::uint32_t W = 420, H = 262;

struct Rgb {
    float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

class Canvas {
public:
    Canvas(std::uint32_t w, std::uint32_t h, Rgb fill) : w(w), h(h), px(std::size_t(w) * h, fill) {}
    std::uint32_t w, h;
    std::vector<Rgb> px;

    Rgb& at(int x, int y) { return px[std::size_t(y) * w + std::size_t(x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < int(w) && y < int(h); }
    void blend(int x, int y, Rgb c, float a) {
        if (inside(x, y)) at(x, y) = mix(at(x, y), c, std::clamp(a, 0.0f, 1.0f));
    }
    // Anti-aliased by coverage of the signed distance.
    void shape(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& distance, Rgb c,
               float alpha = 1) {
        for (int y = int(std::floor(y0)) - 1; y <= int(std::ceil(y1)) + 1; ++y)
            for (int x = int(std::floor(x0)) - 1; x <= int(std::ceil(x1)) + 1; ++x)
                blend(x, y, c, alpha * std::clamp(0.5f - distance(x + 0.5f, y + 0.5f), 0.0f, 1.0f));
    }
    void circle(float cx, float cy, float r, Rgb c, float alpha = 1) {
        shape(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; }, c,
              alpha);
    }
    void rounded(float x0, float y0, float x1, float y1, float r, Rgb c, float alpha = 1) {
        shape(x0, y0, x1, y1,
              [=](float x, float y) {
                  const float qx = std::max(std::abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), 0.0f);
                  const float qy = std::max(std::abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r), 0.0f);
                  return std::hypot(qx, qy) - r;
              },
              c, alpha);
    }
    void outline(float x0, float y0, float x1, float y1, float width, Rgb c) {
        shape(x0, y0, x1, y1,
              [=](float x, float y) {
                  const float dx = std::min(std::abs(x - x0), std::abs(x - x1));
                  const float dy = std::min(std::abs(y - y0), std::abs(y - y1));
                  const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                  return (in ? std::min(dx, dy) : 0.0f) - width / 2;
              },
              c);
    }
    void line(float ax, float ay, float bx, float by, float width, Rgb c) {
        shape(std::min(ax, bx) - width, std::min(ay, by) - width, std::max(ax, bx) + width, std::max(ay, by) + width,
              [=](float x, float y) {
                  const float vx = bx - ax, vy = by - ay;
                  const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
                  return std::hypot(x - ax - t * vx, y - ay - t * vy) - width / 2;
              },
              c);
    }
    // Another canvas placed at (x, y), rounded at the corners.
    void place(const Canvas& c, int x, int y, float radius = 8) {
        for (int j = 0; j < int(c.h); ++j)
            for (int i = 0; i < int(c.w); ++i) {
                const float qx = std::max(std::abs(i + 0.5f - c.w / 2.0f) - (c.w / 2.0f - radius), 0.0f);
                const float qy = std::max(std::abs(j + 0.5f - c.h / 2.0f) - (c.h / 2.0f - radius), 0.0f);
                const float a = std::clamp(0.5f - (std::hypot(qx, qy) - radius), 0.0f, 1.0f);
                blend(x + i, y + j, c.px[std::size_t(j) * c.w + std::size_t(i)], a);
            }
    }
};

// The landscape: sky, sun, two hills and a lake; `t` moves the sun (frames
// of a clip), `hue` shifts its colours (collage tiles).
Canvas scene(std::uint32_t w, std::uint32_t h, float t = 0, float hue = 0) {
    Canvas c(w, h, {0, 0, 0});
    const Rgb top = mix({0.27f, 0.52f, 0.86f}, {0.55f, 0.35f, 0.75f}, hue);
    const Rgb low = mix({0.98f, 0.80f, 0.62f}, {0.70f, 0.90f, 0.95f}, hue);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) c.at(int(x), int(y)) = mix(top, low, float(y) / h);
    c.circle(w * (0.68f - 0.25f * t), h * (0.32f + 0.1f * t), h * 0.13f, {1.0f, 0.86f, 0.35f});
    auto hill = [&](float base, float amp, float freq, float phase, Rgb colour) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float top_y = h * (base - amp * std::sin(x * freq / w + phase));
            for (std::uint32_t y = 0; y < h; ++y) {
                const float d = top_y - (y + 0.5f);
                if (d < 1) c.blend(int(x), int(y), colour, std::clamp(1 - d, 0.0f, 1.0f));
            }
        }
    };
    hill(0.66f, 0.08f, 5.0f, 0.4f, mix({0.30f, 0.55f, 0.35f}, {0.45f, 0.40f, 0.60f}, hue));
    hill(0.78f, 0.05f, 8.0f, 2.0f, mix({0.18f, 0.40f, 0.25f}, {0.30f, 0.25f, 0.45f}, hue));
    for (std::uint32_t y = std::uint32_t(h * 0.86f); y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) c.blend(int(x), int(y), {0.25f, 0.50f, 0.75f}, 0.8f);
    return c;
}

Canvas cropped(const Canvas& c, float fx, float fy, float fw, float fh) {
    Canvas out(c.w, c.h, {0, 0, 0});
    for (std::uint32_t y = 0; y < c.h; ++y)
        for (std::uint32_t x = 0; x < c.w; ++x) {
            const int sx = std::clamp(int((fx + fw * x / c.w) * c.w), 0, int(c.w) - 1);
            const int sy = std::clamp(int((fy + fh * y / c.h) * c.h), 0, int(c.h) - 1);
            out.at(int(x), int(y)) = c.px[std::size_t(sy) * c.w + std::size_t(sx)];
        }
    return out;
}

void pixelate(Canvas& c, int x0, int y0, int x1, int y1, int cell) {
    for (int y = y0; y < y1; y += cell)
        for (int x = x0; x < x1; x += cell) {
            const Rgb v = c.at(std::min(x + cell / 2, x1 - 1), std::min(y + cell / 2, y1 - 1));
            for (int j = y; j < std::min(y + cell, y1); ++j)
                for (int i = x; i < std::min(x + cell, x1); ++i) c.at(i, j) = v;
        }
}

void grade(Canvas& c, float warmth, float saturation) {
    for (Rgb& p : c.px) {
        const float grey = 0.3f * p.r + 0.59f * p.g + 0.11f * p.b;
        p = {std::clamp(grey + (p.r - grey) * saturation + warmth, 0.0f, 1.0f),
             std::clamp(grey + (p.g - grey) * saturation + warmth * 0.3f, 0.0f, 1.0f),
             std::clamp(grey + (p.b - grey) * saturation - warmth, 0.0f, 1.0f)};
    }
}

struct Theme {
    Rgb card, panel, ink, accent;
};

constexpr std::uint32_t PW = 180, PH = 200;  // one panel

// A row of clip frames (a film strip) with `n` frames from t0 to t1.
Canvas strip(std::uint32_t w, int n, float t0, float t1, const Theme& th, float dim_from = 2, float dim_to = 2) {
    Canvas c(w, 70, th.ink);
    const float fw = float(w - 8) / n;
    for (int i = 0; i < n; ++i) {
        Canvas f = scene(std::uint32_t(fw - 4), 54, t0 + (t1 - t0) * i / std::max(n - 1, 1));
        const float pos = float(i) / n;
        if (pos >= dim_from && pos < dim_to) grade(f, 0, 0.1f);
        c.place(f, int(4 + i * fw + 2), 8, 3);
    }
    return c;
}

// A sound wave: amplitude per x from the function.
void wave(Canvas& c, float x0, float y, float w, const std::function<float(float)>& amp, Rgb colour) {
    for (int x = 0; x < int(w); ++x) {
        const float a = amp(x / w) * (0.55f + 0.45f * std::sin(x * 0.9f) * std::sin(x * 0.13f));
        c.line(x0 + x, y - std::abs(a), x0 + x, y + std::abs(a), 1.2f, colour);
    }
}

Canvas page(std::uint32_t w, std::uint32_t h, const Theme& th, int lines, float hue) {
    Canvas p(w, h, {0.98f, 0.98f, 0.97f});
    p.rounded(10, 10, w - 10, 34, 4, mix(th.accent, {0.3f, 0.5f, 0.9f}, hue));
    for (int i = 0; i < lines; ++i) p.rounded(10, 44 + i * 12, w - 10 - (i % 3) * 14, 50 + i * 12, 3, {0.75f, 0.75f, 0.78f});
    return p;
}

// The "after" panel of each tool.
Canvas after(const std::string& tool, const Theme& th) {
    Canvas base = scene(PW, PH);
    if (tool == "crop") return cropped(base, 0.45f, 0.15f, 0.45f, 0.5f);
    if (tool == "photo") {
        grade(base, 0.06f, 1.5f);
        return base;
    }
    if (tool == "redact") {
        base.rounded(PW * 0.48f, PH * 0.14f, PW * 0.88f, PH * 0.50f, 6, {0.05f, 0.05f, 0.06f});
        return base;
    }
    if (tool == "annotate") {
        base.outline(PW * 0.46f, PH * 0.14f, PW * 0.90f, PH * 0.50f, 3, {0.93f, 0.23f, 0.23f});
        base.line(PW * 0.15f, PH * 0.75f, PW * 0.44f, PH * 0.48f, 4, {0.93f, 0.23f, 0.23f});
        base.line(PW * 0.44f, PH * 0.48f, PW * 0.36f, PH * 0.50f, 4, {0.93f, 0.23f, 0.23f});
        base.line(PW * 0.44f, PH * 0.48f, PW * 0.43f, PH * 0.56f, 4, {0.93f, 0.23f, 0.23f});
        return base;
    }
    if (tool == "collage") {
        Canvas c(PW, PH, th.panel);
        for (int i = 0; i < 4; ++i) c.place(scene(PW / 2 - 6, PH / 2 - 6, i * 0.3f, i * 0.3f), 4 + (i % 2) * (PW / 2), 4 + (i / 2) * (PH / 2), 5);
        return c;
    }
    if (tool == "compress") {
        pixelate(base, 0, 0, PW, PH, 7);
        return base;
    }
    if (tool == "background") {
        Canvas c(PW, PH, {0, 0, 0});
        for (std::uint32_t y = 0; y < PH; ++y)
            for (std::uint32_t x = 0; x < PW; ++x)
                c.at(int(x), int(y)) = mix({0.96f, 0.45f, 0.71f}, {0.98f, 0.80f, 0.08f}, (x + y) / float(PW + PH));
        c.rounded(24, 30, PW - 18, PH - 22, 10, {0, 0, 0}, 0.25f);
        c.place(scene(PW - 44, PH - 56), 20, 24, 10);
        return c;
    }
    if (tool == "metadata") return base;
    if (tool == "merge_pdf") {
        Canvas c(PW, PH, th.panel);
        c.place(page(110, 140, th, 6, 0), 44, 40, 4);
        c.place(page(110, 140, th, 6, 1), 34, 30, 4);
        c.place(page(110, 140, th, 6, 0), 24, 20, 4);
        return c;
    }
    if (tool == "organize_pdf") {
        Canvas c(PW, PH, th.panel);
        for (int i = 0; i < 3; ++i) c.place(page(52, 70, th, 2, i * 0.5f), 6 + i * 58, 60, 3);
        return c;
    }
    if (tool == "trim_video") {
        Canvas c(PW, PH, th.panel);
        c.place(strip(PW - 40, 3, 0.3f, 0.7f, th), 20, 65, 6);
        return c;
    }
    if (tool == "crop_video") {
        Canvas c(PW, PH, th.panel);
        c.place(cropped(strip(PW - 10, 4, 0, 1, th), 0.1f, 0.1f, 0.8f, 0.8f), 5, 65, 6);
        return c;
    }
    if (tool == "speed") {
        Canvas c(PW, PH, th.panel);
        c.place(strip(PW - 10, 6, 0, 1, th), 5, 65, 6);
        return c;
    }
    if (tool == "split") {
        Canvas c(PW, PH, th.panel);
        c.place(strip(PW - 10, 4, 0, 0.45f, th), 5, 30, 6);
        c.place(strip(PW - 10, 4, 0.55f, 1, th), 5, 110, 6);
        return c;
    }
    if (tool == "frames") {
        Canvas c(PW, PH, th.panel);
        for (int i = 0; i < 4; ++i) c.place(scene(78, 60, i / 3.0f), 8 + (i % 2) * 86, 30 + (i / 2) * 76, 6);
        return c;
    }
    if (tool == "redact_video") {
        Canvas c(PW, PH, th.panel);
        Canvas s = strip(PW - 10, 4, 0, 1, th);
        for (int i = 0; i < 4; ++i) pixelate(s, 10 + i * 42, 14, 34 + i * 42, 40, 5);
        c.place(s, 5, 65, 6);
        return c;
    }
    if (tool == "join") {
        Canvas c(PW, PH, th.panel);
        c.place(strip(PW - 10, 5, 0, 1, th), 5, 65, 6);
        return c;
    }
    Canvas c(PW, PH, th.panel);  // the sound editors
    const Rgb wc = th.accent;
    if (tool == "normalize") wave(c, 10, PH / 2.0f, PW - 20, [](float) { return 60.0f; }, wc);
    else if (tool == "trim_audio") wave(c, 40, PH / 2.0f, PW - 80, [](float x) { return 25 + 30 * x; }, wc);
    else if (tool == "bleep") {
        wave(c, 10, PH / 2.0f, PW - 20, [](float x) { return x > 0.4f && x < 0.6f ? 0.0f : 40.0f; }, wc);
        for (int x = int(PW * 0.42f); x < int(PW * 0.58f); x += 6) c.rounded(x, PH / 2.0f - 22, x + 3, PH / 2.0f + 22, 1.5f, {0.93f, 0.23f, 0.23f});
    } else if (tool == "channels") {
        wave(c, 10, PH / 2.0f, PW - 20, [](float) { return 45.0f; }, wc);
    } else if (tool == "visualizer") {
        for (int i = 0; i < 14; ++i) {
            const float hgt = 20 + 60 * std::abs(std::sin(i * 1.3f));
            c.rounded(12 + i * 11.5f, PH - 30 - hgt, 20 + i * 11.5f, PH - 30, 3, mix(wc, {0.96f, 0.45f, 0.71f}, i / 13.0f));
        }
    }
    return c;
}

// The "before" panel: the landscape, or the clip, pages or sound as given.
Canvas before(const std::string& tool, const Theme& th) {
    const bool clip = tool == "trim_video" || tool == "crop_video" || tool == "speed" || tool == "split" ||
                      tool == "frames" || tool == "redact_video" || tool == "join";
    const bool sound = tool == "normalize" || tool == "trim_audio" || tool == "bleep" || tool == "channels" ||
                       tool == "visualizer";
    if (clip) {
        Canvas c(PW, PH, th.panel);
        if (tool == "join") {
            c.place(strip(PW - 60, 3, 0, 0.4f, th), 5, 30, 6);
            c.place(strip(PW - 60, 3, 0.6f, 1, th), 55, 110, 6);
        } else if (tool == "trim_video") {
            c.place(strip(PW - 10, 5, 0, 1, th, 0, 0.2f), 5, 65, 6);
        } else if (tool == "speed") {
            c.place(strip(PW - 10, 3, 0, 1, th), 5, 65, 6);
        } else {
            c.place(strip(PW - 10, 4, 0, 1, th), 5, 65, 6);
        }
        return c;
    }
    if (sound) {
        Canvas c(PW, PH, th.panel);
        const Rgb wc = mix(th.accent, th.ink, 0.35f);
        if (tool == "normalize") wave(c, 10, PH / 2.0f, PW - 20, [](float) { return 18.0f; }, wc);
        else if (tool == "channels") {
            wave(c, 10, PH * 0.3f, PW - 20, [](float) { return 25.0f; }, wc);
            wave(c, 10, PH * 0.7f, PW - 20, [](float) { return 25.0f; }, wc);
        } else wave(c, 10, PH / 2.0f, PW - 20, [](float x) { return 10 + 40 * x * (1 - x) * 4 * 0.8f; }, wc);
        return c;
    }
    if (tool == "merge_pdf") {
        Canvas c(PW, PH, th.panel);
        c.place(page(76, 100, th, 3, 0), 8, 50, 4);
        c.place(page(76, 100, th, 3, 1), 96, 50, 4);
        return c;
    }
    if (tool == "organize_pdf") {
        Canvas c(PW, PH, th.panel);
        const float order[] = {1, 0, 0.5f};
        for (int i = 0; i < 3; ++i) c.place(page(52, 70, th, 2, order[i]), 6 + i * 58, 60, 3);
        return c;
    }
    Canvas base = scene(PW, PH);
    if (tool == "metadata") {
        base.rounded(12, PH - 70, PW - 12, PH - 12, 8, {0.1f, 0.1f, 0.12f}, 0.75f);
        for (int i = 0; i < 3; ++i) base.rounded(22, PH - 60 + i * 15, PW - 40 - i * 20, PH - 52 + i * 15, 3, {0.9f, 0.9f, 0.92f});
    }
    if (tool == "crop") base.outline(PW * 0.45f, PH * 0.15f, PW * 0.90f, PH * 0.65f, 2, {1, 1, 1});
    return base;
}

Picture draw(const std::string& tool, bool dark) {
    const Theme th = dark ? Theme{{0.09f, 0.09f, 0.11f}, {0.14f, 0.14f, 0.16f}, {0.2f, 0.2f, 0.23f}, {1.0f, 0.54f, 0.12f}}
                          : Theme{{0.97f, 0.97f, 0.98f}, {0.91f, 0.91f, 0.93f}, {0.78f, 0.78f, 0.8f}, {1.0f, 0.54f, 0.12f}};
    Canvas c(W, H, th.card);
    c.place(before(tool, th), 18, 31, 12);
    c.place(after(tool, th), int(W - PW - 18), 31, 12);
    // The arrow from before to after.
    c.circle(W / 2.0f, H / 2.0f, 14, th.accent);
    c.line(W / 2.0f - 6, H / 2.0f, W / 2.0f + 6, H / 2.0f, 2.5f, {1, 1, 1});
    c.line(W / 2.0f + 6, H / 2.0f, W / 2.0f + 1, H / 2.0f - 5, 2.5f, {1, 1, 1});
    c.line(W / 2.0f + 6, H / 2.0f, W / 2.0f + 1, H / 2.0f + 5, 2.5f, {1, 1, 1});
    Picture p = Picture::allocate(W, H, 3);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const Rgb v = c.px[std::size_t(y) * W + x];
            std::uint8_t* o = p.row(y) + x * 3;
            o[0] = zk::round_to_byte(std::clamp(v.r, 0.0f, 1.0f) * 255);
            o[1] = zk::round_to_byte(std::clamp(v.g, 0.0f, 1.0f) * 255);
            o[2] = zk::round_to_byte(std::clamp(v.b, 0.0f, 1.0f) * 255);
        }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_intro_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const char* tools[] = {"crop",      "join",       "photo",      "speed",      "split",      "bleep",
                           "redact",    "frames",     "collage",    "annotate",   "channels",   "compress",
                           "metadata",  "normalize",  "merge_pdf",  "background", "trim_video", "crop_video",
                           "trim_audio", "visualizer", "redact_video", "organize_pdf"};
    std::string assembly = "    .section .rodata\n";
    for (const char* tool : tools)
        for (bool dark : {false, true}) {
            const std::string name = std::string(tool) + (dark ? "_dark" : "_light");
            auto bytes = zk::encode_picture_bytes(draw(tool, dark), zk::ImageFormat::Jpeg, 85);
            if (!bytes) {
                std::fprintf(stderr, "make_intro_pictures: %s: %s\n", name.c_str(), bytes.error().message().c_str());
                return 1;
            }
            const std::filesystem::path file = out / (name + ".jpg");
            std::ofstream(file, std::ios::binary) << *bytes;
            assembly += "    .global zk_intro_" + name + "\n    .global zk_intro_" + name + "_end\nzk_intro_" + name +
                        ":\n    .incbin \"" + file.string() + "\"\nzk_intro_" + name + "_end:\n";
        }
    assembly += "    .section .note.GNU-stack,\"\",@progbits\n";
    std::ofstream(out / "intro_pictures.S") << assembly;
    return 0;
}
