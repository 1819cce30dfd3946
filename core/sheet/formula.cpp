/*
 * Turns the text of a spreadsheet formula into a cell value, and evaluates a whole book of
 * formulas that may read one another. The text is parsed into a tree of nodes, the tree is walked
 * to a value, and the value becomes a cell. Two kinds of trouble are kept apart: spreadsheet
 * errors such as #DIV/0! are ordinary values that travel through the arithmetic, while a
 * FormulaFailure abandons the formula. The book itself supplies the cells a formula reads, so
 * reading a cell that holds a formula starts another evaluation inside the current one. A state
 * kept for each formula caches finished results and reveals cycles. Formulas are added first and
 * evaluated together afterwards.
 */
#include "core/sheet/formula.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/sheet/internal.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using sheet_detail::ErrorCode;

// Deeper nesting, longer texts and longer chains of formulas that wait on
// each other are left unevaluated.
constexpr int MAX_NESTING = 128;
// Also bounds the depth of a tree built from a long run of operators, which MAX_NESTING does not
// count.
constexpr std::size_t MAX_TEXT = 8192;
// Each waiting formula holds a full set of nested C++ calls, from run through the evaluator and
// back to run, so this bounds the stack in use.
constexpr int MAX_CHAIN = 512;
// Zero-based last row and column: row 1048576 is index 1048575, and column XFD is index 16383.
constexpr std::uint32_t MAX_ROW = 1048575, MAX_COL = 16383;

// The code's numeric value indexes the table without a range check, so the order of the texts must
// follow the enumerators of ErrorCode.
std::string_view error_text(ErrorCode code) {
    static constexpr std::string_view TEXTS[] = {"#DIV/0!", "#N/A", "#NAME?", "#NULL!",
                                                 "#NUM!",   "#REF!", "#VALUE!", "#GETTING_DATA"};
    return TEXTS[static_cast<unsigned>(code)];
}

// A tagged value: just the member that belongs to `kind` has a meaning, the others keep their
// defaults. A default-made Value is Blank.
struct Value {
    enum class Kind : std::uint8_t { Blank, Number, Text, Bool, Error } kind = Kind::Blank;
    double number = 0;
    std::string text;
    bool flag = false;
    ErrorCode error = ErrorCode::Value;

    // Arithmetic results pass through here, so overflow and undefined results become #NUM! in one
    // place: 1E308*10 gives infinity and therefore the error. Code that needs another error, such
    // as division by zero, has to test for it first.
    static Value num(double v) {
        if (!std::isfinite(v)) return err(ErrorCode::Num);
        Value x;
        x.kind = Kind::Number;
        x.number = v;
        return x;
    }
    static Value str(std::string s) {
        Value x;
        x.kind = Kind::Text;
        x.text = std::move(s);
        return x;
    }
    static Value boolean(bool b) {
        Value x;
        x.kind = Kind::Bool;
        x.flag = b;
        return x;
    }
    static Value err(ErrorCode e) {
        Value x;
        x.kind = Kind::Error;
        x.error = e;
        return x;
    }
    bool is_error() const { return kind == Kind::Error; }
};

// Dates become their serial numbers, so that formulas can calculate with them; the date type
// itself is lost on the way.
Value from_cell(const Cell& c) {
    if (const auto* n = std::get_if<Cell::Number>(&c.value)) return Value::num(n->value);
    if (const auto* d = std::get_if<Cell::Date>(&c.value)) return Value::num(d->serial);
    if (const auto* b = std::get_if<Cell::Bool>(&c.value)) return Value::boolean(b->value);
    if (const auto* t = std::get_if<Cell::Text>(&c.value)) {
        // A saved error value is read back as the text it shows.
        if (auto code = sheet_detail::error_code_from_text(t->value)) return Value::err(*code);
        return Value::str(t->value);
    }
    // A cell that holds none of the kinds above counts as Blank.
    return {};
}

// A number as text joins it: up to 15 significant digits, as the office suites write it.
std::string number_text(double v) {
    // Catches negative zero as well, which compares equal to 0 but would be formatted as "-0".
    if (v == 0) return "0";
    // Fifteen digits hide binary rounding: 0.1+0.2 is joined as "0.3", not as 0.30000000000000004.
    std::string s = fmt::format("{:.15g}", v);
    if (const auto e = s.find('e'); e != std::string::npos) {
        s[e] = 'E';
        // "1E+020" style padding never appears; "1e+20" becomes "1E+20".
    }
    return s;
}

