#pragma once
// `zentaruko-cli notices`: the notices of the open-source components, then
// the licence and source offer of FFmpeg when they lie beside the program.
#include <filesystem>
#include <string>
#include <string_view>

namespace zk {

// Made from the build machine's packages and linked into the program.
std::string_view notices_text();

// The notices text followed by ffmpeg-LICENSE.txt and ffmpeg-SOURCES.txt,
// each looked for in PROGRAM_FOLDER/tools, then PROGRAM_FOLDER/../Resources.
std::string notices_with_files(const std::filesystem::path& program_folder);

// notices_with_files of the running program's folder; the text alone when
// that folder cannot be found.
std::string print_notices();

}  // namespace zk
