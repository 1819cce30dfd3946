/*
 * Gives the building blocks for reading Office Open XML packages: opening the ZIP, parsing its XML
 * parts, following links between parts, and decoding names, attributes, numbers, colours, symbol
 * fonts and pictures. A part's path usually comes from `relationships`, which puts targets through
 * `resolve_part`, and then goes to `xml` or `bytes`. The package owns each document it has parsed,
 * so nodes and string views taken from one live no longer than its cache entry. Opening and
 * reading report failures as errors of kind Parse, while the small lookups return empty values
 * that can be passed on without a check.
 */
#include "core/office_pdf/ooxml.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>

#include "platform/text.hpp"

#include "core/xml/xml_reader.hpp"
#include "platform/try.hpp"

namespace zk::office {

std::string OfficeConvertError::message() const {
    switch (kind) {
        case Kind::UnsupportedFormat: return fmt::format("unsupported file format: {}", detail);
        case Kind::Io: return fmt::format("I/O error: {}", detail);
        case Kind::Parse: return fmt::format("parse error: {}", detail);
        case Kind::Render: return fmt::format("render error: {}", detail);
        // The detail is left out, as `convert_office` makes this error with an empty one.
        case Kind::Encrypted: return "file is encrypted/password-protected and cannot be converted";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new kind is not handled.
    return detail;
}

// Not every kind shows every field: an unsupported element leaves out `detail`, and a skipped one
// leaves out `what`, so text put there is not seen.
std::string Warning::description() const {
    switch (kind) {
        case WarningKind::UnsupportedElement: return fmt::format("[{}] unsupported element: {}", context, what);
        case WarningKind::PartialRendering: return fmt::format("[{}] partial rendering of {}: {}", context, what, detail);
        case WarningKind::Fallback: return fmt::format("[{}] fallback: {} rendered as {}", context, what, detail);
        case WarningKind::Skipped: return fmt::format("[{}] skipped: {}", context, detail);
    }
    return what;
}

Warning unsupported(std::string context, std::string what) {
    return Warning{WarningKind::UnsupportedElement, std::move(context), std::move(what), {}};
}

namespace {

// What the codes 0x20-0xFF of the symbol fonts show; 0: nothing in Unicode.
constexpr std::array<char32_t, 224> SYMBOL_CODES = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x20AC, 0x03D2, 0x2032, 0x2264,
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
    0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};
// Only the pictures that serve as bullets and check marks.
constexpr std::array<char32_t, 224> WINGDINGS_CODES = {
    0x0020, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x263A, 0x2610, 0x2639, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x25CF, 0x274D, 0x25A0, 0x25A1, 0x25FB, 0x2751, 0x2752, 0x2B27,
    0x29EB, 0x25C6, 0x2756, 0x2B25, 0x2327, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x00B7, 0x2022, 0x25AA, 0x25CB, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x25AA, 0x25FB, 0x0000, 0x0000, 0x2605, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x27A2, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x27A2, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2794, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x21E6, 0x21E8, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x2718, 0x2714, 0x2612, 0x2611, 0x0000,
};

}  // namespace

// Matched without regard to case. The prefix test also takes numbered families such as "Wingdings
// 2", for which `symbol_font_text` has no table.
bool is_symbol_font(std::string_view family) {
    const std::string f = ascii_lower(family);
    return f == "symbol" || f.starts_with("wingdings") || f == "webdings" || f == "marlett" || f == "mt extra";
}

// Turns text set in a symbol font into Unicode that an ordinary font can show. Text in other
// families passes unchanged, except for private-use characters, which become bullets.
std::string symbol_font_text(std::string_view family, std::string_view text) {
    const std::string f = ascii_lower(family);
    // Only these two exact names have a table. The other symbol fonts keep a null pointer, and
    // each of their codes in range becomes a bullet.
    const std::array<char32_t, 224>* codes = f == "symbol"                ? &SYMBOL_CODES
                                             : f == "wingdings"           ? &WINGDINGS_CODES
                                                                          : nullptr;
    const bool symbolic = is_symbol_font(family);
    std::string out;
    for (char32_t c : decode_utf8(text)) {
        const bool private_use = c >= 0xE000 && c <= 0xF8FF;
        // A symbol font's codes come either as they are or moved up to 0xF020-0xF0FF, with the
        // same low byte. These bounds also keep the index below within the 224 entries; tabs and
        // line breaks, being under 0x20, fall through to the last branch.
        if (symbolic && ((c >= 0x20 && c <= 0xFF) || (c >= 0xF020 && c <= 0xF0FF))) {
            // In Symbol, both 0x61 and 0xF061 give index 0x61 - 0x20 = 65, which holds U+03B1, the
            // small alpha.
            const char32_t shown = codes ? (*codes)[(c & 0xFF) - 0x20] : 0;
            // A code without a Unicode counterpart is shown as a bullet, so that 0 is never
            // written into the text.
            append_utf8(out, shown ? shown : U'\u2022');
        } else if (private_use) {
            // Private-use characters mean something only in their own font, so a bullet stands in
            // for them.
            append_utf8(out, U'\u2022');
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

// Counts a to z, then aa, ab and so on; zero and negative numbers give an empty string.
std::string letter_number(int n, bool upper) {
    std::string out;
    while (n > 0) {
        // There is no digit for zero, so each place is shifted down by one first. For 28: 27 % 26
        // = 1 gives "b", 27 / 26 = 1 is left, which becomes 0 and gives "a" in front: "ab".
        --n;
        out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + n % 26));
        n /= 26;
    }
    return out;
}

std::string roman_number(int n, bool upper) {
    // Numbers outside 1 to 3999 have no form in this table and are written in decimal digits.
    if (n <= 0 || n > 3999) return std::to_string(n);
    // The order must stay descending, with the subtractive pairs among the rest, since the loop
    // takes the largest value that fits: 1994 becomes m, cm, xc, iv.
    static constexpr std::array<std::pair<int, const char*>, 13> table{{{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
        {100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}}};
    std::string out;
    for (auto [v, s] : table)
        while (n >= v) {
            out += s;
            n -= v;
        }
    if (upper)
        for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::expected<Package, OfficeConvertError> Package::open(std::string bytes) {
    auto zip = ZipPackage::open_bytes(std::move(bytes));
    if (!zip) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "not a ZIP package: " + zip.error()});
    return Package(std::move(*zip));
}

// Whatever keeps the file from being opened is reported as Parse, not Io, with the ZIP layer's
// reason after it.
std::expected<Package, OfficeConvertError> Package::open_file(const std::filesystem::path& path) {
    auto zip = ZipPackage::open_file(path);
    if (!zip) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "not a ZIP package: " + zip.error()});
    return Package(std::move(*zip));
}