// Accepts a text just when all of it, apart from surrounding space, is one finite number: "12"
// passes, "12abc" and empty text do not.
std::optional<double> parse_number(std::string_view t) {
    t = trim_ascii_space(t);
    if (t.empty()) return std::nullopt;
    // from_chars does not accept a leading plus sign.
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The finite check is needed because from_chars also reads "inf" and "nan" as numbers.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// --- the parsed formula -------------------------------------------------------

struct Node {
    // The kind decides which fields count. Binary has two kids, left then right; Negate and
    // Percent have one; Call has one for each argument. Ref and Range use the sheet and the
    // corners, Literal uses `literal`.
    enum class Kind : std::uint8_t { Literal, Ref, Range, Negate, Percent, Binary, Call } kind = Kind::Literal;
    Value literal;
    std::string op;  // a binary operator, or a function's name in upper case
    std::size_t sheet = 0;
    // Zero-based corners, both inclusive, with r0 <= r1 and c0 <= c1. A Ref has both corners on
    // the same cell.
    std::uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    std::vector<Node> kids;
};

// A recursive descent parser with one method for each level of precedence, from loosest to
// tightest: comparison, concat, additive, term, power, unary, primary. An empty optional means the
// formula is refused; it is passed straight up and nothing is tried again from an earlier
// position. A sign binds tighter than "^", so -2^2 is (-2)^2 and gives 4.
class Parser {
public:
    Parser(std::string_view text, std::size_t sheet, FormulaCells& cells) : s_(text), sheet_(sheet), cells_(cells) {}

    std::optional<Node> parse() {
        skip();
        // The leading "=" is optional, so text stored with or without it parses alike.
        if (at('=')) ++i_;
        auto n = comparison();
        skip();
        // Whatever is left over refuses the formula: "=1 2" stops after the 1 and must not pass as
        // 1.
        if (!n || i_ != s_.size()) return std::nullopt;
        return n;
    }

private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Skips white space before the token, and that space stays skipped even when the token is not
    // there. Compare `at`, which looks at the current character alone.
    bool eat(std::string_view token) {
        skip();
        if (s_.substr(i_, token.size()) != token) return false;
        i_ += token.size();
        return true;
    }

    static Node binary(std::string op, Node a, Node b) {
        Node n;
        n.kind = Node::Kind::Binary;
        n.op = std::move(op);
        n.kids.push_back(std::move(a));
        n.kids.push_back(std::move(b));
        return n;
    }

    std::optional<Node> comparison() {
        auto left = concat();
        // Folds to the left: 3>2>1 is read as (3>2)>1, which then compares TRUE with 1.
        while (left) {
            skip();
            std::string op;
            // The two-character operators come first; otherwise "<=" would be taken as "<" and the
            // "=" would be left to spoil the right side.
            for (std::string_view o : {"<>", "<=", ">=", "=", "<", ">"})
                if (s_.substr(i_, o.size()) == o) {
                    op = o;
                    break;
                }
            if (op.empty()) break;
            i_ += op.size();
            auto right = concat();
            if (!right) return std::nullopt;
            left = binary(op, std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<Node> concat() { return level("&", &Parser::additive); }

    // Operators of one level, left to right, over the level below.
    std::optional<Node> level(std::string_view ops, std::optional<Node> (Parser::*next)()) {
        // Each round makes the tree so far the left kid of a new node, so 10-4-3 is (10-4)-3 = 3.
        // "^" goes through here too, which makes 2^3^2 equal (2^3)^2 = 64.
        auto left = (this->*next)();
        while (left) {
            skip();
            if (i_ >= s_.size() || ops.find(s_[i_]) == std::string_view::npos) break;
            const std::string op(1, s_[i_++]);
            auto right = (this->*next)();
            if (!right) return std::nullopt;
            left = binary(op, std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<Node> additive() { return level("+-", &Parser::term); }
    std::optional<Node> term() { return level("*/", &Parser::power); }

    std::optional<Node> power() { return level("^", &Parser::unary); }

    std::optional<Node> unary() {
        skip();
        if (at('-') || at('+')) {
            const bool minus = s_[i_++] == '-';
            // Signs recurse, so a long row of them counts as nesting. Returning without lowering
            // depth_ does no harm, since an empty result ends the whole parse.
            if (++depth_ > MAX_NESTING) return std::nullopt;
            auto inner = unary();
            --depth_;
            // A plus sign leaves no node behind, so its operand is not converted to a number.
            if (!inner || !minus) return inner;
            Node n;
            n.kind = Node::Kind::Negate;
            n.kids.push_back(std::move(*inner));
            return n;
        }
        auto n = primary();
        // Percent signs may repeat, each dividing by 100 again: 50%% is 0.005.
        while (n && eat("%")) {
            Node p;
            p.kind = Node::Kind::Percent;
            p.kids.push_back(std::move(*n));
            n = std::move(p);
        }
        return n;
    }

    // The characters of names and references alike. "$" is there for references such as $B$2, and
    // bytes from 0x80 up let UTF-8 letters into unquoted sheet names.
    static bool word_char(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || static_cast<unsigned char>(c) >= 0x80;
    }

    // Does not skip space first and may return an empty view, which callers have to refuse.
    std::string_view word() {
        const std::size_t start = i_;
        while (i_ < s_.size() && word_char(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // "A1", "$B$2", or a whole column "C" when `column` allows it.
    static bool cell_ref(std::string_view w, std::uint32_t& row, std::uint32_t& col, bool& whole_column) {
        std::size_t k = 0;
        if (k < w.size() && w[k] == '$') ++k;
        // Letters are digits in base 26 with A as 1, so "AA" is 1*26+1 = 27 and its index 26. At
        // most three are read; a fourth fails the digit check further down.
        std::uint64_t c = 0;
        const std::size_t letters = k;
        while (k < w.size() && std::isalpha(static_cast<unsigned char>(w[k])) && k - letters < 3)
            c = c * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(w[k++])) - 'A' + 1);
        if (k == letters || c == 0 || c - 1 > MAX_COL) return false;
        col = static_cast<std::uint32_t>(c - 1);
        // Nothing after the letters means a whole column. `row` is left untouched then, and the
        // caller fills in the rows.
        if (k == w.size()) {
            whole_column = true;
            return true;
        }
        if (w[k] == '$') ++k;
        std::uint64_t r = 0;
        const std::size_t digits = k;
        while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k])) && k - digits < 8) r = r * 10 + static_cast<std::uint64_t>(w[k++] - '0');
        // Eight digits at most are read, which keeps r small; any further character makes k differ
        // from the length and refuses the word. Row 0 is refused too, as r - 1 would wrap around.
        if (k == digits || k != w.size() || r == 0 || r - 1 > MAX_ROW) return false;
        row = static_cast<std::uint32_t>(r - 1);
        whole_column = false;
        return true;
    }

    // Builds a Ref, or a Range when ":" follows. The sheet given applies to both ends, so in
    // Data!A1:B2 the second corner is on Data as well.
    std::optional<Node> reference(std::string_view first, std::size_t sheet) {
        std::uint32_t r0 = 0, c0 = 0;
        bool whole = false;
        if (!cell_ref(first, r0, c0, whole)) return std::nullopt;
        Node n;
        n.sheet = sheet;
        n.kind = Node::Kind::Ref;
        n.r0 = n.r1 = r0;
        n.c0 = n.c1 = c0;
        skip();
        if (at(':')) {
            ++i_;
            skip();
            std::uint32_t r1 = 0, c1 = 0;
            bool whole1 = false;
            // Both ends must have the same form: A1:B2 and A:B are taken, A:B2 is refused.
            if (!cell_ref(word(), r1, c1, whole1) || whole1 != whole) return std::nullopt;
            n.kind = Node::Kind::Range;
            // A whole column runs to the last possible row; the evaluator later cuts it down to
            // the rows the sheet really has.
            if (whole) r0 = 0, r1 = MAX_ROW;
            // The corners may be written in any order: B3:A1 becomes the same range as A1:B3.
            n.r0 = std::min(r0, r1), n.r1 = std::max(r0, r1);
            n.c0 = std::min(c0, c1), n.c1 = std::max(c0, c1);
        } else if (whole) {
            // A column name outside a range, such as "C" alone, is not a value. Unknown plain
            // names up to three letters long end here too.
            return std::nullopt;
        }
        return n;
    }

    // Text between quotes `q`, a doubled one standing for itself.
    std::optional<std::string> quoted(char q) {
        std::string text;
        // Starts on the opening quote and, on success, leaves the position just after the closing
        // one. With q as the double quote, "a""b" yields a"b. A missing closing quote refuses the
        // formula.
        for (++i_;; ++i_) {
            if (i_ >= s_.size()) return std::nullopt;
            if (s_[i_] == q) {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
                    text += q;
                    ++i_;
                    continue;
                }
                ++i_;
                return text;
            }
            text += s_[i_];
        }
    }

    // The first character picks the kind of operand. Words are left to the end, because functions,
    // sheet names, TRUE, FALSE and cells all start alike.
    std::optional<Node> primary() {
        skip();
        if (i_ >= s_.size()) return std::nullopt;
        const char c = s_[i_];
        if (c == '(') {
            ++i_;
            if (++depth_ > MAX_NESTING) return std::nullopt;
            auto inner = comparison();
            --depth_;
            if (!inner || !eat(")")) return std::nullopt;
            return inner;
        }
        if (c == '"') {
            auto text = quoted('"');
            if (!text) return std::nullopt;
            Node n;
            n.literal = Value::str(std::move(*text));
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const std::size_t start = i_;
            while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
            // The exponent is taken just when a digit follows the "e" and its optional sign.
            // Otherwise the position stays on the "e", which is then left for the caller.
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                std::size_t k = i_ + 1;
                if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
                if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
                    i_ = k;
                    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
                }
            }
            // A row range such as 1:3 is outside the subset.
            const auto v = parse_number(s_.substr(start, i_ - start));
            if (!v || at(':')) return std::nullopt;
            Node n;
            n.literal = Value::num(*v);
            return n;
        }
        if (c == '#') {
            for (std::string_view e : {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"})
                if (s_.substr(i_, e.size()) == e) {
                    i_ += e.size();
                    Node n;
                    // The result is used unchecked, so error_code_from_text has to know every
                    // spelling in the list above.
                    n.literal = Value::err(*sheet_detail::error_code_from_text(e));
                    return n;
                }
            return std::nullopt;
        }
        if (c == '\'') {
            // 'Sheet name'!A1, with '' for a quote in the name.
            auto name = quoted('\'');
            if (!name) return std::nullopt;
            if (!eat("!")) return std::nullopt;
            return sheet_reference(*name);
        }
        std::string_view w = word();
        if (w.empty()) return std::nullopt;
        if (at('!')) {
            ++i_;
            return sheet_reference(w);
        }
        skip();
        // Tested before references, because some function names are also valid cells: LOG10( is a
        // call, LOG10 alone is column LOG, row 10. Written with parentheses, TRUE() is a call too.
        if (at('(')) return call(w);
        std::string upper = ascii_upper(w);
        if (upper == "TRUE" || upper == "FALSE") {
            Node n;
            n.literal = Value::boolean(upper == "TRUE");
            return n;
        }
        return reference(w, sheet_);
    }

    // The name is turned into an index while parsing. An unknown sheet refuses the whole formula
    // rather than giving an error value.
    std::optional<Node> sheet_reference(std::string_view name) {
        const auto sheet = cells_.sheet_named(name);
        if (!sheet) return std::nullopt;
        skip();
        return reference(word(), *sheet);
    }

    // Any name is accepted here; the evaluator decides whether it knows the function and whether
    // the number of arguments fits.
    std::optional<Node> call(std::string_view name) {
        ++i_;  // the "("
        if (++depth_ > MAX_NESTING) return std::nullopt;
        Node n;
        n.kind = Node::Kind::Call;
        n.op = ascii_upper(name);
        // Functions newer than the file format carry a prefix.
        if (n.op.starts_with("_XLFN.")) n.op.erase(0, 6);
        skip();
        if (!eat(")")) {
            for (;;) {
                // An argument left empty finds no operand and refuses the formula, as in
                // IF(A1,,2).
                auto arg = comparison();
                if (!arg) return std::nullopt;
                n.kids.push_back(std::move(*arg));
                if (eat(")")) break;
                if (!eat(",")) return std::nullopt;
            }
        }
        --depth_;
        return n;
    }

    std::string_view s_;
    // Never goes past the end of s_, which substr relies on, since it throws for a start beyond
    // the end.
    std::size_t i_ = 0;
    std::size_t sheet_;
    FormulaCells& cells_;
    // Parentheses, signs and calls share this one count, so mixing them does not get around the
    // limit.
    int depth_ = 0;
};

// --- evaluation -----------------------------------------------------------------

class Evaluator {
public:
    explicit Evaluator(FormulaCells& cells) : cells_(cells) {}

    // Once a failure is recorded, the methods below return placeholder Blanks, so the value means
    // nothing and is dropped here. The failure is not cleared, which is why each formula gets its
    // own Evaluator.
    std::expected<Value, FormulaFailure> run(const Node& n) {
        Value v = eval(n);
        if (failure_) return std::unexpected(*failure_);
        return v;
    }

private:
    bool failed() const { return failure_.has_value(); }

    Value cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
        auto c = cells_.value(sheet, row, col);
        if (!c) {
            // The first failure wins, so a cycle is not replaced by something met later.
            if (!failure_) failure_ = c.error();
            return {};
        }
        return from_cell(*c);
    }

    // Every cell of a range within its sheet's extent, row by row.
    template <class F>
    void each_in(const Node& range, F&& f) {
        const auto [rows, cols] = cells_.extent(range.sheet);
        // Needed before the subtraction below, where 0 - 1 would wrap to a huge unsigned number.
        if (rows == 0 || cols == 0) return;
        // Cells past the extent are not visited at all, so a whole column costs just the rows in
        // use, and a range entirely outside yields no calls.
        const std::uint32_t r1 = std::min(range.r1, rows - 1), c1 = std::min(range.c1, cols - 1);
        for (std::uint32_t r = range.r0; r <= r1 && !failed(); ++r)
            for (std::uint32_t c = range.c0; c <= c1 && !failed(); ++c) f(cell(range.sheet, r, c));
    }

    // Errors come back unchanged, so callers convert first and test is_error once. Text counts as
    // a number if parse_number takes it: "5"+1 is 6, "x"+1 is #VALUE!.
    static Value to_number(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Blank: return Value::num(0);
            case Value::Kind::Number: return v;
            case Value::Kind::Bool: return Value::num(v.flag ? 1 : 0);
            case Value::Kind::Text: {
                if (auto n = parse_number(v.text)) return Value::num(*n);
                return Value::err(ErrorCode::Value);
            }
            case Value::Kind::Error: return v;
        }
        return v;
    }

    // Text and errors fall to the default and come back unchanged, so the result is either Text or
    // Error.
    static Value to_text(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Blank: return Value::str("");
            case Value::Kind::Number: return Value::str(number_text(v.number));
            case Value::Kind::Bool: return Value::str(v.flag ? "TRUE" : "FALSE");
            default: return v;
        }
    }

    // Unlike to_number, text is not read as a number here: "1" gives #VALUE!, and just TRUE and
    // FALSE, in any case, are accepted.
    static Value to_bool(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Blank: return Value::boolean(false);
            case Value::Kind::Number: return Value::boolean(v.number != 0);
            case Value::Kind::Bool: return v;
            case Value::Kind::Text: {
                const std::string u = ascii_upper(v.text);
                if (u == "TRUE" || u == "FALSE") return Value::boolean(u == "TRUE");
                return Value::err(ErrorCode::Value);
            }
            case Value::Kind::Error: return v;
        }
        return v;
    }

    // A value where one is expected: a single cell's, or #VALUE! for a range.
    Value scalar(const Node& n) {
        if (n.kind == Node::Kind::Range) return Value::err(ErrorCode::Value);
        return eval(n);
    }

    Value number_of(const Node& n) { return to_number(scalar(n)); }

    // Values of different kinds are ranked, not converted: numbers come before text and text
    // before booleans. So "9">100 is TRUE. Errors and blanks are dealt with by compare before it
    // calls this.
    static int order(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Text: return 1;
            case Value::Kind::Bool: return 2;
            default: return 0;
        }
    }

    static Value compare(const std::string& op, Value a, Value b) {
        if (a.is_error()) return a;
        if (b.is_error()) return b;
        // An empty cell compares as zero, as empty text or as FALSE, by the other side.
        auto fill_blank = [](Value& v, const Value& other) {
            if (v.kind != Value::Kind::Blank) return;
            if (other.kind == Value::Kind::Text) v = Value::str("");
            else if (other.kind == Value::Kind::Bool) v = Value::boolean(false);
            else v = Value::num(0);
        };
        // The order handles two blanks: the first call turns a into 0, then the second sees a
        // number and turns b into 0, so two empty cells compare equal.
        fill_blank(a, b);
        fill_blank(b, a);
        int c = 0;
        if (order(a) != order(b)) {
            c = order(a) < order(b) ? -1 : 1;
        } else if (a.kind == Value::Kind::Text) {
            const std::string x = ascii_lower(a.text), y = ascii_lower(b.text);
            c = x < y ? -1 : x > y ? 1 : 0;
        } else if (a.kind == Value::Kind::Bool) {
            c = a.flag == b.flag ? 0 : a.flag ? 1 : -1;
        } else {
            c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        }
        // The last branch stands for ">=", the one comparison operator left.
        const bool r = op == "=" ? c == 0 : op == "<>" ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
        return Value::boolean(r);
    }

    Value binary(const Node& n) {
        const std::string& op = n.op;
        if (op == "&") {
            const Value a = to_text(scalar(n.kids[0]));
            if (a.is_error()) return a;
            const Value b = to_text(scalar(n.kids[1]));
            if (b.is_error()) return b;
            // Checked before joining, so that a text over the limit is not built.
            if (a.text.size() + b.text.size() > 32767) return Value::err(ErrorCode::Value);
            return Value::str(a.text + b.text);
        }
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
            return compare(op, scalar(n.kids[0]), scalar(n.kids[1]));
        const Value a = number_of(n.kids[0]);
        // An error on the left is returned before the right side is evaluated, so the leftmost
        // error is the one shown.
        if (a.is_error()) return a;
        const Value b = number_of(n.kids[1]);
        if (b.is_error()) return b;
        const double x = a.number, y = b.number;
        if (op == "+") return Value::num(x + y);
        if (op == "-") return Value::num(x - y);
        if (op == "*") return Value::num(x * y);
        // Zero has to be tested here, as Value::num would turn the infinite quotient into #NUM!.
        if (op == "/") return y == 0 ? Value::err(ErrorCode::Div0) : Value::num(x / y);
        if (x == 0 && y < 0) return Value::err(ErrorCode::Div0);
        // std::pow(0, 0) returns 1, so this case needs its own test. A negative base with a
        // fractional exponent needs none: pow gives NaN, and Value::num makes that #NUM!.
        if (x == 0 && y == 0) return Value::err(ErrorCode::Num);
        return Value::num(std::pow(x, y));
    }

    // The numbers of a list of arguments as SUM and its kin take them:
    // numbers in ranges; numbers, booleans and numeric text given directly.
    // Returns an error met on the way, if any.
    std::optional<Value> numbers(const std::vector<Node>& args, std::vector<double>& out) {
        for (const Node& a : args) {
            if (a.kind == Node::Kind::Range || a.kind == Node::Kind::Ref) {
                // The lambda cannot stop the walk, so the first error is kept while the rest of
                // the range is still read.
                std::optional<Value> error;
                each_in(a, [&](const Value& v) {
                    if (v.is_error() && !error) error = v;
                    if (v.kind == Value::Kind::Number) out.push_back(v.number);
                });
                if (error) return error;
                continue;
            }
            const Value v = to_number(eval(a));
            if (v.is_error()) return v;
            out.push_back(v.number);
        }
        return std::nullopt;
    }

    // Picks the function by its upper-case name. An unknown name or an unsuitable number of
    // arguments is a failure that leaves the formula unevaluated, not an error value in the cell.
    Value call(const Node& n) {
        const std::string& f = n.op;
        const auto& args = n.kids;
        auto count_is = [&](std::size_t lo, std::size_t hi) { return args.size() >= lo && args.size() <= hi; };
        if (f == "SUM" || f == "AVERAGE" || f == "MIN" || f == "MAX" || f == "COUNT") {
            if (args.empty() && f != "COUNT") return unsupported();
            std::vector<double> xs;
            if (f == "COUNT") {
                // Errors and text are not counted, whether in ranges or not.
                double count = 0;
                for (const Node& a : args) {
                    if (a.kind == Node::Kind::Range || a.kind == Node::Kind::Ref) {
                        each_in(a, [&](const Value& v) { count += v.kind == Value::Kind::Number; });
                    } else {
                        const Value v = eval(a);
                        // Given directly, booleans and numeric text count as well:
                        // COUNT("5",TRUE,"x") is 2. In ranges and single references just real
                        // numbers count.
                        count += v.kind == Value::Kind::Number || v.kind == Value::Kind::Bool ||
                                 (v.kind == Value::Kind::Text && parse_number(v.text));
                    }
                }
                return Value::num(count);
            }
            if (auto error = numbers(args, xs)) return *error;
            if (f == "SUM") {
                double s = 0;
                for (double x : xs) s += x;
                return Value::num(s);
            }
            if (f == "AVERAGE") {
                if (xs.empty()) return Value::err(ErrorCode::Div0);
                double s = 0;
                for (double x : xs) s += x;
                return Value::num(s / static_cast<double>(xs.size()));
            }
            // MIN and MAX over no numbers give 0. The test also guards the next line, which must
            // not dereference the end of an empty vector.
            if (xs.empty()) return Value::num(0);
            return Value::num(f == "MIN" ? *std::min_element(xs.begin(), xs.end()) : *std::max_element(xs.begin(), xs.end()));
        }
        // Errors in ranges count, since they are not Blank. An argument given directly counts as
        // one without being evaluated, so COUNTA(1/0) is 1.
        if (f == "COUNTA") {
            double count = 0;
            for (const Node& a : args) {
                if (a.kind == Node::Kind::Range || a.kind == Node::Kind::Ref)
                    each_in(a, [&](const Value& v) { count += v.kind != Value::Kind::Blank; });
                else
                    count += 1;
            }
            return Value::num(count);
        }
        if (f == "IF") {
            if (!count_is(2, 3)) return unsupported();
            const Value c = to_bool(scalar(args[0]));
            if (c.is_error()) return c;
            // Only the chosen branch is evaluated. IF(A1=0,0,1/A1) therefore never divides by
            // zero, and cells read by the other branch cannot cause a cycle.
            if (c.flag) return result_of(args[1]);
            return args.size() == 3 ? result_of(args[2]) : Value::boolean(false);
        }
        // The arguments are not cut short once the answer is known: OR(TRUE,1/0) still gives
        // #DIV/0!.
        if (f == "AND" || f == "OR") {
            if (args.empty()) return unsupported();
            bool any = false, all = true, seen = false;
            for (const Node& a : args) {
                // Returns an error or nothing, and records the flags on the side. Blanks are
                // passed over, as is text found in cells; text given directly has to read TRUE or
                // FALSE.
                auto take = [&](const Value& v, bool direct) {
                    if (v.kind == Value::Kind::Blank || (!direct && v.kind == Value::Kind::Text)) return std::optional<Value>();
                    const Value b = to_bool(v);
                    if (b.is_error()) return std::optional<Value>(b);
                    seen = true;
                    any |= b.flag;
                    all &= b.flag;
                    return std::optional<Value>();
                };
                if (a.kind == Node::Kind::Range || a.kind == Node::Kind::Ref) {
                    std::optional<Value> error;
                    each_in(a, [&](const Value& v) {
                        if (auto e = take(v, false); e && !error) error = e;
                    });
                    if (error) return *error;
                } else if (auto e = take(eval(a), true)) {
                    return *e;
                }
            }
            // Without a single usable value, as when every cell is blank, `all` would still be
            // true and AND would wrongly succeed.
            if (!seen) return Value::err(ErrorCode::Value);
            return Value::boolean(f == "AND" ? all : any);
        }
        if (f == "NOT") {
            if (!count_is(1, 1)) return unsupported();
            const Value b = to_bool(scalar(args[0]));
            return b.is_error() ? b : Value::boolean(!b.flag);
        }
        if (f == "ROUND") {
            if (!count_is(2, 2)) return unsupported();
            const Value x = number_of(args[0]);
            if (x.is_error()) return x;
            const Value d = number_of(args[1]);
            if (d.is_error()) return d;
            // Keeps the power of ten on the next line finite.
            const double digits = std::clamp(std::trunc(d.number), -308.0, 308.0);
            const double scale = std::pow(10.0, std::fabs(digits));
            // Half away from zero, on the decimal digits as written.
            const double shifted = digits >= 0 ? x.number * scale : x.number / scale;
            // The detour through 15 digits repairs binary error: 1.005*100 is 100.49999999999999,
            // which is formatted as 100.5 and rounds to 101, so ROUND(1.005,2) is 1.01.
            const double rounded = std::round(std::stod(fmt::format("{:.15g}", shifted)));
            return Value::num(digits >= 0 ? rounded / scale : rounded * scale);
        }
        if (f == "ABS") {
            if (!count_is(1, 1)) return unsupported();
            const Value x = number_of(args[0]);
            return x.is_error() ? x : Value::num(std::fabs(x.number));
        }
        if (f == "CONCATENATE" || f == "CONCAT") {
            if (args.empty()) return unsupported();
            std::string out;
            for (const Node& a : args) {
                if (a.kind == Node::Kind::Range) {
                    // CONCAT joins the cells of a range; CONCATENATE does not take one. A single
                    // reference goes through the branch below for both.
                    if (f == "CONCATENATE") return Value::err(ErrorCode::Value);
                    std::optional<Value> error;
                    each_in(a, [&](const Value& v) {
                        const Value t = to_text(v);
                        if (t.is_error() && !error) error = t;
                        else if (!t.is_error()) out += t.text;
                    });
                    if (error) return *error;
                } else {
                    const Value t = to_text(eval(a));
                    if (t.is_error()) return t;
                    out += t.text;
                }
                if (out.size() > 32767) return Value::err(ErrorCode::Value);
            }
            return Value::str(std::move(out));
        }
        if (f == "LEN" || f == "UPPER" || f == "LOWER") {
            if (!count_is(1, 1)) return unsupported();
            const Value t = to_text(scalar(args[0]));
            if (t.is_error()) return t;
            // Counts decoded characters, not the bytes of the UTF-8 text.
            if (f == "LEN") return Value::num(static_cast<double>(decode_utf8(t.text).size()));
            return Value::str(f == "UPPER" ? ascii_upper(t.text) : ascii_lower(t.text));
        }
        if (f == "DATE") {
            if (!count_is(3, 3)) return unsupported();
            double part[3];
            for (int k = 0; k < 3; ++k) {
                const Value v = number_of(args[static_cast<size_t>(k)]);
                if (v.is_error()) return v;
                part[k] = std::trunc(v.number);
            }
            double year = part[0];
            // Years below 1900 count from 1900: DATE(124,1,1) is in 2024.
            if (year >= 0 && year < 1900) year += 1900;
            if (year < 0 || year > 9999) return Value::err(ErrorCode::Num);
            // Months and days past their ends carry into the next ones.
            const double months = year * 12 + part[1] - 1;
            const auto y = static_cast<std::int64_t>(std::floor(months / 12));
            const auto m = static_cast<unsigned>(months - static_cast<double>(y) * 12) + 1;
            // The day is added after the month is resolved, so DATE(2024,1,32) is February 1. The
            // offset 25569 turns the day count into a serial and is subtracted again for YEAR,
            // MONTH and DAY, so both places must change together.
            const double serial = static_cast<double>(sheet_detail::days_from_civil(y, m, 1)) + 25569 + part[2] - 1;
            if (serial < 0 || serial > 2958465) return Value::err(ErrorCode::Num);
            return Value::num(serial);
        }
        if (f == "YEAR" || f == "MONTH" || f == "DAY") {
            if (!count_is(1, 1)) return unsupported();
            const Value v = number_of(args[0]);
            if (v.is_error()) return v;
            // Has to come before the cast below, since converting a double that the integer type
            // cannot hold is undefined.
            if (v.number < 0 || v.number > 2958465) return Value::err(ErrorCode::Num);
            std::int64_t y = 0;
            unsigned m = 0, d = 0;
            // Rounding down drops the time of day, which is the fraction of the serial.
            sheet_detail::civil_from_days(static_cast<std::int64_t>(std::floor(v.number)) - 25569, y, m, d);
            return Value::num(f == "YEAR" ? static_cast<double>(y) : f == "MONTH" ? m : d);
        }
        return unsupported();
    }

    // A function's value as a result: a single cell's value, not the cell.
    Value result_of(const Node& n) { return scalar(n); }

    // Records the failure and returns a Blank, so that callers can return it like a value; `run`
    // then discards it.
    Value unsupported() {
        if (!failure_) failure_ = FormulaFailure::Unsupported;
        return {};
    }

    Value eval(const Node& n) {
        // After a failure nothing more is evaluated, so no further cells are read.
        if (failed()) return {};
        switch (n.kind) {
            case Node::Kind::Literal: return n.literal;
            case Node::Kind::Ref: return cell(n.sheet, n.r0, n.c0);
            // Functions that take ranges test the node's kind before they call eval, so a range
            // that arrives here stands where one value is expected.
            case Node::Kind::Range: return Value::err(ErrorCode::Value);
            case Node::Kind::Negate: {
                const Value v = number_of(n.kids[0]);
                return v.is_error() ? v : Value::num(-v.number);
            }
            case Node::Kind::Percent: {
                const Value v = number_of(n.kids[0]);
                return v.is_error() ? v : Value::num(v.number / 100);
            }
            case Node::Kind::Binary: return binary(n);
            case Node::Kind::Call: return call(n);
        }
        return {};
    }

    FormulaCells& cells_;
    // Set at most once, by a failed cell read or by `unsupported`. Error values such as #N/A do
    // not touch it.
    std::optional<FormulaFailure> failure_;
};

