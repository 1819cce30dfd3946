#pragma once
// Why a media file cannot be read or edited, told in the user's words: it
// is gone, it is empty, or it is damaged or incomplete (its container runs
// past the end of the file, or its reader's own words say so). The windows
// show these texts instead of FFmpeg's, which name a program, not a cause.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/texts/texts.hpp"

namespace zk {

inline constexpr TextKey TEXT_CANCELLED = 543;
inline constexpr TextKey TEXT_FILE_MISSING = 544;
inline constexpr TextKey TEXT_FILE_EMPTY = 545;
inline constexpr TextKey TEXT_FILE_DAMAGED = 546;
// An outside program failed for a reason none of the above tells.
inline constexpr TextKey TEXT_NOT_MADE = 547;

enum class FileProblem : std::uint8_t { Missing, Empty, Damaged };

// What the file itself tells (gone, empty, cut short), else what the failed
// reader's words tell (`failure`, empty when nothing failed); none when
// neither says anything is wrong. Reads the file's size and, for MP4, MOV
// and Matroska files, their index: not for the window's thread.
std::optional<FileProblem> media_file_problem(const std::filesystem::path& path, std::string_view failure = {});
// Whether a reader's words (FFmpeg's) mean a damaged or cut-off file.
bool damaged_file_words(std::string_view failure);

TextKey file_problem_key(FileProblem problem);

}  // namespace zk
