// RTF reader: text, bold and italic, paragraphs and tables (nested ones as
// text of their cell).
#include <array>
#include <charconv>
#include <optional>

#include "core/document/document.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

struct GroupState {
    bool bold = false;
    bool italic = false;
    // Nested groups start as a copy of the enclosing state, so once this is set the whole subtree
    // below the group stays silent until its closing brace.
    bool skipped = false;
    bool intbl = false;  // the paragraph belongs to a table (reset by \pard)
    int uc = 1;
};

// Windows-1252 for 0x80..0x9F; the unassigned bytes keep their own value.
constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Gives -1 for a character that is no hex digit, which the \' case in step() uses to detect a
// malformed escape.
int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// "nonesttables" holds a flat copy of nested tables for readers without them.
constexpr std::array<std::u32string_view, 14> SKIPPED_DESTINATIONS = {
    U"info",       U"pict",     U"header",   U"footer",   U"fonttbl",  U"colortbl",    U"stylesheet",
    U"listtable",  U"listoverridetable",      U"generator", U"themedata", U"datastore", U"latentstyles",
    U"nonesttables"};

class RtfReader {
public:
    // The base state pushed here keeps top() valid for text outside any group; step() never pops
    // it.
    explicit RtfReader(std::u32string text) : s_(std::move(text)) { stack_.push_back(GroupState{}); }

    // Ends for every input because each step() consumes at least one character. The table is
    // closed here when the text stops without an unmarked paragraph after it.
    Document run() {
        while (i_ < s_.size()) step();
        if (in_table_) b_.end_table();
        b_.end_paragraph();
        return b_.finish_document();
    }

private:
    GroupState& top() { return stack_.back(); }

    void text(char32_t c) {
        if (pending_skip_ > 0) {
            --pending_skip_;
            return;
        }
        if (top().skipped) return;
        std::string utf8;
        zk::append_utf8(utf8, c);
        add(utf8);
    }

    // Control words call this directly, since what they produce must not be counted as fallback
    // characters.
    void add(std::string_view t) {
        if (!top().skipped) b_.push_text(t, top().bold, top().italic);
    }

    // Writers mark each paragraph of a cell with \intbl anywhere in it (even
    // after a list number's group) and give the row's \trowd before or after
    // its cells: a table ends only when a paragraph ends without the mark.
    void leave_table_unless_in_cell() {
        if (!in_table_ || top().intbl) return;
        b_.end_table();
        in_table_ = row_open_ = false;
    }

    // Safe to repeat: \trowd, \intbl and \cell may come in any order or several times, and only
    // the first of them opens the table or row. Text before the table is ended as a paragraph
    // first, so it does not end up in the first cell.
    void enter_row() {
        if (!in_table_) {
            b_.end_paragraph();
            b_.start_table();
            in_table_ = true;
        }
        if (!row_open_) {
            b_.start_row();
            row_open_ = true;
        }
    }

    // Takes the index just after an opening brace. The whole run of letters is compared, so
    // "{\colortbl;" gives "colortbl" and matches, while a longer word that merely begins with a
    // listed one does not.
    bool group_is_skipped_destination(std::size_t at) const {
        if (at + 1 < s_.size() && s_[at] == U'\\' && s_[at + 1] == U'*') return true;
        if (at >= s_.size() || s_[at] != U'\\') return false;
        std::size_t j = at + 1;
        while (j < s_.size() && is_letter(s_[j])) ++j;
        std::u32string_view word(s_.data() + at + 1, j - at - 1);
        for (auto w : SKIPPED_DESTINATIONS)
            if (word == w) return true;
        return false;
    }

    void step() {
        char32_t c = s_[i_];
        if (c == U'{') {
            ++i_;
            // Working on a copy is what scopes formatting: changes made inside the group vanish
            // when its closing brace pops the state.
            GroupState g = top();
            if (group_is_skipped_destination(i_)) g.skipped = true;
            stack_.push_back(g);
            return;
        }
        if (c == U'}') {
            ++i_;
            // A surplus closing brace is ignored, because an empty stack would leave top() without
            // an element.
            if (stack_.size() > 1) stack_.pop_back();
            return;
        }
        // Raw line breaks in RTF are only layout of the source; paragraphs come from \par. They do
        // not use up the fallback count either.
        if (c == U'\r' || c == U'\n') {
            ++i_;
            return;
        }
        if (c != U'\\') {
            ++i_;
            text(c);
            return;
        }
        // Backslash.
        ++i_;
        if (i_ >= s_.size()) return;
        char32_t n = s_[i_];
        if (is_letter(n)) {
            control_word();
            return;
        }
        ++i_;
        switch (n) {
            case U'\\':
            case U'{':
            case U'}': text(n); break;
            case U'~': text(U'\u00A0'); break;
            case U'\'': {
                // A missing or non-hex digit leaves i_ where it is, so the characters after \' are
                // then read as ordinary text.
                int hi = i_ < s_.size() ? hex_value(s_[i_]) : -1;
                int lo = i_ + 1 < s_.size() ? hex_value(s_[i_ + 1]) : -1;
                if (hi < 0 || lo < 0) break;
                i_ += 2;
                int byte = hi * 16 + lo;
                // \'80 is 128, index 0 of the table, thus U+20AC; \'E9 is 233, outside the table's
                // range, and Windows-1252 agrees with Unicode there. The result goes through
                // text() because an escaped byte counts as one fallback character.
                char32_t cp = (byte >= 0x80 && byte <= 0x9F) ? CP1252_HIGH[byte - 0x80] : static_cast<char32_t>(byte);
                text(cp);
                break;
            }
            default: break;
        }
    }

