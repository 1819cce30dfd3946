/*
 * Turns an XML document held in memory into a stream of start, empty, end and text events, pulled
 * one at a time through next(), and escapes text for writing. next() looks at the byte at `pos_`
 * and hands markup to the start-tag, end-tag or skipping reader, which moves `pos_` past what it
 * consumed. The stack `open_` is shared by these readers and enforces matching tags, a single root
 * and the depth limit. Text and attribute values are decoded copies, but attribute names are views
 * into the document, whose bytes must outlive the events. The first error is final, and an empty
 * result marks the proper end.
 */
#include "core/xml/xml_reader.hpp"

#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk::xml {

namespace {

// White space between XML tokens: the four characters XML allows there.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every byte from 0x80 up counts as part of a name, so names in UTF-8 pass without being decoded.
// The colon counts too: a prefixed name stays one name and its prefix is not resolved.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The code points a numeric reference may stand for. NUL and other control characters, surrogate
// halves and values past 0x10FFFF are excluded, so append_utf8 receives only code points that have
// a UTF-8 form.
bool is_xml_char(std::uint64_t cp) {
    if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
    if (cp < 0x20) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
    return cp <= 0x10FFFF;
}

// Decodes one reference whose body (between & and ;) is given.
std::expected<void, std::string> decode_one(std::string_view body, std::string& out) {
    if (body.empty()) return std::unexpected(std::string("empty reference `&;`"));
    if (body[0] == '#') {
        std::string_view digits = body.substr(1);
        int base = 10;
        // Only a small "x" marks hexadecimal, so `&#x41;` is 65, the letter A. With a capital X
        // the digits are read as decimal and refused.
        if (!digits.empty() && digits[0] == 'x') {
            base = 16;
            digits.remove_prefix(1);
        }
        std::uint64_t cp = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
        // All digits must have been used and the value must fit, so `&#;`, `&#12z;` and an
        // overflowing number fail here.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !is_xml_char(cp))
            return std::unexpected(fmt::format("invalid character reference `&{};`", body));
        zk::append_utf8(out, static_cast<char32_t>(cp));
        return {};
    }
    if (body == "amp") out += '&';
    else if (body == "lt") out += '<';
    else if (body == "gt") out += '>';
    else if (body == "quot") out += '"';
    else if (body == "apos") out += '\'';
    // Any other entity name gives nothing: no DTD is read, so nothing can
    // expand (and no entity expansion attack is possible).
    return {};
}

// Decodes references; in attribute values literal white space becomes a blank.
std::expected<std::string, std::string> decode(std::string_view raw, bool attribute) {
    std::string out;
    // Enough for the whole result, as no reference is shorter than the bytes it stands for.
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '&') {
            std::size_t semi = raw.find(';', i + 1);
            // The semicolon must lie within 64 bytes of the `&`, which limits a reference's body
            // to 63. A stray `&` is thus reported instead of taking a long stretch of text for a
            // name.
            if (semi == std::string_view::npos || semi - i > 64)
                return std::unexpected(std::string("unterminated reference after `&`"));
            TRY(decode_one(raw.substr(i + 1, semi - i - 1), out));
            i = semi + 1;
            continue;
        }
        // Only white space written literally is changed. A line break given as `&#10;` goes
        // through decode_one above and stays a line break.
        if (attribute && (c == '\t' || c == '\n' || c == '\r')) c = ' ';
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

// The name must match exactly, prefix included. None means the attribute is absent, while an empty
// value gives an empty view. The view points into this event and ends with it.
std::optional<std::string_view> Event::attr(std::string_view attr_name) const {
    for (const auto& a : attrs)
        if (a.name == attr_name) return std::string_view(a.value);
    return std::nullopt;
}

// Works byte by byte, which suits UTF-8 because the bytes of longer characters never equal the
// four escaped here. The apostrophe is left as it is, so the result fits element text and values
// in double quotes, not values in single quotes.
std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

Reader::Reader(std::string_view document, std::size_t max_depth) : doc_(document), max_depth_(max_depth) {
    // A byte-order mark before the declaration is allowed.
    if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// For an error inside a token this is the token's first byte, since `pos_` moves only once the
// token has been read. The depth limit is the exception and reports the byte after the tag. A
// byte-order mark counts in the number.
std::string Reader::where() const { return fmt::format(" (at byte {})", pos_); }

// Keeps the message with its position, so that each later call of next() returns the same error
// and does not resume in the middle of a token.
std::expected<std::optional<Event>, std::string> Reader::fail(std::string message) {
    failed_ = true;
    error_ = "xml: " + message + where();
    return std::unexpected(error_);
}

std::expected<std::optional<Event>, std::string> Reader::next() {
    if (failed_) return std::unexpected(error_);
    for (;;) {
        // Running out of bytes is a proper end only with all elements closed and a root seen.
        // Calling again after that gives the empty result again.
        if (pos_ >= doc_.size()) {
            if (!open_.empty()) return fail(fmt::format("document ends inside element `{}`", open_.back()));
            if (!seen_root_) return fail("document has no root element");
            return std::optional<Event>{};
        }
        if (doc_[pos_] != '<') {
            std::size_t lt = doc_.find('<', pos_);
            // Text without a following `<` runs to the end of the document. Inside an element it
            // is still delivered, and the next call then reports the unclosed element.
            if (lt == std::string_view::npos) lt = doc_.size();
            std::string_view raw = doc_.substr(pos_, lt - pos_);
            if (open_.empty()) {
                // Outside the root only white space may stand.
                for (char c : raw)
                    if (!is_xml_space(c)) return fail("text outside the root element");
                pos_ = lt;
                continue;
            }
            auto text = decode(raw, false);
            if (!text) return fail(text.error());
            pos_ = lt;
            // Happens when the text held nothing but unknown entity references. White space inside
            // an element is not empty and does arrive as an event.
            if (text->empty()) continue;
            Event ev;
            ev.kind = EventKind::Text;
            ev.text = std::move(*text);
            return std::optional<Event>(std::move(ev));
        }
        // Markup.
        std::string_view rest = doc_.substr(pos_);
        if (rest.starts_with("</")) {
            auto ev = read_end_tag();
            if (!ev) return fail(ev.error());
            return std::optional<Event>(std::move(*ev));
        }
        if (rest.starts_with("<?") || rest.starts_with("<!")) {
            bool cdata_seen = false;
            std::string cdata;
            auto ok = skip_markup(cdata_seen, cdata);
            if (!ok) return fail(ok.error());
            // CDATA comes as an event of its own, and a comment also splits the text around it. A
            // caller that wants an element's full text must join successive text events.
            if (cdata_seen && !cdata.empty()) {
                Event ev;
                ev.kind = EventKind::Text;
                ev.text = std::move(cdata);
                ev.cdata = true;
                return std::optional<Event>(std::move(ev));
            }
            continue;
        }
        auto ev = read_start_tag();
        if (!ev) return fail(ev.error());
        return std::optional<Event>(std::move(*ev));
    }
}

// Moves past a processing instruction, comment, CDATA section or DOCTYPE. Only CDATA hands
// something back, through the two output parameters; on an error `pos_` stays where it was.
std::expected<void, std::string> Reader::skip_markup(bool& produced_cdata, std::string& cdata) {
    std::string_view rest = doc_.substr(pos_);
    auto skip_to = [&](std::string_view terminator, std::string_view what) -> std::expected<void, std::string> {
        std::size_t end = doc_.find(terminator, pos_);
        if (end == std::string_view::npos) return std::unexpected(fmt::format("unterminated {}", what));
        pos_ = end + terminator.size();
        return {};
    };
    if (rest.starts_with("<?")) return skip_to("?>", "processing instruction");
    if (rest.starts_with("<!--")) return skip_to("-->", "comment");
    if (rest.starts_with("<![CDATA[")) {
        if (open_.empty()) return std::unexpected(std::string("CDATA outside the root element"));
        // 9 is the length of the opening mark. The content is copied as it stands, without
        // decoding, so `&amp;` in it remains five characters.
        std::size_t start = pos_ + 9;
        std::size_t end = doc_.find("]]>", start);
        if (end == std::string_view::npos) return std::unexpected(std::string("unterminated CDATA section"));
        produced_cdata = true;
        cdata.assign(doc_.substr(start, end - start));
        pos_ = end + 3;
        return {};
    }
    if (rest.starts_with("<!DOCTYPE")) {
        if (seen_root_) return std::unexpected(std::string("DOCTYPE after the root element"));
        // Skipped whole, internal subset included; its declarations are never used.
        std::size_t i = pos_ + 9;
        // The closing `>` counts only outside quotes and square brackets. With an internal subset
        // that declares an entity valued "x>y", the first `>` is quoted, the one ending the
        // declaration is inside the brackets, and only the one after `]` ends the DOCTYPE.
        int bracket = 0;
        char quote = 0;
        for (; i < doc_.size(); ++i) {
            char c = doc_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                pos_ = i + 1;
                return {};
            }
        }
        return std::unexpected(std::string("unterminated DOCTYPE"));
    }
    return std::unexpected(std::string("unknown markup after `<!`"));
}

// Works on the local index `i` and sets `pos_` only at the end of the tag. An element counts as
// open only when it has a separate end tag; an empty one never enters `open_`.
std::expected<Event, std::string> Reader::read_start_tag() {
    std::size_t i = pos_ + 1;
    // Gives the index just past a name, or `at` itself when no name starts there, which is how the
    // callers detect a missing name.
    auto name_at = [&](std::size_t at) {
        std::size_t j = at;
        if (j < doc_.size() && is_name_start(static_cast<unsigned char>(doc_[j]))) {
            ++j;
            while (j < doc_.size() && is_name_char(static_cast<unsigned char>(doc_[j]))) ++j;
        }
        return j;
    };
    std::size_t name_end = name_at(i);
    if (name_end == i) return std::unexpected(std::string("invalid element name after `<`"));
    // An empty `open_` alone could also mean that the root has not come yet; together with
    // `seen_root_` it means the root is closed.
    if (open_.empty() && seen_root_) return std::unexpected(std::string("second root element"));
    Event ev;
    ev.name = doc_.substr(i, name_end - i);
    i = name_end;
    // A few attributes are compared directly; many go through a set, so that
    // the duplicate check stays linear.
    constexpr std::size_t FEW = 8;
    std::unordered_set<std::string_view> names;
    for (;;) {
        std::size_t before = i;
        while (i < doc_.size() && is_xml_space(doc_[i])) ++i;
        if (i >= doc_.size()) return std::unexpected(fmt::format("unterminated start tag `{}`", ev.name));
        if (doc_[i] == '>') {
            ev.kind = EventKind::Start;
            pos_ = i + 1;
            break;
        }
        if (doc_[i] == '/') {
            if (i + 1 >= doc_.size() || doc_[i + 1] != '>')
                return std::unexpected(fmt::format("malformed empty element `{}`", ev.name));
            ev.kind = EventKind::Empty;
            pos_ = i + 2;
            break;
        }
        // Reached only when another attribute follows, because `>` and `/` need no blank before
        // them. If the index has not moved since the last value, two attributes touch, as in
        // `a="1"b="2"`.
        if (i == before) return std::unexpected(fmt::format("missing blank between attributes of `{}`", ev.name));
        std::size_t an_end = name_at(i);
        if (an_end == i) return std::unexpected(fmt::format("invalid attribute name in `{}`", ev.name));
        std::string_view an = doc_.substr(i, an_end - i);
        i = an_end;
        while (i < doc_.size() && is_xml_space(doc_[i])) ++i;
        if (i >= doc_.size() || doc_[i] != '=')
            return std::unexpected(fmt::format("attribute `{}` has no value", an));
        ++i;
        while (i < doc_.size() && is_xml_space(doc_[i])) ++i;
        if (i >= doc_.size() || (doc_[i] != '"' && doc_[i] != '\''))
            return std::unexpected(fmt::format("attribute `{}` value is not quoted", an));
        char q = doc_[i];
        // Only the kind of quote that opened the value closes it, so the other kind may stand
        // inside.
        std::size_t vend = doc_.find(q, i + 1);
        if (vend == std::string_view::npos) return std::unexpected(fmt::format("unterminated value of `{}`", an));
        std::string_view raw = doc_.substr(i + 1, vend - i - 1);
        // Tested on the raw value, before decoding, so that `&lt;` remains allowed.
        if (raw.find('<') != std::string_view::npos)
            return std::unexpected(fmt::format("`<` in the value of `{}`", an));
        bool duplicate = false;
        if (ev.attrs.size() < FEW) {
            for (const auto& a : ev.attrs) duplicate = duplicate || a.name == an;
        } else {
            // The set is filled once, at the ninth attribute: the eight earlier names go in, then
            // the new one is tried. From then on each name costs one insertion.
            if (names.empty())
                for (const auto& a : ev.attrs) names.insert(a.name);
            duplicate = !names.insert(an).second;
        }
        if (duplicate) return std::unexpected(fmt::format("duplicate attribute `{}`", an));
        auto value = TRY(decode(raw, true));
        ev.attrs.push_back(Attribute{an, std::move(value)});
        i = vend + 1;
    }
    seen_root_ = true;
    if (ev.kind == EventKind::Start) {
        // The limit counts elements that are open at once. With a limit of 2 a third nested start
        // tag fails, while an empty element at that place passes because it adds no level.
        if (open_.size() >= max_depth_)
            return std::unexpected(fmt::format("elements nested deeper than {}", max_depth_));
        open_.push_back(ev.name);
    }
    return ev;
}

std::expected<Event, std::string> Reader::read_end_tag() {
    std::size_t i = pos_ + 2;
    std::size_t j = i;
    while (j < doc_.size() && is_name_char(static_cast<unsigned char>(doc_[j]))) ++j;
    // The first character is not tested as a name start, because the name must equal an open
    // element's name, which was tested when it was read.
    std::string_view name = doc_.substr(i, j - i);
    while (j < doc_.size() && is_xml_space(doc_[j])) ++j;
    if (j >= doc_.size() || doc_[j] != '>' || name.empty())
        return std::unexpected(std::string("malformed end tag"));
    if (open_.empty()) return std::unexpected(fmt::format("end tag `{}` without a start tag", name));
    // Elements must close in reverse order of opening, so only the innermost name is compared,
    // byte for byte.
    if (open_.back() != name)
        return std::unexpected(fmt::format("end tag `{}` does not match start tag `{}`", name, open_.back()));
    // Done after all checks. When this closes the root, `open_` becomes empty and next() accepts
    // only white space, comments and processing instructions from there on.
    open_.pop_back();
    pos_ = j + 1;
    Event ev;
    ev.kind = EventKind::End;
    ev.name = name;
    return ev;
}

}  // namespace zk::xml
