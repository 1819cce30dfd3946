#include "ui/wheel/label_fit.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/text.hpp"

namespace zk {
namespace {

constexpr std::array<std::string_view, 91> SYLLABLES{
    "BE·AR·BEI·TEN",     "BE·SCHRIF·TEN",    "EIN-/AUS·BLEN·DEN",   "ENT·FER·NEN",     "ENT·RAU·SCHEN",
    "GRAU·STU·FEN",      "HIN·TER·GRUND",    "KOM·PRI·MIE·REN",     "ME·TA·DA·TEN",    "NOR·MA·LI·SIE·REN",
    "OR·GA·NI·SIE·REN",  "SCHWÄR·ZEN",       "STAND·BIL·DER",       "UN·TER·TI·TEL",   "VER·BIN·DEN",
    "VER·SCHIE·BEN",     "VI·SU·A·LI·SIE·RUNG", "ZU·SCHNEI·DEN",    "AN·NO·TATE",      "BACK·GROUND",
    "CHAN·NELS",         "COM·PRESS",        "GRAY·SCALE",          "META·DATA",       "NOR·MAL·IZE",
    "OR·GA·NIZE",        "SUB·TI·TLES",      "VI·SU·AL·IZ·ER",      "COM·PRI·MIR",     "FO·TO·GRA·MAS",
    "ME·TA·DA·TOS",      "NOR·MA·LI·ZAR",    "OR·GA·NI·ZAR",        "RE·COR·TAR",      "SUB·TÍ·TU·LOS",
    "VE·LO·CI·DAD",      "VI·SUA·LI·ZA·DOR", "ARRIÈRE-·PLAN",       "AS·SEM·BLER",     "CAP·TU·RES",
    "COM·PRES·SER",      "FU·SION·NER",      "MÉ·TA·DON·NÉES",      "NOR·MA·LI·SER",   "OR·GA·NI·SER",
    "RE·CA·DRER",        "RE·DI·MEN·SION·NER", "RE·TOU·CHER",       "SOUS-·TI·TRES",   "VI·SUA·LI·SEUR",
    "COM·PRI·MI",        "DIS·SOL·VEN·ZA",   "FO·TO·GRAM·MI",       "ME·TA·DA·TI",     "MO·DI·FI·CA",
    "NOR·MA·LIZ·ZA",     "OR·GA·NIZ·ZA",     "RI·DI·MEN·SIO·NA",    "SOT·TO·TI·TO·LI", "VE·LO·CI·TÀ",
    "VI·SUA·LIZ·ZA·TO·RE", "LE·GEN·DAS",     "ME·TA·DA·DOS",        "RE·DI·MEN·SIO·NAR", "VE·LO·CI·DA·DE",
    "VI·SU·A·LI·ZA·DOR", "ВИЗУ·АЛИ·ЗА·ЦИЯ",   "ГРОМ·КОСТЬ",          "ЗА·ПИ·КАТЬ",      "ЗА·ТУ·ХА·НИЕ",
    "МЕ·ТА·ДАН·НЫЕ",     "ОБ·РЕ·ЗАТЬ",       "ОБЪ·ЕДИ·НИТЬ",        "ПЕ·РЕ·МЕС·ТИТЬ",  "ПО·ВЕР·НУТЬ",
    "РАЗ·ДЕ·ЛИТЬ",       "РАС·ПА·КО·ВАТЬ",   "СКО·РОСТЬ",           "СТРА·НИ·ЦАМ",     "СТРА·НИ·ЦЫ",
    "СУБ·ТИТ·РЫ",        "ФОТО·РЕДАКТОР",    "BİR·LEŞ·TİR",         "BO·YUT·LAN·DIR",  "FO·TOĞ·RA·FI",
    "GÖR·SEL·LEŞ·TİR",   "GÜ·RÜL·TÜ·YÜ",     "İŞA·RET·LE",          "KA·NAL·LAR",      "NOR·MAL·LEŞ·TİR",
    "SAY·FA·LA·RA",
};

constexpr std::string_view DOT = "\u00B7";
constexpr std::array<float, 5> FIT_SIZES{10.5F, 10.0F, 9.5F, 9.0F, 8.5F};

std::vector<std::string_view> split_dots(std::string_view entry) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t dot = entry.find(DOT, at);
        parts.push_back(entry.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) return parts;
        at = dot + DOT.size();
    }
}

std::size_t char_count(std::string_view text) { return decode_utf8(text).size(); }

std::vector<std::string> syllable_split(std::string_view text) {
    for (const std::string_view entry : SYLLABLES) {
        const auto parts = split_dots(entry);
        std::string joined;
        for (const auto part : parts) joined += part;
        if (joined != text) continue;
        const long total = static_cast<long>(char_count(text));
        std::size_t best_k = 1;
        long best = std::numeric_limits<long>::max();
        long first = 0;
        for (std::size_t k = 1; k < parts.size(); ++k) {
            first += static_cast<long>(char_count(parts[k - 1]));
            const long diff = std::labs(2 * first - total);
            if (diff < best) {
                best = diff;
                best_k = k;
            }
        }
        std::string a, b;
        for (std::size_t k = 0; k < parts.size(); ++k) (k < best_k ? a : b) += parts[k];
        if (!a.ends_with('-')) a += '-';
        return {a, b};
    }
    return {};
}

