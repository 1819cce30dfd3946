// Number format codes: parsed once into sections of tokens, then each value
// is laid onto its section's placeholders.
#include "core/sheet/number_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "core/sheet/internal.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// Turns number format codes into shown text in two stages. Constructing a NumberFormat splits the
// code at its semicolons and parses each part into a Section of tokens, settling there whether it
// is a date and which "m" means minutes. Showing a value picks one section by sign or condition
// and passes it to the date, fraction or plain number path, which all take their decimal digits or
// ticks from one rounding step. Sections are only read after construction. The end of the code is
// the General form, also the fallback for values a format cannot show.
enum class Kind : std::uint8_t {
    Literal,
    Zero,   // 0
    Hash,   // #
    Query,  // ?
    Point,
    Comma,
    // Only marks that the value is multiplied by 100; the visible sign is a separate literal token
    // pushed right after it.
    Percent,
    Exponent,  // E+ / E-
    // A fraction bar if digit places stand before it and places or a fixed number follow;
    // otherwise it prints as a plain "/".
    Slash,
    General,
    At,
    Year,
    Month,
    // Not produced while scanning letters: every run of "m" starts as Month, and the second pass
    // of parse_section turns some into this.
    Minute,
    Day,
    Hour,
    Second,
    // Covers the point and its zeros together, so "ss.00" ends in one token of width 2.
    SubSecond,
    AmPm,
    // The elapsed kinds count from zero without wrapping at a day or an hour, unlike Hour, Minute
    // and Second.
    ElapsedHour,
    ElapsedMinute,
    ElapsedSecond,
};

}  // namespace

// One element of a section. Which of the fields after `kind` carry meaning depends on the kind;
// the others keep their defaults.
struct NumberFormat::Token {
    explicit Token(Kind k, std::string t = {}, int w = 1, bool f = false)
        : kind(k), text(std::move(t)), width(w), flag(f) {}
    Kind kind = Kind::Literal;
    std::string text;  // a literal's text
    int width = 1;     // letters of a date part, digits of a sub-second part
    bool flag = false; // Exponent: shows "+"; AmPm: short form (A/P)
};

namespace {

// A bracketed comparison such as [<100] that decides whether a section applies to a value.
struct Condition {
    enum class Op : std::uint8_t { Lt, Le, Gt, Ge, Eq, Ne } op = Op::Ge;
    double operand = 0;
    bool holds(double v) const {
        switch (op) {
            case Op::Lt: return v < operand;
            case Op::Le: return v <= operand;
            case Op::Gt: return v > operand;
            case Op::Ge: return v >= operand;
            case Op::Eq: return v == operand;
            case Op::Ne: return v != operand;
        }
        // Reached only if `op` holds no listed enumerator; such a condition matches nothing.
        return false;
    }
    // A section for values below zero: they are shown without their sign.
    bool negative_only() const { return (op == Op::Lt || op == Op::Le) && operand <= 0; }
};

}  // namespace

// One semicolon-separated part of a code. The flags are derived from `tokens` once at the end of
// parsing, so code that changes the tokens must bring the flags up to date, as the date pass does
// for `digits`.
struct NumberFormat::Section {
    std::vector<Token> tokens;
    // Empty when the code gives none; the section is then chosen by its position.
    std::optional<Condition> condition;
    std::optional<std::uint32_t> color;
    bool date = false;
    bool elapsed = false;
    // Set by an AM/PM token anywhere in the section and switches all its Hour tokens to the
    // 12-hour clock, even those before the marker.
    bool ampm = false;
    bool text = false;     // has "@"
    bool general = false;  // has "General"
    bool digits = false;   // has digit placeholders
    // The widest fraction of a second in the section, 0 to 3 digits; it sets the resolution to
    // which show_date rounds the time.
    int sub_second = 0;
    std::string fill;  // the character of a "*" fill
};

namespace {

// Stands in a section's text for the place of its fill.
constexpr std::string_view FILL_MARK = "\x01";

// Takes the fill mark out of the finished text and reports its byte offset instead, so that a
// caller can repeat the fill character there. The text must be complete before this call, because
// anything inserted in front later would shift the offset.
ShownValue with_fill(std::string text, const NumberFormat::Section& sec) {
    ShownValue v{std::move(text), sec.color};
    if (const auto at = v.text.find(FILL_MARK); at != std::string::npos) {
        v.text.erase(at, FILL_MARK.size());
        v.fill_at = at;
        v.fill = sec.fill;
    }
    return v;
}


using Token = NumberFormat::Token;
using Section = NumberFormat::Section;

// The kinds that receive digits of the value; they differ only in what they show when there is no
// digit for them.
bool is_digit_kind(Kind k) { return k == Kind::Zero || k == Kind::Hash || k == Kind::Query; }

// One token of these kinds makes the whole section a date or time section.
bool is_date_kind(Kind k) {
    switch (k) {
        case Kind::Year: case Kind::Month: case Kind::Minute: case Kind::Day: case Kind::Hour: case Kind::Second:
        case Kind::SubSecond: case Kind::AmPm: case Kind::ElapsedHour: case Kind::ElapsedMinute:
        case Kind::ElapsedSecond:
            return true;
        default: return false;
    }
}

// The length of the UTF-8 sequence starting at s[i] (1 for a stray byte).
size_t char_len(std::string_view s, size_t i) {
    // The lead byte alone gives the length. The result is cut to what is left of the string, so a
    // truncated sequence at the end cannot run past it; `i` must be inside `s`.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

bool starts_with_ci(std::string_view s, size_t i, std::string_view word) {
    // Needs i <= s.size(), since the unsigned difference would wrap otherwise.
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (ascii_lower(s[i + k]) != ascii_lower(word[k])) return false;
    return true;
}

// Accepts a colour name in any case or "color1" to "color8". The numbered form indexes the same
// table from 1, so its order matters: "Color3" is the third entry, red.
std::optional<std::uint32_t> named_color(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> NAMES[] = {
        {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},     {"green", 0x00FF00},
        {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"magenta", 0xFF00FF}, {"cyan", 0x00FFFF},
    };
    std::string lower;
    for (char c : name) lower += ascii_lower(c);
    for (const auto& [n, rgb] : NAMES)
        if (n == lower) return rgb;
    if (lower.starts_with("color")) {
        unsigned idx = 0;
        auto [p, ec] = std::from_chars(lower.data() + 5, lower.data() + lower.size(), idx);
        // The digits must reach the end of the text, so "color3x" is no colour, and an index
        // outside 1 to 8 would read past the table.
        if (ec == std::errc{} && p == lower.data() + lower.size() && idx >= 1 && idx <= 8)
            return NAMES[idx - 1].second;
    }
    return std::nullopt;
}

std::optional<Condition> parse_condition(std::string_view s) {
    Condition c;
    size_t n = 0;
    // The two-character operators are tried first; otherwise "<=5" would match "<" and leave "=5",
    // which is not a number.
    if (s.starts_with("<=")) c.op = Condition::Op::Le, n = 2;
    else if (s.starts_with(">=")) c.op = Condition::Op::Ge, n = 2;
    else if (s.starts_with("<>")) c.op = Condition::Op::Ne, n = 2;
    else if (s.starts_with("<")) c.op = Condition::Op::Lt, n = 1;
    else if (s.starts_with(">")) c.op = Condition::Op::Gt, n = 1;
    else if (s.starts_with("=")) c.op = Condition::Op::Eq, n = 1;
    else return std::nullopt;
    std::string_view rest = s.substr(n);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), c.operand);
    // The whole rest must be a number, so bracket contents that merely start like a comparison are
    // not taken as one.
    if (ec != std::errc{} || p != rest.data() + rest.size()) return std::nullopt;
    return c;
}

