#include "ops/edit/edit.hpp"

#include <algorithm>

#include <utility>

#include "ops/params/read.hpp"

namespace zk {

const CatalogEntry& catalog_entry(const Edit& edit) { return EDIT_CATALOG[edit.index()]; }

std::string_view edit_name(const Edit& edit) { return catalog_entry(edit).name; }

const CatalogEntry* find_catalog_entry(std::string_view name) {
    for (const auto& row : EDIT_CATALOG)
        if (row.name == name) return &row;
    return nullptr;
}

std::string edit_command_words(const CatalogEntry& row) {
    if (row.name == "strip_metadata") return "strip";
    std::string words(row.name);
    std::ranges::replace(words, '_', ' ');
    return words;
}

std::string edit_kinds_text(const CatalogEntry& row) {
    std::string kinds;
    for (InputKind kind : row.kinds) {
        if (!kinds.empty()) kinds += ", ";
        kinds += input_kind_name(kind);
    }
    return kinds;
}

namespace {

using RecordReader = std::expected<Edit, std::string> (*)(const nlohmann::json& params);

template <std::size_t I>
std::expected<Edit, std::string> read_edit_record(const nlohmann::json& params) {
    using Record = std::variant_alternative_t<I, Edit>;
    auto record = read_record_object<Record>(params, "");
    if (!record) return std::unexpected(record.error().message());
    return Edit(std::in_place_index<I>, std::move(*record));
}

template <std::size_t... I>
constexpr std::array<RecordReader, EDIT_COUNT> record_readers(std::index_sequence<I...>) {
    return {&read_edit_record<I>...};
}

constexpr auto RECORD_READERS = record_readers(std::make_index_sequence<EDIT_COUNT>{});

}  // namespace

std::expected<Edit, std::string> edit_from_json(nlohmann::json value) {
    const std::string no_name = "`edit` must name the edit, e.g. \"video_trim\"";
    if (!value.is_object()) return std::unexpected(no_name);
    const auto it = value.find("edit");
    if (it == value.end() || !it->is_string()) return std::unexpected(no_name);
    const std::string name = it->get<std::string>();
    value.erase(it);
    const CatalogEntry* row = find_catalog_entry(name);
    if (!row) return std::unexpected("no edit `" + name + "`");
    return RECORD_READERS[static_cast<std::size_t>(row - EDIT_CATALOG.data())](value);
}

}  // namespace zk
