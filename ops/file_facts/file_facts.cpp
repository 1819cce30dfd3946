#include "ops/file_facts/file_facts.hpp"

#include <system_error>

#include "codec/codec.hpp"
#include "core/media/media_facts.hpp"
#include "core/metadata/metadata.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "ops/edit/edit_env.hpp"

namespace zk {

namespace fs = std::filesystem;

EditResult<FileFacts> read_file_facts(const fs::path& path, const ToolInventory& tools) {
    FileFacts facts;
    const InputKind kind = input_kind_of(path);
    facts.kind = std::string(input_kind_name(kind));
    std::error_code ec;
    facts.bytes = fs::file_size(path, ec);
    if (ec) return std::unexpected(edit_error_from_io(IoError::from_code(ec)));

    switch (kind) {
        case InputKind::Image:
            // Turned as the edits load it; inspect never decodes the picture.
            if (auto size = read_upright_picture_size(path)) {
                facts.size = std::pair{size->shown.width, size->shown.height};
                if (size->shown != size->stored) facts.stored_size = std::pair{size->stored.width, size->stored.height};
            }
            break;
        case InputKind::Pdf: {
            auto pages = read_page_sizes(path);
            if (!pages) return std::unexpected(edit_error_from_engine(pages.error()));
            facts.pages = pages->size();
            for (const PageSize& page : *pages) facts.page_sizes.emplace_back(page.width, page.height);
            break;
        }
        case InputKind::Video:
        case InputKind::Audio: {
            if (!tool_path(tools, ToolKind::FFmpeg)) break;
            auto media = media_stream_info(tools, path);
            if (!media) return std::unexpected(edit_error_from_engine(media.error()));
            facts.duration = media->duration;
            if (media->has_video) facts.size = media->size;
            facts.has_audio = media->has_audio;
            break;
        }
        default: break;
    }

    if (auto metadata = read_metadata(tools, path)) {
        const std::vector<std::string> names = metadata_field_names(*metadata);
        facts.fields.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const MetadataEntry& entry = metadata->entries[i];
            facts.fields.push_back({names[i], entry.value, entry.editable});
        }
    }
    return facts;
}

}  // namespace zk
