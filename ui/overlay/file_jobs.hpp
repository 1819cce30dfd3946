#pragma once
// The file actions of the wheel that run as jobs: copy to and move to (a
// rename, or a copy and delete across file systems), zip and extract. Each
// sends one final message; a set cancel flag stops them between items and
// inside copies and archives, leaving no half-made item or reserved name.
#include <filesystem>
#include <string>
#include <vector>

#include "core/runner/progress.hpp"
#include "core/settings/settings.hpp"
#include "platform/io.hpp"
#include "ui/overlay/convert_job.hpp"
#include "ui/overlay/job.hpp"

namespace zk {

struct FileActionJob {
    std::vector<std::filesystem::path> paths;
    std::filesystem::path destination;
    bool move = false;
};

struct ZipJob {
    std::vector<std::filesystem::path> paths;
    std::filesystem::path out_folder;  // the output placement of the first path
};

struct ExtractJob {
    std::vector<ConvertEntry> entries;
};

// Renames without replacing anything (file_exists when the name is taken);
// the seam lets tests meet a cross-device error.
using RenameFn = std::function<IoResult<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
IoResult<void> rename_item(const std::filesystem::path& from, const std::filesystem::path& to);

// One item moved into the folder: nothing when it is already there, a
// rename under a free name, or a copy and delete across file systems.
IoResult<void> move_item_into(const std::filesystem::path& item, const std::filesystem::path& destination,
                              const CancelFlag& cancel, const RenameFn& rename = rename_item);

void file_action_job(const FileActionJob& job, JobSender& sender, const CancelFlag& cancel,
                     const RenameFn& rename = rename_item);
void zip_job(const ZipJob& job, JobSender& sender, const CancelFlag& cancel);
void extract_job(const ExtractJob& job, JobSender& sender, const CancelFlag& cancel);

// One entry per selected file with its output placement.
std::vector<ConvertEntry> make_convert_entries(const std::vector<std::filesystem::path>& selection,
                                               const Settings& settings);
// The path's last component as text, or the whole path without one.
std::string item_display_name(const std::filesystem::path& path);
std::vector<std::string> selection_display_texts(const std::vector<std::filesystem::path>& selection);

}  // namespace zk
