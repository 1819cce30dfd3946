// The help texts of the command table with the ranges of the fields they
// name, read off the edits' descriptors.
#include <array>
#include <filesystem>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/help/help.hpp"
#include "ops/edit/edit.hpp"
#include "ops/params/annotate_params.hpp"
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

// How a field's value is written in the marks' JSON.
template <class T>
constexpr std::string_view value_hint() {
    if constexpr (std::is_same_v<T, MarkPoint>) return "[x, y]";
    else if constexpr (std::is_same_v<T, std::vector<MarkPoint>>) return "[[x, y], ...]";
    else if constexpr (std::is_same_v<T, std::filesystem::path>) return "FILE";
    else if constexpr (std::is_same_v<T, std::string>) return "TEXT";
    else return "N";
}

template <class F>
std::string field_hint(const F& field) {
    return fmt::format("{} {}", field.name, value_hint<typename F::Type>());
}

// Every mark kind with its fields, from the descriptors the schema is made of.
std::string marks_text() {
    const Mark defaults{};
    std::vector<std::string> common;
    std::apply(
        [&](const auto&... f) { (common.push_back(fmt::format("{} (default {})", f.name, defaults.*f.member)), ...); },
        mark_common_fields);
    std::string out = fmt::format(
        "         Every mark may also have {}.\n"
        "         Each shape takes these fields; points are pixels [x, y] from the top left:\n",
        fmt::join(common, " and "));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using K = std::variant_alternative_t<I, MarkShape>;
                std::vector<std::string> fields;
                for_each_field<K>([&](const auto& f) { fields.push_back(field_hint(f)); });
                out += fmt::format("           {:<10} {}\n", K::word, fmt::join(fields, ", "));
            }(),
            ...);
    }(std::make_index_sequence<mark_kind_count>{});
    return out;
}

}  // namespace

std::string_view help_text_of_command(Command command) {
    static const std::array<std::string, COMMAND_COUNT> texts = [] {
        std::array<std::string, COMMAND_COUNT> out;
        for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
            const CommandRow& row = command_row(static_cast<Command>(i));
            out[i] = row.help.empty() ? std::string(USAGE_TEXT) : with_ranges(row.name, row.help);
            // The mark kinds are no range: the fill leaves their token for this.
            const std::string_view token = "<MARKS>";
            if (const std::size_t at = out[i].find(token); at != std::string::npos)
                out[i].replace(at, token.size(), marks_text());
        }
        return out;
    }();
    return texts[static_cast<std::size_t>(command)];
}

}  // namespace zk
