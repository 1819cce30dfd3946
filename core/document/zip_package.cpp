// ZIP packages written whole in memory: fixed dates, optional stored mimetype first.

#include <memory>

#include "core/document/document.hpp"
#include "core/zip/zip_library.hpp"

namespace zk {

namespace {

// 1980-01-01 00:00 in MS-DOS form.
constexpr zip_uint16_t DOS_TIME = 0;
// The fields are years since 1980, month and day: (0 << 9) | (1 << 5) | 1 = 33. Month and day
// count from 1, so a plain 0 would not be a valid date.
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

std::string error_text(zip_error_t* err) { return libzip().zip_error_strerror(err); }

}  // namespace

// Entries are written in the order given. With mimetype_first set, entry 0 is stored uncompressed
// so that readers can recognise the format from the first bytes; the caller has to place it there.
std::expected<std::string, std::string> write_zip_package(const std::vector<std::pair<std::string, std::string>>& entries,
                                                          bool mimetype_first) {
    if (auto opened = zip_library(); !opened) return std::unexpected(opened.error());
    zip_error_t err;
    libzip().zip_error_init(&err);
    std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> err_guard(&err, libzip().zip_error_fini);
    zip_source_t* buffer = libzip().zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) return std::unexpected(error_text(&err));
    // The archive takes over one reference and gives it up in zip_close. This second one keeps the
    // buffer alive so that the finished package can be read back from it.
    libzip().zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> buffer_guard(buffer, libzip().zip_source_free);
    zip_t* z = libzip().zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!z) return std::unexpected(error_text(&err));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        // The final 0 tells libzip not to free the data, which belongs to the entries. It is read
        // only in zip_close, so the entries must stay unchanged until then.
        zip_source_t* src = libzip().zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t idx = src ? libzip().zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // The archive owns the source only once zip_file_add has succeeded; after a failure it
            // still has to be freed here.
            if (src) libzip().zip_source_free(src);
            // The message belongs to the archive, so it is copied before zip_discard destroys it.
            std::string text = libzip().zip_strerror(z);
            libzip().zip_discard(z);
            return std::unexpected(text);
        }
        auto u = static_cast<zip_uint64_t>(idx);
        bool stored = mimetype_first && i == 0;
        // The fixed time and attributes keep the clock and the host system out of the package.
        if (libzip().zip_set_file_compression(z, u, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
            libzip().zip_file_set_dostime(z, u, DOS_TIME, DOS_DATE, 0) != 0 ||
            libzip().zip_file_set_external_attributes(z, u, 0, ZIP_OPSYS_DOS, 0) != 0) {
            std::string text = libzip().zip_strerror(z);
            libzip().zip_discard(z);
            return std::unexpected(text);
        }
    }
    // The compression and writing happen here. A failed close leaves the archive open, so it must
    // still be discarded.
    if (libzip().zip_close(z) != 0) {
        std::string text = libzip().zip_strerror(z);
        libzip().zip_discard(z);
        return std::unexpected(text);
    }
    if (libzip().zip_source_open(buffer) != 0)
        return std::unexpected(std::string(libzip().zip_error_strerror(libzip().zip_source_error(buffer))));
    libzip().zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = libzip().zip_source_tell(buffer);
    libzip().zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    zip_int64_t got = libzip().zip_source_read(buffer, out.data(), out.size());
    libzip().zip_source_close(buffer);
    if (got != size) return std::unexpected(std::string("could not read back the ZIP package"));
    return out;
}

}  // namespace zk