// Reads the part afresh on each call; unlike `xml`, it keeps nothing, and a part that cannot be
// read is an error.
std::expected<std::string, OfficeConvertError> Package::bytes(std::string_view part) const {
    auto data = zip_.read(part);
    if (!data) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, fmt::format("{}: {}", part, data.error())});
    return std::move(*data);
}

namespace {

// The readers walk tables in tables, text boxes in text boxes and groups in
// groups recursively; a part nested deeper than this is refused up front.
constexpr std::size_t MAX_PART_DEPTH = zk::xml::DEFAULT_MAX_DEPTH;

// Walks the tree in document order with a loop instead of recursion, so that the check itself
// cannot run out of stack on the deep nesting it looks for.
bool nested_too_deep(const pugi::xml_node& root) {
    std::size_t depth = 0;
    pugi::xml_node n = root.first_child();
    while (n && n != root) {
        if (n.first_child()) {
            n = n.first_child();
            // The root's own children are at depth 0, so a node at exactly the limit still passes.
            if (++depth > MAX_PART_DEPTH) return true;
            continue;
        }
        // Climbs until some ancestor has a next sibling. Stepping from a top-level node to the
        // root wraps `depth` below zero, but the walk ends there and the value is not read again.
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n != root) n = n.next_sibling();
    }
    return false;
}

}  // namespace

