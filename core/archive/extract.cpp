#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/archive/archive.hpp"
#include "core/archive/archive_library.hpp"
#include "core/archive/archive_names.hpp"
#include "core/catalog/readable.hpp"
#include "core/output/naming.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using archive_detail::libarchive;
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
    void operator()(struct archive* a) const { libarchive().archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { libarchive().archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

IoError archive_error(struct archive* a) {
    return library_error(libarchive().archive_errno(a), libarchive().archive_error_string(a),
                         "the archive could not be read");
}

IoError damaged() { return invalid_input_error("the archive is damaged: a checksum or length does not match"); }

// Counts every byte an entry reaches, holes included, against the caps: the
// given one, the free space of the output folder and the packing ratio.
struct ByteBudget {
    const ExtractLimits& limits;
    std::uint64_t free_space = UINT64_MAX;
    struct archive* reader = nullptr;
    std::uint64_t total = 0;
    std::optional<IoError> why;

    bool take(std::uint64_t n) {
        total += n;
        if (total > limits.max_bytes)
            why = invalid_input_error(
                fmt::format("the archive unpacks to more than {} bytes; extraction was stopped", limits.max_bytes));
        else if (total > free_space)
            why = invalid_input_error(fmt::format(
                "the archive unpacks to more than the {} bytes free in the output folder; extraction was stopped",
                free_space));
        else if (reader && total > limits.ratio_floor) {
            const auto packed = libarchive().archive_filter_bytes(reader, -1);
            if (packed > 0 && total / static_cast<std::uint64_t>(packed) >= limits.max_ratio)
                why = invalid_input_error(fmt::format(
                    "the archive unpacks to more than {} times its size; extraction was stopped", limits.max_ratio));
        }
        return !why;
    }
    IoError error() const { return *why; }
};

// The streaming gzip reader does not check the trailer; zlib does, member
// by member, so a wrong checksum or length fails the whole archive.
IoResult<void> check_gzip(int fd) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::unexpected(IoError::from_errno(ENOMEM));
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    unsigned char in[16384], out[65536];
    bool in_member = false;
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, in, sizeof in, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        if (n == 0) break;
        at += n;
        z.next_in = in;
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0) {
            z.next_out = out;
            z.avail_out = sizeof out;
            const int r = inflate(&z, Z_NO_FLUSH);
            in_member = true;
            if (r == Z_STREAM_END) {
                in_member = false;
                inflateReset(&z);
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                return std::unexpected(damaged());
            }
        }
    }
    if (in_member) return std::unexpected(damaged());
    return {};
}

std::uint64_t le(std::string_view s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Entries sharing their packed data make a small file unpack many times over
// (the reader would also silently drop some of them): each entry's packed
// data must end before the next entry begins. Read from the central
// directory; what cannot be read there is left to the reader.
IoResult<void> check_zip_overlap(const OpenedFile& opened) {
    const std::uint64_t size = opened.size;
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, 65535 + 22);
    std::string tail(tail_len, '\0');
    if (::pread(opened.fd.get(), tail.data(), tail.size(), static_cast<off_t>(size - tail_len)) !=
        static_cast<ssize_t>(tail.size()))
        return {};
    const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > tail.size()) return {};
    std::uint64_t cd_size = le(tail, eocd + 12, 4), cd_at = le(tail, eocd + 16, 4);
    if (cd_size == 0xFFFFFFFF || cd_at == 0xFFFFFFFF) return {};  // ZIP64 directory: left to the reader
    if (cd_at + cd_size > size || cd_size > (256u << 20)) return {};
    std::string cd(cd_size, '\0');
    if (::pread(opened.fd.get(), cd.data(), cd.size(), static_cast<off_t>(cd_at)) != static_cast<ssize_t>(cd.size()))
        return {};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // local header offset, packed size
    for (std::size_t at = 0; at + 46 <= cd.size() && le(cd, at, 4) == 0x02014b50;) {
        std::uint64_t packed = le(cd, at + 20, 4), original = le(cd, at + 24, 4), offset = le(cd, at + 42, 4);
        const std::size_t name_len = le(cd, at + 28, 2), extra_len = le(cd, at + 30, 2), comment_len = le(cd, at + 32, 2);
        const std::size_t extra_at = at + 46 + name_len;
        if (extra_at + extra_len > cd.size()) break;
        for (std::size_t x = extra_at; x + 4 <= extra_at + extra_len;) {
            const std::size_t id = le(cd, x, 2), len = le(cd, x + 2, 2);
            if (x + 4 + len > extra_at + extra_len) break;
            if (id == 0x0001) {
                std::size_t f = x + 4;
                auto take = [&](std::uint64_t& v) {
                    if (v == 0xFFFFFFFF && f + 8 <= x + 4 + len) v = le(cd, f, 8), f += 8;
                };
                take(original), take(packed), take(offset);
            }
            x += 4 + len;
        }
        spans.emplace_back(offset, packed);
        at = extra_at + extra_len + comment_len;
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i - 1].first + spans[i - 1].second > spans[i].first)
            return std::unexpected(invalid_input_error("the archive is damaged: its entries overlap"));
    return {};
}

