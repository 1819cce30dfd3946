#pragma once
// Finding FFmpeg, Ghostscript, LibreOffice and the office worker, and probing
// what the FFmpeg build can do, with the capability cache file.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "platform/folders.hpp"

namespace zk {

// The file name of the command-line program, which is also the office worker.
inline constexpr std::string_view OFFICE_WORKER_NAME = "zentaruko-cli";
// The capability cache's file name in the state folder.
inline constexpr std::string_view TOOLS_CACHE_NAME = "tools.cache";

// Where programs are looked for, in order: "tools" beside the running
// program, "tools" beside its canonical path, the PATH entries, then the
// install folders.
struct ToolSearch {
    std::optional<std::filesystem::path> running_program;
    std::string path_value;  // PATH as the environment gives it
    std::vector<std::filesystem::path> install_dirs;
};

// The usual install folders of the three programs on this system:
// /usr/local/bin, /usr/bin, /usr/lib/libreoffice/program, then every
// /opt/libreoffice*/program in descending order of their paths as text.
std::vector<std::filesystem::path> default_install_dirs();

// The running program, the PATH of the environment and the install folders.
ToolSearch current_tool_search();

// The program file names looked for, by kind, in order; none for the
// built-in kind.
std::span<const std::string_view> tool_program_names(ToolKind kind);

// The first executable file of the kind's names, each name tried in every
// place before the next name.
std::optional<std::filesystem::path> find_tool(ToolKind kind);
std::optional<std::filesystem::path> find_tool(ToolKind kind, const ToolSearch& search);

// Finds the tools and lists FFmpeg's encoders, filters and muxers, reusing
// the cache file when its key still matches the FFmpeg found. Never fails:
// whatever cannot be found is absent. No cache path: always probe afresh.
ToolInventory probe_tools(const std::optional<std::filesystem::path>& cache_path);
ToolInventory probe_tools(const std::optional<std::filesystem::path>& cache_path, const ToolSearch& search);

// The programs' paths alone, without asking FFmpeg anything: file-system
// checks only.
ToolInventory locate_tools(const ToolSearch& search);
// The whole inventory when it needs no FFmpeg run: no FFmpeg found, or the
// cache file's key matches the FFmpeg found; none when a probe is needed.
std::optional<ToolInventory> cached_tools(const std::optional<std::filesystem::path>& cache_path,
                                          const ToolSearch& search);

// Whether the encoder really works with this FFmpeg; only the hardware
// encoders that may be listed yet unusable are tested, every other name passes.
bool encoder_self_test(const std::filesystem::path& ffmpeg, std::string_view encoder);

// The running program itself when it is the command-line program, else that
// program beside it when it exists.
std::optional<std::filesystem::path> office_worker_path(const std::filesystem::path& running_program);

// The cache file in the state folder, or none when that folder is unknown.
std::optional<std::filesystem::path> default_tools_cache_path();

// What this computer has, through the capability cache of the state folder
// (none without a state folder). Each run or call asks once.
ToolInventory tool_inventory();

// The cache key of an FFmpeg program file: "v2 PATH SIZE MTIME"; none when
// its information cannot be read or it was modified before 1970.
std::optional<std::string> tools_cache_key(const std::filesystem::path& ffmpeg);

// The names of one FFmpeg listing ("-encoders", "-filters", "-muxers"),
// in listed order, without prefixes.
std::vector<std::string> parse_ffmpeg_listing(std::string_view output, bool muxers);

}  // namespace zk
