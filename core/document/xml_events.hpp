#pragma once
// Feeding the events of one XML part to a reader of this component.
#include <expected>
#include <string>
#include <string_view>

#include "core/xml/xml_reader.hpp"
#include "platform/try.hpp"

namespace zk {

// Calls `on_event` for every event of the text; malformed XML ends it with
// the reader's message (the events before the damage have been seen).
template <class F>
std::expected<void, std::string> for_each_event(std::string_view xml_text, F&& on_event) {
    xml::Reader reader(xml_text);
    for (;;) {
        auto next = TRY(reader.next());
        if (!next) return {};
        on_event(*next);
    }
}

}  // namespace zk
