#pragma once
// What a file is before anything is done with it: the facts inspect shows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ops/edit/edit_error.hpp"

namespace zk {

// One metadata field under the name the `metadata` edit takes.
struct FactField {
    std::string name;
    std::string value;
    bool editable = false;  // false: it can only be removed
    bool operator==(const FactField&) const = default;
};

// Facts that do not apply to the file's kind, or could not be read, are
// absent (or empty).
struct FileFacts {
    std::string kind;  // the kind word: "image", "video", "pdf", ...
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> pages;                              // PDF
    std::vector<std::pair<float, float>> page_sizes;                 // PDF, points, as each page is shown
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;     // pictures and video, pixels, as the edits see them
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stored_size;  // a picture its orientation turns: as stored
    std::optional<double> duration;                                  // video and audio, seconds
    std::optional<bool> has_audio;                                   // video and audio
    std::vector<FactField> fields;
    bool operator==(const FileFacts&) const = default;
};

// Writes nothing. Fails only when the file's attributes cannot be read, a
// PDF cannot be read, or FFmpeg cannot read a media file; a picture whose
// size cannot be read, a missing FFmpeg and unreadable metadata leave those
// facts out.
EditResult<FileFacts> read_file_facts(const std::filesystem::path& path, const ToolInventory& tools);

}  // namespace zk