// The pointer is borrowed: the cache owns the document, and later calls for the same part return
// the same one, so a change made through it is seen by all of them.
std::expected<pugi::xml_document*, OfficeConvertError> Package::xml(std::string_view part) {
    if (auto it = cache_.find(part); it != cache_.end()) return it->second.get();
    auto doc = std::make_unique<pugi::xml_document>();
    // A part that is not in the package gives an empty document, not an error, and that is cached
    // too. Callers then find no root element and loop over nothing.
    if (zip_.contains(part)) {
        auto data = TRY(bytes(part));
        // pugixml copies the buffer, so `data` may go away afterwards. The extra flag keeps white
        // space that is an element's only content, such as a run of text holding a single space,
        // which the default would drop.
        const auto parsed = doc->load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!parsed)
            return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse,
                                                      fmt::format("{}: {} at offset {}", part, parsed.description(), parsed.offset)});
        // Checked before caching, so callers that recurse over the tree get only documents within
        // the limit.
        if (nested_too_deep(*doc))
            return std::unexpected(OfficeConvertError{
                OfficeConvertError::Kind::Parse, fmt::format("{}: elements nested deeper than {}", part, MAX_PART_DEPTH)});
    }
    // Taken before the move below, which leaves `doc` null; the document itself stays where it is
    // on the heap.
    auto* raw = doc.get();
    cache_.emplace(std::string(part), std::move(doc));
    return raw;
}

// Compares the main part's declared content type with the kind expected from the extension. It
// refuses only a clear mismatch: with no recognised main type the package passes.
std::expected<void, OfficeConvertError> check_package_kind(Package& pkg, PackageKind expected, std::string_view extension) {
    auto types = pkg.xml("[Content_Types].xml");
    // An unreadable content type list does not decide the matter here.
    if (!types) return {};
    for (pugi::xml_node o : (*types)->document_element().children()) {
        if (local_name(o) != "Override") continue;
        const std::string_view type = attr_text(o, "ContentType");
        // Only a main part says what the package is; overrides for styles, themes and the like end
        // otherwise.
        if (!type.ends_with(".main+xml")) continue;
        std::optional<PackageKind> kind;
        // The "ms-" names are those of macro-enabled files, which do not carry the usual format
        // name.
        if (type.find("wordprocessingml") != type.npos || type.find("ms-word") != type.npos) kind = PackageKind::Text;
        else if (type.find("presentationml") != type.npos || type.find("ms-powerpoint") != type.npos) kind = PackageKind::Slides;
        else if (type.find("spreadsheetml") != type.npos || type.find("ms-excel") != type.npos) kind = PackageKind::Sheets;
        if (!kind) continue;
        // The first recognised main part settles the answer, and later ones are not looked at.
        if (*kind == expected) return {};
        return std::unexpected(OfficeConvertError{
            OfficeConvertError::Kind::Parse,
            fmt::format("the package's content type {} does not match the .{} extension", type, extension)});
    }
    return {};
}

// Reads the links of one part, keyed by their id. A missing or broken list gives an empty result,
// so a caller cannot tell either from a part without links.
Relationships Package::relationships(std::string_view part) {
    Relationships rels;
    const auto slash = part.rfind('/');
    // For "word/document.xml" this is "word/_rels/document.xml.rels"; an empty `part` gives
    // "_rels/.rels", the links of the package itself.
    const std::string rels_part = slash == std::string_view::npos
                                      ? fmt::format("_rels/{}.rels", part)
                                      : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
    auto doc = xml(rels_part);
    if (!doc) return rels;
    for (pugi::xml_node r : (*doc)->document_element().children()) {
        if (local_name(r) != "Relationship") continue;
        Relationship rel;
        std::string_view type = r.attribute("Type").value();
        // Only the last segment is kept, such as "image", because the URI before it differs
        // between the strict and transitional forms. Without a slash, npos + 1 is 0 and the whole
        // type stays.
        rel.type = std::string(type.substr(type.rfind('/') + 1));
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        const std::string_view target = r.attribute("Target").value();
        // An external target is an address and is kept as written; an internal one becomes a path
        // from the package root, ready for `xml` or `bytes`.
        rel.target = rel.external ? std::string(target) : resolve_part(part, target);
        rels.emplace(r.attribute("Id").value(), std::move(rel));
    }
    return rels;
}

