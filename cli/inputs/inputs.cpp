#include "cli/inputs/inputs.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "cli/common/common.hpp"
#include "cli/inputs/pattern.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

enum class Entry { Missing, File, Folder, Other };

// What the path is, following links.
Entry entry_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Entry::Missing;
    if (S_ISREG(st.st_mode)) return Entry::File;
    if (S_ISDIR(st.st_mode)) return Entry::Folder;
    return Entry::Other;
}

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

void walk(const fs::path& folder, InputList& out, std::vector<FolderId>& entered) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    const FolderId id{st.st_dev, st.st_ino};
    // Only a mount can bring a real folder back into itself.
    if (std::find(entered.begin(), entered.end(), id) != entered.end()) return;
    entered.push_back(id);

    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::string name = it->path().filename().native();
            if (!name.starts_with('.')) names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path entry = folder / name;
        struct stat own {};
        if (::lstat(entry.c_str(), &own) != 0) continue;
        if (S_ISDIR(own.st_mode)) walk(entry, out, entered);
        else if (entry_of(entry) == Entry::File) out.push_back(entry);
    }
    entered.pop_back();
}

}  // namespace

std::string InputError::message() const {
    switch (kind) {
        case Kind::NoSuchFile: return fmt::format("{}: no such file", quoted_text(argument));
        case Kind::NoMatch: return fmt::format("{}: no file matches", quoted_text(argument));
        case Kind::IsFolder:
            return fmt::format("{} is a folder; add -r to take the files inside it", quoted_text(argument));
        case Kind::InvalidPattern: return fmt::format("{}: not a valid pattern ({})", quoted_text(argument), reason);
    }
    return argument;
}

InputList walk_folder(const fs::path& folder) {
    InputList out;
    std::vector<FolderId> entered;
    walk(folder, out, entered);
    return out;
}

std::expected<InputList, InputError> expand_inputs(std::span<const std::string> args, FolderRule rule) {
    InputKeys keys;
    InputList inputs;
    for (const std::string& arg : args) {
        const auto error = [&](InputError::Kind kind, std::string reason = {}) {
            return std::unexpected(InputError{kind, arg, std::move(reason)});
        };
        std::vector<fs::path> candidates;
        if (entry_of(arg) != Entry::Missing) {
            // An existing name is itself, whatever characters it holds.
            candidates.emplace_back(arg);
        } else if (arg.find_first_of("*?[") == std::string::npos) {
            return error(InputError::Kind::NoSuchFile);
        } else {
            auto pattern = FilePattern::compile(arg);
            if (!pattern) return error(InputError::Kind::InvalidPattern, pattern.error());
            for (fs::path& match : pattern->matches()) {
                const Entry e = entry_of(match);
                if (e == Entry::File || (e == Entry::Folder && rule != FolderRule::Reject))
                    candidates.push_back(std::move(match));
            }
            if (candidates.empty()) return error(InputError::Kind::NoMatch);
        }
        for (const fs::path& candidate : candidates) {
            if (entry_of(candidate) != Entry::Folder) {
                push_unique_input(keys, candidate, inputs);
                continue;
            }
            switch (rule) {
                case FolderRule::Reject: return error(InputError::Kind::IsFolder);
                case FolderRule::Keep: push_unique_input(keys, candidate, inputs); break;
                case FolderRule::Walk:
                    for (const fs::path& file : walk_folder(candidate)) push_unique_input(keys, file, inputs);
                    break;
            }
        }
    }
    return inputs;
}

std::expected<InputList, CliError> cli_error_from_input_error(std::expected<InputList, InputError> result) {
    if (result) return std::move(*result);
    const InputError& e = result.error();
    const bool missing = e.kind == InputError::Kind::NoSuchFile || e.kind == InputError::Kind::NoMatch;
    return std::unexpected(CliError{e.message(), missing ? "no_input" : "usage", missing ? 3 : 2});
}

}  // namespace zk