// A formula that yields an empty cell, such as =A1, shows 0. An error is stored as its text, which
// from_cell recognises again when another formula reads the result.
Cell to_cell(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Blank: return Cell::number(0);
        case Value::Kind::Number: return Cell::number(v.number);
        case Value::Kind::Text: return Cell::text(v.text);
        case Value::Kind::Bool: return Cell::boolean(v.flag);
        case Value::Kind::Error: return Cell::text(std::string(error_text(v.error)));
    }
    return Cell::empty();
}

}  // namespace

// The length is checked before any parsing. The tree owns copies of its strings, so it does not
// depend on the parser, which is gone by the time the tree is evaluated.
std::expected<Cell, FormulaFailure> evaluate_formula(std::string_view text, std::size_t sheet, FormulaCells& cells) {
    if (text.size() > MAX_TEXT) return std::unexpected(FormulaFailure::Unsupported);
    auto tree = Parser(text, sheet, cells).parse();
    if (!tree) return std::unexpected(FormulaFailure::Unsupported);
    auto v = TRY(Evaluator(cells).run(*tree));
    return to_cell(v);
}

FormulaBook::FormulaBook(std::vector<Sheet> sheets, Lookup lookup) : sheets_(std::move(sheets)), lookup_(std::move(lookup)) {}

