/*
 * Carries changed document information entries over to the XMP properties that mirror them and
 * returns the packet serialized again. TWINS says which properties mirror which key; for each
 * match the old copies are removed from the descriptions found, and the new value is written into
 * the first one. Names are compared by namespace where the packet declares the prefix and by the
 * usual prefix otherwise, and new elements reuse a declared prefix if possible.
 */
#include "core/metadata/xmp.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "platform/text.hpp"

namespace zk {

namespace {

constexpr std::string_view RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view DC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view PDF = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view XMP = "http://ns.adobe.com/xap/1.0/";

// Decides how set_twin stores a value: Simple as plain text, Date as converted plain text, Alt and
// Seq as a list with one item, Bag as one item per keyword.
enum class Form { Simple, Alt, Seq, Bag, Date };

struct Twin {
    std::string_view info_key;
    std::string_view ns;
    std::string_view prefix;  // the usual one, used when the packet declares none
    std::string_view name;
    Form form;
    bool written = true;  // false: only ever removed, a copy other programs keep
};

// A key may own several rows, and Keywords is written twice, as one string and as a list. No two
// rows share namespace and name: removing for the later row would otherwise delete what the
// earlier one had just written.
constexpr Twin TWINS[] = {
    {"Title", DC, "dc", "title", Form::Alt},
    {"Author", DC, "dc", "creator", Form::Seq},
    {"Subject", DC, "dc", "description", Form::Alt},
    {"Keywords", PDF, "pdf", "Keywords", Form::Simple},
    {"Keywords", DC, "dc", "subject", Form::Bag},
    {"Producer", PDF, "pdf", "Producer", Form::Simple},
    {"Creator", XMP, "xmp", "CreatorTool", Form::Simple},
    {"CreationDate", XMP, "xmp", "CreateDate", Form::Date},
    {"ModDate", XMP, "xmp", "ModifyDate", Form::Date},
    {"Title", PDF, "pdf", "Title", Form::Simple, false},
    {"Author", PDF, "pdf", "Author", Form::Simple, false},
    {"Subject", PDF, "pdf", "Subject", Form::Simple, false},
    {"Creator", PDF, "pdf", "Creator", Form::Simple, false},
    {"CreationDate", PDF, "pdf", "CreationDate", Form::Simple, false},
    {"ModDate", PDF, "pdf", "ModDate", Form::Simple, false},
};

// Where some programs copy the Subject as a keyword.
constexpr Twin SUBJECT_AS_KEYWORD = {"Subject", DC, "dc", "subject", Form::Bag, false};

std::pair<std::string_view, std::string_view> split_name(std::string_view qname) {
    const auto colon = qname.find(':');
    if (colon == std::string_view::npos) return {{}, qname};
    return {qname.substr(0, colon), qname.substr(colon + 1)};
}

// The namespace a prefix stands for where `node` is; empty when undeclared.
std::string_view uri_of(pugi::xml_node node, std::string_view prefix) {
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n; n = n.parent())
        if (n.type() == pugi::node_element)
            if (auto a = n.attribute(attr.c_str())) return a.value();
    return {};
}

// Whether a name used at `node` is the twin's: by namespace where the packet
// declares one, else by the usual prefix.
bool names_twin(pugi::xml_node node, std::string_view qname, const Twin& twin) {
    const auto [prefix, local] = split_name(qname);
    if (local != twin.name) return false;
    const std::string_view uri = uri_of(node, prefix);
    // With x bound to the dc namespace, x:title is a match; with dc bound to something else,
    // dc:title is not; with dc undeclared, dc:title is one again.
    return uri.empty() ? prefix == twin.prefix : uri == twin.ns;
}

bool is_rdf(pugi::xml_node node, std::string_view local) {
    const auto [prefix, name] = split_name(node.name());
    if (name != local) return false;
    const std::string_view uri = uri_of(node, prefix);
    return uri.empty() ? prefix == "rdf" : uri == RDF;
}

// Adds a description before descending into it, so the list is in document order and its front,
// where new values go, is the first in the packet. The depth limit bounds the recursion; deeper
// elements are not seen.
void collect_descriptions(pugi::xml_node node, std::vector<pugi::xml_node>& out, int depth) {
    if (depth > 64) return;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (is_rdf(child, "Description")) out.push_back(child);
        collect_descriptions(child, out, depth + 1);
    }
}

// Every element named as the twin below `node` (for packets without
// descriptions, which put properties anywhere).
void remove_named_elements(pugi::xml_node node, const Twin& twin, int depth) {
    if (depth > 64) return;
    for (pugi::xml_node child = node.first_child(); child;) {
        // Fetched before the removal, since a removed node no longer has a usable sibling link. A
        // matching element goes with its whole subtree, so only the others are descended into.
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            if (names_twin(child, child.name(), twin)) node.remove_child(child);
            else remove_named_elements(child, twin, depth + 1);
        }
        child = next;
    }
}

