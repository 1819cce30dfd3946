#include "ui/media/file_problem.hpp"

#include <system_error>

#include "core/media/container_facts.hpp"

namespace zk {

namespace fs = std::filesystem;

bool damaged_file_words(std::string_view failure) {
    // FFmpeg's words for a file it cannot parse or that ends too early, and
    // ours for a file in which it found no stream at all.
    static constexpr std::string_view words[] = {
        "Invalid data found when processing input", "moov atom not found", "no audio or video in this file",
        "End of file", "Truncating packet", "partial file", "corrupt", "Invalid NAL unit", "EBML header parsing failed",
        "Error while decoding", "error reading header",
    };
    for (std::string_view w : words)
        if (failure.find(w) != std::string_view::npos) return true;
    return false;
}

std::optional<FileProblem> media_file_problem(const fs::path& path, std::string_view failure) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) return failure.empty() ? std::nullopt : std::optional(FileProblem::Missing);
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec) return FileProblem::Empty;
    if (const auto own = read_container_facts(path); own && own->incomplete) return FileProblem::Damaged;
    if (damaged_file_words(failure)) return FileProblem::Damaged;
    return std::nullopt;
}

TextKey file_problem_key(FileProblem problem) {
    switch (problem) {
        case FileProblem::Missing: return TEXT_FILE_MISSING;
        case FileProblem::Empty: return TEXT_FILE_EMPTY;
        case FileProblem::Damaged: break;
    }
    return TEXT_FILE_DAMAGED;
}

}  // namespace zk