void add_literal(Section& sec, std::string_view text) {
    // Neighbouring literals are merged into one token. The fraction code relies on this: the "1"
    // and "6" of "# ?/16" arrive as separate characters but must be found as the single text "16".
    if (!sec.tokens.empty() && sec.tokens.back().kind == Kind::Literal) sec.tokens.back().text += text;
    else sec.tokens.push_back(Token{Kind::Literal, std::string(text)});
}

// One section's code, after splitting at the section separators.
Section parse_section(std::string_view s) {
    // Works in two passes: the first turns characters into tokens without context, the second runs
    // only for dates and reinterprets tokens by their neighbours. Each branch of the first pass
    // must move `i` forward, or the loop would not end.
    Section sec;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const char lc = ascii_lower(c);
        if (c == '"') {
            // An unclosed quote takes the rest of the section as its text.
            size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos) end = s.size();
            add_literal(sec, s.substr(i + 1, end - i - 1));
            i = std::min(end + 1, s.size());
        } else if (c == '\\' || c == '_' || c == '*') {
            // The whole UTF-8 character after the sign is taken, so an escaped "€" is not split in
            // its bytes. At the end of the section n is 0 and the sign adds nothing visible.
            const size_t n = i + 1 < s.size() ? char_len(s, i + 1) : 0;
            // A padding keeps the room of its character: a space stands for it.
            if (c == '\\') add_literal(sec, s.substr(i + 1, n));
            else if (c == '_' && n > 0) add_literal(sec, " ");
            else if (c == '*' && n > 0 && sec.fill.empty()) {
                // Only where the fill goes is kept in the text.
                add_literal(sec, FILL_MARK);
                // Only the first fill of a section counts; a later one is skipped together with
                // its character.
                sec.fill = std::string(s.substr(i + 1, n));
            }
            i += 1 + n;
        } else if (c == '[') {
            size_t end = s.find(']', i + 1);
            if (end == std::string_view::npos) end = s.size();
            const std::string_view inner = s.substr(i + 1, end - i - 1);
            i = std::min(end + 1, s.size());
            const char first = inner.empty() ? '\0' : ascii_lower(inner[0]);
            // A bracket holding one repeated letter is an elapsed unit, so [hh] qualifies and [hm]
            // does not. This is tested before colours and conditions, and the number of letters
            // becomes the minimum number of digits.
            const bool same = !inner.empty() && std::all_of(inner.begin(), inner.end(), [first](char x) {
                return ascii_lower(x) == first;
            });
            if (same && (first == 'h' || first == 'm' || first == 's')) {
                const Kind k = first == 'h' ? Kind::ElapsedHour : first == 'm' ? Kind::ElapsedMinute : Kind::ElapsedSecond;
                sec.tokens.push_back(Token{k, {}, static_cast<int>(inner.size())});
            } else if (inner.starts_with('$')) {
                // [$€-407]: a currency symbol and a locale; [$-409]: a locale only.
                const size_t dash = inner.find('-');
                // The "$" at position 0 is left out and the text up to the dash kept: [$€-407]
                // adds "€", while [$-409] adds an empty text.
                add_literal(sec, inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
            } else if (auto cond = parse_condition(inner)) {
                sec.condition = cond;
            } else if (auto color = named_color(inner)) {
                sec.color = color;
            }
        } else if (c == '0' || c == '#' || c == '?') {
            sec.tokens.push_back(Token{c == '0' ? Kind::Zero : c == '#' ? Kind::Hash : Kind::Query});
            ++i;
        } else if (c == '.') {
            sec.tokens.push_back(Token{Kind::Point});
            ++i;
        } else if (c == ',') {
            sec.tokens.push_back(Token{Kind::Comma});
            ++i;
        } else if (c == '%') {
            // Two tokens are pushed: the Percent one scales the value and prints nothing, the
            // literal prints the sign at its place.
            sec.tokens.push_back(Token{Kind::Percent});
            add_literal(sec, "%");
            ++i;
        } else if (lc == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // An "e" counts as an exponent only with a sign right behind it; without one it falls
            // through to plain text.
            sec.tokens.push_back(Token{Kind::Exponent, {}, 1, s[i + 1] == '+'});
            i += 2;
        } else if (c == '/') {
            sec.tokens.push_back(Token{Kind::Slash, "/"});
            ++i;
        } else if (c == '@') {
            sec.tokens.push_back(Token{Kind::At});
            ++i;
        } else if (starts_with_ci(s, i, "general")) {
            sec.tokens.push_back(Token{Kind::General});
            i += 7;
        } else if (starts_with_ci(s, i, "am/pm")) {
            // Has to be recognised as a whole at its "a"; otherwise the "m" behind it would be
            // read as a month.
            sec.tokens.push_back(Token{Kind::AmPm, {}, 1, false});
            i += 5;
        } else if (starts_with_ci(s, i, "a/p")) {
            sec.tokens.push_back(Token{Kind::AmPm, {}, 1, true});
            i += 3;
        } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
            size_t j = i;
            while (j < s.size() && ascii_lower(s[j]) == lc) ++j;
            const Kind k = lc == 'y' ? Kind::Year : lc == 'm' ? Kind::Month : lc == 'd' ? Kind::Day
                         : lc == 'h' ? Kind::Hour : Kind::Second;
            // The run length picks the form later: "d" is 5, "dd" is 05, "ddd" a short weekday
            // name and "dddd" the full one.
            sec.tokens.push_back(Token{k, {}, static_cast<int>(j - i)});
            i = j;
        } else {
            const size_t n = char_len(s, i);
            add_literal(sec, s.substr(i, n));
            i += n;
        }
    }

    // The flags are set before the date pass, because `date` decides whether that pass runs at
    // all.
    for (const Token& t : sec.tokens) {
        if (is_date_kind(t.kind)) sec.date = true;
        if (t.kind == Kind::ElapsedHour || t.kind == Kind::ElapsedMinute || t.kind == Kind::ElapsedSecond)
            sec.elapsed = true;
        if (t.kind == Kind::AmPm) sec.ampm = true;
        if (t.kind == Kind::At) sec.text = true;
        if (t.kind == Kind::General) sec.general = true;
        if (is_digit_kind(t.kind)) sec.digits = true;
    }
    if (!sec.date) return sec;

    // In a date or time: "m" next to an hour or a second is minutes; a point
    // followed by zeros after the seconds is their fraction; other number
    // signs are plain text.
    std::vector<Token> out;
    for (size_t k = 0; k < sec.tokens.size(); ++k) {
        Token t = sec.tokens[k];
        // The zeros are consumed here together with the point; left in place they would become
        // literal "0" characters below.
        if (t.kind == Kind::Point && k + 1 < sec.tokens.size() && sec.tokens[k + 1].kind == Kind::Zero) {
            int n = 0;
            while (k + 1 < sec.tokens.size() && sec.tokens[k + 1].kind == Kind::Zero) ++n, ++k;
            // All the zeros are consumed, but at most three digits are shown, so resolution ends
            // at milliseconds.
            n = std::min(n, 3);
            sec.sub_second = std::max(sec.sub_second, n);
            out.push_back(Token{Kind::SubSecond, {}, n});
            continue;
        }
        switch (t.kind) {
            case Kind::Zero: t = Token{Kind::Literal, "0"}; break;
            case Kind::Hash: t = Token{Kind::Literal, "#"}; break;
            case Kind::Query: t = Token{Kind::Literal, "?"}; break;
            case Kind::Point: t = Token{Kind::Literal, "."}; break;
            case Kind::Comma: t = Token{Kind::Literal, ","}; break;
            case Kind::Slash: t = Token{Kind::Literal, "/"}; break;
            case Kind::Exponent: t = Token{Kind::Literal, t.flag ? "E+" : "E-"}; break;
            default: break;
        }
        // Placeholders turned to text are merged with the literal before them, keeping the token
        // list as compact as add_literal does.
        if (t.kind == Kind::Literal && !out.empty() && out.back().kind == Kind::Literal) out.back().text += t.text;
        else out.push_back(std::move(t));
    }
    // Finds the nearest token in one direction that is not a literal, so the ":" in "h:mm" does
    // not hide the hour. Literal as a result means there is none.
    auto neighbour = [&](size_t k, int step) -> Kind {
        for (long j = static_cast<long>(k) + step; j >= 0 && j < static_cast<long>(out.size()); j += step)
            if (out[static_cast<size_t>(j)].kind != Kind::Literal) return out[static_cast<size_t>(j)].kind;
        return Kind::Literal;
    };
    for (size_t k = 0; k < out.size(); ++k) {
        // Runs of three or more letters are month names and stay so. In "m/d/yyyy h:mm" the first
        // "m" has a day after it and stays a month; the second follows an hour and becomes
        // minutes.
        if (out[k].kind != Kind::Month || out[k].width > 2) continue;
        const Kind before = neighbour(k, -1), after = neighbour(k, 1);
        if (before == Kind::Hour || before == Kind::ElapsedHour || after == Kind::Second || after == Kind::ElapsedSecond ||
            after == Kind::SubSecond)
            out[k].kind = Kind::Minute;
    }
    sec.tokens = std::move(out);
    // The digit places of a date section have become text or a fraction of a second, so none is
    // left for show_number to fill.
    sec.digits = false;
    return sec;
}

