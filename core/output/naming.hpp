#pragma once
// Output naming and placement: every result is a new file or folder in the
// folder it is given (the settings' `output_dir_for` tells which) and never
// replaces anything; hidden work files and folders are created exclusively.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/engine_error.hpp"

namespace zk {

namespace fs = std::filesystem;

std::string file_stem_or_file(const fs::path& path);

// "base" for n = 1, else "base n": how every free name is numbered.
std::string numbered_name(std::string_view base, unsigned n);

// Creates the first free "stem+suffix[ N].ext" as an empty placeholder.
IoResult<fs::path> create_unique_file(const fs::path& folder, std::string_view stem,
                                      std::string_view suffix, std::string_view ext);
// Moves the finished work file onto the first free "stem+suffix[ N].ext"
// without ever replacing a file: no placeholder stands under the final name
// while the work is written, so a process killed meanwhile leaves none.
IoResult<fs::path> publish_unique_file(const fs::path& work, const fs::path& folder, std::string_view stem,
                                       std::string_view suffix, std::string_view ext);
// Moves the finished work folder onto the first free folder "name[ N]", in
// the same way.
IoResult<fs::path> publish_unique_dir(const fs::path& work, const fs::path& parent, std::string_view name);
// Moves `from` to `to` only when nothing is there (file_exists otherwise):
// an existing file or folder is never replaced.
IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to);
// Creates the first free folder "name[ N]".
IoResult<fs::path> create_unique_dir(const fs::path& parent, std::string_view name);

// The next hidden work name ".zentaruko-PID-N" inside the folder; nothing is
// created. Work files and folders come from the two helpers below, which
// create them exclusively; this name alone guards nothing.
fs::path temp_work_path(const fs::path& folder);
// Whether a file name is a hidden work name of any process.
bool is_work_name(std::string_view file_name);
// Removes, once per folder and process, the hidden work files and folders
// that processes no longer running left in the folder (killed while saving).
void remove_stale_work_files(const fs::path& folder);
// Removes this process's hidden work files and folders from the folders.
void remove_own_work_files(std::span<const fs::path> folders);
// Like temp_work_path plus ".ext", created exclusively as an empty file
// without following links, so nothing planted can redirect the output; the
// mode is taken through the umask.
IoResult<fs::path> create_work_file(const fs::path& folder, std::string_view ext, unsigned mode = 0666);
// A new hidden work folder, created exclusively (the mode through the umask).
IoResult<fs::path> create_work_dir(const fs::path& folder, unsigned mode = 0700);
// The system's temporary folder: $TMPDIR, else /tmp.
fs::path system_temp_folder();
// A new folder "zentaruko-LABEL-XXXXXX" in the system's temporary folder,
// mode 0700, its name unguessable (mkdtemp).
IoResult<fs::path> create_private_temp_dir(std::string_view label);

IoResult<void> rename_with_retry(const fs::path& from, const fs::path& to);
void remove_temp_paths(const std::vector<fs::path>& paths);
fs::path escape_percent(const fs::path& path);

EngineResult<fs::path> place_page_outputs(const fs::path& work_folder, const fs::path& out_folder,
                                          std::string_view stem, std::string_view suffix,
                                          std::string_view ext, std::string_view tool_name);

IoResult<std::vector<fs::path>> absolute_paths(const std::vector<fs::path>& paths);

// The temporary paths of one job, removed when the job ends unless released.
// Every path held is also known process-wide until it is removed or
// released, so that a process ending at once can remove them all.
class TempPaths {
public:
    TempPaths() = default;
    TempPaths(const TempPaths&) = delete;
    TempPaths& operator=(const TempPaths&) = delete;
    ~TempPaths();
    void add(fs::path p);
    void release(const fs::path& p);
    const std::vector<fs::path>& paths() const { return paths_; }

private:
    std::vector<fs::path> paths_;
};

// Removes every path that a TempPaths of this process still holds (the
// reserved names and work files of unfinished jobs), for a process about to
// end at once: it keeps the list locked afterwards, so any thread that then
// adds, releases or drops a path waits for the end.
void remove_held_temp_paths_before_exit();

// The whole road of a built-in result: let `write` fill a hidden work file,
// then publish it under the first free final name. Any failure removes the
// work file, so no partial or empty file is left behind.
EngineResult<fs::path> produce_output(const fs::path& folder, std::string_view stem,
                                      std::string_view suffix, std::string_view ext,
                                      const std::function<EngineResult<void>(const fs::path& work)>& write);

}  // namespace zk
