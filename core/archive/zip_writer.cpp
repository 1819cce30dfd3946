/*
 * Packs files and folders into one ZIP through libzip and puts it in an output folder under a free
 * name. compress_to_zip names the archive after the first path, creates a work file and has
 * write_zip fill it; write_zip adds the paths through the recursive add_zip_path and closes the
 * archive. Adding a file only registers its path: libzip reads and compresses the data in
 * zip_close, so the inputs must stay in place until then. The work file is synced before it is
 * published.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>

#include "core/archive/archive.hpp"
#include "core/archive/archive_names.hpp"
#include "core/output/items.hpp"
#include "core/output/naming.hpp"
#include "core/zip/zip_library.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using archive_detail::library_error;

// Already compressed: deflating them again only costs time.
constexpr std::array<std::string_view, 37> STORE_EXTENSIONS = {
    "jpg", "jpeg", "png", "gif", "webp", "avif", "heic", "mp4", "m4v", "mov", "mkv", "webm", "avi",
    "mp3", "m4a", "aac", "ogg", "oga", "opus", "flac", "zip", "gz",   "tgz", "7z",  "rar", "xz",
    "bz2", "zst", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "jar", "apk"};

constexpr zip_uint16_t EXTENDED_TIMESTAMP = 0x5455;

// Reads the error kept inside za, so it must run before zip_discard frees the archive.
IoError zip_error(zip_t* za) {
    zip_error_t* err = libzip().zip_get_error(za);
    return library_error(libzip().zip_error_code_system(err) != 0 && libzip().zip_error_system_type(err) == ZIP_ET_SYS
                             ? libzip().zip_error_code_system(err)
                             : 0,
                         libzip().zip_error_strerror(err), "the ZIP file could not be written");
}

std::string name_of(const fs::path& p) {
    std::string name = without_trailing_separator(p).filename().string();
    return name == "." || name == ".." ? std::string() : name;
}

// Local time in the DOS fields, as every unzip reads them, and the exact UTC
// second in the extended-timestamp field.
bool set_entry_time(zip_t* za, zip_uint64_t index, std::time_t t) {
    std::tm lt{};
    // The fallback for times the DOS fields cannot hold: year 0, month 1, day 1, which is midnight
    // on 1 January 1980.
    zip_uint16_t ddate = (1 << 5) | 1, dtime = 0;
    bool in_range = localtime_r(&t, &lt) && lt.tm_year + 1900 >= 1980 && lt.tm_year + 1900 <= 2107;
    if (in_range) {
        ddate = static_cast<zip_uint16_t>((lt.tm_year + 1900 - 1980) * 512 + (lt.tm_mon + 1) * 32 + lt.tm_mday);
        // Seconds count in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079. A leap second
        // of 60 would give 30, one past the last valid step, hence the cap.
        dtime = static_cast<zip_uint16_t>(lt.tm_hour * 2048 + lt.tm_min * 32 + std::min(lt.tm_sec / 2, 29));
    }
    if (libzip().zip_file_set_dostime(za, index, dtime, ddate, 0) != 0) return false;
    // The field holds a signed 32-bit time; a clamped DOS time gets none so both agree.
    if (!in_range || t > std::numeric_limits<std::int32_t>::max()) return true;
    const auto u = static_cast<std::uint32_t>(t);
    // A flag byte saying that only the modification time follows, then the seconds with the lowest
    // byte first.
    const zip_uint8_t field[5] = {0x01, static_cast<zip_uint8_t>(u), static_cast<zip_uint8_t>(u >> 8),
                                  static_cast<zip_uint8_t>(u >> 16), static_cast<zip_uint8_t>(u >> 24)};
    return libzip().zip_file_extra_field_set(za, index, EXTENDED_TIMESTAMP, ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                                             ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
}

bool stored_uncompressed(const fs::path& p) {
    std::string ext = ascii_lower(p.extension().string());
    if (ext.empty()) return false;
    ext.erase(0, 1);
    return std::find(STORE_EXTENSIONS.begin(), STORE_EXTENSIONS.end(), ext) != STORE_EXTENSIONS.end();
}

struct ZipContext {
    zip_t* za;
    std::vector<fs::path> excluded;
};

// Adds one path and, for a folder, walks what lies below it. Success does not mean that an entry
// was made: work files, excluded paths, dangling links, linked folders and special files are
// skipped without an error. An error ends the whole job.
IoResult<void> add_zip_path(ZipContext& ctx, const fs::path& path, const std::string& entry_name) {
    const std::string file_name = name_of(path);
    if (is_work_name(file_name)) return {};
    std::error_code ec;
    // A path that cannot be resolved is not an error yet: a dangling link fails here and must
    // reach the checks below.
    if (auto real = fs::canonical(path, ec); !ec &&
        std::find(ctx.excluded.begin(), ctx.excluded.end(), real) != ctx.excluded.end())
        return {};

    // own describes the path itself, st what it leads to. A link to a regular file is therefore
    // packed as that file's content with the target's time.
    struct stat own {}, st {};
    if (::lstat(path.c_str(), &own) != 0) return std::unexpected(IoError::from_errno(errno));
    const bool is_link = S_ISLNK(own.st_mode);
    if (::stat(path.c_str(), &st) != 0) {
        if (is_link) return {};  // dangling link
        return std::unexpected(IoError::from_errno(errno));
    }

    if (S_ISDIR(st.st_mode)) {
        if (is_link) return {};  // linked folders are not followed
        const bool ends_with_sep = entry_name.ends_with('/') || entry_name.ends_with('\\');
        const std::string dir_entry = ends_with_sep ? entry_name : entry_name + "/";
        zip_int64_t index = libzip().zip_dir_add(ctx.za, dir_entry.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0 || !set_entry_time(ctx.za, static_cast<zip_uint64_t>(index), st.st_mtime))
            return std::unexpected(zip_error(ctx.za));
        // The listing is finished and sorted before any recursion, so the entry order does not
        // depend on the file system and no directory stays open per level.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec) return std::unexpected(IoError::from_code(ec));
        std::sort(children.begin(), children.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
        for (const auto& child : children) {
            const std::string child_name = child.filename().string();
            if (!is_valid_utf8(child_name)) return std::unexpected(invalid_input_error("bad name"));
            if (auto r = add_zip_path(ctx, child, entry_name + "/" + child_name); !r) return r;
        }
        return {};
    }
    // Reading a FIFO or a device would block or never end.
    if (!S_ISREG(st.st_mode)) return {};

    zip_source_t* src = libzip().zip_source_file(ctx.za, path.c_str(), 0, -1);
    if (!src) return std::unexpected(zip_error(ctx.za));
    zip_int64_t index = libzip().zip_file_add(ctx.za, entry_name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over src only when the add succeeds; after a failure it is still ours to
        // free.
        libzip().zip_source_free(src);
        return std::unexpected(zip_error(ctx.za));
    }
    const auto idx = static_cast<zip_uint64_t>(index);
    const bool store = stored_uncompressed(path);
    if (libzip().zip_set_file_compression(ctx.za, idx, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6) != 0 ||
        !set_entry_time(ctx.za, idx, st.st_mtime))
        return std::unexpected(zip_error(ctx.za));
    return {};
}

IoResult<void> sync_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

int zip_cancelled(zip_t*, void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// Once opened, za is given up exactly once on each way out, by a successful zip_close or by
// zip_discard. A failure leaves temp for the caller to deal with.
IoResult<void> write_zip(const std::vector<fs::path>& paths, const fs::path& temp, const std::atomic<bool>* cancel) {
    if (auto opened = zip_library(); !opened)
        return std::unexpected(library_error(0, opened.error().c_str(), "the ZIP file could not be created"));
    int code = 0;
    // temp is this job's own empty work file. libzip writes a sibling
    // "<temp>.XXXXXX" on close and renames it onto temp; that name keeps the
    // hidden prefix.
    zip_t* za = libzip().zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t err;
        // With no archive to ask, the text comes from the code. It belongs to err, so the IoError
        // is built before zip_error_fini.
        libzip().zip_error_init_with_code(&err, code);
        IoError e = library_error(0, libzip().zip_error_strerror(&err), "the ZIP file could not be created");
        libzip().zip_error_fini(&err);
        return std::unexpected(std::move(e));
    }
    // libzip keeps the bare pointer and gets no function to free it, so the flag must outlive za.
    if (cancel)
        libzip().zip_register_cancel_callback_with_state(za, zip_cancelled, nullptr,
                                                         const_cast<void*>(static_cast<const void*>(cancel)));
    ZipContext ctx{za, {}};
    std::error_code ec;
    if (auto folder = fs::canonical(temp.parent_path().empty() ? fs::path(".") : temp.parent_path(), ec); !ec)
        ctx.excluded.push_back(folder / temp.filename());

    for (const auto& p : paths) {
        if (cancel && cancel->load()) {
            libzip().zip_discard(za);
            return std::unexpected(IoError::custom(std::errc::operation_canceled, "cancelled"));
        }
        // The entry is named by the last component alone: "/data/photos/" becomes "photos". Two
        // files with the same last component clash, and libzip refuses the second, which ends the
        // job.
        const std::string entry = name_of(p);
        IoResult<void> added = entry.empty() || !is_valid_utf8(entry)
                                   ? std::unexpected(invalid_input_error("bad name"))
                                   : add_zip_path(ctx, without_trailing_separator(p), entry);
        if (!added) {
            libzip().zip_discard(za);
            return added;
        }
    }
    // libzip writes no file at all for an archive without entries.
    if (libzip().zip_get_num_entries(za, 0) == 0) {
        libzip().zip_discard(za);
        // The end-of-central-directory record alone: its signature, then zeros for no entries and
        // no comment.
        static constexpr char EMPTY_ZIP[22] = {'P', 'K', 5, 6};
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
        if (auto wrote = write_all(fd.get(), std::string_view(EMPTY_ZIP, sizeof EMPTY_ZIP)); !wrote) return wrote;
        if (::fsync(fd.get()) != 0) return std::unexpected(IoError::from_errno(errno));
        return {};
    }
    if (libzip().zip_close(za) != 0) {
        // An abort through the callback also comes back as a failed close, so the flag tells which
        // error to report. A failed close leaves za allocated, so it can still be asked and must
        // be discarded.
        IoError e = cancel && cancel->load() ? IoError::custom(std::errc::operation_canceled, "cancelled") : zip_error(za);
        libzip().zip_discard(za);
        return std::unexpected(std::move(e));
    }
    return sync_file(temp);
}

}  // namespace

IoResult<fs::path> compress_to_zip(const std::vector<fs::path>& paths, const fs::path& out_folder,
                                   const std::atomic<bool>* cancel) {
    if (paths.empty()) return std::unexpected(invalid_input_error("nothing to compress"));
    const fs::path first = without_trailing_separator(paths.front());
    std::error_code ec;
    std::string zip_name = name_of(first);
    // Folders keep their full name and files lose the last extension: a folder "v1.2" stays
    // "v1.2", a file "notes.tar.gz" becomes "notes.tar".
    if (!zip_name.empty() && !fs::is_directory(first, ec)) zip_name = first.stem().string();
    if (zip_name.empty() || !is_valid_utf8(zip_name)) return std::unexpected(invalid_input_error("path has no name"));

    // Written under a hidden work name, then moved onto the first free name:
    // no placeholder stands under the archive's name meanwhile.
    auto work = create_work_file(out_folder, "zip");
    if (!work) return std::unexpected(work.error());
    const fs::path temp = *work;
    // Held process-wide too, so that a process ending at once removes it.
    TempPaths held;
    held.add(temp);
    TRY(write_zip(paths, temp, cancel));
    auto published = publish_unique_file(temp, out_folder, zip_name, "", "zip");
    // Let go only after a successful publish; until then temp is still this job's to remove.
    if (published) held.release(temp);
    return published;
}

}  // namespace zk