// From "ppt/slides/slide1.xml", the target "../media/image1.png" starts with ppt, slides, drops
// slides and gives "ppt/media/image1.png".
std::string resolve_part(std::string_view source_part, std::string_view target) {
    std::vector<std::string> parts;
    // A target with a leading slash counts from the package root, so the source's folder is left
    // out.
    if (!target.starts_with('/')) {
        const auto slash = source_part.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? std::string_view() : source_part.substr(0, slash);
        size_t start = 0;
        while (start < folder.size()) {
            const auto end = folder.find('/', start);
            parts.emplace_back(folder.substr(start, end == std::string_view::npos ? folder.npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    size_t start = 0;
    // With `<=`, an empty target or one ending in a slash gets a last pass with an empty segment,
    // which is skipped.
    while (start <= target.size()) {
        const auto end = target.find('/', start);
        const std::string_view seg = target.substr(start, end == std::string_view::npos ? target.npos : end - start);
        if (seg == "..") {
            // Going up from the root stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.emplace_back(seg);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// Prefixes are ignored because a document may bind any prefix to a namespace; elements of
// different namespaces with the same local name therefore look alike.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view n = node.name();
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks at direct children only and returns the first match. The null node returned otherwise has
// no children or attributes, so lookups can be chained.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node c : node.children())
        if (local_name(c) == local) return c;
    return {};
}

// The first match in document order wins whatever its prefix, so "id" may find either `id` or
// `r:id`; use `relationship_id` for the latter.
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view n = a.name();
        const auto colon = n.find(':');
        if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == local) return a;
    }
    return {};
}

// The view points into the parsed document. A missing attribute and an empty one both give empty
// text.
std::string_view attr_text(const pugi::xml_node& node, std::string_view local) { return attr(node, local).value(); }

std::string_view relationship_id(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view n = a.name();
        const auto colon = n.find(':');
        // Requires a prefix, since an element such as a slide list entry can carry a plain numeric
        // `id` beside its `r:id`.
        if (colon != std::string_view::npos && n.substr(colon + 1) == "id") return a.value();
    }
    return {};
}

std::optional<double> attr_number(const pugi::xml_node& node, std::string_view local) {
    const pugi::xml_attribute a = attr(node, local);
    if (!a) return std::nullopt;
    char* end = nullptr;
    // Reads the number at the start and ignores what follows, so "50%" gives 50.
    const double v = std::strtod(a.value(), &end);
    // Nothing was read as a number, which is kept apart from a real 0.
    if (end == a.value()) return std::nullopt;
    return v;
}

// A missing element is off, while one present without a `val` is on, as in `<w:b/>`. "none" serves
// properties that name a style, such as underlining.
bool on_off(const pugi::xml_node& node) {
    if (!node) return false;
    const std::string_view v = attr_text(node, "val");
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// Takes exactly six hex digits without a "#", so "auto" gives no colour. "FF8000" gives red 1,
// green 128/255, about 0.5, and blue 0.
std::optional<Color> parse_hex_color(std::string_view hex) {
    if (hex.size() != 6) return std::nullopt;
    unsigned v = 0;
    for (char c : hex) {
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// The format is told by the leading signature bytes, not by a name or declared type. Other formats
// give nothing, and the pixel sizes are left at 0.
std::optional<Picture> picture_from_bytes(std::string bytes) {
    Picture pic;
    if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        pic.jpeg = false;
    } else if (bytes.size() > 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) {
        pic.jpeg = true;
    } else {
        return std::nullopt;
    }
    pic.bytes = std::move(bytes);
    return pic;
}

}  // namespace zk::office
