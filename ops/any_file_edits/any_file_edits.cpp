#include "ops/any_file_edits/any_file_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/compress/compress.hpp"
#include "core/media/media_facts.hpp"
#include "ops/compress_options/compress_options.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/savers/savers.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_METADATA_SUFFIX = " (no metadata)";

std::optional<std::uint64_t> size_of(const fs::path& path) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

EditResult<FileMetadata> metadata_of(const fs::path& input, const ToolInventory& tools) {
    auto metadata = read_metadata(tools, input);
    if (!metadata) return std::unexpected(edit_error_from_engine(metadata.error()));
    return std::move(*metadata);
}

}  // namespace

EditResult<fs::path> compress_file(const Compress& params, const fs::path& input, const fs::path& out_folder,
                                   const ToolInventory& tools, const CancelFlag& cancel, const ProgressFn& progress) {
    auto options = TRY(compress_options(params));
    const InputKind kind = input_kind_of(input);
    const bool media = kind == InputKind::Video || kind == InputKind::Audio;
    if (media || kind == InputKind::Pdf) {
        const ToolKind tool = media ? ToolKind::FFmpeg : ToolKind::Ghostscript;
        if (!tool_path(tools, tool)) return std::unexpected(EditError::missing_tool(std::string(tool_display_name(tool))));
    }
    std::error_code ec;
    const std::uint64_t input_size = fs::file_size(input, ec);
    if (ec) return std::unexpected(edit_error_from_io(IoError::from_code(ec)));
    std::optional<MediaFacts> facts;
    // Without the facts the compressor still runs, only less well aimed.
    if (media)
        if (auto probed = media_stream_info(tools, input, cancel)) facts = std::move(*probed);
    if (cancel.load()) return std::unexpected(EditError::cancelled());
    auto made = compress_media(tools, input, out_folder, input_size, facts, options, cancel, progress);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return std::move(*made);
}

void remove_listed_entries(FileMetadata& metadata, const std::vector<std::string>& names) {
    const std::vector<std::string> listed = metadata_field_names(metadata);
    std::vector<MetadataEntry> kept;
    kept.reserve(metadata.entries.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (std::ranges::find(names, listed[i]) == names.end()) kept.push_back(std::move(metadata.entries[i]));
    metadata.entries = std::move(kept);
}

EditResult<fs::path> edit_metadata(const MetadataChange& params, const fs::path& input, const fs::path& out_folder,
                                   const ToolInventory& tools) {
    auto metadata = TRY(metadata_of(input, tools));
    if (params.remove_all) keep_orientation_only(metadata);
    if (params.remove_camera) drop_identifying_tags(metadata);
    // Names are made after the removals above: only surviving fields can
    // be named. A key of `set` that names nothing is reported on `remove`.
    const std::vector<std::string> names = metadata_field_names(metadata);
    auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
        const auto it = std::ranges::find(names, name);
        if (it == names.end()) return std::nullopt;
        return static_cast<std::size_t>(it - names.begin());
    };
    auto no_field = [](const std::string& name) {
        return std::unexpected(field_error("remove", fmt::format("this file has no field `{}`", name)));
    };
    for (const std::string& name : params.remove)
        if (!index_of(name)) return no_field(name);
    for (const auto& [name, text] : params.set)
        if (!index_of(name)) return no_field(name);
    for (const auto& [name, text] : params.set) {
        MetadataEntry& entry = metadata.entries[*index_of(name)];
        if (!entry.editable)
            return std::unexpected(field_error("set", fmt::format("`{}` cannot be changed, only removed", name)));
        entry.value = text;
    }
    remove_listed_entries(metadata, params.remove);
    return save_with_metadata(input, out_folder, metadata, tools);
}

EditResult<fs::path> strip_metadata(const StripMetadata&, const fs::path& input, const fs::path& out_folder,
                                    const ToolInventory& tools) {
    auto metadata = TRY(metadata_of(input, tools));
    keep_orientation_only(metadata);
    return save_metadata_copy(input, out_folder, NO_METADATA_SUFFIX, metadata, tools);
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    if (bytes < 1'000'000) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1000.0);
    return fmt::format("{:.2f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

std::string over_target_text(const OverTarget& over) {
    if (over.no_target) return fmt::format("{}, larger than the {} original", size_text(over.bytes), size_text(over.target));
    return fmt::format("{}, over the {} target", size_text(over.bytes), size_text(over.target));
}

std::optional<OverTarget> over_target_check(const Edit& edit, const fs::path& input, const fs::path& output) {
    const auto* params = std::get_if<Compress>(&edit);
    if (!params) return std::nullopt;
    const auto options = compress_options(*params);
    if (!options) return std::nullopt;
    const auto input_size = size_of(input);
    if (!input_size) return std::nullopt;
    const std::optional<std::uint64_t> target = target_bytes(*options, *input_size);
    const auto output_size = size_of(output);
    if (!output_size) return std::nullopt;
    // Without a target the result must at least not have grown.
    const std::uint64_t limit = target.value_or(*input_size);
    if (*output_size <= limit) return std::nullopt;
    return OverTarget{*output_size, limit, !target};
}

}  // namespace zk
