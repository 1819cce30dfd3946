#pragma once
// Which numbered paragraphs of a DOCX package are ordered lists: the
// numbering definitions (word/numbering.xml) and the paragraph styles that
// carry numbering (word/styles.xml).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// A paragraph's numbering reference: its own, or one its style gives.
struct NumberingRef {
    std::optional<std::string> num_id;
    std::optional<unsigned> level;
};

class DocxNumbering {
public:
    // Either part may be empty or damaged: what cannot be read gives no
    // numbering, never a failure, since the text is in document.xml.
    static DocxNumbering read(std::string_view numbering_xml, std::string_view styles_xml);

    // The paragraph's numbering after its style's (and the styles that
    // style is based on) fill what the paragraph leaves open.
    NumberingRef resolve(const NumberingRef& own, const std::string& style_id) const;
    // Whether that numbering is ordered (a number, letter or roman format),
    // unordered (a bullet or no label), or unknown (no such definition).
    std::optional<bool> ordered(const NumberingRef& ref) const;

private:
    struct Level {
        std::optional<std::string> format;  // w:numFmt; a level without one is decimal
    };
    struct Abstract {
        std::map<unsigned, Level> levels;
        std::optional<std::string> style_link;  // w:numStyleLink
    };
    struct Num {
        std::optional<std::string> abstract_id;
        std::map<unsigned, Level> overrides;  // w:lvlOverride levels
    };
    struct Style {
        NumberingRef numbering;
        std::optional<std::string> based_on;
    };
    std::optional<bool> ordered(const NumberingRef& ref, int hops) const;

    std::map<std::string, Abstract, std::less<>> abstracts_;
    std::map<std::string, Num, std::less<>> nums_;
    std::map<std::string, Style, std::less<>> styles_;
};

}  // namespace zk