// Cuts the code at semicolons that are not inside quotes or brackets nor escaped. The result has
// at least one part, an empty one for an empty code, and ";;;" gives four empty parts.
std::vector<std::string_view> split_sections(std::string_view code) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            // On an unclosed quote `i` moves to the end, which stops the scan and leaves the
            // remainder in the last part.
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skipping one byte is enough even for a longer character, as the continuation bytes
            // of UTF-8 are never ";" or another sign tested here.
            ++i;
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == ';') {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(code.substr(std::min(start, code.size())));
    return out;
}

// --- decimal digits ----------------------------------------------------------

// A non-negative value as its decimal digits, rounded half away from zero to
// `decimals` places after 15 significant digits, as the office suite shows
// values (1.005 to two places is 1.01). `whole` has no leading zeros ("" for
// zero), `frac` exactly `decimals` digits.
void decimal_digits(double v, int decimals, std::string& whole, std::string& frac) {
    whole.clear();
    // `frac` starts as all zeros, so the early returns below already leave a complete result of
    // zero.
    frac.assign(static_cast<size_t>(std::max(decimals, 0)), '0');
    // Written as !(v > 0) so that NaN is caught along with zero and negatives.
    if (!(v > 0) || !std::isfinite(v)) return;
    // Fourteen decimals after the first digit make 15 significant ones. The binary value of 1.005
    // lies slightly below it, but prints here as 1.00500000000000, so the later cut sees a true 5
    // and rounds up to 1.01.
    const std::string sci = fmt::format("{:.14e}", v);
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int point = std::atoi(sci.c_str() + e + 1) + 1;  // digits before the decimal point
    // Counts the digits that survive the rounding. 0.06 to one place has point -1 and keep 0: all
    // digits go, but the 6 still rounds up to 0.1.
    const long keep = static_cast<long>(point) + decimals;
    // The value is under a tenth of the last place shown, so it cannot round up to it.
    if (keep < 0) return;
    if (keep < static_cast<long>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            // Carries the one leftwards through nines. For 9.99 to one place the kept "99" becomes
            // "00" and the carry runs off the front.
            long i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<size_t>(i)] == '9') {
                    digits[static_cast<size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<size_t>(i)];
                    break;
                }
            }
            if (i < 0) {
                // The carry makes a new leading digit, so the decimal point moves along: "00" with
                // point 1 becomes "100" with point 2, which reads as 10.0.
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    // digits now stand for 0.DIGITS × 10^point.
    for (long i = 0; i < point; ++i) whole += i < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
    // Positions outside the digits keep their '0'. 0.05 to two places has point -1, so the first
    // decimal stays 0 and the second takes the 5.
    for (int i = 0; i < decimals; ++i) {
        const long at = point + i;
        if (at >= 0 && at < static_cast<long>(digits.size())) frac[static_cast<size_t>(i)] = digits[static_cast<size_t>(at)];
    }
    const size_t nz = whole.find_first_not_of('0');
    whole.erase(0, nz == std::string::npos ? whole.size() : nz);
}

