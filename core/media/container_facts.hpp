#pragma once
// What a media file's own index says, read without starting FFmpeg: the
// length and the kinds of tracks of ISO media files (MP4, MOV, M4A, 3GP)
// and Matroska files (MKV, WebM), and whether a part of the file runs past
// its end (a download or copy cut short).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zk {

struct ContainerFacts {
    std::optional<double> duration;  // seconds, above 0
    bool has_video = false;          // a picture track (a cover picture counts too)
    bool has_audio = false;
    bool incomplete = false;         // the index or the data runs past the end of the file
};

// Up to `n` bytes at `offset` (fewer at the end).
using ByteReader = std::function<std::string(std::uint64_t offset, std::size_t n)>;

// None when the bytes are of neither family.
std::optional<ContainerFacts> container_facts_from(const ByteReader& read, std::uint64_t size);
// None also when the file cannot be opened or is not a regular file.
std::optional<ContainerFacts> read_container_facts(const std::filesystem::path& path);

}  // namespace zk
