#include "setup/payload/payload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/io.hpp"
#include "platform/process/process.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zk {
namespace {

std::string_view lzma_text(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR: return "out of memory";
        case LZMA_MEMLIMIT_ERROR: return "memory limit reached";
        case LZMA_FORMAT_ERROR: return "not an XZ stream";
        case LZMA_OPTIONS_ERROR: return "unsupported compression options";
        case LZMA_DATA_ERROR: return "the compressed data is corrupt";
        case LZMA_BUF_ERROR: return "the compressed data is truncated";
        case LZMA_UNSUPPORTED_CHECK: return "unsupported integrity check";
        default: return "decoder error";
    }
}

std::string system_text(int err) { return IoError::from_errno(err).text; }

std::string failed(const fs::path& target, int err) { return fmt::format("{}: {}", target.string(), system_text(err)); }

// A rename that a busy file may refuse for a moment: 11 tries, 300 ms apart.
int rename_with_retries(const fs::path& from, const fs::path& to) {
    int err = 0;
    for (int attempt = 0; attempt < 11; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(300ms);
        if (::rename(from.c_str(), to.c_str()) == 0) return 0;
        err = errno;
    }
    return err;
}

std::expected<void, std::string> write_part(const fs::path& part, std::string_view bytes) {
    // A leftover from an interrupted run is replaced; a link there is never followed.
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) return std::unexpected(failed(part, errno));
    auto fd = create_new_file(part, 0755);
    if (!fd) return std::unexpected(fmt::format("{}: {}", part.string(), fd.error().text));
    auto written = write_all(fd->get(), bytes);
    int err = 0;
    if (!written) err = written.error().code.value();
    else if (::fchmod(fd->get(), 0755) != 0 || ::fsync(fd->get()) != 0) err = errno;
    if (err != 0) {
        discard_written(std::move(*fd), part);
        return std::unexpected(failed(part, err));
    }
    if (auto closed = close_written(std::move(*fd)); !closed) {
        ::unlink(part.c_str());
        return std::unexpected(fmt::format("{}: {}", part.string(), closed.error().text));
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> decode_stream(std::span<const std::uint8_t> xz) {
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r = lzma_stream_decoder(&strm, UINT64_MAX, 0);
    if (r != LZMA_OK) return std::unexpected(fmt::format("unpacking: {}", lzma_text(r)));
    std::string out;
    out.resize(std::max<std::size_t>(xz.size() * 4, 1 << 16));
    strm.next_in = xz.data();
    strm.avail_in = xz.size();
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) out.resize(out.size() * 2);
        strm.next_out = reinterpret_cast<std::uint8_t*>(out.data()) + done;
        strm.avail_out = out.size() - done;
        r = lzma_code(&strm, LZMA_FINISH);
        done = out.size() - strm.avail_out;
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) {
            lzma_end(&strm);
            return std::unexpected(fmt::format("unpacking: {}", lzma_text(r)));
        }
    }
    const bool trailing = strm.avail_in != 0;
    lzma_end(&strm);
    if (trailing) return std::unexpected(std::string("unpacking: data after the end of the stream"));
    out.resize(done);
    return out;
}

std::vector<std::expected<std::string, std::string>> decode_streams(std::span<const PayloadStream> streams) {
    std::vector<std::expected<std::string, std::string>> decoded(streams.size());
    {
        std::vector<std::jthread> threads;
        threads.reserve(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i)
            threads.emplace_back([&, i] { decoded[i] = decode_stream(streams[i].xz); });
    }
    return decoded;
}

fs::path part_path(const fs::path& target) { return fs::path(target).replace_extension("part"); }
fs::path old_path(const fs::path& target) { return fs::path(target).replace_extension("old"); }

std::expected<void, std::string> unpack_stream(std::span<const std::uint8_t> xz, const fs::path& target) {
    auto bytes = decode_stream(xz);
    if (!bytes) return std::unexpected(bytes.error());
    return place_unpacked(*bytes, target);
}

std::expected<void, std::string> place_unpacked(std::string_view bytes, const fs::path& target) {
    const fs::path part = part_path(target), old = old_path(target);
    if (auto w = write_part(part, bytes); !w) return w;
    // A running program keeps the file it was started from: the rename
    // gives the name to the new file and leaves the old one to its users.
    if (::rename(part.c_str(), target.c_str()) == 0) return {};

    (void)::unlink(old.c_str());
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0) {
        if (int err = rename_with_retries(target, old); err != 0) return std::unexpected(failed(target, err));
    }
    if (int err = rename_with_retries(part, target); err != 0) {
        if (::lstat(old.c_str(), &st) == 0) (void)::rename(old.c_str(), target.c_str());
        (void)::unlink(part.c_str());
        return std::unexpected(failed(target, err));
    }
    return {};
}

std::set<std::string, std::less<>> cached_library_names(std::string_view ldconfig_answer) {
    std::set<std::string, std::less<>> cached;
    for (auto line : split_at(ldconfig_answer, '\n')) {
        line = trim_ascii_space(line);
        // "NAME (libc6,x86-64, ...) => PATH": the kind in brackets, not the path, says the machine.
        const auto blank = line.find(' ');
        const auto open = line.find('(', blank), close = line.find(')', open);
        if (blank == std::string_view::npos || close == std::string_view::npos ||
            line.substr(open, close - open).find("x86-64") == std::string_view::npos)
            continue;
        cached.emplace(line.substr(0, blank));
    }
    return cached;
}

LibraryResolver system_library_resolver() {
    std::set<std::string, std::less<>> cached;
    ProcessSpec launch;
    for (const char* ldconfig : {"/sbin/ldconfig", "/usr/sbin/ldconfig"}) {
        if (::access(ldconfig, X_OK) == 0) {
            launch.program = ldconfig;
            break;
        }
    }
    launch.args = {"-p"};
    if (!launch.program.empty()) {
        CaptureOptions options;
        options.timeout = 10s;
        if (auto run = run_capture(launch, options)) cached = cached_library_names(run->out);
    }
    std::vector<fs::path> folders;
    if (const char* extra = std::getenv("LD_LIBRARY_PATH"))
        for (auto entry : split_at(extra, ':'))
            if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    for (const char* f : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"})
        folders.emplace_back(f);
    return [cached = std::move(cached), folders = std::move(folders)](std::string_view soname) {
        if (cached.contains(soname)) return true;
        return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
            std::error_code ec;
            return fs::exists(f / std::string(soname), ec);
        });
    };
}

std::expected<void, std::string> check_needed_libraries(std::span<const NeededLibrary> needed,
                                                         const LibraryResolver& resolves) {
    std::vector<std::string> names;
    std::vector<std::string> packages;
    for (const auto& lib : needed) {
        if (resolves(lib.soname)) continue;
        names.push_back(fmt::format("{} (package {})", lib.soname, lib.package));
        if (std::find(packages.begin(), packages.end(), lib.package) == packages.end()) packages.emplace_back(lib.package);
    }
    if (names.empty()) return {};
    return std::unexpected(fmt::format("this computer lacks libraries Zentaruko needs: {}; install them with "
                                       "`sudo apt-get install {}` and run the setup again",
                                       fmt::join(names, ", "), fmt::join(packages, " ")));
}

}  // namespace zk