void remove_twin(std::span<const pugi::xml_node> descriptions, pugi::xml_node root, const Twin& twin) {
    if (descriptions.empty()) {
        remove_named_elements(root, twin, 0);
        return;
    }
    for (pugi::xml_node d : descriptions) {
        // A simple property may be written as an attribute of its description, such as
        // pdf:Producer, so attributes are searched as well as direct child elements.
        for (pugi::xml_attribute a = d.first_attribute(); a;) {
            pugi::xml_attribute next = a.next_attribute();
            if (names_twin(d, a.name(), twin)) d.remove_attribute(a);
            a = next;
        }
        for (pugi::xml_node child = d.first_child(); child;) {
            pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_element && names_twin(child, child.name(), twin)) d.remove_child(child);
            child = next;
        }
    }
}

// The items of a list property named as the twin whose text is `text`,
// and the property itself once no item is left.
void remove_list_items(pugi::xml_node node, const Twin& twin, std::string_view text, int depth) {
    if (depth > 64) return;
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && names_twin(child, child.name(), twin)) {
            for (pugi::xml_node list : child.children()) {
                if (list.type() != pugi::node_element) continue;
                for (pugi::xml_node li = list.first_child(); li;) {
                    pugi::xml_node after = li.next_sibling();
                    // Surrounding space is ignored on both sides, so an item of " Annual report "
                    // goes when the old subject was "Annual report".
                    if (li.type() == pugi::node_element && is_rdf(li, "li") &&
                        trim_unicode_space(li.text().get()) == trim_unicode_space(text))
                        list.remove_child(li);
                    li = after;
                }
            }
            // An emptied list takes its property with it. Any element left in a container, rdf:li
            // or not, keeps the property.
            const bool left = std::any_of(child.children().begin(), child.children().end(), [](pugi::xml_node list) {
                return list.type() == pugi::node_element && list.find_child([](pugi::xml_node li) {
                    return li.type() == pugi::node_element;
                });
            });
            if (!left) node.remove_child(child);
        } else if (child.type() == pugi::node_element) {
            remove_list_items(child, twin, text, depth + 1);
        }
        child = next;
    }
}

// A prefix as a name may have one: a letter or "_" first, then letters,
// digits, ".", "-" and "_".
bool plain_prefix(std::string_view p) {
    if (p.empty() || !(std::isalpha(static_cast<unsigned char>(p[0])) || p[0] == '_')) return false;
    return std::all_of(p.begin(), p.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// The prefix that stands for `uri` at `node`, declaring `usual` on it when
// none does.
std::string prefix_for(pugi::xml_node node, std::string_view uri, std::string_view usual) {
    // The nearest declaration of the namespace is preferred. A prefix found on an outer element
    // may be bound to something else closer in, so uri_of has to confirm it as seen from node.
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if (name.starts_with("xmlns:") && uri == a.value() && plain_prefix(name.substr(6)) &&
                uri_of(node, name.substr(6)) == uri)
                return std::string(name.substr(6));
        }
    }
    const std::string_view bound = uri_of(node, usual);
    // is_rdf accepts an undeclared rdf prefix on the description itself; new elements then use it
    // the same way, and no declaration is added.
    if (bound.empty() && uri == RDF && split_name(node.name()).first == usual) return std::string(usual);
    if (bound.empty() || bound == uri) {
        if (bound.empty()) node.append_attribute(("xmlns:" + std::string(usual)).c_str()) = std::string(uri).c_str();
        return std::string(usual);
    }
    // The usual prefix means something else here: one of our own.
    const std::string own = "zk" + std::string(usual);
    // If dc is bound to another namespace, zkdc is declared on node. A later call finds that
    // declaration in the loop above and does not add a second one.
    node.append_attribute(("xmlns:" + own).c_str()) = std::string(uri).c_str();
    return own;
}

std::vector<std::string> keyword_items(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // Runs one step past the text so that the last item is closed without a separator. "red,
    // blue;;green" gives red, blue and green; blank items vanish, duplicates stay.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ';') continue;
        const std::string_view item = trim_unicode_space(text.substr(start, i - start));
        if (!item.empty()) items.emplace_back(item);
        start = i + 1;
    }
    return items;
}