// The first formula added for a cell is kept and a later one for the same cell is ignored, so
// order_ holds each key once.
void FormulaBook::add(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::string text) {
    const Key key{sheet, row, col};
    if (formulas_.emplace(key, Pending{std::move(text)}).second) order_.push_back(key);
}

// Compares without regard to ASCII case; of two matching sheets the first wins. The index returned
// identifies the sheet in keys, extents and lookups.
std::optional<std::size_t> FormulaBook::sheet_named(std::string_view name) const {
    const std::string wanted = ascii_lower(name);
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (ascii_lower(sheets_[i].name) == wanted) return i;
    return std::nullopt;
}

// An unknown sheet has no extent, so ranges on it are empty. Ranges see formula cells too just
// within these bounds.
std::pair<std::uint32_t, std::uint32_t> FormulaBook::extent(std::size_t sheet) const {
    if (sheet >= sheets_.size()) return {0, 0};
    return {sheets_[sheet].rows, sheets_[sheet].cols};
}

// Takes a formula from Waiting through Running to Done, or back to Waiting if the chain was cut.
// Calls itself indirectly, through evaluate_formula and value, for the formulas this one reads.
// The key must have been added, as `at` throws otherwise.
std::expected<Cell, FormulaFailure> FormulaBook::run(const Key& key) {
    Pending& p = formulas_.at(key);
    // Tested before the chain limit, so a finished formula can be read however deep the chain
    // already is.
    if (p.state == Pending::State::Done) return p.result;
    // Meeting a running formula means that it depends on itself. With A1 as =B1 and B1 as =A1, the
    // run of B1 asks for A1 again, and both end as Cycle.
    if (p.state == Pending::State::Running) return std::unexpected(FormulaFailure::Cycle);
    if (depth_ >= MAX_CHAIN) {
        // The first place cut is remembered for evaluate_all, which resumes there.
        if (!cut_at_) cut_at_ = key;
        return std::unexpected(FormulaFailure::Unsupported);
    }
    p.state = Pending::State::Running;
    ++depth_;
    auto r = evaluate_formula(p.text, std::get<0>(key), *this);
    --depth_;
    // What a chain cut short reached stays to be evaluated again; only a
    // result, a cycle or a formula outside the subset is final.
    if (!r && r.error() == FormulaFailure::Unsupported && cut_at_) {
        p.state = Pending::State::Waiting;
        return r;
    }
    p.state = Pending::State::Done;
    p.result = std::move(r);
    return p.result;
}