std::vector<std::string> character_split(std::string_view text) {
    const std::u32string chars = decode_utf8(text);
    if (chars.size() < 2) return {std::string(text)};
    const std::size_t half = (chars.size() + 1) / 2;
    std::string a = encode_utf8(std::u32string_view(chars).substr(0, half));
    std::string b = encode_utf8(std::u32string_view(chars).substr(half));
    if (hyphen_letter(chars[half - 1]) && hyphen_letter(chars[half])) a += '-';
    return {a, b};
}

double crossing_width(const std::vector<Vec2>& outline, Vec2 p, double y) {
    double left = std::numeric_limits<double>::infinity();
    double right = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Vec2 a = outline[i];
        const Vec2 b = outline[(i + 1) % outline.size()];
        if ((b.y <= y) == (a.y <= y)) continue;
        const double x = a.x + (y - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
        if (x < p.x) left = std::min(left, p.x - x);
        else right = std::min(right, x - p.x);
    }
    return 2 * std::min(left, right);
}

}  // namespace

float pixel_font_size(float points, float s, float ppp) {
    if (!(ppp > 0)) ppp = 1;
    return std::max(std::floor(points * s * ppp + 0.5F), 1.0F) / ppp;
}

std::span<const std::string_view> syllable_table() { return SYLLABLES; }

bool hyphen_letter(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return true;
    return c > 0xA9 && c < 0x2E80 && u_isalpha(static_cast<UChar32>(c));
}

std::string upper_text(std::string_view text, bool turkish) {
    std::string source(text);
    if (turkish) {
        std::string replaced;
        for (const char c : source) {
            if (c == 'i') replaced += "\u0130";
            else replaced += c;
        }
        source = std::move(replaced);
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string upper_label(Language language, std::string_view text) {
    return upper_text(text, language == Language::Turkish);
}

LabelWidths label_widths(const WheelFrame& frame, std::size_t index, std::size_t count, const SectorMesh& mesh) {
    const float s = frame.s;
    if (count <= 1) {
        const float w = (WHEEL_INNER_RADIUS * s + WHEEL_OUTER_RADIUS * s) / 2 * 2 * 0.6F;
        return {w, w};
    }
    const double a = label_angle(index, count);
    const double radius = (WHEEL_INNER_RADIUS + WHEEL_OUTER_RADIUS) / 2.0 * s;
    const Vec2 p{static_cast<float>(frame.centre.x + radius * std::cos(a)),
                 static_cast<float>(frame.centre.y + radius * std::sin(a))};
    static const std::vector<Vec2> none;
    const auto& outline = mesh.outlines.empty() ? none : mesh.outlines.front();
    auto width = [&](double dy) { return crossing_width(outline, p, p.y + dy * s); };
    const double w1 = std::min(width(11), width(21)) - 10.0 * s;
    const double w2 = std::min({width(5), width(15), width(17), width(27)}) - 10.0 * s;
    return {static_cast<float>(std::max(w1, 0.0)), static_cast<float>(std::max(w2, 0.0))};
}

FittedLabel fit_label(std::string_view text, const LabelWidths& widths, const TextMeasure& measure, float s,
                      float ppp) {
    auto width_at = [&](std::string_view line, float size) {
        return measure.text_width(line, {LabelFamily::Bold, pixel_font_size(size, s, ppp)});
    };
    std::vector<std::string> lines;
    if (width_at(text, 10.5F) <= widths.one_line) {
        lines = {std::string(text)};
    } else if (text.find(' ') != std::string_view::npos) {
        const double half = static_cast<double>(text.size()) / 2;
        std::size_t best = text.find(' ');
        for (std::size_t at = best; at != std::string_view::npos; at = text.find(' ', at + 1))
            if (std::abs(static_cast<double>(at) - half) < std::abs(static_cast<double>(best) - half)) best = at;
        lines = {std::string(text.substr(0, best)), std::string(text.substr(best + 1))};
    } else if (width_at(text, 8) <= widths.one_line + 4) {
        lines = {std::string(text)};
    } else if (auto syllables = syllable_split(text); !syllables.empty()) {
        lines = std::move(syllables);
    } else {
        lines = character_split(text);
    }
    const float room = lines.size() == 1 ? widths.one_line : widths.two_lines;
    for (const float size : FIT_SIZES) {
        const bool fits = std::all_of(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return width_at(line, size) <= room; });
        if (fits) return {std::move(lines), size};
    }
    return {std::move(lines), 8};
}

}  // namespace zk
