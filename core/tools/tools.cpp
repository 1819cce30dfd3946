#include "core/tools/tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/process/process.hpp"
#include "platform/text.hpp"

namespace zk {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view FFMPEG_NAMES[] = {"ffmpeg"};
constexpr std::string_view GHOSTSCRIPT_NAMES[] = {"gs"};
constexpr std::string_view LIBREOFFICE_NAMES[] = {"soffice", "libreoffice"};

// Listings and self-tests take well under a second; a hung FFmpeg must not
// hold up start-up for ever.
constexpr std::chrono::milliseconds PROBE_TIME_LIMIT{30000};

// Three mid-grey 128 x 128 frames in 4:2:0 layout.
constexpr std::size_t SELF_TEST_BYTES = 3 * 24576;

bool is_executable_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The places of one name in search order; the first hit wins.
std::optional<fs::path> find_program(std::string_view name, const ToolSearch& search) {
    std::vector<fs::path> dirs;
    if (search.running_program) {
        dirs.push_back(search.running_program->parent_path() / "tools");
        std::error_code ec;
        const fs::path canonical = fs::canonical(*search.running_program, ec);
        if (!ec) dirs.push_back(canonical.parent_path() / "tools");
    }
    for (const fs::path& dir : dirs)
        if (is_executable_file(dir / name)) return dir / name;
    // Relative and empty PATH entries are skipped inside: they would mean
    // the current folder, where anyone could plant a program.
    if (auto hit = find_in_path(name, search.path_value)) return hit;
    for (const fs::path& dir : search.install_dirs)
        if (dir.is_absolute() && is_executable_file(dir / name)) return dir / name;
    return std::nullopt;
}

struct Listing {
    bool ok = false;  // exit code 0 and at least one name
    std::vector<std::string> names;
};

Listing run_listing(const fs::path& ffmpeg, const char* flag, bool muxers) {
    ProcessSpec launch;
    launch.program = ffmpeg;
    launch.args = {"-hide_banner", flag};
    launch.in = StdioMode::Null;
    CaptureOptions options;
    options.timeout = PROBE_TIME_LIMIT;
    options.err_tail = 2048;
    auto run = run_capture(std::move(launch), options);
    Listing listing;
    // A failed or timed-out listing may have printed part of its names; none are kept.
    if (!run || run->end != CaptureEnd::Exited || !run->status.success()) return listing;
    listing.names = parse_ffmpeg_listing(run->out, muxers);
    listing.ok = !listing.names.empty();
    return listing;
}

std::optional<std::vector<std::string>> read_cache(const fs::path& cache_path, const std::string& key) {
    // The key line and one line of capability names: far below this.
    auto bytes = read_state_file(cache_path, 1 << 20);
    if (!bytes) return std::nullopt;
    std::string_view text = *bytes;
    const auto first = text.find('\n');
    if (first == std::string_view::npos || text.substr(0, first) != key) return std::nullopt;
    text.remove_prefix(first + 1);
    // A file cut short (a full disk, say) lacks the closing line feed.
    const auto second = text.find('\n');
    if (second == std::string_view::npos) return std::nullopt;
    std::vector<std::string> caps;
    if (second == 0) return caps;
    for (std::string_view name : split_at(text.substr(0, second), ',')) caps.emplace_back(name);
    return caps;
}

// Written under a private name and renamed into place, so that a probe in
// another process never reads a half-written list under a matching key.
void write_cache(const fs::path& cache_path, const std::string& key, const std::vector<std::string>& caps) {
    std::error_code ec;
    fs::create_directories(cache_path.parent_path(), ec);
    std::string body = key;
    body += '\n';
    for (std::size_t i = 0; i < caps.size(); ++i) {
        if (i) body += ',';
        body += caps[i];
    }
    body += '\n';
    (void)replace_file_atomically(cache_path, body);
}

std::optional<std::vector<std::string>> cached_capabilities(const fs::path& ffmpeg,
                                                            const std::optional<fs::path>& cache_path) {
    const auto key = tools_cache_key(ffmpeg);
    if (!key || !cache_path) return std::nullopt;
    return read_cache(*cache_path, *key);
}

std::vector<std::string> probe_capabilities(const fs::path& ffmpeg, const std::optional<fs::path>& cache_path) {
    if (auto cached = cached_capabilities(ffmpeg, cache_path)) return std::move(*cached);
    const auto key = tools_cache_key(ffmpeg);
    std::vector<std::string> caps;
    bool complete = true;
    struct Kind {
        const char* flag;
        const char* prefix;
        bool muxers;
    };
    for (const Kind& kind : {Kind{"-encoders", "", false}, Kind{"-filters", "filter:", false},
                             Kind{"-muxers", "muxer:", true}}) {
        Listing listing = run_listing(ffmpeg, kind.flag, kind.muxers);
        complete = complete && listing.ok;
        for (std::string& name : listing.names) caps.push_back(kind.prefix + std::move(name));
    }
    std::erase_if(caps, [&](const std::string& name) { return !encoder_self_test(ffmpeg, name); });
    if (key && cache_path && complete) write_cache(*cache_path, *key, caps);
    return caps;
}

}  // namespace

