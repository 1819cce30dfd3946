#include "core/office_pdf/ooxml.hpp"

#include <cstring>
#include <fmt/format.h>

#include "core/xml/xml_reader.hpp"

namespace zk::office {

std::string OfficeConvertError::message() const {
    switch (kind) {
        case Kind::UnsupportedFormat: return fmt::format("unsupported file format: {}", detail);
        case Kind::Io: return fmt::format("I/O error: {}", detail);
        case Kind::Parse: return fmt::format("parse error: {}", detail);
        case Kind::Render: return fmt::format("render error: {}", detail);
        case Kind::Encrypted: return "file is encrypted/password-protected and cannot be converted";
    }
    return detail;
}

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

std::expected<Package, OfficeConvertError> Package::open(std::string bytes) {
    auto zip = ZipPackage::open_bytes(std::move(bytes));
    if (!zip) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "not a ZIP package: " + zip.error()});
    return Package(std::move(*zip));
}

std::expected<Package, OfficeConvertError> Package::open_file(const std::filesystem::path& path) {
    auto zip = ZipPackage::open_file(path);
    if (!zip) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, "not a ZIP package: " + zip.error()});
    return Package(std::move(*zip));
}

std::expected<std::string, OfficeConvertError> Package::bytes(std::string_view part) const {
    auto data = zip_.read(part);
    if (!data) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse, fmt::format("{}: {}", part, data.error())});
    return std::move(*data);
}

namespace {

// The readers walk tables in tables, text boxes in text boxes and groups in
// groups recursively; a part nested deeper than this is refused up front.
constexpr std::size_t MAX_PART_DEPTH = zk::xml::DEFAULT_MAX_DEPTH;

bool nested_too_deep(const pugi::xml_node& root) {
    std::size_t depth = 0;
    pugi::xml_node n = root.first_child();
    while (n && n != root) {
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > MAX_PART_DEPTH) return true;
            continue;
        }
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n != root) n = n.next_sibling();
    }
    return false;
}

}  // namespace

std::expected<pugi::xml_document*, OfficeConvertError> Package::xml(std::string_view part) {
    if (auto it = cache_.find(part); it != cache_.end()) return it->second.get();
    auto doc = std::make_unique<pugi::xml_document>();
    if (zip_.contains(part)) {
        auto data = bytes(part);
        if (!data) return std::unexpected(data.error());
        const auto parsed = doc->load_buffer(data->data(), data->size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!parsed)
            return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Parse,
                                                      fmt::format("{}: {} at offset {}", part, parsed.description(), parsed.offset)});
        if (nested_too_deep(*doc))
            return std::unexpected(OfficeConvertError{
                OfficeConvertError::Kind::Parse, fmt::format("{}: elements nested deeper than {}", part, MAX_PART_DEPTH)});
    }
    auto* raw = doc.get();
    cache_.emplace(std::string(part), std::move(doc));
    return raw;
}

std::expected<void, OfficeConvertError> check_package_kind(Package& pkg, PackageKind expected, std::string_view extension) {
    auto types = pkg.xml("[Content_Types].xml");
    if (!types) return {};
    for (pugi::xml_node o : (*types)->document_element().children()) {
        if (local_name(o) != "Override") continue;
        const std::string_view type = attr_text(o, "ContentType");
        if (!type.ends_with(".main+xml")) continue;
        std::optional<PackageKind> kind;
        if (type.find("wordprocessingml") != type.npos || type.find("ms-word") != type.npos) kind = PackageKind::Text;
        else if (type.find("presentationml") != type.npos || type.find("ms-powerpoint") != type.npos) kind = PackageKind::Slides;
        else if (type.find("spreadsheetml") != type.npos || type.find("ms-excel") != type.npos) kind = PackageKind::Sheets;
        if (!kind) continue;
        if (*kind == expected) return {};
        return std::unexpected(OfficeConvertError{
            OfficeConvertError::Kind::Parse,
            fmt::format("the package's content type {} does not match the .{} extension", type, extension)});
    }
    return {};
}

Relationships Package::relationships(std::string_view part) {
    Relationships rels;
    const auto slash = part.rfind('/');
    const std::string rels_part = slash == std::string_view::npos
                                      ? fmt::format("_rels/{}.rels", part)
                                      : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
    auto doc = xml(rels_part);
    if (!doc) return rels;
    for (pugi::xml_node r : (*doc)->document_element().children()) {
        if (local_name(r) != "Relationship") continue;
        Relationship rel;
        std::string_view type = r.attribute("Type").value();
        rel.type = std::string(type.substr(type.rfind('/') + 1));
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        const std::string_view target = r.attribute("Target").value();
        rel.target = rel.external ? std::string(target) : resolve_part(part, target);
        rels.emplace(r.attribute("Id").value(), std::move(rel));
    }
    return rels;
}

std::string resolve_part(std::string_view source_part, std::string_view target) {
    std::vector<std::string> parts;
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
    while (start <= target.size()) {
        const auto end = target.find('/', start);
        const std::string_view seg = target.substr(start, end == std::string_view::npos ? target.npos : end - start);
        if (seg == "..") {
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

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view n = node.name();
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node c : node.children())
        if (local_name(c) == local) return c;
    return {};
}

pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view n = a.name();
        const auto colon = n.find(':');
        if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == local) return a;
    }
    return {};
}

std::string_view attr_text(const pugi::xml_node& node, std::string_view local) { return attr(node, local).value(); }

std::string_view relationship_id(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view n = a.name();
        const auto colon = n.find(':');
        if (colon != std::string_view::npos && n.substr(colon + 1) == "id") return a.value();
    }
    return {};
}

std::optional<double> attr_number(const pugi::xml_node& node, std::string_view local) {
    const pugi::xml_attribute a = attr(node, local);
    if (!a) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(a.value(), &end);
    if (end == a.value()) return std::nullopt;
    return v;
}

bool on_off(const pugi::xml_node& node) {
    if (!node) return false;
    const std::string_view v = attr_text(node, "val");
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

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
