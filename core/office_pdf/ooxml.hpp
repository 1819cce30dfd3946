#pragma once
// Shared pieces of the OOXML readers: parts as XML trees, relationships,
// units and colours.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/office_pdf/office_convert.hpp"
#include "core/xml/zip_part.hpp"

namespace zk::office {

struct Relationship {
    std::string type;    // the last path segment of the type URI: "image", "header", ...
    std::string target;  // resolved to a part name, or the URL when external
    bool external = false;
};

using Relationships = std::map<std::string, Relationship, std::less<>>;

class Package {
public:
    static std::expected<Package, OfficeConvertError> open(std::string bytes);
    static std::expected<Package, OfficeConvertError> open_file(const std::filesystem::path& path);

    bool has(std::string_view part) const { return zip_.contains(part); }
    std::expected<std::string, OfficeConvertError> bytes(std::string_view part) const;
    // The part as an XML tree; a missing part is an empty document.
    std::expected<pugi::xml_document*, OfficeConvertError> xml(std::string_view part);
    Relationships relationships(std::string_view part);

private:
    explicit Package(ZipPackage zip) : zip_(std::move(zip)) {}
    ZipPackage zip_;
    std::map<std::string, std::unique_ptr<pugi::xml_document>, std::less<>> cache_;
};

enum class PackageKind { Text, Slides, Sheets };

// The main part's content type, from [Content_Types].xml, must be of the
// kind the extension names; a package that declares none is let through.
std::expected<void, OfficeConvertError> check_package_kind(Package& pkg, PackageKind expected, std::string_view extension);

// Resolves a relationship target against the folder of the source part.
std::string resolve_part(std::string_view source_part, std::string_view target);

// The local name of an element ("w:p" → "p").
std::string_view local_name(const pugi::xml_node& node);
// The first child with that local name.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local);
// An attribute by local name ("w:val" matches "val").
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local);
std::string_view attr_text(const pugi::xml_node& node, std::string_view local);
// The relationship id ("r:id"): a prefixed "id", never a plain one such as
// the slide number in <p:sldId id="256" r:id="rId2"/>.
std::string_view relationship_id(const pugi::xml_node& node);
std::optional<double> attr_number(const pugi::xml_node& node, std::string_view local);
// OOXML on/off values: absent attribute means on.
bool on_off(const pugi::xml_node& node);

std::optional<Color> parse_hex_color(std::string_view hex);

// Style cascades: a value a later source sets replaces the one before.
template <class T>
void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}

// A page or slide side, in points, that a viewer can show (a PDF page is at
// most 200 inches on a side).
inline bool usable_page_side(double pt) { return pt >= 18 && pt <= 14400; }

inline double twips_to_pt(double v) { return v / 20.0; }
inline double emu_to_pt(double v) { return v / 12700.0; }

// A picture part as markup, or nothing when it is not PNG or JPEG.
std::optional<Picture> picture_from_bytes(std::string bytes);

Warning unsupported(std::string context, std::string what);

// Fonts whose characters are their own pictures, not Unicode letters.
bool is_symbol_font(std::string_view family);
// Text set in `family` as Unicode. A symbol font's codes come as bytes
// (U+0020-U+00FF) or as their private-use copies (U+F020-U+F0FF) and become
// the characters they show; one without a Unicode equal, and any private-use
// character in another font, becomes a bullet.
std::string symbol_font_text(std::string_view family, std::string_view text);

// List numbers: 1 a, 26 z, 27 aa; roman numerals up to 3999, decimal above.
std::string letter_number(int n, bool upper);
std::string roman_number(int n, bool upper);

}  // namespace zk::office