// The entry's name with its "." and ".." parts worked out, or nothing when
// it leaves the folder (an absolute name, or ".." above the top). An empty
// result names the folder itself.
std::optional<std::string> name_inside(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::string_view part : split_at(name, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return fmt::format("{}", fmt::join(parts, "/"));
}

// What an extraction left out or renamed, said in its notes.
struct LeftOut {
    std::vector<std::string> outside, links, others;
    std::vector<std::string> shortened;  // "old -> new"

    static std::string shown(std::string_view name) {
        std::string out = to_valid_utf8(name);
        for (char& c : out)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // nothing a terminal acts on
        return out;
    }
    static std::string listed(const std::vector<std::string>& names) {
        constexpr std::size_t SHOWN = 10;
        std::string out;
        for (std::size_t i = 0; i < std::min(names.size(), SHOWN); ++i) out += (i ? ", " : "") + names[i];
        if (names.size() > SHOWN) out += fmt::format(" and {} more", names.size() - SHOWN);
        return out;
    }
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        const auto one = [](const std::vector<std::string>& v) { return v.size() == 1; };
        if (!outside.empty())
            out.push_back(fmt::format("left out {} {} that point{} outside the folder: {}", outside.size(),
                                      one(outside) ? "entry" : "entries", one(outside) ? "s" : "", listed(outside)));
        if (!links.empty())
            out.push_back(fmt::format("left out {} {}: {}", links.size(), one(links) ? "link" : "links", listed(links)));
        if (!others.empty())
            out.push_back(fmt::format("left out {} {} that {} neither a file nor a folder: {}", others.size(),
                                      one(others) ? "entry" : "entries", one(others) ? "is" : "are", listed(others)));
        if (!shortened.empty())
            out.push_back(fmt::format("shortened {} {} too long for the file system: {}", shortened.size(),
                                      one(shortened) ? "name" : "names", listed(shortened)));
        return out;
    }
};

// Parts of an entry name longer than the file system takes get a shorter
// one: their start, a number and their extension. A shortened folder keeps
// its new name for every entry under it.
class NameShortener {
public:
    explicit NameShortener(std::size_t max_part) : max_(max_part) {}

    // `name` is relative and clean (name_inside). Each part shortened for
    // the first time is told in `told` as "old -> new".
    std::string apply(const std::string& name, std::vector<std::string>& told) {
        std::string original, given;
        for (std::string_view part : split_at(name, '/')) {
            if (!original.empty()) original += '/', given += '/';
            original += part;
            if (part.size() <= max_) {
                given += part;
                continue;
            }
            auto [it, fresh] = shortened_.try_emplace(original);
            if (fresh) {
                it->second = fresh_name(given, part);
                told.push_back(fmt::format("{} -> {}", LeftOut::shown(original), LeftOut::shown(it->second)));
            }
            given = it->second;
        }
        return given;
    }

private:
    std::string fresh_name(const std::string& folder, std::string_view part) {
        const std::size_t dot = part.rfind('.');
        const std::string_view ext =
            dot != std::string_view::npos && dot > 0 && part.size() - dot <= 16 ? part.substr(dot) : std::string_view();
        const std::string_view stem = part.substr(0, part.size() - ext.size());
        for (unsigned n = 1;; ++n) {
            const std::string number = fmt::format(" {}", n);
            std::size_t keep = std::min(stem.size(), max_ - std::min(max_, ext.size() + number.size()));
            while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;  // whole characters
            std::string candidate = folder + std::string(stem.substr(0, keep)) + number + std::string(ext);
            if (used_.insert(candidate).second) return candidate;
        }
    }

    std::size_t max_;
    std::map<std::string, std::string> shortened_;  // original path -> the path given
    std::set<std::string> used_;
};

