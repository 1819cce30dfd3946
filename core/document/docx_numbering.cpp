/*
 * Works out whether a numbered paragraph belongs to an ordered list. One pass over each XML part
 * fills three maps: numberings, the abstract definitions they point to, and styles. For a
 * paragraph, resolve first fills a missing id or level from its styles; ordered then follows the
 * id to its numbering and takes the format from an override of that level or from the abstract
 * definition. The lookups leave the maps unchanged, and a link that leads nowhere gives no answer
 * instead of an error.
 */
#include "core/document/docx_numbering.hpp"

#include "core/document/xml_events.hpp"
#include "platform/time_stamp.hpp"

namespace zk {

namespace {

// A missing, unreadable or too large number gives no level; the bound of 255 also keeps the cast
// below lossless.
std::optional<unsigned> parse_level(std::optional<std::string_view> v) {
    auto n = v ? parse_u64_decimal(*v) : std::nullopt;
    if (!n || *n > 255) return std::nullopt;
    return static_cast<unsigned>(*n);
}

std::optional<std::string> value_of(const xml::Event& ev, std::string_view name) {
    auto v = ev.attr(name);
    if (!v) return std::nullopt;
    return std::string(*v);
}

}  // namespace

DocxNumbering DocxNumbering::read(std::string_view numbering_xml, std::string_view styles_xml) {
    DocxNumbering n;

    std::optional<std::string> abstract_id, num_id;
    bool in_override = false;
    unsigned override_level = 0;
    // Points into a std::map, whose entries stay in place when others are inserted, and is null
    // outside a w:lvl that is being recorded.
    Level* level = nullptr;
    // A damaged part keeps what was read before the damage.
    (void)for_each_event(numbering_xml, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) return;
        const std::string_view name = ev.name;
        // Opening and closing are tested separately, not as alternatives, so an event that reports
        // both sets its state and then clears it again.
        if (ev.opens()) {
            if (name == "w:abstractNum") {
                abstract_id = value_of(ev, "w:abstractNumId").value_or("");
            } else if (name == "w:num") {
                num_id = value_of(ev, "w:numId").value_or("");
            } else if (name == "w:abstractNumId" && num_id) {
                // Here w:abstractNumId is an element inside w:num, whereas above the same name is
                // an attribute of w:abstractNum; the num_id test keeps this to an open w:num.
                n.nums_[*num_id].abstract_id = value_of(ev, "w:val");
            } else if (name == "w:lvlOverride" && num_id) {
                in_override = true;
                override_level = parse_level(ev.attr("w:ilvl")).value_or(0);
            } else if (name == "w:lvl") {
                auto at = parse_level(ev.attr("w:ilvl"));
                // Inside an override, a level without a readable number takes the override's own.
                // Inside an abstract definition there is nothing to fall back on, so level stays
                // null and the format that follows is ignored.
                if (num_id && in_override) level = &n.nums_[*num_id].overrides[at.value_or(override_level)];
                else if (abstract_id && !num_id && at) level = &n.abstracts_[*abstract_id].levels[*at];
            } else if (name == "w:numFmt" && level && !level->format) {
                // The first of a choice and its fallback counts.
                level->format = value_of(ev, "w:val").value_or("decimal");
            } else if (name == "w:numStyleLink" && abstract_id && !level) {
                n.abstracts_[*abstract_id].style_link = value_of(ev, "w:val");
            }
        }
        if (ev.closes()) {
            if (name == "w:abstractNum") abstract_id.reset();
            else if (name == "w:num") num_id.reset();
            else if (name == "w:lvlOverride") in_override = false;
            else if (name == "w:lvl") level = nullptr;
        }
    });

    Style* style = nullptr;
    bool in_ppr = false;
    (void)for_each_event(styles_xml, [&](const xml::Event& ev) {
        if (ev.kind == xml::EventKind::Text) return;
        const std::string_view name = ev.name;
        if (ev.opens()) {
            if (name == "w:style") {
                // A style id that appears twice continues the same entry, and values read later
                // replace earlier ones.
                style = &n.styles_[value_of(ev, "w:styleId").value_or("")];
            } else if (!style) {
                return;
            } else if (name == "w:basedOn" && !in_ppr) {
                style->based_on = value_of(ev, "w:val");
            } else if (name == "w:pPr") {
                in_ppr = true;
            } else if (name == "w:numId" && in_ppr) {
                style->numbering.num_id = value_of(ev, "w:val");
            } else if (name == "w:ilvl" && in_ppr) {
                style->numbering.level = parse_level(ev.attr("w:val"));
            }
        }
        if (ev.closes()) {
            if (name == "w:style") style = nullptr;
            else if (name == "w:pPr") in_ppr = false;
        }
    });
    return n;
}

NumberingRef DocxNumbering::resolve(const NumberingRef& own, const std::string& style_id) const {
    NumberingRef r = own;
    const std::string* id = &style_id;
    // Based-on chains are short; the bound only guards against loops.
    for (int hops = 0; hops < 16 && (!r.num_id || !r.level); ++hops) {
        auto it = styles_.find(*id);
        if (it == styles_.end()) break;
        // Id and level are filled separately, and the nearest source wins: a paragraph with level
        // 1 and no id, whose style has id 5 and level 0, resolves to id 5, level 1.
        if (!r.num_id) r.num_id = it->second.numbering.num_id;
        if (!r.level) r.level = it->second.numbering.level;
        if (!it->second.based_on) break;
        id = &*it->second.based_on;
    }
    return r;
}

std::optional<bool> DocxNumbering::ordered(const NumberingRef& ref) const { return ordered(ref, 0); }

std::optional<bool> DocxNumbering::ordered(const NumberingRef& ref, int hops) const {
    // A level without a format counts as ordered, because decimal is the default.
    auto is_ordered = [](const Level& l) { return !l.format || (*l.format != "bullet" && *l.format != "none"); };
    if (!ref.num_id) return std::nullopt;
    auto num = nums_.find(*ref.num_id);
    if (num == nums_.end()) return std::nullopt;
    unsigned at = ref.level.value_or(0);
    // An override of this level is final; the abstract definition is not consulted after it.
    if (auto o = num->second.overrides.find(at); o != num->second.overrides.end()) return is_ordered(o->second);
    if (!num->second.abstract_id) return std::nullopt;
    auto abstract = abstracts_.find(*num->second.abstract_id);
    if (abstract == abstracts_.end()) return std::nullopt;
    if (auto l = abstract->second.levels.find(at); l != abstract->second.levels.end()) return is_ordered(l->second);
    // A definition that only links to a numbering style takes that style's numbering.
    if (abstract->second.style_link && hops < 4) {
        // The level asked for is kept across the link, and only the id comes from the style. The
        // hop count ends definitions that link to each other in a circle: four links are followed,
        // then the answer is unknown.
        auto s = styles_.find(*abstract->second.style_link);
        if (s != styles_.end() && s->second.numbering.num_id)
            return ordered(NumberingRef{s->second.numbering.num_id, at}, hops + 1);
    }
    return std::nullopt;
}

}  // namespace zk
