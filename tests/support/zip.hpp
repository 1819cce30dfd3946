#pragma once
// Small ZIP packages for fixtures, written with libzip (the test links it):
// as a file, or as bytes in memory; entries keep the given order, a name
// given twice keeps its last data. And one entry read back.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// The package's bytes; empty when libzip fails.
inline std::string zip_bytes(const ZipEntries& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_error_fini(&err);
    if (!out) return {};
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, nullptr);
    if (!z) {
        zip_source_free(out);
        return {};
    }
    for (const auto& [name, data] : entries)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0),
                     ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (zip_close(z) != 0) {
        zip_discard(z);
        zip_source_free(out);
        return {};
    }
    std::string bytes;
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        zip_source_read(out, bytes.data(), bytes.size());
        zip_source_close(out);
    }
    zip_source_free(out);
    return bytes;
}

// The entries of a ZIP package held in memory, in order; empty when libzip
// cannot read it.
inline ZipEntries zip_entries(const std::string& bytes) {
    ZipEntries entries;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_error_fini(&err);
    if (!src) return entries;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, nullptr);
    if (!z) {
        zip_source_free(src);
        return entries;
    }
    for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
        zip_stat_t st;
        zip_file_t* f = nullptr;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)))
            continue;
        std::string data(st.size, '\0');
        if (zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size)) entries.emplace_back(st.name, data);
        zip_fclose(f);
    }
    zip_discard(z);
    return entries;
}

// One entry of a ZIP package, or nothing.
inline std::optional<std::string> zip_entry(const std::filesystem::path& path, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return std::nullopt;
    std::optional<std::string> out;
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
            std::string data(st.size, '\0');
            if (zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = data;
            zip_fclose(f);
        }
    }
    zip_discard(z);
    return out;
}

}  // namespace zk::test