Reader open_reader(ArchiveKind kind) {
    Reader a(libarchive().archive_read_new());
    if (!a) return a;
    switch (kind) {
        // Both ZIP readers: the central-directory one, and the streaming one
        // that also knows an archive without entries.
        case ArchiveKind::Zip: libarchive().archive_read_support_format_zip(a.get()); break;
        case ArchiveKind::Tar: libarchive().archive_read_support_format_tar(a.get()); break;
        case ArchiveKind::TarGz:
            libarchive().archive_read_support_format_tar(a.get());
            libarchive().archive_read_support_filter_gzip(a.get());
            break;
        case ArchiveKind::Gz:
            libarchive().archive_read_support_format_raw(a.get());
            libarchive().archive_read_support_filter_gzip(a.get());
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
        int r = libarchive().archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) {
            if (declared > reached && !budget.take(declared - reached)) return std::unexpected(budget.error());
            return {};
        }
        // A warning here is a bad checksum or a short entry: damaged data.
        if (r != ARCHIVE_OK) return std::unexpected(archive_error(a));
        std::uint64_t end = static_cast<std::uint64_t>(offset < 0 ? 0 : offset) + size;
        if (end > reached) {
            if (!budget.take(end - reached)) return std::unexpected(budget.error());
            reached = end;
        }
        if (libarchive().archive_write_data_block(w, buf, size, offset) < ARCHIVE_WARN)
            return std::unexpected(archive_error(w));
    }
}

// Only folders and regular files are made: no links of any kind, devices or
// FIFOs, no owners, no set-id bits, nothing outside `work`.
IoResult<void> unpack_entries(struct archive* a, const fs::path& work, ByteBudget& budget, LeftOut& left) {
    const ExtractLimits& limits = budget.limits;
    Writer w(libarchive().archive_write_disk_new());
    if (!w) return std::unexpected(IoError::from_errno(ENOMEM));
    libarchive().archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::uint64_t entries = 0;
    const long name_max = ::pathconf(work.c_str(), _PC_NAME_MAX);
    NameShortener shortener(name_max > 0 ? static_cast<std::size_t>(name_max) : 255);
    for (;;) {
        struct archive_entry* e = nullptr;
        int r = libarchive().archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return std::unexpected(archive_error(a));
        if (++entries > limits.max_entries)
            return std::unexpected(invalid_input_error(fmt::format(
                "the archive has more than {} entries; extraction was stopped", limits.max_entries)));

        const char* name = libarchive().archive_entry_pathname_utf8(e);
        if (!name) name = libarchive().archive_entry_pathname(e);
        // Dropping an entry for its name would lose it without a word.
        if (!name) return std::unexpected(archive_error(a));
        const auto type = libarchive().archive_entry_filetype(e);
        // A left-out entry's data is skipped by the reader.
        const auto inside = name_inside(name);
        if (!inside) {
            left.outside.push_back(LeftOut::shown(name));
            continue;
        }
        if (libarchive().archive_entry_hardlink(e) || type == AE_IFLNK) {
            left.links.push_back(LeftOut::shown(name));
            continue;
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            left.others.push_back(LeftOut::shown(name));
            continue;
        }
        if (inside->empty()) continue;  // the folder itself
        const std::string given = shortener.apply(*inside, left.shortened);

        const std::string target = (work / given).string();
        libarchive().archive_entry_set_pathname(e, target.c_str());
        // Plain permission bits only; folders stay open to their owner so
        // the result can be moved out and the rest cleaned up.
        const mode_t perm = libarchive().archive_entry_perm(e) & 0777;
        // A file stays readable and writable by its owner, who must be able to use it.
        libarchive().archive_entry_set_perm(e, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));
        libarchive().archive_entry_xattr_clear(e);
        libarchive().archive_entry_acl_clear(e);
        libarchive().archive_entry_set_fflags(e, 0, 0);

        const std::uint64_t declared = libarchive().archive_entry_size_is_set(e) && libarchive().archive_entry_size(e) > 0
                                           ? static_cast<std::uint64_t>(libarchive().archive_entry_size(e))
                                           : 0;
        if (type == AE_IFREG && declared > limits.max_bytes - std::min(budget.total, limits.max_bytes)) {
            budget.take(declared);
            return std::unexpected(budget.error());
        }
        // The writer's texts name the hidden work path; the user knows the entry.
        const auto entry_error = [&](IoError err) {
            for (std::size_t at; (at = err.text.find(target)) != std::string::npos;) err.text.replace(at, target.size(), name);
            return std::unexpected(std::move(err));
        };
        if (libarchive().archive_write_header(w.get(), e) < ARCHIVE_WARN) return entry_error(archive_error(w.get()));
        if (type == AE_IFREG) {
            if (auto copied = copy_entry_data(a, w.get(), budget, declared); !copied) return entry_error(copied.error());
        }
        if (libarchive().archive_write_finish_entry(w.get()) < ARCHIVE_WARN) return entry_error(archive_error(w.get()));
    }
    if (libarchive().archive_write_close(w.get()) < ARCHIVE_WARN) return std::unexpected(archive_error(w.get()));
    return {};
}