// True for an empty string too, which show_number relies on when a pattern has no decimals.
bool all_zero(std::string_view s) { return s.find_first_not_of('0') == std::string_view::npos; }

std::string group_thousands(const std::string& digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        // A comma goes where a multiple of three digits remains to the right: in "1234567" six
        // remain after the 1 and three after the 4, giving "1,234,567".
        if (digits[i] != ' ' && i + 1 < n && (n - 1 - i) % 3 == 0) out += ',';
    }
    return out;
}

// Fills placeholders (in order) with the digits of a whole number, right to
// left, the first placeholder taking every digit left over.
void fill_whole(const std::vector<const Token*>& places, const std::string& digits, std::vector<std::string>& out) {
    out.assign(places.size(), {});
    long d = static_cast<long>(digits.size()) - 1;
    for (long p = static_cast<long>(places.size()) - 1; p >= 0; --p) {
        std::string& slot = out[static_cast<size_t>(p)];
        // The first place takes all that is left, so 1234 in "##" fills the last place with "4"
        // and the first with "123".
        if (p == 0 && d >= 0) {
            slot = digits.substr(0, static_cast<size_t>(d) + 1);
            d = -1;
        } else if (d >= 0) {
            slot = digits[static_cast<size_t>(d--)];
        } else {
            const Kind k = places[static_cast<size_t>(p)]->kind;
            // A place without a digit shows "0" for "0", a space for "?" and nothing for "#": 5 in
            // "000" becomes 005.
            slot = k == Kind::Zero ? "0" : k == Kind::Query ? " " : "";
        }
    }
}

// --- dates -------------------------------------------------------------------

constexpr std::array<std::string_view, 12> MONTHS = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first; the weekday index computed in show_date depends on this order.
constexpr std::array<std::string_view, 7> DAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Serials beyond this many days are not shown as dates.
constexpr double MAX_DATE_DAYS = 1e8;

std::optional<std::string> show_date(const Section& sec, double value) {
    // Also keeps the tick arithmetic below well within 64 bits. An empty result makes the caller
    // fall back to the General form.
    if (!std::isfinite(value) || std::fabs(value) > MAX_DATE_DAYS) return std::nullopt;
    // Only elapsed sections show a negative time with a sign. Others treat a negative serial as a
    // moment before day 0.
    const bool minus = sec.elapsed && value < 0;
    const double v = minus ? -value : value;
    std::int64_t per_second = 1;
    // Time is counted in whole ticks of the finest unit shown: with one decimal of a second a day
    // has 864000 ticks, so all fields come from one rounded value and cannot disagree.
    for (int i = 0; i < sec.sub_second; ++i) per_second *= 10;
    const std::int64_t per_day = 86400 * per_second;
    // Elapsed times and shown fractions of a second are rounded; a clock
    // without them is rounded to a tenth of a second and then cut, so
    // 18:01:43.68 shows as 18:01:43 but 23:59:59.99 as the next day.
    std::int64_t ticks = 0;
    if (sec.elapsed || sec.sub_second > 0) {
        ticks = static_cast<std::int64_t>(std::llround(v * static_cast<double>(per_day)));
    } else {
        const auto tenths = static_cast<std::int64_t>(std::llround(v * 864000.0));
        // Rounds down for negatives as well, where plain integer division would cut towards zero.
        ticks = tenths >= 0 ? tenths / 10 : -((-tenths + 9) / 10);
    }
    std::int64_t days = ticks / per_day;
    std::int64_t rest = ticks % per_day;
    // Makes the time of day positive by borrowing a day: -0.25 is 18:00 on the day before day 0.
    if (rest < 0) rest += per_day, --days;
    const std::int64_t secs = rest / per_second, part = rest % per_second;
    const std::int64_t hour = secs / 3600, minute = (secs / 60) % 60, second = secs % 60;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    // Serial 25569 is 1970-01-01, the day civil_from_days counts from, which puts serial 0 on
    // 1899-12-30.
    sheet_detail::civil_from_days(days - 25569, year, month, day);
    // Day 1 must give index 0, a Sunday; adding 7 keeps the remainder positive for negative days.
    // Check: 25569 % 7 is 5, 5 + 13 is 18, and 18 % 7 is 4, the Thursday of 1970-01-01.
    const auto weekday = static_cast<size_t>(((days % 7) + 7 + 6) % 7);
    const std::int64_t total_secs = ticks / per_second;

    std::string out = minus ? "-" : "";
    auto pad = [](std::int64_t n, int width) { return width >= 2 ? fmt::format("{:02}", n) : fmt::format("{}", n); };
    for (const Token& t : sec.tokens) {
        switch (t.kind) {
            case Kind::Literal: out += t.text; break;
            case Kind::Year:
                // One or two letters give the last two digits, with the remainder kept positive
                // for negative years; longer runs give the year unpadded.
                out += t.width <= 2 ? fmt::format("{:02}", ((year % 100) + 100) % 100) : fmt::format("{}", year);
                break;
            case Kind::Month:
                // Three letters give "Jan", five only the initial "J", and four or more than five
                // the full name.
                if (t.width <= 2) out += pad(month, t.width);
                else if (t.width == 3) out += MONTHS[month - 1].substr(0, 3);
                else if (t.width == 5) out += MONTHS[month - 1].substr(0, 1);
                else out += MONTHS[month - 1];
                break;
            case Kind::Day:
                if (t.width <= 2) out += pad(day, t.width);
                else if (t.width == 3) out += DAYS[weekday].substr(0, 3);
                else out += DAYS[weekday];
                break;
            case Kind::Hour: {
                std::int64_t h = hour;
                // Hours 0 and 12 both show as 12, and 13 as 1.
                if (sec.ampm) h = h % 12 == 0 ? 12 : h % 12;
                out += pad(h, t.width);
                break;
            }
            case Kind::Minute: out += pad(minute, t.width); break;
            case Kind::Second: out += pad(second, t.width); break;
            case Kind::SubSecond: {
                // Padded to the resolution of the section first, so 5 hundredths give "05"; a
                // token narrower than the widest one then shows only the leading digits.
                std::string digits = fmt::format("{:0{}}", part, sec.sub_second);
                out += '.';
                out += digits.substr(0, static_cast<size_t>(t.width));
                break;
            }
            case Kind::AmPm:
                out += t.flag ? (hour < 12 ? "a" : "p") : (hour < 12 ? "AM" : "PM");
                break;
            // Hours go on past a day: 1.5 days in "[h]:mm:ss" is 36:00:00.
            case Kind::ElapsedHour: out += fmt::format("{:0{}}", total_secs / 3600, t.width); break;
            case Kind::ElapsedMinute: {
                const bool hours_shown = std::any_of(sec.tokens.begin(), sec.tokens.end(),
                                                     [](const Token& x) { return x.kind == Kind::ElapsedHour; });
                // Beside elapsed hours only the minutes within the hour are left to show; alone,
                // the minutes hold everything, so 1.5 days is 2160.
                out += fmt::format("{:0{}}", hours_shown ? (total_secs / 60) % 60 : total_secs / 60, t.width);
                break;
            }
            case Kind::ElapsedSecond: out += fmt::format("{:0{}}", total_secs, t.width); break;
            default: break;
        }
    }
    return out;
}

