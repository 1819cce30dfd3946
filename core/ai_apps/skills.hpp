#pragma once
// The skills: nine short guides that tell AI assistants when and how to use
// this program, written as ROOT/NAME/SKILL.md into two skill folders.
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/ai_apps/catalogue.hpp"

namespace zk {

struct Skill {
    std::string_view name;
    std::string_view text;
};

extern const std::array<Skill, 9> SKILLS;

// HOME/.agents/skills, then the Claude Code folder's skills.
std::array<std::filesystem::path, 2> skill_roots(const AiAppDirs& dirs);

// Writes every skill into both roots; a SKILL.md the user changed is kept
// as a backup beside it first. Gives the two roots, or "FOLDER: ERROR".
std::expected<std::array<std::filesystem::path, 2>, std::string> install_skills(const AiAppDirs& dirs);
// Deletes the SKILL.md files that still hold our text, then their folders
// and the roots when they are left empty.
std::expected<void, std::string> remove_skills(const AiAppDirs& dirs);
// All nine files in the Claude Code root are our texts.
bool skills_installed(const AiAppDirs& dirs);

}  // namespace zk
