#pragma once
// Conversions through an installed LibreOffice, headless, with a private
// profile and output folder inside the job's work folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"

namespace zk {

// "file:///..." for a folder, every byte but [A-Za-z0-9-._~/:] percent-encoded.
std::string libreoffice_profile_url(const std::filesystem::path& folder);

// The extension of the file LibreOffice writes for a conversion target:
// the target up to its first ":".
std::string libreoffice_result_ext(std::string_view target);

struct LibreOfficeOptions {
    // None: the limit that the input's size gives, as for the office worker.
    std::optional<std::chrono::milliseconds> time_limit;
};

EngineResult<std::filesystem::path> convert_with_libreoffice(const std::filesystem::path& program,
                                                             const std::filesystem::path& input,
                                                             const std::filesystem::path& work_folder,
                                                             std::string_view out_ext,
                                                             std::optional<std::string_view> filter,
                                                             const CancelFlag& cancel,
                                                             const LibreOfficeOptions& options = {});

}  // namespace zk