    void control_word() {
        std::size_t start = i_;
        while (i_ < s_.size() && is_letter(s_[i_])) ++i_;
        std::string word;
        for (std::size_t k = start; k < i_; ++k) word += static_cast<char>(s_[k]);
        std::optional<long long> param;
        std::size_t pstart = i_;
        // A minus belongs to the parameter only when a digit follows; otherwise it stays in the
        // input as text.
        if (i_ < s_.size() && s_[i_] == U'-' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1])) ++i_;
        if (i_ < s_.size() && is_digit(s_[i_])) {
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
            std::string digits;
            for (std::size_t k = pstart; k < i_; ++k) digits += static_cast<char>(s_[k]);
            long long v = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (ec == std::errc()) param = v;
            else param = digits[0] == '-' ? -(1LL << 40) : (1LL << 40);  // out of range, still a parameter
        }
        // One space only ends the control word and is not text; a second one is kept.
        if (i_ < s_.size() && s_[i_] == U' ') ++i_;
        apply(word, param);
    }

    // The formatting words come before the skipped check and touch nothing but the group's own
    // state. The reference g stays valid because nothing called from here pushes or pops the
    // stack.
    void apply(const std::string& w, std::optional<long long> param) {
        GroupState& g = top();
        if (w == "b") {
            g.bold = !param || *param != 0;
            return;
        }
        if (w == "i") {
            g.italic = !param || *param != 0;
            return;
        }
        if (w == "plain") {
            g.bold = g.italic = false;
            return;
        }
        if (w == "uc") {
            g.uc = (!param || *param < 0) ? 1 : static_cast<int>(std::min<long long>(*param, 1 << 20));
            return;
        }
        // From here on words produce output or change the table state, so a \par or \trowd inside
        // a header must not get through.
        if (g.skipped) return;
        if (w == "u") {
            if (param) {
                long long v = *param;
                if (v < 0) v += 65536;
                bool scalar = v >= 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
                if (scalar) {
                    std::string utf8;
                    zk::append_utf8(utf8, static_cast<char32_t>(v));
                    add(utf8);
                }
            }
            pending_skip_ = g.uc;
            return;
        }
        if (w == "par" || w == "sect") {
            // Must run before the test of in_table_: the first unmarked paragraph after a table
            // closes it and is then ended normally, instead of adding a line break to a cell.
            leave_table_unless_in_cell();
            if (in_table_) add("\n");
            else b_.end_paragraph();
        } else if (w == "line") {
            add("\n");
        } else if (w == "tab") {
            add("\t");
        } else if (w == "trowd") {
            // A second definition before \row (writers repeat it after the
            // cells) belongs to the same row; text right after a definition
            // is the row's even without its mark.
            g.intbl = true;
            enter_row();
        } else if (w == "intbl" || (w == "itap" && param && *param > 0)) {
            // \itap0 means outside any table, so only a positive depth counts as the mark.
            g.intbl = true;
            enter_row();
        } else if (w == "cell") {
            g.intbl = true;
            enter_row();
            // The cell's text was collected as a paragraph and has to be moved before the cell is
            // closed. A \cell without an earlier \trowd or \intbl still gets its row from
            // enter_row().
            b_.move_paragraph_to_cell();
            b_.end_cell();
        } else if (w == "row") {
            // Only notes that the row is over. The next row starts when a table word asks for it,
            // so the last \row leaves no empty row behind.
            row_open_ = false;
        } else if (w == "nestcell") {
            // A table inside a cell stays in that cell's text, a cell a column.
            add("\t");
        } else if (w == "nestrow") {
            add("\n");
        } else if (w == "pard") {
            // Bold and italic survive \pard; \plain resets those.
            g.intbl = false;
        }
    }

    std::u32string s_;
    std::size_t i_ = 0;
    std::vector<GroupState> stack_;
    // Belongs to the reader and not to the group state, so a brace does not reset it.
    int pending_skip_ = 0;
    bool in_table_ = false;
    // True only while in_table_ is true; both are cleared together when the table ends.
    bool row_open_ = false;
    DocumentBuilder b_;
};

}  // namespace

Document read_rtf(std::string_view bytes) {
    // Bytes are made valid UTF-8 before decoding, and the parser then indexes whole code points.
    return RtfReader(decode_utf8(to_valid_utf8(skip_utf8_bom(bytes)))).run();
}

}  // namespace zk