// --- numbers -----------------------------------------------------------------

// Best fraction num/den of x (0 ≤ x < 1) with den below `limit`.
void best_fraction(double x, std::int64_t limit, std::int64_t& num, std::int64_t& den) {
    num = 0;
    den = 1;
    // Starts from the error of 0/1, so x stays zero if no denominator comes closer.
    double best = x;
    for (std::int64_t d = 1; d < limit; ++d) {
        const auto n = static_cast<std::int64_t>(std::llround(x * static_cast<double>(d)));
        const double err = std::fabs(x - static_cast<double>(n) / static_cast<double>(d));
        // The margin makes a later denominator win only by being truly closer. 0.5 therefore stays
        // 1/2 and is not replaced by 2/4 through floating-point noise.
        if (err < best - 1e-12) {
            best = err;
            num = n;
            den = d;
        }
    }
}

std::string show_fraction(const Section& sec, double v, size_t slash) {
    const auto& tk = sec.tokens;
    // The numerator: the digit placeholders right before the slash.
    size_t num_begin = slash;
    while (num_begin > 0 && is_digit_kind(tk[num_begin - 1].kind)) --num_begin;
    // The denominator: placeholders, or a fixed number written as text.
    size_t den_end = slash + 1;
    while (den_end < tk.size() && is_digit_kind(tk[den_end].kind)) ++den_end;
    // Stays 0 unless digits were written after the slash, as in "# ?/16". These became literal
    // text because only "0" is a placeholder among the digits.
    std::int64_t fixed = 0;
    std::string den_tail;  // text after a fixed denominator
    if (den_end == slash + 1 && den_end < tk.size() && tk[den_end].kind == Kind::Literal) {
        const std::string& lit = tk[den_end].text;
        size_t n = 0;
        while (n < lit.size() && lit[n] >= '0' && lit[n] <= '9') ++n;
        // Nine digits at most keep the denominator small enough for the arithmetic below.
        if (n > 0 && n <= 9) {
            std::from_chars(lit.data(), lit.data() + n, fixed);
            den_tail = lit.substr(n);
        }
    }
    std::vector<const Token*> whole_places;
    size_t whole_end = 0;  // tokens before it belong to the whole part
    for (size_t i = 0; i < num_begin; ++i)
        if (is_digit_kind(tk[i].kind)) whole_places.push_back(&tk[i]), whole_end = i + 1;
    const bool has_whole = !whole_places.empty();

    // With places before the numerator the whole part is split off; without them the fraction
    // carries the entire value, so 2.5 in "?/?" is 5/2.
    double whole_value = has_whole ? std::floor(v) : 0;
    const double x = v - whole_value;
    std::int64_t num = 0, den = 1;
    if (fixed > 0) {
        den = fixed;
        // The fixed denominator is not reduced: 2.3 in "# ?/16" has 0.3 × 16 = 4.8, rounded to 5,
        // and shows as 2 5/16.
        num = static_cast<std::int64_t>(std::llround(x * static_cast<double>(fixed)));
    } else {
        std::int64_t limit = 1;
        // One denominator place allows values below 10, two below 100. The cap at 100000 bounds
        // the search loop in best_fraction.
        for (size_t i = slash + 1; i < den_end && limit < 100000; ++i) limit *= 10;
        best_fraction(x, std::max<std::int64_t>(limit, 10), num, den);
    }
    // The fraction rounded up to a full one: 2.98 in quarters gives 4/4, which is carried into the
    // whole part as 3.
    if (has_whole && num == den) {
        whole_value += 1;
        num = 0;
    }
    if (!has_whole) num += static_cast<std::int64_t>(whole_value) * den;

    std::string out;
    std::string whole_digits, unused;
    decimal_digits(whole_value, 0, whole_digits, unused);
    std::vector<std::string> slots;
    fill_whole(whole_places, whole_digits, slots);
    size_t slot = 0;
    for (size_t i = 0; i < whole_end; ++i) {
        if (is_digit_kind(tk[i].kind)) out += slots[slot++];
        else if (tk[i].kind == Kind::Literal) out += tk[i].text;
    }
    // A vanished fraction is dropped together with its slash, so 3 in "# ?/?" is just 3. If the
    // whole part is zero as well, a "#" place would leave nothing, hence the explicit "0".
    if (has_whole && num == 0) {
        if (whole_digits.empty()) out = "0";
        return out;
    }
    for (size_t i = whole_end; i < num_begin; ++i)
        if (tk[i].kind == Kind::Literal) out += tk[i].text;
    std::vector<const Token*> num_places;
    for (size_t i = num_begin; i < slash; ++i) num_places.push_back(&tk[i]);
    fill_whole(num_places, fmt::format("{}", num), slots);
    for (const auto& s : slots) out += s;
    out += '/';
    if (fixed > 0) {
        out += fmt::format("{}", fixed);
        out += den_tail;
        for (size_t i = den_end + 1; i < tk.size(); ++i)
            if (tk[i].kind == Kind::Literal) out += tk[i].text;
        return out;
    }
    std::string den_text = fmt::format("{}", den);
    for (size_t i = slash + 1 + den_text.size(); i < den_end; ++i)
        if (tk[i].kind != Kind::Hash) den_text += tk[i].kind == Kind::Zero ? '0' : ' ';
    out += den_text;
    for (size_t i = den_end; i < tk.size(); ++i)
        if (tk[i].kind == Kind::Literal) out += tk[i].text;
    return out;
}

