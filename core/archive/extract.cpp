#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/archive/archive.hpp"
#include "core/archive/archive_names.hpp"
#include "core/output/naming.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

using archive_detail::library_error;

enum class ArchiveKind { TarGz, Tar, Zip, Gz };

struct KindRule {
    std::string_view ending;
    ArchiveKind kind;
};

constexpr std::array<KindRule, 5> KIND_RULES = {{
    {".tar.gz", ArchiveKind::TarGz},
    {".tgz", ArchiveKind::TarGz},
    {".tar", ArchiveKind::Tar},
    {".zip", ArchiveKind::Zip},
    {".gz", ArchiveKind::Gz},
}};

struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

IoError archive_error(struct archive* a) {
    return library_error(archive_errno(a), archive_error_string(a), "the archive could not be read");
}

IoError too_large(const ExtractLimits& limits) {
    return invalid_input_error(
        fmt::format("the archive unpacks to more than {} bytes; extraction was stopped", limits.max_bytes));
}

// Counts every byte an entry reaches, holes included, against the cap.
struct ByteBudget {
    const ExtractLimits& limits;
    std::uint64_t total = 0;

    bool take(std::uint64_t n) {
        total += n;
        return total <= limits.max_bytes;
    }
};

// Relative, without "..", and not just "." components; anything else could
// land outside the work folder or on the work folder itself.
bool safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    bool has_part = false;
    for (size_t start = 0; start <= name.size();) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") has_part = true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return has_part;
}

Reader open_reader(ArchiveKind kind) {
    Reader a(archive_read_new());
    if (!a) return a;
    switch (kind) {
        // Both ZIP readers: the central-directory one, and the streaming one
        // that also knows an archive without entries.
        case ArchiveKind::Zip: archive_read_support_format_zip(a.get()); break;
        case ArchiveKind::Tar: archive_read_support_format_tar(a.get()); break;
        case ArchiveKind::TarGz:
            archive_read_support_format_tar(a.get());
            archive_read_support_filter_gzip(a.get());
            break;
        case ArchiveKind::Gz:
            archive_read_support_format_raw(a.get());
            archive_read_support_filter_gzip(a.get());
            break;
    }
    return a;
}

// A sparse entry may declare far more than it carries; its holes count too.
IoResult<void> copy_entry_data(struct archive* a, struct archive* w, ByteBudget& budget, std::uint64_t declared) {
    std::uint64_t reached = 0;
    for (;;) {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) {
            if (declared > reached && !budget.take(declared - reached)) return std::unexpected(too_large(budget.limits));
            return {};
        }
        if (r < ARCHIVE_WARN) return std::unexpected(archive_error(a));
        std::uint64_t end = static_cast<std::uint64_t>(offset < 0 ? 0 : offset) + size;
        if (end > reached) {
            if (!budget.take(end - reached)) return std::unexpected(too_large(budget.limits));
            reached = end;
        }
        if (archive_write_data_block(w, buf, size, offset) < ARCHIVE_WARN) return std::unexpected(archive_error(w));
    }
}

// Only folders and regular files are made: no links of any kind, devices or
// FIFOs, no owners, no set-id bits, nothing outside `work`.
IoResult<void> unpack_entries(struct archive* a, const fs::path& work, const ExtractLimits& limits) {
    Writer w(archive_write_disk_new());
    if (!w) return std::unexpected(IoError::from_errno(ENOMEM));
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    ByteBudget budget{limits};
    std::uint64_t entries = 0;
    for (;;) {
        struct archive_entry* e = nullptr;
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return std::unexpected(archive_error(a));
        if (++entries > limits.max_entries)
            return std::unexpected(invalid_input_error(fmt::format(
                "the archive has more than {} entries; extraction was stopped", limits.max_entries)));

        const char* name = archive_entry_pathname_utf8(e);
        if (!name) name = archive_entry_pathname(e);
        // Dropping an entry for its name would lose it without a word.
        if (!name) return std::unexpected(archive_error(a));
        const auto type = archive_entry_filetype(e);
        if (!safe_entry_name(name) || archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR))
            continue;  // the reader skips the entry's data

        const std::string target = (work / name).string();
        archive_entry_set_pathname(e, target.c_str());
        // Plain permission bits only; folders stay open to their owner so
        // the result can be moved out and the rest cleaned up.
        const mode_t perm = archive_entry_perm(e) & 0777;
        archive_entry_set_perm(e, type == AE_IFDIR ? (perm | 0700) : perm);
        archive_entry_xattr_clear(e);
        archive_entry_acl_clear(e);
        archive_entry_set_fflags(e, 0, 0);

        const std::uint64_t declared =
            archive_entry_size_is_set(e) && archive_entry_size(e) > 0 ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
        if (type == AE_IFREG && declared > limits.max_bytes - std::min(budget.total, limits.max_bytes))
            return std::unexpected(too_large(limits));
        if (archive_write_header(w.get(), e) < ARCHIVE_WARN) return std::unexpected(archive_error(w.get()));
        if (type == AE_IFREG) {
            if (auto copied = copy_entry_data(a, w.get(), budget, declared); !copied) return copied;
        }
        if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN) return std::unexpected(archive_error(w.get()));
    }
    if (archive_write_close(w.get()) < ARCHIVE_WARN) return std::unexpected(archive_error(w.get()));
    return {};
}