// Appends without looking for an existing property, so remove_twin must have run first. A date
// that cannot be converted returns false before the tree is touched.
bool set_twin(pugi::xml_node description, const Twin& twin, const std::string& value) {
    std::string text = value;
    if (twin.form == Form::Date) {
        auto date = xmp_date_of_pdf_date(value);
        if (!date) return false;
        text = *date;
    }
    const std::string prefix = prefix_for(description, twin.ns, twin.prefix);
    pugi::xml_node prop = description.append_child((prefix + ":" + std::string(twin.name)).c_str());
    if (twin.form == Form::Simple || twin.form == Form::Date) {
        prop.text() = text.c_str();
        return true;
    }
    const std::string rdf = prefix_for(description, RDF, "rdf");
    const char* container = twin.form == Form::Alt ? "Alt" : twin.form == Form::Seq ? "Seq" : "Bag";
    pugi::xml_node list = prop.append_child((rdf + ":" + container).c_str());
    // Only a Bag is split. An author text of "A, B" stays a single creator item.
    const std::vector<std::string> items = twin.form == Form::Bag ? keyword_items(text) : std::vector<std::string>{text};
    for (const auto& item : items) {
        pugi::xml_node li = list.append_child((rdf + ":li").c_str());
        if (twin.form == Form::Alt) li.append_attribute("xml:lang") = "x-default";
        li.text() = item.c_str();
    }
    return true;
}

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Reads as many digits as there are, at most 14, and emits only the fields they cover.
// D:20240131120530+01'00' has 14 digits and the zone +01'00', and becomes
// 2024-01-31T12:05:30+01:00; D:2024 becomes 2024.
std::optional<std::string> xmp_date_of_pdf_date(std::string_view d) {
    if (d.starts_with("D:")) d.remove_prefix(2);
    std::size_t n = 0;
    while (n < d.size() && n < 14 && d[n] >= '0' && d[n] <= '9') ++n;
    // The year needs four digits and the other fields two each, so an odd count means a field cut
    // in half.
    if (n < 4 || n % 2 != 0) return std::nullopt;
    const std::string_view num = d.substr(0, n);
    std::string out(num.substr(0, 4));
    if (n >= 6) out += "-" + std::string(num.substr(4, 2));
    if (n >= 8) out += "-" + std::string(num.substr(6, 2));
    // An hour alone gets minutes of 00, since the XMP time format has no form without them.
    if (n >= 12) out += "T" + std::string(num.substr(8, 2)) + ":" + std::string(num.substr(10, 2));
    else if (n == 10) out += "T" + std::string(num.substr(8, 2)) + ":00";
    if (n >= 14) out += ":" + std::string(num.substr(12, 2));
    std::string_view zone = d.substr(n);
    if (zone.empty()) return out;
    if (n < 10) return std::nullopt;  // a zone belongs to a time
    if (zone == "Z" || zone == "Z00'00'" || zone == "Z00'00") return out + "Z";
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    std::string hours(zone.substr(1, 2));
    std::string minutes = "00";
    // Takes the apostrophes as optional: +01, +01', +01'00, +01'00' and +0100 all give +01:00.
    // Other leftovers, such as the colon in +01:00, fail the digit check below.
    if (zone.size() > 3) {
        std::string_view rest = zone.substr(3);
        if (rest.starts_with('\'')) rest.remove_prefix(1);
        if (rest.ends_with('\'')) rest.remove_suffix(1);
        if (!rest.empty()) minutes = std::string(rest);
    }
    if (!digits(hours) || hours.size() != 2 || !digits(minutes) || minutes.size() != 2) return std::nullopt;
    return out + zone[0] + hours + ":" + minutes;
}

// Changes are paired with table rows first, so the packet is not parsed when none of the keys has
// a twin. The result is empty then and also when parsing fails.
std::optional<std::string> xmp_with_info_changes(std::string_view packet, std::span<const InfoChange> changes) {
    std::vector<std::pair<const Twin*, const InfoChange*>> wanted;
    for (const auto& change : changes)
        for (const Twin& twin : TWINS)
            if (twin.info_key == change.key) wanted.emplace_back(&twin, &change);
    if (wanted.empty()) return std::nullopt;

    pugi::xml_document doc;
    // Processing instructions and comments are dropped by pugixml unless asked for, and the
    // xpacket markers are processing instructions. Whitespace-only text is kept just where it is
    // an element's sole content.
    const unsigned options = pugi::parse_default | pugi::parse_pi | pugi::parse_comments | pugi::parse_ws_pcdata_single;
    if (!doc.load_buffer(packet.data(), packet.size(), options, pugi::encoding_utf8)) return std::nullopt;
    std::vector<pugi::xml_node> descriptions;
    collect_descriptions(doc, descriptions, 0);
    // Before any list is written anew, so that a new keyword equal to the
    // old subject stays.
    for (const auto& change : changes)
        if (change.key == SUBJECT_AS_KEYWORD.info_key && change.old_value &&
            !trim_unicode_space(*change.old_value).empty())
            remove_list_items(doc, SUBJECT_AS_KEYWORD, *change.old_value, 0);
    // Removal comes first for each pair, so a change without a value just deletes the property,
    // and of two changes to one key the later wins. Without a description nothing is written, only
    // removed.
    for (const auto& [twin, change] : wanted) {
        remove_twin(descriptions, doc, *twin);
        if (twin->written && change->value && !descriptions.empty())
            set_twin(descriptions.front(), *twin, *change->value);
    }
    std::ostringstream out;
    // Raw output adds no indentation, and the second flag stops pugixml from putting an XML
    // declaration in front of the packet.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

}  // namespace zk