// Lays a magnitude onto the pattern of a section; the caller puts the sign in front. `shown_zero`
// reports that the digits rounded to zero, so that it can leave the sign out.
std::string show_number(const Section& sec, double v, bool& shown_zero) {
    const auto& tk = sec.tokens;
    shown_zero = false;
    for (size_t i = 0; i < tk.size(); ++i)
        if (tk[i].kind == Kind::Slash && i > 0 && is_digit_kind(tk[i - 1].kind)) {
            // A slash is a fraction only with digit places before it and places or a number after
            // it; the first such slash hands the whole section over to show_fraction.
            const bool fixed_den = i + 1 < tk.size() && tk[i + 1].kind == Kind::Literal && !tk[i + 1].text.empty() &&
                                   tk[i + 1].text[0] >= '0' && tk[i + 1].text[0] <= '9';
            if (fixed_den || (i + 1 < tk.size() && is_digit_kind(tk[i + 1].kind))) return show_fraction(sec, v, i);
        }

    // Where the parts of the number pattern are.
    size_t point = tk.size(), exponent = tk.size();
    // tk.size() stands for "not present", so the comparisons with `point` and `exponent` below
    // need no extra case. A point behind the exponent is not the decimal point.
    for (size_t i = 0; i < tk.size(); ++i) {
        if (tk[i].kind == Kind::Exponent && exponent == tk.size()) exponent = i;
        if (tk[i].kind == Kind::Point && point == tk.size() && i < exponent) point = i;
    }
    std::vector<size_t> whole_at, frac_at, exp_at;
    for (size_t i = 0; i < tk.size(); ++i) {
        if (!is_digit_kind(tk[i].kind)) continue;
        if (i > exponent) exp_at.push_back(i);
        else if (i > point) frac_at.push_back(i);
        else whole_at.push_back(i);
    }
    const size_t last_digit = std::max({whole_at.empty() ? 0 : whole_at.back(), frac_at.empty() ? 0 : frac_at.back()});
    bool grouping = false;
    int scale = 0;
    std::vector<bool> skip(tk.size(), false);
    for (size_t i = 0; i < tk.size(); ++i) {
        // A comma's meaning depends on its place. Between whole digits, as in "#,##0", it turns on
        // grouping; after the last digit it divides by 1000, so "0.0,," shows 12345678 as 12.3. In
        // both cases it is not printed; other commas are text.
        if (tk[i].kind != Kind::Comma) continue;
        const bool digit_before = !whole_at.empty() && whole_at.front() < i;
        const bool digit_after_in_whole = !whole_at.empty() && whole_at.back() > i && i < point;
        if (digit_before && digit_after_in_whole) grouping = true, skip[i] = true;
        else if (digit_before && i > last_digit && i < exponent) ++scale, skip[i] = true;
    }
    const bool percent = std::any_of(tk.begin(), tk.end(), [](const Token& t) { return t.kind == Kind::Percent; });
    // Scaling comes before rounding, so 0.256 in "0%" is rounded from 25.6 to 26.
    if (percent) v *= 100;
    for (int i = 0; i < scale; ++i) v /= 1000;

    const int decimals = static_cast<int>(frac_at.size());
    std::string whole, frac;
    long exp_value = 0;
    if (exponent < tk.size()) {
        const long n_whole = static_cast<long>(whole_at.size());
        // Several whole places with a "#" among them hold the exponent to multiples of their
        // number: "##0.0E+0" shows 12345 as 12.3E+3.
        const bool engineering =
            n_whole > 1 && std::any_of(whole_at.begin(), whole_at.end(), [&](size_t i) { return tk[i].kind == Kind::Hash; });
        long e = v > 0 ? static_cast<long>(std::floor(std::log10(v))) : 0;
        auto choose = [&](long ex) {
            if (engineering) return static_cast<long>(std::floor(static_cast<double>(ex) / static_cast<double>(n_whole))) * n_whole;
            // Without "#" the mantissa fills all its whole places: "00.0E+0" also gives 12.3E+3
            // for 12345, as 4 - 2 + 1 is 3.
            return ex - std::max(n_whole, 1L) + 1;
        };
        exp_value = v > 0 ? choose(e) : 0;
        decimal_digits(v / std::pow(10.0, static_cast<double>(exp_value)), decimals, whole, frac);
        const size_t limit = static_cast<size_t>(engineering ? n_whole : std::max(n_whole, 1L));
        // Rounding can lengthen the mantissa: 9.99 in "0.0E+0" becomes 10.0. The next exponent is
        // chosen and the digits made again from the value, giving 1.0E+1.
        if (v > 0 && whole.size() > limit) {
            exp_value = choose(e + 1);
            decimal_digits(v / std::pow(10.0, static_cast<double>(exp_value)), decimals, whole, frac);
        }
    } else {
        decimal_digits(v, decimals, whole, frac);
    }
    shown_zero = whole.empty() && all_zero(frac);

    // Trailing zeros of "#" places go; those of "?" places become spaces.
    std::vector<std::string> frac_text(frac_at.size());
    bool trimming = true;
    // Runs from the right and stops trimming at the first digit that is kept, so zeros inside the
    // fraction survive: 1.5 in "0.0##" is 1.5 and 1.101 in "0.###" stays whole.
    for (long i = static_cast<long>(frac_at.size()) - 1; i >= 0; --i) {
        const Kind k = tk[frac_at[static_cast<size_t>(i)]].kind;
        const char d = frac[static_cast<size_t>(i)];
        if (trimming && d == '0' && k != Kind::Zero) {
            frac_text[static_cast<size_t>(i)] = k == Kind::Query ? " " : "";
        } else {
            trimming = false;
            frac_text[static_cast<size_t>(i)] = std::string(1, d);
        }
    }
    // The point goes when no decimal is left to show, so 3 in "0.##" is 3.
    const bool show_point = std::any_of(frac_text.begin(), frac_text.end(), [](const std::string& s) { return !s.empty(); });

    std::vector<const Token*> places;
    for (size_t i : whole_at) places.push_back(&tk[i]);
    std::vector<std::string> whole_text;
    if (grouping) {
        // Padding must precede the grouping, so that filled-in zeros get their commas too: 5 in
        // "0,000" is padded to 0005 and becomes 0,005.
        std::string padded = whole;
        std::string lead;
        for (size_t p = whole.size(); p < places.size(); ++p) {
            const Kind k = places[places.size() - 1 - p]->kind;
            if (k == Kind::Zero) padded.insert(padded.begin(), '0');
            else if (k == Kind::Query) lead += ' ';
        }
        whole_text.assign(places.size(), {});
        // The commas follow the value and not the pattern, so the first place takes the whole
        // grouped text and the others stay empty.
        if (!places.empty()) whole_text[0] = lead + group_thousands(padded);
    } else {
        fill_whole(places, whole, whole_text);
    }

    std::string exp_text;
    if (exponent < tk.size()) {
        exp_text = "E";
        // A negative exponent shows its sign in either form; "E+" and "E-" differ only for the
        // others.
        if (exp_value < 0) exp_text += '-';
        else if (tk[exponent].flag) exp_text += '+';
        std::string digits = fmt::format("{}", exp_value < 0 ? -exp_value : exp_value);
        size_t zeros = 0;
        // Only "0" places set a minimum length: exponent 5 with "E+00" is written E+05.
        for (size_t i : exp_at)
            if (tk[i].kind == Kind::Zero) ++zeros;
        while (digits.size() < zeros) digits.insert(digits.begin(), '0');
        exp_text += digits;
    }

    std::string out;
    size_t w = 0, f = 0;
    for (size_t i = 0; i < tk.size(); ++i) {
        if (skip[i]) continue;
        const Token& t = tk[i];
        switch (t.kind) {
            case Kind::Literal: out += t.text; break;
            case Kind::Point:
                // Only the decimal point can be hidden; any further point in the pattern is text.
                if (i == point ? show_point : true) out += '.';
                break;
            case Kind::Comma: out += ','; break;
            case Kind::Slash: out += '/'; break;
            case Kind::Exponent:
                out += exp_text;
                break;
            case Kind::General: out += general_number_text(v); break;
            case Kind::Zero: case Kind::Hash: case Kind::Query:
                // The places of the exponent were already written as part of exp_text.
                if (i > exponent) break;
                if (i > point) out += frac_text[f++];
                else out += whole_text[w++];
                break;
            default: break;
        }
    }
    return out;
}

}  // namespace