bool read_through_gzip(struct archive* a) {
    for (int i = 0; i < archive_filter_count(a); ++i)
        if (archive_filter_code(a, i) == ARCHIVE_FILTER_GZIP) return true;
    return false;
}

IoResult<void> unpack_single_gzip(struct archive* a, const fs::path& target, const ExtractLimits& limits) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r < ARCHIVE_WARN) return std::unexpected(archive_error(a));
    if (r == ARCHIVE_EOF || !read_through_gzip(a)) return std::unexpected(invalid_input_error("not a gzip file"));
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    ByteBudget budget{limits};
    char buf[8192];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n < 0) return std::unexpected(archive_error(a));
        if (n == 0) return {};
        if (!budget.take(static_cast<std::uint64_t>(n))) return std::unexpected(too_large(limits));
        if (auto wrote = write_all(fd.get(), std::string_view(buf, static_cast<size_t>(n))); !wrote) return wrote;
    }
}

std::optional<std::string> utf8_or_none(const fs::path& p) {
    std::string s = p.string();
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

IoResult<fs::path> place_result(const fs::path& work, const fs::path& out_folder, const std::string& archive_stem) {
    std::error_code ec;
    std::vector<fs::directory_entry> top;
    for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) top.push_back(*it);
    if (ec) return std::unexpected(IoError::from_code(ec));
    if (top.empty()) return std::unexpected(invalid_input_error("the archive is empty"));

    if (top.size() == 1) {
        const fs::path& entry = top.front().path();
        const auto st = top.front().symlink_status(ec);
        if (fs::is_regular_file(st)) {
            std::string stem = utf8_or_none(entry.stem()).value_or(archive_stem);
            std::string ext = utf8_or_none(entry.extension()).value_or("");
            if (!ext.empty()) ext.erase(0, 1);
            auto reserved = create_unique_file(out_folder, stem, "", ext);
            if (!reserved) return reserved;
            if (auto moved = rename_with_retry(entry, *reserved); !moved) {
                fs::remove(*reserved, ec);
                return std::unexpected(moved.error());
            }
            return reserved;
        }
        if (fs::is_directory(st)) {
            auto dir = create_unique_dir(out_folder, utf8_or_none(entry.filename()).value_or(archive_stem));
            if (!dir) return dir;
            return move_dir_entries(entry, *dir);
        }
    }
    auto dir = create_unique_dir(out_folder, archive_stem);
    if (!dir) return dir;
    return move_dir_entries(work, *dir);
}

// libarchive converts entry names to the thread's locale; the C locale
// cannot hold UTF-8 names, so extraction runs in C.UTF-8 on this thread only.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (locale_) previous_ = ::uselocale(locale_);
    }
    ~Utf8LocaleScope() {
        if (!locale_) return;
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

struct RemoveTree {
    fs::path path;
    ~RemoveTree() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

IoResult<fs::path> extract_archive(const fs::path& archive, const fs::path& out_folder, const ExtractLimits& limits) {
    const std::string name = archive.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return std::unexpected(invalid_input_error("bad name"));
    const std::string lower = ascii_lower(name);
    const auto rule = std::find_if(KIND_RULES.begin(), KIND_RULES.end(),
                                   [&](const KindRule& r) { return lower.ends_with(r.ending); });
    if (rule == KIND_RULES.end()) return std::unexpected(invalid_input_error("not an archive Zentaruko can open"));
    const std::string stem = name.substr(0, name.size() - rule->ending.size());
    // "..gz" would otherwise name the work folder's parent.
    if (stem.empty() || stem == "." || stem == "..") return std::unexpected(invalid_input_error("bad name"));

    auto made = create_work_dir(out_folder);
    if (!made) return std::unexpected(made.error());
    const fs::path work = *made;
    RemoveTree cleanup{work};
    std::error_code ec;
    // Without links in its own path the secure-symlink check accepts it.
    const fs::path real_work = fs::canonical(work, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));

    Utf8LocaleScope utf8_names;
    Reader reader = open_reader(rule->kind);
    if (!reader) return std::unexpected(IoError::from_errno(ENOMEM));
    if (archive_read_open_filename(reader.get(), archive.c_str(), 8192) != ARCHIVE_OK)
        return std::unexpected(archive_error(reader.get()));
    auto unpacked = rule->kind == ArchiveKind::Gz ? unpack_single_gzip(reader.get(), real_work / stem, limits)
                                                  : unpack_entries(reader.get(), real_work, limits);
    if (!unpacked) return std::unexpected(unpacked.error());
    reader.reset();

    if (auto r = remove_links_in_tree(real_work); !r) return std::unexpected(r.error());
    return place_result(real_work, out_folder, stem);
}

}  // namespace zk
