// The help texts of the command table with the ranges of the fields they
// name, read off the edits' descriptors.
#include <array>
#include <string>
#include <variant>

#include "cli/help/help.hpp"
#include "ops/edit/edit.hpp"
#include "ops/params/ranges.hpp"

namespace zk {

namespace {

// "MIN..MAX" of FIELD in the first edit of COMMAND whose record gives it a
// range; empty when none does.
template <std::size_t I = 0>
std::string range_in_edits_of(std::string_view command, std::string_view field) {
    if constexpr (I == EDIT_COUNT) {
        return {};
    } else {
        const std::string_view edit = EDIT_CATALOG[I].name;
        if (edit.size() > command.size() && edit.starts_with(command) && edit[command.size()] == '_') {
            std::string text = range_text<std::variant_alternative_t<I, Edit>>(field);
            if (!text.empty()) return text;
        }
        return range_in_edits_of<I + 1>(command, field);
    }
}

// The text with each "<FIELD>" that names a field with a range replaced by
// that range; other words in angle brackets stay.
std::string with_ranges(std::string_view command, std::string_view text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open; (open = text.find('<', at)) != std::string_view::npos;) {
        const std::size_t close = text.find('>', open);
        if (close == std::string_view::npos) break;
        const std::string range = range_in_edits_of(command, text.substr(open + 1, close - open - 1));
        out += text.substr(at, open - at);
        out += range.empty() ? text.substr(open, close + 1 - open) : std::string_view(range);
        at = close + 1;
    }
    out += text.substr(at);
    return out;
}

}  // namespace

std::string_view help_text_of_command(Command command) {
    static const std::array<std::string, COMMAND_COUNT> texts = [] {
        std::array<std::string, COMMAND_COUNT> out;
        for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
            const CommandRow& row = command_row(static_cast<Command>(i));
            out[i] = row.help.empty() ? std::string(USAGE_TEXT) : with_ranges(row.name, row.help);
        }
        return out;
    }();
    return texts[static_cast<std::size_t>(command)];
}

}  // namespace zk