// The special members are defined here because Token and Section are complete only in this file,
// and copying or destroying the vector of sections needs that.
NumberFormat::NumberFormat() : NumberFormat("General") {}
NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(const NumberFormat&) = default;
NumberFormat& NumberFormat::operator=(const NumberFormat&) = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

NumberFormat::NumberFormat(std::string_view code) {
    for (std::string_view part : split_sections(code)) {
        // A format has at most four sections; what follows a fourth is ignored.
        if (sections_.size() == 4) break;
        sections_.push_back(parse_section(part));
    }
    // The fourth section is for text even without "@", which is how ";;;" hides text too. With
    // fewer sections the last one containing "@" is for text, and with none the index keeps its
    // initial value.
    if (sections_.size() == 4) text_section_ = 3;
    else
        for (size_t i = 0; i < sections_.size(); ++i)
            if (sections_[i].text) text_section_ = static_cast<int>(i);
}

// Judged by the first section alone, the one used for ordinary positive values.
bool NumberFormat::shows_date() const { return !sections_.empty() && sections_.front().date; }

// Holds only for the bare code: with a literal or a second section beside General it is false.
bool NumberFormat::is_general() const {
    return sections_.size() == 1 && sections_[0].tokens.size() == 1 && sections_[0].tokens[0].kind == Kind::General;
}

// The section for a value; `minus` says whether a minus sign goes in front.
const NumberFormat::Section* NumberFormat::pick(double value, bool& minus) const {
    std::vector<const Section*> numeric;
    // The text section takes no numbers, unless it is the only one there is.
    for (size_t i = 0; i < sections_.size(); ++i)
        if (static_cast<int>(i) != text_section_ || sections_.size() == 1) numeric.push_back(&sections_[i]);
    minus = false;
    if (numeric.empty()) return nullptr;
    const bool explicit_conditions = std::any_of(numeric.begin(), numeric.end(), [](const Section* s) {
        return s->condition.has_value();
    });
    // Conditions replace the choice by sign, and the first match wins: "[<100]0.0;0" shows 99 as
    // 99.0 and 250 as 250.
    if (explicit_conditions) {
        for (size_t i = 0; i < numeric.size(); ++i) {
            const Section* s = numeric[i];
            const bool last = i + 1 == numeric.size();
            if (s->condition ? s->condition->holds(value) : (last || i >= 1)) {
                minus = value < 0 && !(s->condition && s->condition->negative_only()) && !(i == 1 && !s->condition);
                return s;
            }
        }
        // No section matched; the last one is used and a negative value keeps its sign.
        minus = value < 0;
        return numeric.back();
    }
    // Zero has a section of its own only from three numeric sections on; with fewer it falls to
    // the first.
    if (numeric.size() >= 3 && value == 0) return numeric[2];
    // The sign stays off because this section marks negatives in its own way: -5 in "0;(0)" is
    // (5).
    if (numeric.size() >= 2 && value < 0) return numeric[1];
    minus = value < 0;
    return numeric[0];
}

ShownValue NumberFormat::show(double value) const {
    if (!std::isfinite(value)) return {general_number_text(value), std::nullopt};
    bool minus = false;
    const Section* sec = pick(value, minus);
    // A format of "@" alone has no places for a number, which is then written in the General form
    // and without the section's colour.
    if (!sec || (sec->text && !sec->digits && !sec->general && !sec->date && sections_.size() == 1))
        return {general_number_text(value), std::nullopt};
    const double magnitude = std::fabs(value);
    std::string text;
    if (sec->date) {
        auto shown = show_date(*sec, value);
        if (!shown) return {general_number_text(value), std::nullopt};
        text = std::move(*shown);
        minus = false;  // an elapsed time writes its own sign; a date has none
    } else if (sec->digits || sec->general) {
        // Set when the shown digits are all zero, so -0.001 in "0.00" is 0.00 and not -0.00.
        bool zero = false;
        text = show_number(*sec, magnitude, zero);
        if (zero) minus = false;
    } else {
        // Only text: the value itself is not shown.
        for (const Token& t : sec->tokens)
            if (t.kind == Kind::Literal) text += t.text;
    }
    // The sign goes in before with_fill, so that the offset of the fill counts it.
    if (minus) text.insert(text.begin(), '-');
    return with_fill(std::move(text), *sec);
}