bool read_through_gzip(struct archive* a) {
    for (int i = 0; i < libarchive().archive_filter_count(a); ++i)
        if (libarchive().archive_filter_code(a, i) == ARCHIVE_FILTER_GZIP) return true;
    return false;
}

IoResult<void> unpack_single_gzip(struct archive* a, const fs::path& target, ByteBudget& budget) {
    struct archive_entry* e = nullptr;
    int r = libarchive().archive_read_next_header(a, &e);
    if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return std::unexpected(archive_error(a));
    if (r == ARCHIVE_EOF || !read_through_gzip(a)) return std::unexpected(invalid_input_error("not a gzip file"));
    UniqueFd fd = TRY(create_new_file(target));
    char buf[8192];
    for (;;) {
        la_ssize_t n = libarchive().archive_read_data(a, buf, sizeof buf);
        if (n < 0) return std::unexpected(archive_error(a));
        if (n == 0) return {};
        if (!budget.take(static_cast<std::uint64_t>(n))) return std::unexpected(budget.error());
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
            return publish_unique_file(entry, out_folder, stem, "", ext);
        }
        if (fs::is_directory(st))
            return publish_unique_dir(entry, out_folder, utf8_or_none(entry.filename()).value_or(archive_stem));
    }
    // The entries go into a folder of their own, made as any new folder is
    // (the private work folder keeps its mode), which then takes its name.
    const fs::path gathered = TRY(create_work_dir(out_folder, 0777));
    auto moved = move_dir_entries(work, gathered);
    if (moved) moved = publish_unique_dir(gathered, out_folder, archive_stem);
    if (!moved) fs::remove_all(gathered, ec);
    return moved;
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

IoResult<fs::path> extract_archive(const fs::path& archive, const fs::path& out_folder, const ExtractLimits& limits,
                                   std::vector<std::string>* notes) {
    const std::string name = archive.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return std::unexpected(invalid_input_error("bad name"));
    const std::string lower = ascii_lower(name);
    const auto rule = std::find_if(KIND_RULES.begin(), KIND_RULES.end(),
                                   [&](const KindRule& r) { return lower.ends_with(r.ending); });
    if (rule == KIND_RULES.end()) return std::unexpected(invalid_input_error("not an archive Zentaruko can open"));
    const std::string stem = name.substr(0, name.size() - rule->ending.size());
    // "..gz" would otherwise name the work folder's parent.
    if (stem.empty() || stem == "." || stem == "..") return std::unexpected(invalid_input_error("bad name"));
    // Opened as every reader opens its input: a named pipe or a device is
    // refused at once, never waited on; the checks below read this same file.
    auto opened = TRY(open_with_size(archive));
    if (opened.size == 0)
        return std::unexpected(invalid_input_error(unreadable_file_message(InputKind::Archive, "the file is empty")));
    if (auto library = archive_detail::archive_library(); !library)
        return std::unexpected(library_error(0, library.error().c_str(), "the archive could not be read"));

    auto made = TRY(create_work_dir(out_folder));
    const fs::path work = made;
    RemoveTree cleanup{work};
    std::error_code ec;
    // Without links in its own path the secure-symlink check accepts it.
    const fs::path real_work = fs::canonical(work, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));

    Utf8LocaleScope utf8_names;
    Reader reader = open_reader(rule->kind);
    if (!reader) return std::unexpected(IoError::from_errno(ENOMEM));
    // The reader names no format for a file that holds none it knows.
    if (libarchive().archive_read_open_fd(reader.get(), opened.fd.get(), 8192) != ARCHIVE_OK)
        return std::unexpected(invalid_input_error(unreadable_file_message(InputKind::Archive, "the file is damaged")));
    if (rule->kind == ArchiveKind::Zip) {
        TRY(check_zip_overlap(opened));
    }
    ByteBudget budget{limits, free_disk_bytes(real_work), reader.get(), 0, std::nullopt};
    LeftOut left;
    TRY(rule->kind == ArchiveKind::Gz ? unpack_single_gzip(reader.get(), real_work / stem, budget)
                                      : unpack_entries(reader.get(), real_work, budget, left));
    reader.reset();
    if (rule->kind == ArchiveKind::Gz || rule->kind == ArchiveKind::TarGz) {
        TRY(check_gzip(opened.fd.get()));
    }

    TRY(remove_links_in_tree(real_work));
    auto placed = place_result(real_work, out_folder, stem);
    if (placed && notes) *notes = left.notes();
    return placed;
}

}  // namespace zk
