#include "core/ai_apps/skills.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "core/ai_apps/config_edit.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/time_stamp.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

std::string failure(const fs::path& folder, std::string_view error) {
    return fmt::format("{}: {}", to_valid_utf8(folder.string()), error);
}

// The user's own version of a skill, copied aside with its mode.
IoResult<void> keep_users_copy(const fs::path& file, const std::string& bytes) {
    struct stat st {};
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const fs::path backup = backup_path_for(file, unix_seconds(std::chrono::system_clock::now()));
    return replace_file_atomically(backup, bytes, {static_cast<unsigned>(mode)});
}

}  // namespace

std::array<fs::path, 2> skill_roots(const AiAppDirs& dirs) {
    return {dirs.home / ".agents" / "skills", claude_config_dir(dirs) / "skills"};
}

std::expected<std::array<fs::path, 2>, std::string> install_skills(const AiAppDirs& dirs) {
    const auto roots = skill_roots(dirs);
    for (const auto& root : roots) {
        for (const auto& skill : SKILLS) {
            const fs::path folder = root / skill.name;
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) return std::unexpected(failure(folder, IoError::from_code(ec).message()));
            const fs::path file = folder / "SKILL.md";
            auto old = read_file_bytes(file);
            if (old && *old == skill.text) continue;
            if (old) {
                if (auto kept = keep_users_copy(file, *old); !kept) return std::unexpected(failure(folder, kept.error().message()));
            }
            if (auto w = replace_file_atomically(file, skill.text, {0644}); !w)
                return std::unexpected(failure(folder, w.error().message()));
        }
    }
    return roots;
}

std::expected<void, std::string> remove_skills(const AiAppDirs& dirs) {
    for (const auto& root : skill_roots(dirs)) {
        for (const auto& skill : SKILLS) {
            const fs::path folder = root / skill.name;
            const fs::path file = folder / "SKILL.md";
            auto text = read_file_bytes(file);
            // Missing, unreadable or changed by the user: not ours to delete.
            if (!text || *text != skill.text) continue;
            if (::unlink(file.c_str()) != 0) {
                if (errno == ENOENT) continue;
                return std::unexpected(failure(folder, IoError::from_errno(errno).message()));
            }
            (void)::rmdir(folder.c_str());
        }
        (void)::rmdir(root.c_str());
    }
    return {};
}

bool skills_installed(const AiAppDirs& dirs) {
    const fs::path root = skill_roots(dirs)[1];
    for (const auto& skill : SKILLS) {
        auto text = read_file_bytes(root / skill.name / "SKILL.md");
        if (!text || *text != skill.text) return false;
    }
    return true;
}

}  // namespace zk
