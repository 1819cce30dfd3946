#pragma once
// Lines the PDF family cannot draw alone, because it lacks some of their
// characters or because they hold right-to-left text: set through the shared
// Pango shaper, which picks a system font per missing character and puts
// right-to-left runs in their visual order.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _PangoContext PangoContext;

namespace zk {

class TextFallback {
public:
    explicit TextFallback(std::string family);
    ~TextFallback();
    TextFallback(const TextFallback&) = delete;
    TextFallback& operator=(const TextFallback&) = delete;

    // Advance of one character, in em, in the font the shaper sets it in.
    double advance_em(char32_t c, bool bold, bool italic) const;

    struct Piece {
        std::string text;
        bool bold = false;
        bool italic = false;
    };
    // Draws one line whose pieces are in reading order, from x on the
    // baseline; a line that reads right to left ends at x + width instead.
    void draw_line(cairo_t* cr, const std::vector<Piece>& pieces, double size, double x, double width,
                   double baseline) const;

private:
    std::string family_;
    PangoContext* ctx_ = nullptr;
    mutable std::unordered_map<std::uint64_t, double> advances_;
};

// Strong right-to-left characters (Hebrew, Arabic and the like).
bool is_right_to_left(char32_t c);

}  // namespace zk
