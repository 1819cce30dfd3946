#pragma once
// The XMP twins of a PDF's document-information fields: what a field set or
// removed there becomes in the document's XMP packet.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zk {

// One information field's new state: its text, or nothing once removed.
struct InfoChange {
    std::string key;                  // "Title", "Author", "ModDate", ...
    std::optional<std::string> value;
    std::optional<std::string> old_value = std::nullopt;  // the text before, when there was one
};

// The packet with every XMP twin of the changed fields set (in the first
// rdf:Description) or removed (attribute and element forms, wherever a
// description holds them); fields without a twin are passed over. The
// pdf: copies that other programs write of Title, Author, Subject and
// Creator are removed, never written, and an old Subject left as an item
// of dc:subject (where some programs put it) goes too. Nothing when the
// packet cannot be read as XML, or when there is nothing to change.
std::optional<std::string> xmp_with_info_changes(std::string_view packet, std::span<const InfoChange> changes);

// A PDF date ("D:20240131120500+01'00'", any shorter prefix) as an XMP
// date ("2024-01-31T12:05:00+01:00"); nothing when it is not one.
std::optional<std::string> xmp_date_of_pdf_date(std::string_view pdf_date);

}  // namespace zk
