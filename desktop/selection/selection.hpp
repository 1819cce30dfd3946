#pragma once
// The file manager starts one `overlay --selection FILE` process per
// selected file. They meet in selection.txt in the state folder: each
// appends its files, the one that takes the "selection" lock waits until
// no more arrive, takes the file over and shows one wheel for all of them;
// the others end quietly once their lines have been taken.
//
// Each line is "STAMP<TAB>PATH", STAMP the Unix time in milliseconds of the
// append and PATH the name's bytes with every byte outside printable ASCII
// (and "%") as %XX. A line left behind by a process that died is stale by
// then and never joins a later, unrelated selection; one stamped later than
// the take-over was planted and never joins either.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

inline constexpr std::string_view SELECTION_FILE = "selection.txt";
inline constexpr std::string_view SELECTION_LOCK = "selection";
inline constexpr std::chrono::milliseconds SELECTION_QUIET{350};
inline constexpr std::chrono::milliseconds SELECTION_CAP{2000};
// Lines stamped this much before the gatherer's own are another burst's.
inline constexpr std::chrono::milliseconds SELECTION_STALE{5000};

// The most a taken-over file may hold; a larger one is refused whole.
inline constexpr std::size_t SELECTION_MAX_BYTES = 32u << 20;

// The lines of a taken-over file: paths in file order, each once (compared
// component by component), CR before LF dropped, empty lines skipped, and
// lines without a stamp, with a broken escape or stamped outside
// `oldest_ms`..`newest_ms` left out.
std::vector<std::filesystem::path> selection_list(std::string_view text, std::int64_t oldest_ms,
                                                  std::int64_t newest_ms);

// One line per file, stamped `stamp_ms`, as one buffer.
std::string selection_lines(const std::vector<std::filesystem::path>& files, std::int64_t stamp_ms);

// The files to show, or none when another process shows them (this one
// then ends with 0). Every failure falls back to the own files.
std::optional<std::vector<std::filesystem::path>> gather_selection(const std::vector<std::filesystem::path>& own);

}  // namespace zk
