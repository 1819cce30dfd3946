/*
 * Reads whole entries out of a ZIP archive held in memory, with libzip doing the parsing and
 * inflating. Opening moves the bytes into a heap-allocated State and has libzip read them in
 * place; lookups and reads then go through that State's archive handle. The library check happens
 * once, on opening, and the other methods rely on it having passed. libzip's error texts are
 * copied into strings before the object that owns them is released.
 */
#include "core/xml/zip_part.hpp"


#include <fmt/format.h>

#include "core/zip/zip_library.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk {

// Lives on the heap so that moving a ZipPackage moves only the pointer: the address libzip was
// given for the bytes stays valid, even for a short string stored inside the object.
struct ZipPackage::State {
    std::string bytes;  // the archive; libzip reads from it in place
    zip_t* archive = nullptr;
    // The destructor body runs before the members are destroyed, so libzip lets go of the archive
    // while its bytes still exist. Discarding closes without writing anything back.
    ~State() {
        if (archive) libzip().zip_discard(archive);
    }
};

namespace {

// Turns a bare libzip error code into text. The message belongs to err, so it is copied before
// zip_error_fini releases it.
std::string zip_error_text(int code) {
    zip_error_t err;
    libzip().zip_error_init_with_code(&err, code);
    std::string text = libzip().zip_error_strerror(&err);
    libzip().zip_error_fini(&err);
    return text;
}

std::string archive_error_text(zip_t* archive) { return libzip().zip_error_strerror(libzip().zip_get_error(archive)); }

}  // namespace

ZipPackage::ZipPackage(std::unique_ptr<State> s) : s_(std::move(s)) {}
// The moves and the destructor are defaulted here, not in the header, because unique_ptr needs the
// complete State to delete it. A moved-from package has no State, and the methods dereference it
// unchecked.
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

std::expected<ZipPackage, std::string> ZipPackage::open_bytes(std::string bytes) {
    // Must come before the first libzip() call, which requires a library that has already been
    // opened.
    if (auto opened = zip_library(); !opened) return std::unexpected(opened.error());
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    zip_error_t err;
    libzip().zip_error_init(&err);
    // The 0 tells libzip not to free the buffer; State keeps ownership of it.
    zip_source_t* src = libzip().zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &err);
    if (!src) {
        std::string text = libzip().zip_error_strerror(&err);
        libzip().zip_error_fini(&err);
        return std::unexpected(text);
    }
    state->archive = libzip().zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!state->archive) {
        // A successful open takes over the source, but a failed one leaves it with the caller, so
        // it is freed only on this path.
        libzip().zip_source_free(src);
        std::string text = libzip().zip_error_strerror(&err);
        libzip().zip_error_fini(&err);
        return std::unexpected(text);
    }
    libzip().zip_error_fini(&err);
    return ZipPackage(std::move(state));
}

std::expected<ZipPackage, std::string> ZipPackage::open_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error().text);
    return open_bytes(std::move(*bytes));
}

bool ZipPackage::contains(std::string_view name) const {
    // The view need not end in a null character, hence the temporary string, which lasts until the
    // call returns. With flags 0 the match is on the full path and case-sensitive.
    return libzip().zip_name_locate(s_->archive, std::string(name).c_str(), 0) >= 0;
}

std::vector<std::string> ZipPackage::names() const {
    std::vector<std::string> out;
    zip_int64_t n = libzip().zip_get_num_entries(s_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = libzip().zip_get_name(s_->archive, static_cast<zip_uint64_t>(i), 0);
        // Entries without an available name are skipped, so positions in the result may differ
        // from archive indexes.
        if (name) out.emplace_back(name);
    }
    return out;
}

// Checks the stated size against the cap before allocating, then reads exactly that many bytes and
// confirms that the data ends there. An empty entry skips the loop and returns an empty string.
std::expected<std::string, std::string> ZipPackage::read(std::string_view name, std::uint64_t max_bytes) const {
    std::string key(name);
    zip_int64_t index = libzip().zip_name_locate(s_->archive, key.c_str(), 0);
    if (index < 0) return std::unexpected(archive_error_text(s_->archive));
    zip_stat_t st;
    libzip().zip_stat_init(&st);
    if (libzip().zip_stat_index(s_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return std::unexpected(archive_error_text(s_->archive));
    if (!(st.valid & ZIP_STAT_SIZE)) return std::unexpected(std::string("entry size unknown"));
    // A size equal to the cap passes. The message divides in whole MiB, so a cap of 1,500,000
    // bytes is reported as 1 MiB.
    if (st.size > max_bytes)
        return std::unexpected(fmt::format("entry is larger than {} MiB uncompressed", max_bytes / (1024 * 1024)));
    zip_file_t* f = libzip().zip_fopen_index(s_->archive, static_cast<zip_uint64_t>(index), 0);
    if (!f) return std::unexpected(archive_error_text(s_->archive));
    std::string out;
    out.resize(static_cast<std::size_t>(st.size));
    std::size_t got = 0;
    // The stated size is only trusted as an upper bound; libzip checks the
    // real length and CRC as it inflates.
    while (got < out.size()) {
        zip_int64_t n = libzip().zip_fread(f, out.data() + got, out.size() - got);
        if (n < 0) {
            std::string text = libzip().zip_error_strerror(libzip().zip_file_get_error(f));
            libzip().zip_fclose(f);
            return std::unexpected(text);
        }
        // Early end of data: got stays below the stated size, and the length check after the loop
        // reports it.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Probes one byte past the stated size. A result of 0 means the data ended on time, 1 means it
    // goes on, and a negative value is a read error. For a stated size of 10, both 7 and 11 real
    // bytes are refused.
    char extra;
    zip_int64_t more = libzip().zip_fread(f, &extra, 1);
    int rc = libzip().zip_fclose(f);
    if (more != 0 || got != out.size()) return std::unexpected(std::string("entry length does not match its header"));
    if (rc != 0) return std::unexpected(zip_error_text(rc));
    return out;
}

std::expected<std::string, std::string> read_zip_part(std::string bytes, std::string_view name,
                                                      std::uint64_t max_bytes) {
    auto pkg = TRY(ZipPackage::open_bytes(std::move(bytes)));
    return pkg.read(name, max_bytes);
}

}  // namespace zk
