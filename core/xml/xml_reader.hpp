#pragma once
// A small XML pull reader with exact, predictable rules:
// - events: Start, End, Empty (an element written as <a/>) and Text;
// - the five predefined entities and numeric character references are
//   decoded; any other entity name yields nothing (no DTD is ever read);
// - CDATA sections are text, taken verbatim;
// - end tags must match their start tags; text is never trimmed;
// - element nesting deeper than the depth limit is an error.
// Comments, processing instructions, the XML declaration and DOCTYPE are
// skipped. Names (elements and attributes) are kept as written, prefixes
// included. The input must stay alive while the reader and its events are
// used (names point into it).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk::xml {

inline constexpr std::size_t DEFAULT_MAX_DEPTH = 256;

struct Attribute {
    std::string_view name;  // as written, e.g. "w:val"
    std::string value;      // references decoded
};

enum class EventKind { Start, End, Empty, Text };

struct Event {
    EventKind kind = EventKind::Text;
    std::string_view name;        // element name for Start, End and Empty
    std::vector<Attribute> attrs;  // Start and Empty only
    std::string text;              // Text only (decoded, never empty)
    bool cdata = false;            // Text that came from a CDATA section

    // The decoded value of an attribute, or nothing when absent.
    std::optional<std::string_view> attr(std::string_view attr_name) const;
    // True for Start and Empty: the element opens here.
    bool opens() const { return kind == EventKind::Start || kind == EventKind::Empty; }
    // True for End and Empty: the element closes here.
    bool closes() const { return kind == EventKind::End || kind == EventKind::Empty; }
};

class Reader {
public:
    explicit Reader(std::string_view document, std::size_t max_depth = DEFAULT_MAX_DEPTH);

    // The next event; nothing once the document has ended properly; an error
    // text for malformed XML (after which the reader keeps failing).
    std::expected<std::optional<Event>, std::string> next();

    // Current nesting depth (open elements).
    std::size_t depth() const { return open_.size(); }

private:
    std::expected<std::optional<Event>, std::string> fail(std::string message);
    std::expected<Event, std::string> read_start_tag();
    std::expected<Event, std::string> read_end_tag();
    std::expected<void, std::string> skip_markup(bool& produced_cdata, std::string& cdata);
    std::string where() const;

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::size_t max_depth_;
    std::vector<std::string_view> open_;
    bool seen_root_ = false;
    bool failed_ = false;
    std::string error_;
};

// Makes text safe for XML content and double-quoted attribute values:
// & then < then > then the double quote are replaced; everything else,
// apostrophes and control characters included, passes through.
std::string escape_xml(std::string_view text);

}  // namespace zk::xml

namespace zk {
using xml::escape_xml;
}