ShownValue NumberFormat::show_text(std::string_view text) const {
    // Without a text section the text passes unchanged and without colour.
    if (text_section_ < 0) return {std::string(text), std::nullopt};
    const Section& sec = sections_[static_cast<size_t>(text_section_)];
    std::string out;
    for (const Token& t : sec.tokens) {
        // Each "@" is replaced by the full text, so a section may repeat it; literals around it
        // are kept, and other tokens print nothing.
        if (t.kind == Kind::At) out += text;
        else if (t.kind == Kind::Literal) out += t.text;
    }
    return with_fill(std::move(out), sec);
}

// Maps a built-in id to its code; the result is empty for ids without one here. The codes are
// string literals, so the returned view stays valid.
std::string_view builtin_format_code(unsigned id) {
    switch (id) {
        case 0: return "General";
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 5: return "\"$\"#,##0_);\\(\"$\"#,##0\\)";
        case 6: return "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
        case 7: return "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
        case 8: return "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 12: return "# ?/?";
        case 13: return "# ?\?/??";
        case 14: return "m/d/yyyy";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "m/d/yyyy h:mm";
        case 37: return "#,##0_);\\(#,##0\\)";
        case 38: return "#,##0_);[Red]\\(#,##0\\)";
        case 39: return "#,##0.00_);\\(#,##0.00\\)";
        case 40: return "#,##0.00_);[Red]\\(#,##0.00\\)";
        case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
        case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
        case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)";
        case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mm:ss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: break;
    }
    // The East Asian date ids show as the short date here.
    if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return "m/d/yyyy";
    return {};
}

namespace {

// Up to 15 significant digits, trailing zeros dropped, in fixed form.
std::string fixed_text(double v, int decimals) {
    std::string whole, frac;
    decimal_digits(std::fabs(v), decimals, whole, frac);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    // decimal_digits gives no whole digits below 1, so the leading zero is added here: 0.5 and not
    // .5.
    std::string out = whole.empty() ? "0" : whole;
    if (!frac.empty()) out += "." + frac;
    return out;
}

std::string scientific_text(double v, int mantissa_decimals) {
    const double a = std::fabs(v);
    // Needs a value other than zero, as the logarithm of zero has no finite exponent;
    // general_number_text_fitted deals with zero before it calls this.
    long e = static_cast<long>(std::floor(std::log10(a)));
    std::string whole, frac;
    decimal_digits(a / std::pow(10.0, static_cast<double>(e)), mantissa_decimals, whole, frac);
    // The mantissa rounded up to 10, as 9.96 does with one decimal. The exponent goes up by one
    // and the digits are made again, which gives 1E+01.
    if (whole.size() > 1) {
        ++e;
        decimal_digits(a / std::pow(10.0, static_cast<double>(e)), mantissa_decimals, whole, frac);
    }
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string out = whole.empty() ? "0" : whole;
    if (!frac.empty()) out += "." + frac;
    // The exponent has a sign and at least two digits, as in 1E-07.
    out += fmt::format("E{}{:02}", e < 0 ? '-' : '+', e < 0 ? -e : e);
    return out;
}

}  // namespace

// A limit of 0 means none. The minus sign does not count towards the limit.
std::string general_number_text(double value, unsigned max_chars) {
    // The predicate accepts everything, so the first form tried is returned and value() cannot
    // find an empty result.
    if (max_chars == 0 || !std::isfinite(value)) return general_number_text_fitted(value, [](std::string_view) { return true; }).value();
    const size_t sign = value < 0 ? 1 : 0;
    const auto fitted =
        general_number_text_fitted(value, [&](std::string_view text) { return text.size() - (text.starts_with('-') ? 1 : 0) <= max_chars; });
    if (fitted) return *fitted;
    // Nothing fits, so the shortest scientific form is returned although it exceeds the limit.
    return std::string(sign, '-') + scientific_text(std::fabs(value), 0);
}

// Offers `fits` one text after another, from the most exact to the roughest, and returns the first
// it accepts, or nothing. The predicate sees the text with its sign, so it can measure by width as
// well as by length.
std::optional<std::string> general_number_text_fitted(double value, const std::function<bool(std::string_view)>& fits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    const std::string sign = value < 0 ? "-" : "";
    const double a = std::fabs(value);
    if (a == 0) return fits("0") ? std::optional<std::string>("0") : std::nullopt;
    const long e = static_cast<long>(std::floor(std::log10(a)));
    // 15 significant digits, in fixed form from 1E-05 up to 16 whole digits.
    const bool fixed = e >= -5 && e < 16;
    // 14 - e decimals leave 15 significant digits: 1234.5678 has e = 3 and gets 11 decimals, whose
    // trailing zeros are then dropped. From e = 14 on there are none.
    const std::string full = sign + (fixed ? fixed_text(a, static_cast<int>(std::max(0L, 14 - e))) : scientific_text(a, 14));
    if (fits(full)) return full;
    // Fewer decimals first, down to the whole number; a number that rounds
    // to nothing is a plain 0. Then the scientific form with fewer digits.
    if (fixed) {
        const size_t point = full.find('.');
        int decimals = point == std::string::npos ? 0 : static_cast<int>(full.size() - point - 1);
        // Starts one decimal below the full text, which was already refused. 1234.5678 within 6
        // characters goes through 1234.568 and 1234.57 to 1234.6.
        while (--decimals >= 0) {
            std::string text = fixed_text(a, decimals);
            // The sign is left off a bare zero, so -0.0004 that has to shrink becomes 0 and not
            // -0.
            if (text != "0") text = sign + text;
            if (fits(text)) return text;
        }
    }
    // Reached when even the rounded whole number is too wide, or when no fixed form applies:
    // 123456789 within 6 characters ends as 1E+08.
    for (int digits = 13; digits >= 0; --digits) {
        std::string text = sign + scientific_text(a, digits);
        if (fits(text)) return text;
    }
    return std::nullopt;
}

}  // namespace zk