std::vector<fs::path> default_install_dirs() {
    std::vector<fs::path> dirs = {"/usr/local/bin", "/usr/bin", "/usr/lib/libreoffice/program"};
    std::vector<fs::path> opt;
    std::error_code ec;
    for (fs::directory_iterator it("/opt", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("libreoffice")) opt.push_back(it->path() / "program");
    }
    std::sort(opt.begin(), opt.end(), [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
    dirs.insert(dirs.end(), opt.begin(), opt.end());
    return dirs;
}

ToolSearch current_tool_search() {
    const char* path = std::getenv("PATH");
    return ToolSearch{running_program_path(), path ? path : "", default_install_dirs()};
}

std::span<const std::string_view> tool_program_names(ToolKind kind) {
    switch (kind) {
        case ToolKind::FFmpeg: return FFMPEG_NAMES;
        case ToolKind::Ghostscript: return GHOSTSCRIPT_NAMES;
        case ToolKind::LibreOffice: return LIBREOFFICE_NAMES;
        case ToolKind::Builtin: break;
    }
    return {};
}

std::optional<fs::path> find_tool(ToolKind kind, const ToolSearch& search) {
    for (std::string_view name : tool_program_names(kind))
        if (auto hit = find_program(name, search)) return hit;
    return std::nullopt;
}

std::optional<fs::path> find_tool(ToolKind kind) { return find_tool(kind, current_tool_search()); }

std::vector<std::string> parse_ffmpeg_listing(std::string_view output, bool muxers) {
    const std::string text = to_valid_utf8(output);
    const auto lines = split_at(text, '\n');
    // The legend ends at a line of dashes. Some builds print none (the
    // filter listing has none); their legend lines read "FLAGS = meaning".
    std::size_t first = 0;
    bool legend_rule = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = trim_ascii_space(lines[i]);
        if (t.starts_with("--") && t.find_first_not_of('-') == std::string_view::npos) {
            first = i + 1;
            legend_rule = true;
            break;
        }
    }
    std::vector<std::string> names;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const auto words = split_ascii_words(lines[i]);
        if (words.size() < 2) continue;
        if (!legend_rule && words[1] == "=") continue;
        if (muxers && words[0].find('E') == std::string_view::npos) continue;
        // Some entries list aliases joined by "," ("sdl,sdl2"); the cache
        // line is split at ",", so each alias becomes a name of its own.
        for (std::string_view alias : split_at(words[1], ','))
            if (!alias.empty()) names.emplace_back(alias);
    }
    return names;
}

std::optional<std::string> tools_cache_key(const fs::path& ffmpeg) {
    struct stat st {};
    if (::stat(ffmpeg.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    return fmt::format("v2 {} {} {}", ffmpeg.string(), static_cast<unsigned long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec));
}

bool encoder_self_test(const fs::path& ffmpeg, std::string_view encoder) {
    if (encoder != "h264_mf" && encoder != "h264_videotoolbox") return true;
    ProcessSpec launch;
    launch.program = ffmpeg;
    launch.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-f",  "rawvideo",        "-pix_fmt",
                 "yuv420p",  "-s",           "128x128",   "-r",    "10",  "-i",              "pipe:0",
                 "-c:v",     std::string(encoder), "-pix_fmt", "yuv420p", "-f", "null", "-"};
    launch.in = StdioMode::Pipe;
    CaptureOptions options;
    options.timeout = PROBE_TIME_LIMIT;
    options.input.assign(SELF_TEST_BYTES, static_cast<char>(128));
    options.out_limit = 0;
    options.err_tail = 0;
    auto run = run_capture(std::move(launch), options);
    return run && run->end == CaptureEnd::Exited && run->status.success();
}

std::optional<fs::path> office_worker_path(const fs::path& running_program) {
    if (running_program.filename() == OFFICE_WORKER_NAME) return running_program;
    const fs::path beside = running_program.parent_path() / OFFICE_WORKER_NAME;
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return std::nullopt;
}

std::optional<fs::path> default_tools_cache_path() {
    auto folder = state_folder_or_none();
    if (!folder) return std::nullopt;
    return *folder / TOOLS_CACHE_NAME;
}

ToolInventory tool_inventory() { return probe_tools(default_tools_cache_path()); }

ToolInventory probe_tools(const std::optional<fs::path>& cache_path, const ToolSearch& search) {
    ToolInventory inventory = locate_tools(search);
    if (inventory.ffmpeg) inventory.capabilities = probe_capabilities(*inventory.ffmpeg, cache_path);
    return inventory;
}

std::optional<ToolInventory> cached_tools(const std::optional<fs::path>& cache_path, const ToolSearch& search) {
    ToolInventory inventory = locate_tools(search);
    if (!inventory.ffmpeg) return inventory;
    auto cached = cached_capabilities(*inventory.ffmpeg, cache_path);
    if (!cached) return std::nullopt;
    inventory.capabilities = std::move(*cached);
    return inventory;
}

ToolInventory locate_tools(const ToolSearch& search) {
    ToolInventory inventory;
    inventory.ffmpeg = find_tool(ToolKind::FFmpeg, search);
    inventory.ghostscript = find_tool(ToolKind::Ghostscript, search);
    inventory.libreoffice = find_tool(ToolKind::LibreOffice, search);
    if (search.running_program) {
        inventory.office_worker = office_worker_path(*search.running_program);
        std::error_code ec;
        if (!inventory.office_worker) {
            const fs::path canonical = fs::canonical(*search.running_program, ec);
            if (!ec) inventory.office_worker = office_worker_path(canonical);
        }
    }
    return inventory;
}

ToolInventory probe_tools(const std::optional<fs::path>& cache_path) {
    return probe_tools(cache_path, current_tool_search());
}

}  // namespace zk
