#pragma once
// What was read from a file, kept for the rest of the process while the
// file stays as it was (same path, size and modification time): an editor
// window reads a file's facts and loudness once, and its Apply reuses them.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zk {

template <class T>
class FileMemo {
public:
    std::optional<T> find(const std::filesystem::path& path) {
        const auto key = key_of(path);
        if (!key) return std::nullopt;
        std::lock_guard lock(mutex_);
        for (const auto& [k, v] : kept_)
            if (k == *key) return v;
        return std::nullopt;
    }
    void keep(const std::filesystem::path& path, const T& value) {
        const auto key = key_of(path);
        if (!key) return;
        std::lock_guard lock(mutex_);
        std::erase_if(kept_, [&](const auto& entry) { return entry.first.path == key->path; });
        kept_.emplace_back(*key, value);
        if (kept_.size() > LIMIT) kept_.pop_front();
    }

private:
    static constexpr std::size_t LIMIT = 16;
    struct Key {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type::rep written = 0;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> key_of(const std::filesystem::path& path) {
        std::error_code ec;
        const auto absolute = std::filesystem::weakly_canonical(path, ec);
        if (ec || !std::filesystem::is_regular_file(absolute, ec)) return std::nullopt;
        const auto size = std::filesystem::file_size(absolute, ec);
        if (ec) return std::nullopt;
        const auto written = std::filesystem::last_write_time(absolute, ec);
        if (ec) return std::nullopt;
        return Key{absolute.string(), size, written.time_since_epoch().count()};
    }
    std::mutex mutex_;
    std::deque<std::pair<Key, T>> kept_;
};

}  // namespace zk