std::expected<Cell, FormulaFailure> FormulaBook::value(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    const Key key{sheet, row, col};
    // A cell with a formula is always computed and not asked of lookup_, so whatever lookup_ holds
    // for it is not used.
    if (formulas_.count(key)) return run(key);
    return lookup_(sheet, row, col);
}

std::vector<std::optional<Cell>> FormulaBook::evaluate_all() {
    // Formulas are evaluated in the order they come, most of what they read
    // being above them. A chain too long to follow at once is evaluated from
    // where it was cut, then again from its start.
    for (const Key& key : order_) {
        // Take 1000 formulas, each reading the next. The first run stops at number 513, which is
        // pushed; 513 to 1000 then finish within the limit of 512. The first is run again, finds
        // 513 done and finishes too.
        std::vector<Key> stack{key};
        while (!stack.empty()) {
            // Each run must start without an old cut, or an Unsupported result of its own would be
            // taken for a cut chain and left Waiting.
            cut_at_.reset();
            (void)run(stack.back());
            // Done includes failures, so a cycle or an unsupported formula also leaves the stack.
            // The size limit in the next branch keeps the stack from growing beyond the number of
            // formulas; when it is reached, the formula stays without a result.
            if (formulas_.at(stack.back()).state == Pending::State::Done) stack.pop_back();
            else if (cut_at_ && stack.size() < order_.size()) stack.push_back(*cut_at_);
            else break;
        }
        // Keeps a leftover cut from affecting a later call of `value` from outside.
        cut_at_.reset();
    }
    std::vector<std::optional<Cell>> out;
    out.reserve(order_.size());
    // Results come in the order in which the formulas were added. A formula that failed, or that
    // is still waiting, has an empty entry.
    for (const Key& key : order_) {
        const Pending& p = formulas_.at(key);
        out.push_back(p.state == Pending::State::Done && p.result ? std::optional<Cell>(*p.result) : std::nullopt);
    }
    return out;
}

}  // namespace zk
